#include "ui/grids/gui/ReportView.h"

#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/graphics.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>
#include <optional>

#include "platform/gui/QuietRepaint.h"
#include "platform/gui/ToolTipContext.h"
#include "platform/gui/WindowKit.h"
#include "ui/grids/Grid.h"
#include "ui/grids/GridCells.h"
#include "ui/grids/gui/GuiText.h"
#include "ui/grids/gui/Pictures.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/TextHelpers.h"
#include "ui/toolkit/gui/WindowHelpers.h"

namespace corvane {

wxDEFINE_EVENT(EVT_REPORT_SELECTION_CHANGED, wxCommandEvent);
wxDEFINE_EVENT(EVT_REPORT_ITEM_DOUBLE_CLICK, wxCommandEvent);
wxDEFINE_EVENT(EVT_REPORT_RIGHT_CLICK, wxCommandEvent);
wxDEFINE_EVENT(EVT_REPORT_HEADER_RIGHT_CLICK, wxCommandEvent);
wxDEFINE_EVENT(EVT_REPORT_ITEM_BUTTON_CLICK, wxCommandEvent);
wxDEFINE_EVENT(EVT_REPORT_LAYOUT_CHANGED, wxCommandEvent);

namespace {

// Pixels at 96 dpi.
constexpr int kCellPadding = 4;
constexpr int kTreeIndent = 16;
constexpr int kMarkerSize = 12;

// Measures as the painter lays the caption out (and keeps the layout for
// drawing it).
class PainterMeasurer final : public TextMeasurer {
public:
    PainterMeasurer(gui::TextPainter& painter, cairo_t* cr, const wxFont& font)
        : painter_(painter), cr_(cr), font_(font) {}
    TextExtent Measure(std::string_view text) const override { return {painter_.Width(cr_, font_, text), 0}; }

private:
    gui::TextPainter& painter_;
    cairo_t* cr_;
    const wxFont& font_;
};
// The row icon strips: sixteen icons each, for the light and the dark theme.
constexpr int kRowIconsLight = 142;
constexpr int kRowIconsDark = 311;
constexpr int kRowIconCount = 16;

Rect ToRect(const wxRect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }
wxRect ToWxRect(const Rect& r) { return wxRect(r.left, r.top, r.Width(), r.Height()); }

class ReportCellRenderer final : public wxGridCellRenderer {
public:
    explicit ReportCellRenderer(CReportView& view) : view_(view) {}
    void Draw(wxGrid&, wxGridCellAttr&, wxDC& dc, const wxRect& rect, int row, int col, bool) override {
        view_.DrawReportCell(dc, rect, row, col);
    }
    wxSize GetBestSize(wxGrid& grid, wxGridCellAttr&, wxDC&, int, int col) override {
        return wxSize(grid.GetColSize(col), grid.GetDefaultRowSize());
    }
    wxGridCellRenderer* Clone() const override { return new ReportCellRenderer(view_); }

private:
    CReportView& view_;
};

}  // namespace

// Answers the grid from the model: no value is stored per cell, and every
// cell shares one attribute whose renderer draws from the model.
class ReportTable final : public wxGridTableBase {
public:
    ReportTable(CReportView& view, ReportModel& model) : view_(view), model_(model) {
        attr_ = new wxGridCellAttr();
        attr_->SetRenderer(new ReportCellRenderer(view));
        attr_->SetReadOnly(true);
    }
    ~ReportTable() override {
        attr_->DecRef();
        if (textAttr_) textAttr_->DecRef();
        for (auto& [choices, attr] : choiceAttrs_) attr->DecRef();
    }

    int GetNumberRows() override { return rows_; }
    int GetNumberCols() override { return cols_; }
    wxString GetValue(int row, int col) override {
        const ReportRecord* record = view_.RecordAtRow(row);
        const int item = view_.ItemAtColumn(col);
        return record && item >= 0 ? ToWx(record->Caption(item)) : wxString();
    }
    void SetValue(int row, int col, const wxString& value) override {
        ReportRecord* record = view_.RecordAtRow(row);
        const int item = view_.ItemAtColumn(col);
        ReportCellEditing* editing = view_.CellEditing();
        if (record && item >= 0 && editing) editing->CommitEdit(*record, item, value.utf8_string());
    }
    bool IsEmptyCell(int, int) override { return false; }
    wxString GetColLabelValue(int col) override {
        const ReportColumn* column = model_.FindColumn(view_.ItemAtColumn(col));
        return column ? ToWx(column->Caption) : wxString();
    }
    bool CanHaveAttributes() override { return true; }
    wxGridCellAttr* GetAttr(int row, int col, wxGridCellAttr::wxAttrKind) override {
        wxGridCellAttr* attr = EditAttr(row, col);
        if (!attr) attr = attr_;
        attr->IncRef();
        return attr;
    }

    int rows_ = 0;
    int cols_ = 0;

private:
    // Editable cells share one attribute per kind of editor.
    wxGridCellAttr* EditAttr(int row, int col) {
        ReportCellEditing* editing = view_.CellEditing();
        const ReportRecord* record = editing ? view_.RecordAtRow(row) : nullptr;
        const int item = view_.ItemAtColumn(col);
        std::vector<std::string> choices;
        if (!record || item < 0 || !editing->CanEdit(*record, item, &choices)) return nullptr;
        if (choices.empty()) {
            if (!textAttr_) textAttr_ = MakeEditAttr(new wxGridCellTextEditor());
            return textAttr_;
        }
        for (auto& [known, attr] : choiceAttrs_)
            if (known == choices) return attr;
        wxArrayString offered;
        for (const std::string& c : choices) offered.Add(ToWx(c));
        // Only the offered values: the combo takes no free text.
        wxGridCellAttr* attr = MakeEditAttr(new wxGridCellChoiceEditor(offered, false));
        choiceAttrs_.emplace_back(std::move(choices), attr);
        return attr;
    }
    wxGridCellAttr* MakeEditAttr(wxGridCellEditor* editor) {
        auto* attr = new wxGridCellAttr();
        attr->SetRenderer(new ReportCellRenderer(view_));
        attr->SetEditor(editor);
        attr->SetReadOnly(false);
        return attr;
    }

