#include "ui/views/panes/MessagesEventsPane.h"

#include <algorithm>

#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/propgrid/propgrid.h>
#include <wx/stc/stc.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "ui/model/ContentClassification.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/gui/EditWithIcon.h"
#include "ui/toolkit/gui/MyComboBox.h"
#include "ui/model/TransactionRecord.h"
#include "ui/views/panes/PaneWidgets.h"

namespace corvane {

namespace {

// Tab positions, left to right, and the tab id each shows.
constexpr int kTabIdAtPage[] = {kTabDetails, kTabPretty, kTabRawText, kTabHex};
constexpr const char* kTabCaptions[] = {"Details", "Pretty", "Raw", "Hex"};

int PageOfTab(int tab) {
    for (int page = 0; page < 4; ++page)
        if (kTabIdAtPage[page] == tab) return page;
    return 1;
}

bool SameDetails(const std::vector<DetailsCategory>& a, const std::vector<DetailsCategory>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].Caption != b[i].Caption || a[i].Lines != b[i].Lines) return false;
    return true;
}

bool IsStreamRecord(const TransactionRecord* record) {
    return record && (record->IsWebsocket || record->IsSse || IsGrpcTransaction(record));
}

}  // namespace

CStreamMessagesGrid::CStreamMessagesGrid(wxWindow* parent, int id, const MessagesPanePresenter& presenter)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxBORDER_SIMPLE),
      presenter_(presenter) {
    struct Spec {
        const char* caption;
        int width;
        wxListColumnFormat align;
    };
    static constexpr Spec kColumns[kColumnCount] = {
        {"#", 36, wxLIST_FORMAT_RIGHT},    {"Dir", 30, wxLIST_FORMAT_CENTRE},   {"Offset", 60, wxLIST_FORMAT_LEFT},
        {"Type", 62, wxLIST_FORMAT_LEFT},  {"Bytes", 54, wxLIST_FORMAT_RIGHT},  {"Preview", 102, wxLIST_FORMAT_LEFT},
    };
    for (int c = 0; c < kColumnCount; ++c) AppendColumn(kColumns[c].caption, kColumns[c].align, kColumns[c].width);
    // The list's two windows: the rows, which it scrolls, and the header.
    for (wxWindow* child : GetChildren())
        if (child != GetTargetWindow()) header_ = child;
    // The header draws itself in the pane's colours: the toolkit's header
    // button keeps the desktop's light look whatever the theme.
    if (header_) header_->Bind(wxEVT_PAINT, [this](wxPaintEvent&) { PaintHeader(); });
}

void CStreamMessagesGrid::PaintHeader() {
    wxPaintDC dc(header_);
    const wxSize size = header_->GetClientSize();
    dc.SetBackground(wxBrush(panes::PaneHeaderBackground()));
    dc.Clear();
    dc.SetFont(header_->GetFont());
    dc.SetTextForeground(panes::PaneText());
    dc.SetPen(wxPen(panes::PaneHeaderLine()));
    // The captions move with the rows' horizontal scroll.
    int left = 0, top = 0;
    CalcScrolledPosition(0, 0, &left, &top);
    for (int c = 0; c < GetColumnCount(); ++c) {
        wxListItem column;
        column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_FORMAT);
        GetColumn(c, column);
        const wxRect cell(left, 0, GetColumnWidth(c), size.y);
        left += cell.width;
        dc.DrawLine(cell.GetRight(), 0, cell.GetRight(), size.y);
        int align = wxALIGN_LEFT;
        if (column.GetAlign() == wxLIST_FORMAT_RIGHT) align = wxALIGN_RIGHT;
        if (column.GetAlign() == wxLIST_FORMAT_CENTRE) align = wxALIGN_CENTRE_HORIZONTAL;
        wxRect text = cell;
        text.Deflate(header_->FromDIP(4), 0);
        wxDCClipper clip(dc, cell);
        dc.DrawLabel(column.GetText(), text, align | wxALIGN_CENTRE_VERTICAL);
    }
    dc.DrawLine(0, size.y - 1, size.x, size.y - 1);
}

