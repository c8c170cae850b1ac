#include "ui/grids/gui/GridControl.h"

#include <wx/sizer.h>

#include <algorithm>
#include <utility>

#include "platform/base/DiagnosticSink.h"
#include "platform/gui/Prompts.h"
#include "ui/grids/GridCells.h"
#include "ui/grids/GridFind.h"
#include "ui/grids/TrafficGrid.h"
#include "ui/grids/GridLayoutState.h"
#include "ui/grids/gui/FilterBar.h"
#include "ui/grids/gui/FindDialog.h"
#include "ui/model/SessionTrafficWindow.h"
#include "ui/model/TransactionRecord.h"
#include "ui/toolkit/AppTheme.h"

namespace corvane {

wxDEFINE_EVENT(EVT_GRID_COMMAND, wxCommandEvent);

namespace {

constexpr int kFreezeTimerId = 5;
constexpr int kRefreshTimerId = 6;
// 96-dpi pixels: the marker column after a reset, and the narrowest column
// the header's automatic sizing leaves.
constexpr int kResetMarkerWidth = 15;
constexpr int kAutoSizeMinWidth = 20;

}  // namespace

CGridControl::CGridControl(wxWindow* parent, int id, TrafficGridKind kind, gui::Prompts& prompts)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE),
      traffic_(std::make_unique<TrafficGrid>(kind)),
      prompts_(prompts),
      freezeTimer_(this, kFreezeTimerId),
      refreshTimer_(this, kRefreshTimerId) {
    traffic_->SetRefreshTimer(this);
    traffic_->Grid().freezeHint = true;
    bar_ = new CFiltersDlg(*this);
    view_ = new CReportView(this, wxID_ANY, traffic_->Grid().Model(), *this);
    view_->SetRepopulate([this] { Populate(); });
    view_->SetFreezeHint(true);
    view_->SetFreezeRules(&traffic_->Grid());
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(bar_, 0, wxEXPAND);
    sizer->Add(view_, 1, wxEXPAND);
    SetSizer(sizer);
    view_->Bind(wxEVT_KEY_DOWN, &CGridControl::OnGridKeyDown, this);
    view_->Bind(wxEVT_KEY_UP, &CGridControl::OnGridKeyUp, this);
    view_->GetGridWindow()->Bind(wxEVT_KILL_FOCUS, &CGridControl::OnGridFocusLost, this);
    view_->GetGridWindow()->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        FitColumnsToWidth();
    });
    Bind(wxEVT_TIMER, &CGridControl::OnFreezeTimer, this, kFreezeTimerId);
    Bind(wxEVT_TIMER, &CGridControl::OnRefreshTimer, this, kRefreshTimerId);
    Bind(EVT_REPORT_SELECTION_CHANGED, &CGridControl::OnSelectionChanged, this);
}

CGridControl::~CGridControl() {
    freezeTimer_.Stop();
    refreshTimer_.Stop();
    // The dialog goes with this window's children, after this object is gone.
    if (findDialog_) findDialog_->Unbind(wxEVT_DESTROY, &CGridControl::OnFindDialogDestroyed, this);
}

void CGridControl::OnFindDialogDestroyed(wxWindowDestroyEvent& event) {
    event.Skip();
    if (event.GetWindow() == findDialog_) findDialog_ = nullptr;
}

CGridControl* CreateOutgoingGrid(wxWindow* parent, int id, gui::Prompts& prompts) {
    return new CGridControl(parent, id, TrafficGridKind::Outgoing, prompts);
}

CGridControl* CreateIncomingGrid(wxWindow* parent, int id, gui::Prompts& prompts) {
    return new CGridControl(parent, id, TrafficGridKind::Incoming, prompts);
}

// --- rows ---------------------------------------------------------------------------