    CReportView& view_;
    ReportModel& model_;
    wxGridCellAttr* attr_ = nullptr;
    wxGridCellAttr* textAttr_ = nullptr;
    std::vector<std::pair<std::vector<std::string>, wxGridCellAttr*>> choiceAttrs_;
};

// Pinned rows in the grid's columns and its horizontal scroll position.
class ReportPinnedStrip final : public wxWindow {
public:
    ReportPinnedStrip(wxWindow* parent, CReportView& view, const std::vector<std::unique_ptr<ReportRecord>>& records)
        : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
          view_(view),
          records_(records) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &ReportPinnedStrip::OnPaint, this);
        Hide();
    }

    // As tall as its rows, hidden without any; true when that changed.
    bool FitRows() {
        const int rows = static_cast<int>(records_.size());
        const int height = rows * view_.GetDefaultRowSize();
        if ((rows > 0) == IsShown() && GetMinSize().y == height) return false;
        SetMinSize(wxSize(-1, height));
        Show(rows > 0);
        return true;
    }

private:
    void OnPaint(wxPaintEvent&) {
        wxPaintDC dc(this);
        dc.SetBackground(wxBrush(gui::ToColour(view_.Colors().groupBoxBack)));
        dc.Clear();
        const int rowHeight = view_.GetDefaultRowSize();
        // The grid window's left edge in this window, moved by the scroll.
        const wxPoint gridWindow = view_.GetGridWindow()->GetScreenPosition() - GetScreenPosition();
        int scrolledX = 0, scrolledY = 0;
        view_.CalcScrolledPosition(0, 0, &scrolledX, &scrolledY);
        int top = 0;
        for (const auto& record : records_) {
            int left = gridWindow.x + scrolledX;
            for (int pos = 0; pos < view_.GetNumberCols(); ++pos) {
                const int col = view_.GetColAt(pos);
                const wxRect cell(left, top, view_.GetColSize(col), rowHeight);
                left += cell.width;
                if (cell.GetRight() < 0 || cell.x > GetClientSize().x) continue;
                view_.DrawPinnedCell(dc, cell, *record, col);
            }
            top += rowHeight;
        }
    }

    CReportView& view_;
    const std::vector<std::unique_ptr<ReportRecord>>& records_;
};

CReportView::CReportView(wxWindow* parent, int id, ReportModel& model, const ReportCellSource& cells)
    : wxGrid(parent, id, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS | wxBORDER_NONE),
      model_(model),
      cells_(cells),
      tips_(std::make_unique<gui::ToolTipContext>()),
      colors_(&ReportThemeColors(GetAppTheme())) {
    table_ = new ReportTable(*this, model_);
    SetTable(table_, true, wxGridSelectRows);
    HideRowLabels();
    UseNativeColHeader(true);
    EnableEditing(false);
    EnableDragRowSize(false);
    EnableDragGridSize(false);
    EnableDragColMove(true);
    DisableCellEditControl();
    SetCellHighlightPenWidth(0);
    SetCellHighlightROPenWidth(0);
    SetDefaultRowSize(FromDIP(20), true);
    SetScrollRate(FromDIP(10), GetDefaultRowSize());
    boldFont_ = GetDefaultCellFont().Bold();
    badgeFont_ = GetDefaultCellFont();
    badgeFont_.SetPointSize(std::max(6, badgeFont_.GetPointSize() - 1));
    repopulate_ = [this] { model_.Populate(); };

    Bind(wxEVT_GRID_CELL_LEFT_CLICK, &CReportView::OnCellLeftClick, this);
    Bind(wxEVT_KEY_DOWN, &CReportView::OnKeyDown, this);
    Bind(wxEVT_GRID_CELL_LEFT_DCLICK, &CReportView::OnCellLeftDClick, this);
    Bind(wxEVT_GRID_CELL_RIGHT_CLICK, &CReportView::OnCellRightClick, this);
    Bind(wxEVT_GRID_SELECT_CELL, &CReportView::OnSelectCell, this);
    Bind(wxEVT_GRID_COL_SORT, &CReportView::OnColSort, this);
    Bind(wxEVT_GRID_COL_MOVE, &CReportView::OnColMove, this);
    Bind(wxEVT_GRID_COL_SIZE, &CReportView::OnColSize, this);
    Bind(wxEVT_GRID_LABEL_RIGHT_CLICK, &CReportView::OnLabelRightClick, this);
    tips_->Attach(GetGridWindow(), [this](wxPoint at) {
        gui::ToolTipContext::Tip tip;
        int x = 0, y = 0;
        CalcUnscrolledPosition(at.x, at.y, &x, &y);
        const std::string text = CellTooltip(YToRow(y), XToCol(x));
        if (!text.empty()) tip.title = ToWx(FormatTooltipText(text));
        return tip;
    });
    GetGridWindow()->Bind(wxEVT_PAINT, &CReportView::OnGridPaint, this);
    GetGridWindow()->Bind(wxEVT_LEFT_UP, &CReportView::OnGridLeftUp, this);
    GetGridWindow()->Bind(wxEVT_MOTION, &CReportView::OnGridMotion, this);
    GetGridWindow()->Bind(wxEVT_LEAVE_WINDOW, &CReportView::OnGridLeave, this);
    GetGridWindow()->Bind(wxEVT_RIGHT_UP, &CReportView::OnGridRightUp, this);
    // The pinned rows follow the grid's horizontal scroll.
    for (const auto type : {wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE, wxEVT_SCROLLWIN_LINEUP,
                            wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN}) {
        Bind(type, [this](wxScrollWinEvent& event) {
            event.Skip();
            CallAfter([this] { RefreshPinnedRows(); });
        });
    }
    ApplyTheme();
    SyncColumns();
}

wxWindow* CReportView::HeaderStrip() const { return header_; }

wxWindow* CReportView::FooterStrip() const { return footer_; }

void CReportView::RefreshPinnedRows() {
    for (ReportPinnedStrip* strip : {header_, footer_})
        if (strip) strip->Refresh(false);
}

// A strip is made at its first row and placed before or after the view in
// the sizer that holds it, so a view without pinned rows adds no window.
void CReportView::SyncPinnedRows() {
    bool resized = false;
    for (const bool above : {true, false}) {
        ReportPinnedStrip*& strip = above ? header_ : footer_;
        const auto& records = above ? model_.HeaderRecords() : model_.FooterRecords();
        if (!strip && !records.empty()) {
            strip = new ReportPinnedStrip(GetParent(), *this, records);
            if (wxSizer* sizer = GetContainingSizer()) {
                size_t index = 0;
                for (const wxSizerItem* item : sizer->GetChildren()) {
                    if (item->GetWindow() == this) break;
                    ++index;
                }
                sizer->Insert(above ? index : index + 1, strip, 0, wxEXPAND);
            }
        }
        if (strip && strip->FitRows()) resized = true;
    }
    if (resized) GetParent()->Layout();
    RefreshPinnedRows();
}