std::string CStreamMessagesGrid::CellText(long item, int column) const {
    const std::vector<int>& rows = presenter_.GridRows();
    if (item < 0 || static_cast<size_t>(item) >= rows.size()) return {};
    const StreamRow* row = presenter_.FindRow(rows[static_cast<size_t>(item)]);
    if (!row) return {};
    switch (column) {
        case kNumber: return std::to_string(row->Number);
        case kDirection:
            return row->Direction == kDirectionSent ? "->" : row->Direction == kDirectionReceived ? "<-" : "";
        case kOffset: return row->OffsetText;
        case kType: return row->TypeText;
        case kBytes: return row->BytesText;
        case kPreview: return row->PreviewText;
        default: return {};
    }
}

long CStreamMessagesGrid::ItemOfNumber(int number) const {
    const std::vector<int>& rows = presenter_.GridRows();
    // Rows are listed in message order, so the number is found by halving.
    auto it = std::lower_bound(rows.begin(), rows.end(), number);
    if (it != rows.end() && *it == number) return static_cast<long>(it - rows.begin());
    it = std::find(rows.begin(), rows.end(), number);
    return it == rows.end() ? -1 : static_cast<long>(it - rows.begin());
}

wxString CStreamMessagesGrid::OnGetItemText(long item, long column) const {
    return gui::WindowText(CellText(item, static_cast<int>(column)));
}

CPaneMessagesEvents::CPaneMessagesEvents() = default;

CPaneMessagesEvents::~CPaneMessagesEvents() { DestroyPane(); }

bool CPaneMessagesEvents::CreatePane(wxWindow* parent, const std::string& title, int id) {
    if (window_) return true;
    wxPanel* window = panes::CreatePaneWindow(parent, id, title);
    if (!window) return false;
    window_ = window;
    panes::OnWindowGone(window, [this] { ForgetWindow(); });
    CreateChildren();
    ApplyTheme();
    ClearView();
    OnGridLayoutChanged();
    return true;
}

void CPaneMessagesEvents::CreateChildren() {
    wxPanel* w = window_.get();
    typeCombo_ = new CMyComboBox();
    typeCombo_->Create(w, kIdTypeFilter, wxCB_READONLY);
    typeCombo_->Append(kAllTypes);
    typeCombo_->SetSelection(0);
    comboItems_ = {kAllTypes};
    directionCombo_ = new CMyComboBox();
    directionCombo_->Create(w, kIdDirectionFilter, wxCB_READONLY);
    for (const char* direction : {"All directions", "Sent", "Received"}) directionCombo_->Append(direction);
    directionCombo_->SetSelection(0);
    search_ = new CEditWithIcon();
    search_->Create(w, kIdSearchEdit);
    search_->SetCueBanner("Search messages");
    search_->SetToolTipText("Search messages");
    grid_ = new CStreamMessagesGrid(w, kIdStreamGrid, presenter_);
    tabs_ = new wxNotebook(w, kIdDetailsTabs);
    details_ = panes::CreateDetailsGrid(tabs_, kIdDetailsGrid);
    tabs_->AddPage(details_, kTabCaptions[0]);
    for (int page = 1; page < 4; ++page) {
        wxStyledTextCtrl* editor = panes::CreateTextView(tabs_, kIdTextEditor);
        editors_[static_cast<size_t>(kTabIdAtPage[page])] = editor;
        tabs_->AddPage(editor, kTabCaptions[page]);
    }
    settingTab_ = true;
    tabs_->ChangeSelection(PageOfTab(kTabPretty));
    settingTab_ = false;
    timer_ = std::make_unique<wxTimer>(w, kPaneRefreshTimerId);

    typeCombo_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { OnFilterChanged(); });
    directionCombo_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { OnFilterChanged(); });
    search_->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
        // The box passes its text's change on as its own; only that one counts.
        if (e.GetEventObject() == search_) OnFilterChanged();
        e.Skip();
    });
    for (wxComboBox* combo : {typeCombo_, directionCombo_}) {
        combo->Bind(wxEVT_COMBOBOX_DROPDOWN, [this](wxCommandEvent& e) {
            OnFilterDropDown(true);
            e.Skip();
        });
        combo->Bind(wxEVT_COMBOBOX_CLOSEUP, [this](wxCommandEvent& e) {
            OnFilterDropDown(false);
            if (grid_) grid_->SetFocus();
            e.Skip();
        });
    }
    grid_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) { OnGridSelChanged(e.GetIndex()); });
    tabs_->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
        if (e.GetEventObject() == tabs_) OnTabSelChange(e.GetSelection());
        e.Skip();
    });
    w->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnRefreshTimer(); }, kPaneRefreshTimerId);
    w->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        OnGridLayoutChanged();
        e.Skip();
    });
}