void CGridControl::AddRecord(TransactionRecord& record, const SessionTrafficWindow& window) {
    // Offsets count from the session's first time. A session whose first
    // rows carry none (an archive without timers) has no origin yet: the
    // first timed request gives it, rather than the counter's zero.
    if (!timeOriginSet_ && window.WindowStart != 0) {
        timeOrigin_ = window.WindowStart;
        timeOriginSet_ = true;
    }
    if (!traffic_->AddTransactionRow(record, timeOrigin_)) return;
    records_.push_back(&record);
    // A new row takes its colours here, so that no way of adding rows (a
    // rebuild after a bulk removal among them) leaves them out.
    traffic_->ApplyHighlighting(record);
}

void CGridControl::UpdateRecord(const TransactionRecord& record) { traffic_->UpdateTransactionRow(record); }

void CGridControl::ApplyHighlighting(const TransactionRecord& record) { traffic_->ApplyHighlighting(record); }

void CGridControl::ReapplyHighlighting() {
    traffic_->ClearRegexCache();
    for (TransactionRecord* record : records_) traffic_->ApplyHighlighting(*record);
    RedrawRows();
}

void CGridControl::Commit() {
    if (traffic_->IsFrozen()) {
        frozenNewRows_ = static_cast<int>(traffic_->RowCount() - std::min(traffic_->RowCount(), rowsAtFreeze_));
        bar_->SetFrozen(true, frozenNewRows_);
        return;
    }
    traffic_->Grid().Model().SetTopRowIndex(view_->TopRow());
    traffic_->RefreshRows(false);
    AfterRowsChanged();
}

void CGridControl::Populate(const std::vector<uint32_t>* keepSelected) {
    const std::vector<const RowEntry*> before = traffic_->GetSelectedTransactions();
    traffic_->Grid().Model().SetTopRowIndex(view_->TopRow());
    traffic_->Repopulate(keepSelected);
    AfterRowsChanged();
    // A filter that hid the selected rows took them out of the selection:
    // the views showing them are told, as after a click.
    if (traffic_->GetSelectedTransactions() != before) {
        wxCommandEvent event(EVT_REPORT_SELECTION_CHANGED, GetId());
        event.SetEventObject(view_);
        event.SetInt(FirstSelectedRow());
        ProcessWindowEvent(event);
    }
}

void CGridControl::AfterRowsChanged() {
    const int topBefore = view_->TopRow();
    view_->SyncChangedRows();
    const int top = traffic_->Grid().Model().TopRowIndex();
    if (top != topBefore) view_->ScrollRowToTop(top);
    const int hidden = ShownRowCount() == 0 ? FilteredOutCount() : 0;
    view_->SetFilteredText(hidden == 0 ? std::string()
                                       : "No rows match the filters: " + std::to_string(hidden) +
                                             (hidden == 1 ? " row is hidden." : " rows are hidden."));
}

int CGridControl::FilteredOutCount() const {
    const ReportModel& model = traffic_->Grid().Model();
    size_t shownTransactions = 0;
    if (!traffic_->ConnectionTreeMode()) {
        shownTransactions = model.ShownRowCount();
    } else {
        const CGrid& filters = traffic_->Grid();
        for (const ShownRow& row : model.ShownRows()) {
            if (traffic_->FindTransactionByRecord(row.Record)) {
                ++shownTransactions;
            } else if (!row.Record->IsExpanded()) {
                // A closed connection hides its exchanges; the filters do not.
                for (const auto& child : row.Record->Children())
                    if (filters.IsRecordVisible(child.get(), model.FilterText())) ++shownTransactions;
            }
        }
    }
    // Rows held back by the freeze are new, not filtered out: the bar counts
    // them on its own.
    const size_t judged = traffic_->RowCount() - std::min(traffic_->RowCount(), static_cast<size_t>(frozenNewRows_));
    return static_cast<int>(judged - std::min(judged, shownTransactions));
}

void CGridControl::Reset() {
    traffic_->ClearRows();
    records_.clear();
    timeOriginSet_ = false;
    frozenNewRows_ = 0;
    rowsAtFreeze_ = 0;
    findNextRow_ = 0;
    traffic_->Grid().Populate();
    view_->SyncRows();
    view_->SetFilteredText({});
    if (traffic_->IsFrozen()) bar_->SetFrozen(true, 0);
}