CReportView::~CReportView() { tips_->Detach(); }

void CReportView::SetCellEditing(ReportCellEditing* editing) {
    editing_ = editing;
    EnableEditing(editing != nullptr);
}

ReportRecord* CReportView::RecordAtRow(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= model_.ShownRowCount()) return nullptr;
    return model_.ShownRowAt(static_cast<size_t>(row)).Record;
}

int CReportView::ItemAtColumn(int col) const {
    return col >= 0 && static_cast<size_t>(col) < columnItems_.size() ? columnItems_[static_cast<size_t>(col)] : -1;
}

int CReportView::ColumnOfItem(int itemIndex) const {
    auto it = std::find(columnItems_.begin(), columnItems_.end(), itemIndex);
    return it == columnItems_.end() ? -1 : static_cast<int>(it - columnItems_.begin());
}

void CReportView::SyncColumns() {
    wxGridUpdateLocker lock(this);
    columnItems_.clear();
    for (const ReportColumn& column : model_.Columns())
        if (column.Visible) columnItems_.push_back(column.ItemIndex);
    const int want = static_cast<int>(columnItems_.size());
    ResizeTable(table_->cols_, want, wxGRIDTABLE_NOTIFY_COLS_APPENDED, wxGRIDTABLE_NOTIFY_COLS_DELETED);
    ResetColPos();
    for (int col = 0; col < want; ++col) {
        const ReportColumn* column = model_.FindColumn(columnItems_[static_cast<size_t>(col)]);
        SetColSize(col, FromDIP(std::max(column->Width, 8)));
    }
    UnsetSortingColumn();
    if (!model_.SortOrder().empty()) {
        const int col = ColumnOfItem(model_.SortOrder().front().ItemIndex);
        if (col >= 0) SetSortingColumn(col, model_.SortOrder().front().Ascending);
    }
    if (IsUsingNativeHeader()) {
        // The native header caches its captions.
        for (int col = 0; col < want; ++col) SetColLabelValue(col, table_->GetColLabelValue(col));
    }
    ForceRefresh();
    RefreshPinnedRows();
}

// One message for the whole change of a count: appended at the end, or
// deleted from the end.
void CReportView::ResizeTable(int& count, int want, int appended, int deleted) {
    const int have = count;
    count = want;
    if (want > have) {
        wxGridTableMessage message(table_, appended, want - have);
        ProcessTableMessage(message);
    } else if (want < have) {
        wxGridTableMessage message(table_, deleted, want, have - want);
        ProcessTableMessage(message);
    }
}

void CReportView::SyncRows() {
    wxGridUpdateLocker lock(this);
    SyncPinnedRows();
    ResizeTable(table_->rows_, static_cast<int>(model_.ShownRowCount()), wxGRIDTABLE_NOTIFY_ROWS_APPENDED,
                wxGRIDTABLE_NOTIFY_ROWS_DELETED);
    const int focused = model_.FindShownRow(model_.FocusedRecord());
    if (focused >= 0) MoveCursorTo(focused);
    GetGridWindow()->Refresh(false);
    NotePage();
}

void CReportView::SyncChangedRows() {
    const int have = table_->rows_;
    const int want = static_cast<int>(model_.ShownRowCount());
    std::vector<const ReportRecord*> changed;
    const bool listed = model_.TakeChangedRecords(changed);
    // The switch to or from the empty text, or more changed records than
    // are listed, repaint the whole window.
    if (!listed || have == 0 || want == 0 || !pageKnown_) {
        SyncRows();
        return;
    }
    SyncPinnedRows();
    if (want != have) {
        // Outside an update lock, whose end would repaint every window of
        // the grid: the new count only moves the scroll range, and the rows
        // that show something else are repainted below. GTK takes the new
        // range as a new size request of the grid's inner area and repaints
        // all of it; the scroll bars lie outside that area and still repaint.
        quietResize_ = true;
        {
            gui::ScopedQuietRepaint quiet(*this);
            ResizeTable(table_->rows_, want, wxGRIDTABLE_NOTIFY_ROWS_APPENDED, wxGRIDTABLE_NOTIFY_ROWS_DELETED);
        }
        quietResize_ = false;
    }
    // The page follows its top record (rows sorted in above it push it
    // down the list). The scroll keeps the pixels: the rows that still show
    // the same record at the same height need no paint, and the others are
    // repainted below.
    // An open cell editor is a window that must move with its cell.
    const int top = model_.TopRowIndex();
    if (top != TopRow() && top >= 0 && top < want && !IsCellEditControlShown()) {
        quietScroll_ = true;
        ScrollRowToTop(top);
        quietScroll_ = false;
    }
    const int focused = model_.FindShownRow(model_.FocusedRecord());
    if (focused >= 0) MoveCursorTo(focused);
    std::sort(changed.begin(), changed.end());
    RefreshPageRows([&](const ReportRecord* record) { return std::binary_search(changed.begin(), changed.end(), record); });
    NotePage();
}

void CReportView::RepaintPage() {
    GetGridWindow()->Refresh(false);
    NotePage();
}

void CReportView::RefreshChangedRows() {
    RefreshPageRows([&](const ReportRecord* record) { return model_.IsRecordRepaintDue(record); });
}

void CReportView::Refresh(bool eraseBackground, const wxRect* rect) {
    if (quietResize_) return;
    wxGrid::Refresh(eraseBackground, rect);
}

void CReportView::ScrollWindow(int dx, int dy, const wxRect* rect) {
    if (quietScroll_ && dx == 0) return;
    wxGrid::ScrollWindow(dx, dy, rect);
}

// The rows on screen, first to last (last below first when none).
std::pair<int, int> CReportView::PageRows() const {
    const int rows = GetNumberRows();
    const wxSize size = GetGridWindow()->GetClientSize();
    if (rows == 0 || size.y <= 0) return {0, -1};
    int x = 0, top = 0, bottom = 0;
    CalcUnscrolledPosition(0, 0, &x, &top);
    CalcUnscrolledPosition(0, size.y - 1, &x, &bottom);
    const int first = std::max(0, YToRow(top, true));
    int last = YToRow(bottom, true);
    if (last < 0 || last >= rows) last = rows - 1;
    return {first, last};
}