void CPaneMessagesEvents::DestroyPane() {
    if (window_) window_->Destroy();
    ForgetWindow();
}

void CPaneMessagesEvents::ForgetWindow() {
    // The timer posts to the window: it stops with it.
    if (timer_) timer_->Stop();
    timer_.reset();
    coalescer_.Cancel();
    window_ = nullptr;
    typeCombo_ = directionCombo_ = nullptr;
    search_ = nullptr;
    grid_ = nullptr;
    tabs_ = nullptr;
    details_ = nullptr;
    editors_ = {};
    ResetCaches();
    shownRefills_ = -1;
    shownCount_ = 0;
    shownSelected_ = -1;
    comboItems_.clear();
}

wxComboBox* CPaneMessagesEvents::TypeFilter() const { return typeCombo_; }

wxComboBox* CPaneMessagesEvents::DirectionFilter() const { return directionCombo_; }

wxTextCtrl* CPaneMessagesEvents::SearchEdit() const { return search_ ? search_->GetTextControl() : nullptr; }

wxStyledTextCtrl* CPaneMessagesEvents::Editor(int tab) const {
    return tab >= 0 && tab < 3 ? editors_[static_cast<size_t>(tab)] : nullptr;
}

void CPaneMessagesEvents::ApplyTheme() {
    if (!window_) return;
    for (wxWindow* w : std::initializer_list<wxWindow*>{window_.get(), grid_, tabs_, details_})
        panes::ApplyPaneTheme(w);
    const int theme = GetAppTheme();
    for (CMyComboBox* combo : {typeCombo_, directionCombo_}) combo->SetTheme(theme);
    search_->ApplyTheme();
    if (wxWindow* header = grid_ ? grid_->HeaderWindow() : nullptr) header->Refresh();
    panes::ApplyDetailsGridTheme(details_);
    for (wxStyledTextCtrl* editor : editors_) {
        if (!editor) continue;
        editor->StyleSetBackground(wxSTC_STYLE_DEFAULT, panes::PaneBackground());
        editor->StyleSetForeground(wxSTC_STYLE_DEFAULT, panes::PaneText());
        editor->StyleClearAll();
    }
    ResetCaches();
    Sync();
    window_->Refresh();
}

void CPaneMessagesEvents::ShowTransactions(const std::vector<RowEntry*>*, int32_t outgoing) {
    m_bOutgoing = outgoing;
    CancelPendingRefresh();
    ClearView();
}

void CPaneMessagesEvents::ShowTransaction(RowEntry* row, int32_t outgoing) {
    m_bOutgoing = outgoing;
    TransactionRecord* record = row ? row->record : nullptr;
    switch (coalescer_.OnSelected(record, IsStreamRecord(record), presenter_.ShownRecord(), window_ != nullptr)) {
        case PaneRefreshCoalescer::Action::Clear:
            if (timer_) timer_->Stop();
            ClearView();
            break;
        case PaneRefreshCoalescer::Action::ShowNow:
            if (timer_) timer_->Stop();
            ShowStream(record);
            break;
        case PaneRefreshCoalescer::Action::ArmTimer:
            if (timer_) timer_->StartOnce(refreshDelayMs_);
            break;
        case PaneRefreshCoalescer::Action::None: break;
    }
}