void CGridControl::RemoveRecords(const std::set<const TransactionRecord*>& records) {
    bool any = false;
    for (const TransactionRecord* record : records) any = traffic_->RemoveTransactionRow(*record) || any;
    std::erase_if(records_, [&](const TransactionRecord* r) { return records.count(r) != 0; });
    if (!any) return;
    Populate();
}

void CGridControl::RedrawRows() { view_->RepaintPage(); }

void CGridControl::RedrawChangedRows() { view_->RefreshChangedRows(); }

void CGridControl::RequestRefresh(uint32_t ms) {
    if (ms == 0)
        RedrawRows();
    else
        pageRepaintOwed_ = true;
    traffic_->StartRefreshTimer(ms);
}

void CGridControl::RequestUpdatedRowsRefresh(uint32_t ms) {
    RedrawChangedRows();
    traffic_->StartRefreshTimer(ms);
}

void CGridControl::RebuildRows() {
    std::vector<uint32_t> selected;
    for (const RowEntry* entry : traffic_->GetSelectedTransactions()) selected.push_back(entry->id);
    const std::vector<TransactionRecord*> records(records_.begin(), records_.end());
    traffic_->ClearRows();
    for (TransactionRecord* record : records)
        if (traffic_->AddTransactionRow(*record, timeOrigin_)) traffic_->ApplyHighlighting(*record);
    Populate(&selected);
}

// --- selection ----------------------------------------------------------------------

int CGridControl::RowCount() const { return static_cast<int>(traffic_->RowCount()); }
int CGridControl::ShownRowCount() const { return static_cast<int>(traffic_->Grid().Model().ShownRowCount()); }
int CGridControl::SelectedRowCount() const { return static_cast<int>(traffic_->Grid().Model().SelectedCount()); }
bool CGridControl::ConnectionTreeMode() const { return traffic_->ConnectionTreeMode(); }
bool CGridControl::IsFrozen() const { return traffic_->IsFrozen(); }

TransactionRecord* CGridControl::RecordAt(int row) const {
    const RowEntry* entry = traffic_->FindTransactionByRecord(view_->RecordAtRow(row));
    return entry ? entry->record : nullptr;
}

int CGridControl::FindRecord(const TransactionRecord* record) const {
    if (!record) return -1;
    const TransactionRow* row = traffic_->FindRecord(record->Id);
    if (!row || &row->Record() != record) return -1;
    return traffic_->Grid().Model().FindShownRow(row);
}

int CGridControl::FindRecordById(uint32_t id) const {
    const TransactionRow* row = traffic_->FindRecord(id);
    return row ? traffic_->Grid().Model().FindShownRow(row) : -1;
}

std::vector<TransactionRecord*> CGridControl::SelectedRecords() const {
    std::vector<TransactionRecord*> out;
    for (const RowEntry* entry : traffic_->GetSelectedTransactions()) out.push_back(entry->record);
    return out;
}

bool CGridControl::IsRowSelected(int row) const {
    const ReportRecord* record = view_->RecordAtRow(row);
    return record && traffic_->Grid().Model().IsSelected(record);
}

bool CGridControl::IsRecordSelected(const TransactionRecord& record) const {
    const TransactionRow* row = traffic_->FindRecord(record.Id);
    return row && &row->Record() == &record && traffic_->Grid().Model().IsSelected(row);
}

int CGridControl::FirstSelectedRow() const {
    const std::vector<ReportRecord*> selected = traffic_->Grid().Model().SelectedRecords();
    return selected.empty() ? -1 : traffic_->Grid().Model().FindShownRow(selected.front());
}

int CGridControl::FocusedRow() const {
    return traffic_->Grid().Model().FindShownRow(traffic_->Grid().Model().FocusedRecord());
}

void CGridControl::FocusRow(int row) {
    ReportRecord* record = view_->RecordAtRow(row);
    if (!record) return;
    traffic_->FocusRow(record);
    view_->SyncRows();
    view_->EnsureRowVisible(traffic_->Grid().Model().FindShownRow(record));
    RedrawRows();
    wxCommandEvent event(EVT_REPORT_SELECTION_CHANGED, GetId());
    event.SetEventObject(view_);
    event.SetInt(row);
    ProcessWindowEvent(event);
}