// What the page showed at the last sync: each row's height on the window,
// its record and whether it was selected, so that the next sync repaints
// only rows that differ.
void CReportView::NotePage() {
    const auto [first, last] = PageRows();
    page_.clear();
    for (int row = first; row <= last; ++row) {
        const ReportRecord* record = RecordAtRow(row);
        int x = 0, y = 0;
        CalcScrolledPosition(0, GetRowTop(row), &x, &y);
        page_.push_back({y, GetRowHeight(row), record, model_.IsSelected(record)});
    }
    pageKnown_ = true;
}

void CReportView::RefreshPageRows(const std::function<bool(const ReportRecord*)>& changed) {
    const wxSize size = GetGridWindow()->GetClientSize();
    if (size.x <= 0 || size.y <= 0 || GetNumberCols() == 0) return;
    const auto [first, last] = PageRows();
    wxWindow* window = GetGridWindow();
    int bottom = 0;
    for (int row = first; row <= last; ++row) {
        const ReportRecord* record = RecordAtRow(row);
        int x = 0, y = 0;
        CalcScrolledPosition(0, GetRowTop(row), &x, &y);
        const int height = GetRowHeight(row);
        bottom = y + height;
        const auto at = std::lower_bound(page_.begin(), page_.end(), y,
                                         [](const PageRow& shown, int top) { return shown.y < top; });
        const bool same = at != page_.end() && at->y == y && at->height == height && at->record == record &&
                          at->selected == model_.IsSelected(record);
        if (!same || changed(record)) window->RefreshRect(wxRect(0, y, size.x, height), false);
    }
    // Rows that left the end of the list leave their place empty.
    if (!page_.empty() && page_.back().y + page_.back().height > bottom)
        window->RefreshRect(wxRect(0, bottom, size.x, size.y - bottom), false);
}

void CReportView::MoveCursorTo(int row) {
    if (row < 0 || row >= GetNumberRows() || GetNumberCols() == 0) return;
    if (GetGridCursorRow() == row) return;
    syncing_ = true;
    SetGridCursor(row, std::max(0, GetGridCursorCol()));
    syncing_ = false;
}

int CReportView::TopRow() const {
    int x = 0, y = 0;
    CalcUnscrolledPosition(0, 0, &x, &y);
    const int row = YToRow(y, true);
    return std::max(0, row);
}

void CReportView::ScrollRowToTop(int row) {
    if (row < 0 || row >= GetNumberRows()) return;
    int ppuX = 0, ppuY = 0;
    GetScrollPixelsPerUnit(&ppuX, &ppuY);
    if (ppuY <= 0) return;
    int x = 0, y = 0;
    GetViewStart(&x, &y);
    Scroll(x, GetRowTop(row) / ppuY);
}

void CReportView::EnsureRowVisible(int row) {
    if (row >= 0 && row < GetNumberRows() && GetNumberCols() > 0) MakeCellVisible(row, std::max(0, GetGridCursorCol()));
}

void CReportView::Notify(const wxEventType& type, int row, long extra) {
    wxCommandEvent event(type, GetId());
    event.SetEventObject(this);
    event.SetInt(row);
    event.SetExtraLong(extra);
    ProcessWindowEvent(event);
}

void CReportView::ClickRow(int row, bool ctrl, bool shift) {
    ReportRecord* record = RecordAtRow(row);
    if (!record) return;
    if (shift && model_.AnchorRecord()) {
        const int from = model_.FindShownRow(model_.AnchorRecord());
        std::vector<ReportRecord*> range;
        if (from >= 0) {
            for (int r = std::min(from, row); r <= std::max(from, row); ++r) range.push_back(RecordAtRow(r));
        } else {
            range.push_back(record);
        }
        model_.SetSelection(range);
    } else if (ctrl) {
        if (model_.IsSelected(record)) {
            std::vector<ReportRecord*> rest = model_.SelectedRecords();
            rest.erase(std::remove(rest.begin(), rest.end(), record), rest.end());
            model_.SetSelection(rest);
        } else {
            model_.SelectRecord(record, true);
        }
        model_.SetAnchorRecord(record);
    } else {
        model_.SetSelection({record});
        model_.SetAnchorRecord(record);
    }
    model_.SetFocusedRecord(record);
    MoveCursorTo(row);
    GetGridWindow()->Refresh(false);
    NotePage();
    Notify(EVT_REPORT_SELECTION_CHANGED, row);
}

void CReportView::SelectAllRows() {
    std::vector<ReportRecord*> all;
    all.reserve(model_.ShownRowCount());
    for (const ShownRow& row : model_.ShownRows()) all.push_back(row.Record);
    model_.SetSelection(all);
    GetGridWindow()->Refresh(false);
    NotePage();
    Notify(EVT_REPORT_SELECTION_CHANGED, -1);
}

void CReportView::SortByColumn(int itemIndex) {
    const ReportColumn* column = model_.FindColumn(itemIndex);
    if (!column || !column->Sortable) return;
    bool ascending = true;
    if (!model_.SortOrder().empty() && model_.SortOrder().front().ItemIndex == itemIndex)
        ascending = !model_.SortOrder().front().Ascending;
    model_.SetSortOrder({ReportSortKey{itemIndex, ascending}});
    repopulate_();
    SyncColumns();
    SyncRows();
    Notify(EVT_REPORT_LAYOUT_CHANGED, -1);
}

void CReportView::SetColumnShown(int itemIndex, bool shown) {
    ReportColumn* column = model_.FindColumn(itemIndex);
    if (!column || column->Visible == shown) return;
    column->Visible = shown;
    // A hidden column neither filters nor sorts.
    repopulate_();
    SyncColumns();
    SyncRows();
    Notify(EVT_REPORT_LAYOUT_CHANGED, -1);
}