void CPaneMessagesEvents::ReleaseRecords(const RecordRelease& release) {
    if (!release.Contains(presenter_.ShownRecord()) && !release.Contains(coalescer_.Pending())) return;
    CancelPendingRefresh();
    ClearView();
}

void CPaneMessagesEvents::OnRefreshTimer() {
    if (TransactionRecord* record = coalescer_.OnTimer(presenter_.ShownRecord())) ShowStream(record);
}

void CPaneMessagesEvents::CancelPendingRefresh() {
    if (timer_) timer_->Stop();
    coalescer_.Cancel();
}

void CPaneMessagesEvents::ShowStream(TransactionRecord* record) {
    presenter_.ShowStream(record);
    Sync();
}

void CPaneMessagesEvents::ClearView() {
    presenter_.ClearView();
    ResetCaches();
    Sync();
}

void CPaneMessagesEvents::OnFilterChanged() {
    if (!window_) return;
    StreamFilter filter;
    const int type = typeCombo_->GetSelection();
    if (type > 0 && static_cast<size_t>(type) < comboItems_.size()) filter.Type = comboItems_[static_cast<size_t>(type)];
    filter.Direction = std::max(directionCombo_->GetSelection(), 0);
    filter.Search = search_->GetText();
    presenter_.SetFilter(filter);
    Sync();
}

void CPaneMessagesEvents::OnFilterDropDown(bool open) {
    presenter_.SetDropDownOpen(open);
    if (!open) Sync();
}

void CPaneMessagesEvents::OnGridSelChanged(long item) {
    if (selecting_ || item < 0) return;
    const std::vector<int>& rows = presenter_.GridRows();
    if (static_cast<size_t>(item) >= rows.size()) return;
    presenter_.SelectRow(rows[static_cast<size_t>(item)]);
    Sync();
}

void CPaneMessagesEvents::OnTabSelChange(int page) {
    if (settingTab_ || page < 0 || page >= 4) return;
    presenter_.ChooseTab(kTabIdAtPage[page]);
    Sync();
}

void CPaneMessagesEvents::ResetCaches() {
    detailsShown_ = false;
    detailsKey_.clear();
    textKey_ = TextKey{};
}

void CPaneMessagesEvents::Sync() {
    if (!window_) return;
    SyncTypeCombo();
    SyncGrid();
    const int page = PageOfTab(presenter_.CurrentTab());
    if (tabs_->GetSelection() != page) {
        settingTab_ = true;
        tabs_->ChangeSelection(static_cast<size_t>(page));
        settingTab_ = false;
    }
    SyncDetails();
    SyncText();
}

void CPaneMessagesEvents::SyncTypeCombo() {
    const std::vector<std::string> items = presenter_.Types().Items();
    const std::string& selected = presenter_.Filter().Type;
    if (items != comboItems_) {
        typeCombo_->Freeze();
        typeCombo_->Clear();
        for (const std::string& item : items) typeCombo_->Append(wxString::FromUTF8(item));
        typeCombo_->Thaw();
        comboItems_ = items;
        OnGridLayoutChanged();  // the combo's width follows its widest item
    }
    int index = 0;
    if (!selected.empty()) {
        const auto it = std::find(comboItems_.begin() + 1, comboItems_.end(), selected);
        if (it != comboItems_.end()) index = static_cast<int>(it - comboItems_.begin());
    }
    if (typeCombo_->GetSelection() != index) typeCombo_->SetSelection(index);
}