void CGridControl::SelectRow(int row, bool addToSelection) {
    ReportRecord* record = view_->RecordAtRow(row);
    if (!record) return;
    traffic_->Grid().Model().SelectRecord(record, addToSelection);
    RedrawRows();
    wxCommandEvent event(EVT_REPORT_SELECTION_CHANGED, GetId());
    event.SetEventObject(view_);
    event.SetInt(row);
    ProcessWindowEvent(event);
}

void CGridControl::OnSelectionChanged(wxCommandEvent& event) {
    event.Skip();
    // A new selection is where the next search starts.
    const int focused = FocusedRow();
    if (focused >= 0) findNextRow_ = focused + 1;
}

// --- modes, filters, find -------------------------------------------------------

void CGridControl::SetConnectionTreeMode(bool on) {
    if (on == traffic_->ConnectionTreeMode()) return;
    traffic_->SetConnectionTreeMode(on);
    RebuildRows();
}

void CGridControl::SetFrozen(bool frozen) {
    if (frozen == traffic_->IsFrozen()) return;
    if (frozen) {
        rowsAtFreeze_ = traffic_->RowCount();
        frozenNewRows_ = 0;
        traffic_->SetFrozen(true);
        bar_->SetFrozen(true, 0);
        return;
    }
    // The focused row stays at the top when the held rows come in.
    traffic_->GetFocusedTransaction();
    traffic_->SetFrozen(false);
    traffic_->RefreshRows(true);
    frozenNewRows_ = 0;
    AfterRowsChanged();
    bar_->SetFrozen(false, 0);
}

void CGridControl::SetColumnFilter(int itemIndex, const std::string& value) {
    if (itemIndex < 0) return;
    auto& filters = traffic_->Grid().ColumnFilterMap;
    if (value.empty())
        filters.erase(itemIndex);
    else
        filters[itemIndex] = value;
    Populate();
    bar_->UpdateButtons();
    if (filtersChanged_) filtersChanged_();
}

std::string CGridControl::ColumnFilter(int itemIndex) const {
    const auto& filters = traffic_->Grid().ColumnFilterMap;
    auto it = filters.find(itemIndex);
    return it == filters.end() ? std::string() : it->second;
}

void CGridControl::SetSearchText(const std::string& text) {
    if (text == traffic_->Grid().Model().FilterText()) return;
    traffic_->Grid().Model().SetFilterText(text);
    Populate();
}

void CGridControl::ShowFindDialog() {
    if (!findDialog_) {
        auto* dialog = new CFindGridContentDlg(*this);
        if (!dialog->Create(this)) {
            delete dialog;
            return;
        }
        findDialog_ = dialog;
        findDialog_->Bind(wxEVT_DESTROY, &CGridControl::OnFindDialogDestroyed, this);
        if (!findText_.empty()) findDialog_->TextBox()->ChangeValue(wxString::FromUTF8(findText_));
    }
    findDialog_->ShowDialog(true);
    findDialog_->TextBox()->SetFocus();
}

bool CGridControl::FindNext(const std::string& text, FindScope scope, bool matchCase, bool wholeWord) {
    findText_ = text;
    findScope_ = scope;
    findMatchCase_ = matchCase;
    findWholeWord_ = wholeWord;
    const FindQuery query{findText_, matchCase, wholeWord};
    const size_t rows = static_cast<size_t>(ShownRowCount());
    // Each row's bodies may be read decoded: through a large session the
    // search takes seconds, so the window's loop turns between its rows.
    // Rows may come in meanwhile; none goes while the work runs.
    if (longWork_) longWork_->BeginGridWork("Finding \"" + text + "\"", "rows", rows);
    const FindOutcome outcome = FindNextRow(
        rows, std::clamp(findNextRow_, 0, static_cast<int>(rows)),
        [this](size_t row) -> const TransactionRecord* { return RecordAt(static_cast<int>(row)); }, scope, query,
        [this] { return longWork_ && longWork_->GridWorkStep(); });
    if (longWork_) longWork_->EndGridWork();
    // Cut short by the program's end: nothing is shown or asked.
    if (outcome.stopped) {
        LogDiagnostic("The stop cut the search for \"%s\" short.", text.c_str());
        return false;
    }
    findNextRow_ = outcome.nextRowIndex;
    if (outcome.hitRow >= 0) {
        FocusRow(outcome.hitRow);
        findNextRow_ = outcome.hitRow + 1;
        return true;
    }
    if (outcome.reportNotFound) prompts_.ShowInfo("Cannot find \"" + text + "\".");
    return false;
}