void CReportView::OnCellLeftClick(wxGridEvent& event) {
    GetGridWindow()->SetFocus();
    const int row = event.GetRow();
    // The grid reports the press in its own coordinates, the labels
    // included.
    const wxPoint inGridWindow = event.GetPosition() - wxPoint(GetRowLabelSize(), GetColLabelSize());
    chipPress_.reset();
    // The glyph opens or closes its row and leaves the selection alone.
    if (GlyphHit(row, event.GetCol(), inGridWindow)) {
        ToggleRowExpanded(row);
        return;
    }
    const bool onButton = ButtonHit(row, event.GetCol(), inGridWindow);
    // Ctrl is also the freeze key: the Ctrl+click that follows the hold
    // means this row, not this row added to what was selected before.
    if (freezeRules_ && freezeRules_->IsFrozen() && !freezeRules_->frozenSelectionReset && RecordAtRow(row) &&
        !onButton && event.ControlDown() && !event.ShiftDown()) {
        model_.ClearSelection();
        freezeRules_->frozenSelectionReset = true;
    }
    ClickRow(row, event.ControlDown(), event.ShiftDown());
    // Typing then edits the clicked cell, not the row's last one.
    if (editing_ && event.GetCol() >= 0 && RecordAtRow(row)) SetGridCursor(row, event.GetCol());
    // The chip acts when the button is let go on it again.
    if (onButton) {
        chipPress_ = ChipPress{row, event.GetCol(), RecordAtRow(row)};
        chipHot_ = chipPress_;
        RefreshCell(row, event.GetCol());
    }
}

void CReportView::RefreshCell(int row, int col) {
    if (row < 0 || col < 0 || row >= GetNumberRows() || col >= GetNumberCols()) return;
    const wxRect cell = CellToRect(row, col);
    GetGridWindow()->RefreshRect(wxRect(CalcScrolledPosition(cell.GetPosition()), cell.GetSize()), false);
}

int CReportView::ChipStateOf(const ReportRecord* record, int item) const {
    if (!record || !chipHot_ || chipHot_->record != record || ItemAtColumn(chipHot_->col) != item)
        return static_cast<int>(ChipState::Normal);
    const bool pressedHere = chipPress_ && chipPress_->record == record && chipPress_->col == chipHot_->col;
    return static_cast<int>(pressedHere ? ChipState::Pressed : ChipState::Hot);
}

void CReportView::OnGridMotion(wxMouseEvent& event) {
    event.Skip();
    int x = 0, y = 0;
    CalcUnscrolledPosition(event.GetX(), event.GetY(), &x, &y);
    const int row = YToRow(y), col = XToCol(x);
    std::optional<ChipPress> hot;
    if (row >= 0 && col >= 0 && ButtonHit(row, col, event.GetPosition()))
        hot = ChipPress{row, col, RecordAtRow(row)};
    const bool same = hot.has_value() == chipHot_.has_value() &&
                      (!hot || (hot->row == chipHot_->row && hot->col == chipHot_->col && hot->record == chipHot_->record));
    if (same) return;
    if (chipHot_) RefreshCell(chipHot_->row, chipHot_->col);
    chipHot_ = hot;
    if (chipHot_) RefreshCell(chipHot_->row, chipHot_->col);
}

void CReportView::OnGridLeave(wxMouseEvent& event) {
    event.Skip();
    if (!chipHot_) return;
    RefreshCell(chipHot_->row, chipHot_->col);
    chipHot_.reset();
}

void CReportView::OnGridLeftUp(wxMouseEvent& event) {
    event.Skip();
    const std::optional<ChipPress> press = std::exchange(chipPress_, std::nullopt);
    if (press) RefreshCell(press->row, press->col);
    // The rows may have changed under the pressed button: it counts only
    // for the record it was pressed on.
    if (!press || RecordAtRow(press->row) != press->record) return;
    if (ButtonHit(press->row, press->col, event.GetPosition()))
        Notify(EVT_REPORT_ITEM_BUTTON_CLICK, press->row, static_cast<long>(kTrafficChipButtonTag));
}

void CReportView::OnCellLeftDClick(wxGridEvent& event) {
    if (editing_ && RecordAtRow(event.GetRow()) && event.GetCol() >= 0) {
        SetGridCursor(event.GetRow(), event.GetCol());
        if (CanEnableCellControl()) {
            EnableCellEditControl();
            return;
        }
    }
    // A double click opens or closes a row with children; on the glyph the
    // first click of the two already did once.
    ToggleRowExpanded(event.GetRow());
    Notify(EVT_REPORT_ITEM_DOUBLE_CLICK, event.GetRow());
}

void CReportView::OnCellRightClick(wxGridEvent& event) {
    GetGridWindow()->SetFocus();
    const int row = event.GetRow();
    ReportRecord* record = RecordAtRow(row);
    tips_->Hide();
    if (record && !model_.IsSelected(record)) ClickRow(row, false, false);
    rightPress_ = ChipPress{row, event.GetCol(), record};
}

void CReportView::OnGridRightUp(wxMouseEvent& event) {
    event.Skip();
    const std::optional<ChipPress> press = std::exchange(rightPress_, std::nullopt);
    // The rows may have changed meanwhile: the menu is for the record pressed on.
    if (!press || RecordAtRow(press->row) != press->record) return;
    tips_->Hide();
    Notify(EVT_REPORT_RIGHT_CLICK, press->row, press->col);
}

void CReportView::OnSelectCell(wxGridEvent& event) {
    event.Skip();
    if (syncing_) return;
    // The keyboard moved the cursor: the selection follows it.
    const int row = event.GetRow();
    if (!RecordAtRow(row)) return;
    CallAfter([this, row, shift = wxGetKeyState(WXK_SHIFT)] {
        if (RecordAtRow(row) && model_.FindShownRow(model_.FocusedRecord()) != row) ClickRow(row, false, shift);
    });
}

void CReportView::OnColSort(wxGridEvent& event) {
    event.Veto();
    SortByColumn(ItemAtColumn(event.GetCol()));
}

void CReportView::OnColMove(wxGridEvent& event) {
    event.Skip();
    // The grid has not placed the column yet when it tells us.
    CallAfter([this] { ReadColumnOrder(); });
}

void CReportView::ReadColumnOrder() {
    std::vector<int> order;
    for (int pos = 0; pos < GetNumberCols(); ++pos) order.push_back(ItemAtColumn(GetColAt(pos)));
    if (order == columnItems_) return;
    // Visible columns take the new order among the places they held.
    std::vector<int> places;
    for (size_t i = 0; i < model_.Columns().size(); ++i)
        if (model_.Columns()[i].Visible) places.push_back(static_cast<int>(i));
    for (size_t k = 0; k < order.size() && k < places.size(); ++k) {
        const int from = model_.ColumnPosition(order[k]);
        model_.MoveColumn(from, places[k]);
    }
    SyncColumns();
    Notify(EVT_REPORT_LAYOUT_CHANGED, -1);
}