void CPaneMessagesEvents::SyncGrid() {
    const size_t count = presenter_.GridRows().size();
    const bool refilled = presenter_.Refills() != shownRefills_;
    if (refilled || count != shownCount_) {
        // Growing the item count keeps the focused row and the scroll position;
        // only a refill redraws every row.
        grid_->SetItemCount(static_cast<long>(count));
        if (refilled && count > 0) grid_->RefreshItems(0, static_cast<long>(count) - 1);
    } else if (count > 0) {
        // The same rows may carry new texts (a rebuilt view); only those on
        // screen are drawn again.
        const long top = grid_->GetTopItem();
        const long last = std::min<long>(top + grid_->GetCountPerPage() + 1, static_cast<long>(count) - 1);
        if (top >= 0 && last >= top) grid_->RefreshItems(top, last);
    }
    const int selected = presenter_.SelectedNumber();
    const long item = selected > 0 ? grid_->ItemOfNumber(selected) : -1;
    const long current = grid_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (item != current || refilled) {
        selecting_ = true;
        if (current >= 0 && current != item) grid_->SetItemState(current, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        if (item >= 0) {
            grid_->SetItemState(item, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
            // The row is scrolled to only when the pane chose it anew; an
            // appended message leaves the user's scroll position alone.
            if (refilled || selected != shownSelected_) grid_->EnsureVisible(item);
        }
        selecting_ = false;
    }
    shownRefills_ = presenter_.Refills();
    shownCount_ = count;
    shownSelected_ = selected;
}

void CPaneMessagesEvents::SyncDetails() {
    std::vector<DetailsCategory> categories = presenter_.Details();
    if (detailsShown_ && SameDetails(categories, detailsKey_)) return;
    std::vector<panes::DetailsGroup> groups;
    for (const DetailsCategory& category : categories) {
        panes::DetailsGroup group{category.Caption, {}, {}};
        for (const PropertyLine& line : category.Lines) group.Lines.emplace_back(line.Name, line.Value);
        groups.push_back(std::move(group));
    }
    panes::FillDetailsGrid(details_, groups);
    detailsKey_ = std::move(categories);
    detailsShown_ = true;
}

void CPaneMessagesEvents::SyncText() {
    const int tab = presenter_.CurrentTab();
    wxStyledTextCtrl* editor = Editor(tab);
    if (!editor) return;  // the Details tab shows the grid
    MessageEditorText text = presenter_.Text();
    if (textKey_.Set && textKey_.Tab == tab && textKey_.Text.Text == text.Text && textKey_.Text.Json == text.Json &&
        textKey_.Text.Clear == text.Clear && textKey_.Text.Content == text.Content)
        return;
    panes::SetTextViewText(editor, text.Clear ? std::string() : text.Text, text.Json);
    textKey_ = TextKey{true, tab, std::move(text)};
}

void CPaneMessagesEvents::OnGridLayoutChanged() {
    if (!window_ || !typeCombo_) return;
    const wxSize client = window_->GetClientSize();
    PaneLayoutInput in;
    in.ClientWidth = client.x;
    in.ClientHeight = client.y;
    in.TypeComboWidth = GetComboFieldWidth(typeCombo_);
    in.DirectionComboWidth = GetComboFieldWidth(directionCombo_);
    const PaneLayout layout = ComputePaneLayout(in);
    if (!layout.Valid) return;
    const auto place = [](wxWindow* w, const PaneRect& r) { w->SetSize(r.X, r.Y, r.Width, r.Height); };
    place(typeCombo_, layout.TypeCombo);
    place(directionCombo_, layout.DirectionCombo);
    place(search_, layout.Search);
    if (!layout.PlaceBody) return;
    place(grid_, layout.Grid);
    place(tabs_, layout.Tabs);
    // The preview column takes the width the others leave, so the grid
    // never scrolls sideways.
    int others = 0;
    for (int c = 0; c < CStreamMessagesGrid::kPreview; ++c) others += grid_->GetColumnWidth(c);
    const int rest = grid_->GetClientSize().x - others - 2;
    if (rest > 40) grid_->SetColumnWidth(CStreamMessagesGrid::kPreview, rest);
}

std::unique_ptr<CPaneBase> CreateMessagesPane() { return std::make_unique<CPaneMessagesEvents>(); }

}  // namespace corvane