bool CGridControl::RepeatFind() {
    if (findText_.empty()) {
        ShowFindDialog();
        return false;
    }
    return FindNext(findText_, findScope_, findMatchCase_, findWholeWord_);
}

bool CGridControl::CopySelectedRows() {
    const std::string text = traffic_->Grid().Model().CopySelectedRowsText();
    return !text.empty() && prompts_.CopyText(text);
}

bool CGridControl::SaveLayout(Registry& registry) const {
    return SaveGridLayout(registry, traffic_->ControlId(), traffic_->Grid().Model(), traffic_->ConnectionTreeMode());
}

bool CGridControl::RestoreLayout(const Registry& registry) {
    const GridSavedLayout saved = RestoreGridLayout(registry, traffic_->ControlId(), traffic_->Grid().Model());
    view_->SyncColumns();
    if (saved.connectionTreeMode != traffic_->ConnectionTreeMode()) SetConnectionTreeMode(saved.connectionTreeMode);
    Populate();
    return saved.stateLoaded;
}

void CGridControl::ApplyTheme() {
    view_->ApplyTheme();
    bar_->ApplyTheme();
    ReapplyHighlighting();
}

void CGridControl::ResetColumns() {
    ReportModel& model = traffic_->Grid().Model();
    {
        ReportUpdateLock lock(model);
        traffic_->ApplyDefaultColumnLayout(GetAppLayout());
        const int marker = traffic_->ColumnByField(GridField::Marker);
        if (ReportColumn* column = model.FindColumn(marker)) {
            column->Visible = true;
            column->Width = kResetMarkerWidth;
            model.MoveColumn(model.ColumnPosition(marker), 0);
        }
        model.SetSortOrder({});
        autoColumnSizing_ = false;
    }
    Populate();
    view_->SyncColumns();
    view_->ForceRefresh();
}

void CGridControl::SetAutoColumnSizing(bool on) {
    autoColumnSizing_ = on;
    if (on) FitColumnsToWidth();
}

void CGridControl::FitColumnsToWidth() {
    if (!autoColumnSizing_) return;
    const int span = view_->ToDIP(view_->GetGridWindow()->GetClientSize().x);
    if (span <= 0) return;
    ReportModel& model = traffic_->Grid().Model();
    std::vector<ReportColumn*> shown;
    std::vector<int> widths;
    for (const ReportColumn& column : model.Columns()) {
        if (!column.Visible) continue;
        shown.push_back(model.FindColumn(column.ItemIndex));
        widths.push_back(column.Width);
    }
    const std::vector<int> fitted = FitWidthsToSpan(widths, span, kAutoSizeMinWidth);
    if (fitted == widths) return;
    for (size_t i = 0; i < shown.size(); ++i) shown[i]->Width = fitted[i];
    view_->SyncColumns();
}

// --- keys and timers ----------------------------------------------------------------