void CReportView::OnColSize(wxGridSizeEvent& event) {
    event.Skip();
    ReportColumn* column = model_.FindColumn(ItemAtColumn(event.GetRowOrCol()));
    if (!column) return;
    column->Width = ToDIP(GetColSize(event.GetRowOrCol()));
    column->AutoSize = false;
    Notify(EVT_REPORT_LAYOUT_CHANGED, -1);
}

void CReportView::OnLabelRightClick(wxGridEvent& event) {
    if (event.GetRow() >= 0) return;
    // The owner may bring a header menu of its own (the main frame does);
    // the int is the clicked column's item index, -1 beside every column.
    wxCommandEvent header(EVT_REPORT_HEADER_RIGHT_CLICK, GetId());
    header.SetEventObject(this);
    header.SetInt(event.GetCol() >= 0 ? ItemAtColumn(event.GetCol()) : -1);
    if (ProcessWindowEvent(header)) return;
    // The column chooser: every column that may be offered, checked when shown.
    wxMenu menu;
    std::vector<int> items;
    for (const ReportColumn& column : model_.Columns()) {
        if (!column.ShowInFieldChooser || column.Caption.empty()) continue;
        const int id = static_cast<int>(items.size()) + 1;
        menu.AppendCheckItem(id, ToWx(column.Caption))->Check(column.Visible);
        items.push_back(column.ItemIndex);
    }
    const int chosen = GetPopupMenuSelectionFromUser(menu);
    if (chosen >= 1 && static_cast<size_t>(chosen) <= items.size()) {
        const int item = items[static_cast<size_t>(chosen - 1)];
        const ReportColumn* column = model_.FindColumn(item);
        SetColumnShown(item, column && !column->Visible);
    }
}

std::string CReportView::CellTooltip(int row, int col) {
    const ReportRecord* record = RecordAtRow(row);
    const int item = ItemAtColumn(col);
    if (!record || item < 0) return {};
    const std::string own = cells_.Tooltip(*record, item);
    if (!own.empty()) return own;
    wxClientDC dc(GetGridWindow());
    dc.SetFont(CellFont(*record, item));
    DcMeasurer measurer(dc);
    const std::string caption = record->Caption(item);
    bool whole = CellTextShownWhole(caption, GetColSize(col), false, measurer);
    // A caption shown with the cut mark has its whole text as tooltip.
    std::string valid;
    if (whole && ShownCaption(row, col) != ValidUtf8(caption, valid)) whole = false;
    // A cut text shows its whole value.
    if (!whole && caption.find_first_not_of(" \r\n\t") != std::string::npos) return caption;
    return CellTooltipWithFreezeHint(own, freezeHint_, whole);
}

std::string CReportView::ShownCaption(int row, int col) {
    const ReportRecord* record = RecordAtRow(row);
    const int item = ItemAtColumn(col);
    if (!record || item < 0) return {};
    std::string valid;
    std::string caption(ValidUtf8(record->Caption(item), valid));
    std::replace_if(caption.begin(), caption.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }, ' ');
    const ReportColumn* column = model_.FindColumn(item);
    if (!column || column->Alignment == ReportAlignment::Left) return caption;
    // Such a cell holds no glyph, chip or badge: its text has the padded width.
    wxClientDC dc(GetGridWindow());
    dc.SetFont(CellFont(*record, item));
    return FitCellCaption(caption, GetColSize(col) - 2 * FromDIP(kCellPadding), DcMeasurer(dc));
}

void CReportView::OnGridPaint(wxPaintEvent& event) {
    // Fonts may change between paints, not within one.
    lineHeights_.clear();
    const std::string& note = ShownEmptyText();
    if (GetNumberRows() > 0 || note.empty()) {
        event.Skip();
        return;
    }
    wxPaintDC dc(GetGridWindow());
    const wxSize size = GetGridWindow()->GetClientSize();
    dc.SetBackground(wxBrush(gui::ToColour(colors_->windowBack)));
    dc.Clear();
    dc.SetTextForeground(gui::ToColour(colors_->emptyText));
    dc.SetFont(GetDefaultCellFont());
    dc.DrawLabel(ToWx(note), wxRect(0, FromDIP(8), size.x, FromDIP(40)), wxALIGN_CENTER_HORIZONTAL | wxALIGN_TOP);
}

void CReportView::SetEmptyText(const std::string& text) {
    if (text == emptyText_) return;
    emptyText_ = text;
    GetGridWindow()->Refresh();
}

void CReportView::SetFilteredText(const std::string& text) {
    if (text == filteredText_) return;
    filteredText_ = text;
    GetGridWindow()->Refresh();
}

void CReportView::ApplyTheme() {
    colors_ = &ReportThemeColors(GetAppTheme());
    SetDefaultCellBackgroundColour(gui::ToColour(colors_->windowBack));
    SetDefaultCellTextColour(gui::ToColour(colors_->windowText));
    SetGridLineColour(gui::ToColour(colors_->gridLine));
    GetGridWindow()->SetBackgroundColour(gui::ToColour(colors_->windowBack));
    SetBackgroundColour(gui::ToColour(colors_->windowBack));
    const int strip = GetAppTheme() == kThemeDark ? kRowIconsDark : kRowIconsLight;
    if (strip != rowIconStrip_) {
        rowIcons_ = LoadIconStrip(strip, kRowIconCount, FromDIP(kMarkerSize));
        rowIconStrip_ = rowIcons_.empty() ? 0 : strip;
    }
    ApplyTooltipTheme();
    ForceRefresh();
}

void CReportView::ApplyTooltipTheme() {
    ConfigureToolTipContext(*tips_, this);
    tips_->SetFont(GetDefaultCellFont());
}

wxRect CReportView::ButtonRect(wxDC& dc, const wxRect& cell, const std::string& label) const {
    DcMeasurer measurer(dc);
    const TrafficChipLayout layout = LayoutTrafficChip(label, ToRect(cell), measurer);
    return layout.shown ? ToWxRect(layout.chip) : wxRect();
}

wxFont CReportView::CellFont(const ReportRecord& record, int item) const {
    return cells_.Look(record, item).bold ? boldFont_ : GetDefaultCellFont();
}

bool CReportView::ButtonHit(int row, int col, const wxPoint& point) {
    const ReportRecord* record = RecordAtRow(row);
    const int item = ItemAtColumn(col);
    if (!record || item < 0) return false;
    const std::string label = cells_.ButtonLabel(*record, item);
    if (label.empty()) return false;
    wxClientDC dc(GetGridWindow());
    // Measured in the font the chip was drawn in: a bold row's is wider.
    dc.SetFont(CellFont(*record, item));
    const wxRect cell = CellToRect(row, col);
    int x = 0, y = 0;
    CalcUnscrolledPosition(point.x, point.y, &x, &y);
    return ButtonRect(dc, cell, label).Contains(x, y);
}

wxRect CReportView::GlyphRect(int row, int col) const {
    const ReportRecord* record = RecordAtRow(row);
    const int item = ItemAtColumn(col);
    if (!record || item < 0 || item != model_.TreeColumn() || !record->HasChildren()) return {};
    const wxRect cell = CellToRect(row, col);
    const int indent = FromDIP(kTreeIndent);
    const int depth = static_cast<int>(model_.ShownRowAt(static_cast<size_t>(row)).Depth);
    return wxRect(cell.x + FromDIP(kCellPadding) + depth * indent, cell.y, indent, cell.height);
}

bool CReportView::GlyphHit(int row, int col, const wxPoint& point) const {
    const wxRect glyph = GlyphRect(row, col);
    if (glyph.IsEmpty()) return false;
    int x = 0, y = 0;
    CalcUnscrolledPosition(point.x, point.y, &x, &y);
    return glyph.Contains(x, y);
}

bool CReportView::SetRowExpanded(int row, bool expanded) {
    ReportRecord* record = RecordAtRow(row);
    if (!record || model_.TreeColumn() < 0 || !record->HasChildren()) return false;
    if (record->IsExpanded() == expanded) return true;
    record->SetExpanded(expanded);
    // A focus inside the rows that go moves up to the row that hid them.
    bool focusMoved = false;
    for (const ReportRecord* r = model_.FocusedRecord(); r && !expanded; r = r->Parent())
        if (r->Parent() == record) {
            model_.SetFocusedRecord(record);
            model_.SetAnchorRecord(record);
            focusMoved = true;
            break;
        }
    repopulate_();
    if (focusMoved && model_.SelectedCount() == 0) model_.SetSelection({record});
    SyncRows();
    if (focusMoved) Notify(EVT_REPORT_SELECTION_CHANGED, model_.FindShownRow(record));
    return true;
}

bool CReportView::ToggleRowExpanded(int row) {
    const ReportRecord* record = RecordAtRow(row);
    return record && SetRowExpanded(row, !record->IsExpanded());
}

void CReportView::OnKeyDown(wxKeyEvent& event) {
    // The tree keys act on the focused row when it has children; elsewhere
    // the arrows keep moving the cursor.
    const int row = model_.FindShownRow(model_.FocusedRecord());
    const ReportRecord* record = RecordAtRow(row);
    if (event.GetModifiers() == wxMOD_NONE && record && record->HasChildren() && model_.TreeColumn() >= 0 &&
        !IsCellEditControlShown()) {
        switch (event.GetKeyCode()) {
            case WXK_RIGHT:
            case WXK_ADD:
            case WXK_NUMPAD_ADD:
            case '+': SetRowExpanded(row, true); return;
            case WXK_LEFT:
            case WXK_SUBTRACT:
            case WXK_NUMPAD_SUBTRACT:
            case '-': SetRowExpanded(row, false); return;
            default: break;
        }
    }
    event.Skip();
}

void CReportView::DrawReportCell(wxDC& dc, const wxRect& rect, int row, int col) {
    const ReportRecord* record = RecordAtRow(row);
    const int item = ItemAtColumn(col);
    const bool selected = record && model_.IsSelected(record);
    const uint32_t depth =
        record && item == model_.TreeColumn() ? model_.ShownRowAt(static_cast<size_t>(row)).Depth : 0;
    DrawCell(dc, rect, record, item, selected, false, depth);
}

void CReportView::DrawPinnedCell(wxDC& dc, const wxRect& rect, const ReportRecord& record, int col) {
    DrawCell(dc, rect, &record, ItemAtColumn(col), false, true, 0);
}