void CGridControl::OnGridKeyDown(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if (key == WXK_CONTROL) {
        ctrlHeld_ = true;
        if (!traffic_->IsFrozen() && !freezeTimer_.IsRunning()) freezeTimer_.StartOnce(kFreezeHoldMs);
        event.Skip();
        return;
    }
    // Ctrl as part of a shortcut is not a hold.
    freezeTimer_.Stop();
    if (event.GetModifiers() == wxMOD_CONTROL) {
        switch (key) {
            case 'A': view_->SelectAllRows(); return;
            case 'C': CopySelectedRows(); return;
            case 'F': ShowFindDialog(); return;
            default: break;
        }
    }
    if (event.GetModifiers() == wxMOD_NONE) {
        switch (key) {
            case WXK_DELETE:
            case WXK_NUMPAD_DELETE: SendCommand(kGridDeleteCommand); return;
            case WXK_F3: RepeatFind(); return;
            default: break;
        }
    }
    event.Skip();
}

void CGridControl::OnGridKeyUp(wxKeyEvent& event) {
    event.Skip();
    if (event.GetKeyCode() != WXK_CONTROL) return;
    ctrlHeld_ = false;
    freezeTimer_.Stop();
    if (traffic_->IsFrozen()) SetFrozen(false);
}

void CGridControl::OnGridFocusLost(wxFocusEvent& event) {
    event.Skip();
    // The Ctrl release goes to whichever window has the focus now: a grid
    // that lost it would otherwise stay frozen.
    ctrlHeld_ = false;
    freezeTimer_.Stop();
    if (traffic_->IsFrozen()) SetFrozen(false);
}

void CGridControl::OnFreezeTimer(wxTimerEvent&) {
    // Still held: the user wants the rows to stand still.
    if (ctrlHeld_) SetFrozen(true);
}

void CGridControl::OnRefreshTimer(wxTimerEvent&) {
    ++refreshTicks_;
    // The page the user scrolled to is where the rows are kept; without this
    // the tick would scroll back to where the last population left it.
    traffic_->Grid().Model().SetTopRowIndex(view_->TopRow());
    traffic_->OnRefreshTimer();
    AfterRowsChanged();
    if (std::exchange(pageRepaintOwed_, false)) RedrawRows();
}

void CGridControl::Start(uint32_t ms) { refreshTimer_.StartOnce(static_cast<int>(ms)); }

void CGridControl::SendCommand(int command) {
    wxCommandEvent event(EVT_GRID_COMMAND, GetId());
    event.SetEventObject(this);
    event.SetInt(command);
    ProcessWindowEvent(event);
}

// --- cells --------------------------------------------------------------------------

CellStyle CGridControl::Look(const ReportRecord& record, int itemIndex) const {
    const TrafficColumnSpec* spec = traffic_->ColumnSpec(itemIndex);
    return spec ? traffic_->GetCellStyle(&record, spec->field) : CellStyle{};
}

std::string CGridControl::Tooltip(const ReportRecord& record, int itemIndex) const {
    const TrafficColumnSpec* spec = traffic_->ColumnSpec(itemIndex);
    if (!spec) return {};
    if (spec->cell == TrafficCell::TrafficChip) {
        const auto* row = dynamic_cast<const TransactionRow*>(&record);
        if (row && !GetStreamCounterText(row->Record()).empty()) return GetStreamCounterTip(row->Record());
    }
    return traffic_->GetCellTooltip(&record, spec->field);
}

std::string CGridControl::Badge(const ReportRecord& record, int itemIndex) const {
    const auto* row = dynamic_cast<const TransactionRow*>(&record);
    return row ? row->Badge(itemIndex) : std::string();
}

std::string CGridControl::ButtonLabel(const ReportRecord& record, int itemIndex) const {
    const TrafficColumnSpec* spec = traffic_->ColumnSpec(itemIndex);
    const auto* row = dynamic_cast<const TransactionRow*>(&record);
    if (!spec || !row || spec->cell != TrafficCell::TrafficChip) return {};
    return GetStreamCounterText(row->Record());
}

int CGridControl::Marker(const ReportRecord& record, int itemIndex) const {
    const TrafficColumnSpec* spec = traffic_->ColumnSpec(itemIndex);
    const auto* row = dynamic_cast<const TransactionRow*>(&record);
    if (!spec || !row || spec->field != GridField::Marker) return -1;
    return row->MarkerIcon();
}

}  // namespace corvane