void CReportView::DrawCell(wxDC& dc, const wxRect& rect, const ReportRecord* record, int item, bool selected,
                           bool pinned, uint32_t depth) {
    if (rect.width <= 0 || rect.height <= 0) return;
    // A page holds hundreds of cells: most are a background and a caption,
    // drawn straight on the paint's cairo context when there is one, with
    // no pen, brush, font or clip of the DC made for them.
    cairo_t* const cr = gui::TextPainter::CairoOf(dc);
    const bool focusedWindow = wxWindow::FindFocus() == GetGridWindow();
    COLORREF back = selected ? (focusedWindow ? colors_->highlight : colors_->selectedRow) : colors_->windowBack;
    // Pinned rows sit on the band's colour, apart from the body.
    if (pinned) back = colors_->groupBoxBack;
    if (cr) {
        gui::TextPainter::Fill(cr, rect, gui::ToColour(back));
    } else {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(gui::ToColour(back)));
        dc.DrawRectangle(rect);
    }
    if (!record || item < 0) return;

    const CellStyle look = cells_.Look(*record, item);
    COLORREF text = colors_->windowText;
    if (selected)
        text = focusedWindow ? colors_->highlightText : colors_->selectedRowText;
    else if (look.color != kDefaultTextColor)
        text = static_cast<COLORREF>(look.color);
    const wxFont font = CellFont(*record, item);
    const wxColour textColour = gui::ToColour(text);
    const int marker = cells_.Marker(*record, item);
    const bool glyph = item == model_.TreeColumn() && record->HasChildren();
    const std::string button = cells_.ButtonLabel(*record, item);
    const std::string badge = cells_.Badge(*record, item);
    // The icons, the expand glyph, the chip and the badge draw through the
    // DC, in its font and colour and inside the cell.
    const bool throughDc = !cr || marker >= 0 || glyph || !button.empty() || !badge.empty();
    std::optional<wxDCClipper> clip;
    if (throughDc) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetFont(font);
        dc.SetTextForeground(textColour);
        clip.emplace(dc, rect);
    }

    if (marker >= 0) {
        const int size = FromDIP(kMarkerSize);
        if (static_cast<size_t>(marker) < rowIcons_.size())
            dc.DrawBitmap(rowIcons_[static_cast<size_t>(marker)], rect.x + (rect.width - size) / 2,
                          rect.y + (rect.height - size) / 2, true);
        return;
    }

    wxRect inner = rect;
    inner.Deflate(FromDIP(kCellPadding), 0);
    if (item == model_.TreeColumn()) {
        const int indent = FromDIP(kTreeIndent);
        if (glyph) {
            // Each level's glyph stands in its own indent, left of its text.
            const int left = inner.x + static_cast<int>(depth) * indent;
            const ExpandGlyphPlace place =
                PlaceExpandGlyph({left, inner.y, left + indent, inner.y + inner.height}, record->IsExpanded(),
                                 GetDPIScaleFactor());
            const int s = std::max(4, place.height);
            const int gx = place.left, gy = place.top;
            dc.SetBrush(wxBrush(dc.GetTextForeground()));
            if (record->IsExpanded()) {
                const wxPoint down[] = {{gx, gy + s / 4}, {gx + s, gy + s / 4}, {gx + s / 2, gy + s * 3 / 4}};
                dc.DrawPolygon(3, down);
            } else {
                const wxPoint right[] = {{gx + s / 4, gy}, {gx + s * 3 / 4, gy + s / 2}, {gx + s / 4, gy + s}};
                dc.DrawPolygon(3, right);
            }
        }
        const int shift = static_cast<int>(depth + 1) * indent;
        inner.x += shift;
        inner.width -= shift;
    }

    // The caption is cut where the chip or the badge begins, never drawn
    // under them.
    int textRight = rect.GetRight() + 1;
    if (!button.empty()) {
        DcMeasurer measurer(dc);
        const TrafficChipLayout chip = LayoutTrafficChip(button, ToRect(rect), measurer);
        if (chip.shown) {
            const ChipState state = pinned ? ChipState::Normal : static_cast<ChipState>(ChipStateOf(record, item));
            const ChipColors colors = ChipColorsFor(state, true, GetAppTheme() == kThemeDark,
                                                    ChipPalette{colors_->controlBack, colors_->windowText,
                                                                colors_->highlight});
            dc.SetPen(wxPen(gui::ToColour(colors.border)));
            dc.SetBrush(colors.filled ? wxBrush(gui::ToColour(colors.fill)) : *wxTRANSPARENT_BRUSH);
            dc.DrawRoundedRectangle(ToWxRect(chip.chip), FromDIP(2));
            const wxColour keep = dc.GetTextForeground();
            dc.SetTextForeground(gui::ToColour(colors.text));
            const int textY = chip.chip.top + (chip.chip.Height() - dc.GetCharHeight()) / 2;
            dc.DrawText(ToWx(button), chip.labelLeft, textY);
            dc.DrawText(ToWx(kTrafficChipGlyph), chip.glyphLeft, textY);
            dc.SetTextForeground(keep);
            inner.width = std::max(0, chip.textRight - inner.x);
            textRight = chip.textRight;
        }
    }
    if (!badge.empty()) {
        dc.SetFont(badgeFont_);
        DcMeasurer measurer(dc);
        const BadgeLayout place = LayoutBadge(badge, ToRect(inner), measurer);
        if (place.drawn) {
            const wxColour keep = dc.GetTextForeground();
            if (!selected) dc.SetTextForeground(gui::ToColour(BadgeTextColor(GetAppTheme() == kThemeDark)));
            dc.DrawLabel(ToWx(badge), ToWxRect(place.badge), wxALIGN_CENTER);
            dc.SetTextForeground(keep);
            inner.width = std::max(0, place.contentRight - inner.x);
            textRight = std::min(textRight, place.contentRight);
        }
        dc.SetFont(font);
    }

    const ReportColumn* column = model_.FindColumn(item);
    gui::TextAlign align = gui::TextAlign::Left;
    if (column && column->Alignment == ReportAlignment::Center) align = gui::TextAlign::Center;
    if (column && column->Alignment == ReportAlignment::Right) align = gui::TextAlign::Right;
    std::string caption = record->Caption(item);
    // One line per row: a line break would hide what follows it.
    std::replace_if(caption.begin(), caption.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }, ' ');
    if (inner.width <= 0 || caption.empty()) return;
    {
        // Bytes that are not UTF-8 are measured and cut as they are shown.
        std::string valid;
        const std::string_view checked = ValidUtf8(caption, valid);
        if (checked.data() != caption.data()) caption.assign(checked);
    }
    if (align != gui::TextAlign::Left) {
        // A centred or right-aligned caption too wide for its cell would
        // lose its end to the clip, and a cut number would read as another:
        // it shows what fits and the cut mark (its tooltip the whole text).
        if (cr) {
            caption = FitCellCaption(caption, inner.width, PainterMeasurer(texts_, cr, font));
        } else {
            dc.SetFont(font);
            caption = FitCellCaption(caption, inner.width, DcMeasurer(dc));
        }
        if (caption.empty()) return;
    }
    const wxRect textClip(rect.x, rect.y, std::max(0, textRight - rect.x), rect.height);
    if (cr) {
        const int y = inner.y + (inner.height - texts_.LineHeight(cr, font)) / 2;
        texts_.Draw(cr, font, textColour, caption, align, inner.x, inner.GetRight() + 1, y, textClip);
        return;
    }
    if (clip && textClip != rect) {
        clip.reset();
        clip.emplace(dc, textClip);
    }
    // Placed by hand: laying text out costs as much as drawing it, and
    // DrawLabel lays each caption out four times (three to measure it, once
    // more inside DrawText for the bounding box). A left-aligned caption
    // needs no measuring at all.
    const wxString label = ToWx(caption);
    int x = inner.x;
    if (align != gui::TextAlign::Left) {
        const int width = dc.GetTextExtent(label).x;
        // Too wide: its beginning shows, as the painter does it.
        if (width <= inner.width)
            x = align == gui::TextAlign::Right ? inner.GetRight() + 1 - width : inner.x + (inner.width - width) / 2;
    }
    const int y = inner.y + (inner.height - LineHeight(dc)) / 2;
    if (wxGraphicsContext* gc = dc.GetGraphicsContext())
        gc->DrawText(label, x, y);
    else
        dc.DrawText(label, x, y);
}

int CReportView::LineHeight(wxDC& dc) {
    // Measuring lays text out, which costs as much as drawing it; the cells
    // of one paint share a font or two.
    const wxFont& font = dc.GetFont();
    for (const auto& [known, height] : lineHeights_)
        if (known.IsSameAs(font)) return height;
    const int height = dc.GetCharHeight();
    lineHeights_.emplace_back(font, height);
    return height;
}

}  // namespace corvane
