#pragma once
// The report control's window: a virtual wxGrid over a ReportModel. The
// table answers the row count, the values and one shared attribute from the
// model, so only the rows on screen are ever drawn, whatever the row count.
// Selection, focus and sort live in the model (kept by record identity); the
// view draws them and turns mouse and keys into model changes, then tells
// its owner through the events below.
//
// The model's pinned rows are drawn in two strips of their own, the header
// rows above the grid and the footer rows under it, in the grid's columns
// and horizontal scroll position. They are not table rows: wxGrid freezes
// rows only without column dragging and the native header, and the row
// numbers the owner and the panes use stay body rows.

#include <wx/grid.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/TextPainter.h"
#include "ui/grids/CellStyle.h"
#include "ui/grids/ReportModel.h"
#include "ui/grids/ReportTheme.h"

namespace corvane {

// The int of each event is the row (shown index) it concerns, -1 for none.
wxDECLARE_EVENT(EVT_REPORT_SELECTION_CHANGED, wxCommandEvent);
wxDECLARE_EVENT(EVT_REPORT_ITEM_DOUBLE_CLICK, wxCommandEvent);
// A right click on a row, told when the button is let go (a menu opened on
// the press would take the release for a choice); the int is the row, the
// extra long the grid column.
wxDECLARE_EVENT(EVT_REPORT_RIGHT_CLICK, wxCommandEvent);
// A right click on the column header; the int is the clicked column's item
// index (-1: none). Unhandled, the view offers its column chooser.
wxDECLARE_EVENT(EVT_REPORT_HEADER_RIGHT_CLICK, wxCommandEvent);
// A click on an item button; the extra long is the button's tag.
wxDECLARE_EVENT(EVT_REPORT_ITEM_BUTTON_CLICK, wxCommandEvent);
// The user changed the sort, the order, the width or the visibility of a
// column; the model already has the change.
wxDECLARE_EVENT(EVT_REPORT_LAYOUT_CHANGED, wxCommandEvent);

// What the view asks of its owner about a cell beyond its caption.
class ReportCellSource {
public:
    virtual ~ReportCellSource() = default;
    virtual CellStyle Look(const ReportRecord& record, int itemIndex) const = 0;
    virtual std::string Tooltip(const ReportRecord& record, int itemIndex) const = 0;
    // A badge at the cell's right edge ("x86"), empty for none.
    virtual std::string Badge(const ReportRecord& record, int itemIndex) const = 0;
    // The label of an item button at the cell's right edge, empty for none.
    virtual std::string ButtonLabel(const ReportRecord& record, int itemIndex) const = 0;
    // A marker drawn instead of text: -1 none, 0 bookmark, 3 modified.
    virtual int Marker(const ReportRecord& record, int itemIndex) const = 0;
};

// What the view asks of an owner whose cells take edits in place.
class ReportCellEditing {
public:
    virtual ~ReportCellEditing() = default;
    // Whether the cell takes an edit; `choices`, when not empty, are the
    // only values it takes.
    virtual bool CanEdit(const ReportRecord& record, int itemIndex, std::vector<std::string>* choices) const = 0;
    // False refuses the text: the cell stays as it was.
    virtual bool CommitEdit(ReportRecord& record, int itemIndex, const std::string& text) = 0;
};

class CGrid;
class ReportTable;
class ReportPinnedStrip;
namespace gui {
class ToolTipContext;
}

class CReportView : public wxGrid {
public:
    // The model and the cell source are borrowed and must outlive the view.
    CReportView(wxWindow* parent, int id, ReportModel& model, const ReportCellSource& cells);
    ~CReportView() override;

    // Rebuilds the shown rows after a user sort; the owner keeps its
    // selection rules there (default: the model's own populate).
    void SetRepopulate(std::function<void()> repopulate) { repopulate_ = std::move(repopulate); }
    // Cells the owner allows are edited in place (a double click, or typing
    // on the cell under the cursor); null keeps every cell read-only.
    void SetCellEditing(ReportCellEditing* editing);
    ReportCellEditing* CellEditing() const { return editing_; }

    // Tells the table about the model's rows, once, inside one update lock,
    // and moves the cursor to the focused row. Cheap: only a change of the
    // row count reaches the grid, and only the rows on screen repaint.
    void SyncRows();
    // The same after the rows changed, repainting only the rows on screen
    // that show another record, another selection state or a record whose
    // cells changed since the last sync.
    void SyncChangedRows();
    // Repaints every row on screen.
    void RepaintPage();
    // Repaints now the rows on screen whose records' cells changed since the
    // last sync.
    void RefreshChangedRows();
    // While the table takes a new row count quietly, the grid's own repaint
    // of everything is left out.
    void Refresh(bool eraseBackground = true, const wxRect* rect = nullptr) override;
    // While the page follows its top record, the pixels are kept and only
    // the rows that differ repaint.
    void ScrollWindow(int dx, int dy, const wxRect* rect = nullptr) override;
    // The visible columns in display order, their widths and the sort arrow.
    void SyncColumns();
    // The strips of the pinned rows: siblings of the view, each made at its
    // first row and placed next to the view in the sizer that holds it (else
    // the owner places it); null before, hidden while there is no such row.
    wxWindow* HeaderStrip() const;
    wxWindow* FooterStrip() const;
    // Shown row at the top of the window.
    int TopRow() const;
    void ScrollRowToTop(int row);
    void EnsureRowVisible(int row);

    ReportRecord* RecordAtRow(int row) const;
    // The item index shown in display column `col`, or -1.
    int ItemAtColumn(int col) const;
    int ColumnOfItem(int itemIndex) const;

    // The handlers the mouse and the keys call; tests call them the same way.
    void ClickRow(int row, bool ctrl, bool shift);
    void SelectAllRows();
    // Shows or hides a column and announces the layout change.
    void SetColumnShown(int itemIndex, bool shown);
    // A sort on the column, ascending first, then flipped on each click.
    void SortByColumn(int itemIndex);

    void SetEmptyText(const std::string& text);
    const std::string& EmptyText() const { return emptyText_; }
    // Said instead of the empty text while the filters hide every row there
    // is (empty when they hide none): an empty list is then not an idle
    // capture.
    void SetFilteredText(const std::string& text);
    // What the empty list says now.
    const std::string& ShownEmptyText() const { return filteredText_.empty() ? emptyText_ : filteredText_; }
    // The grid whose freeze the mouse follows: the first Ctrl+click of a
    // freeze starts a fresh selection. Borrowed; null for none.
    void SetFreezeRules(CGrid* grid) { freezeRules_ = grid; }
    // Cell tooltips add the freeze hint where they have nothing else to say.
    void SetFreezeHint(bool on) { freezeHint_ = on; }
    // The tooltip the cell shows, as the mouse would get it.
    std::string CellTooltip(int row, int col);
    // The text a cell shows at its column's width now: a centred or
    // right-aligned caption too wide for it is cut to what fits and the cut
    // mark; a left-aligned one is its caption (its end is clipped).
    std::string ShownCaption(int row, int col);
    // Whether a point of the grid window lies on the row's item button.
    bool ButtonHit(int row, int col, const wxPoint& gridWindowPoint);
    // Whether a point of the grid window lies on the row's expand glyph.
    bool GlyphHit(int row, int col, const wxPoint& gridWindowPoint) const;
    // Expands or collapses a row that has children in the tree column; its
    // children show or hide at once. False for any other row.
    bool SetRowExpanded(int row, bool expanded);
    bool ToggleRowExpanded(int row);

    // Re-themes the cells and the tooltips.
    void ApplyTheme();
    // The cell tooltips take the toolkit's common look, in the cells' font.
    void ApplyTooltipTheme();
    gui::ToolTipContext& ToolTips() { return *tips_; }
    // The row icon strip loaded for the theme (0 before any), and its icons.
    int RowIconStrip() const { return rowIconStrip_; }
    const std::vector<wxBitmap>& RowIcons() const { return rowIcons_; }
    const ReportColors& Colors() const { return *colors_; }
    ReportModel& Model() { return model_; }

    // Draws one cell; the renderer calls it.
    void DrawReportCell(wxDC& dc, const wxRect& rect, int row, int col);
    // Draws one cell of a pinned record in the column's place; the strips call it.
    void DrawPinnedCell(wxDC& dc, const wxRect& rect, const ReportRecord& record, int col);

private:
    void OnCellLeftClick(wxGridEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnGridLeftUp(wxMouseEvent& event);
    void OnGridMotion(wxMouseEvent& event);
    void OnGridLeave(wxMouseEvent& event);
    void RefreshCell(int row, int col);
    // The state the item button of the cell draws in.
    int ChipStateOf(const ReportRecord* record, int item) const;
    void OnCellLeftDClick(wxGridEvent& event);
    void OnCellRightClick(wxGridEvent& event);
    void OnGridRightUp(wxMouseEvent& event);
    void OnSelectCell(wxGridEvent& event);
    void OnColSort(wxGridEvent& event);
    void OnColMove(wxGridEvent& event);
    void OnColSize(wxGridSizeEvent& event);
    void OnLabelRightClick(wxGridEvent& event);
    void OnGridPaint(wxPaintEvent& event);
    void ReadColumnOrder();
    void Notify(const wxEventType& type, int row, long extra = 0);
    void MoveCursorTo(int row);
    void ResizeTable(int& count, int want, int appended, int deleted);
    std::pair<int, int> PageRows() const;
    void NotePage();
    void RefreshPageRows(const std::function<bool(const ReportRecord*)>& changed);
    wxRect ButtonRect(wxDC& dc, const wxRect& cell, const std::string& label) const;
    // The font a cell's text and chip are drawn in.
    wxFont CellFont(const ReportRecord& record, int item) const;
    void DrawCell(wxDC& dc, const wxRect& rect, const ReportRecord* record, int item, bool selected, bool pinned,
                  uint32_t depth);
    void SyncPinnedRows();
    void RefreshPinnedRows();
    int LineHeight(wxDC& dc);
    // The cell's expand glyph box (unscrolled), empty when it has none.
    wxRect GlyphRect(int row, int col) const;

    ReportModel& model_;
    const ReportCellSource& cells_;
    ReportCellEditing* editing_ = nullptr;
    ReportTable* table_ = nullptr;  // owned by the grid
    std::function<void()> repopulate_;
    std::vector<int> columnItems_;  // display column -> item index
    bool syncing_ = false;
    bool quietResize_ = false;
    bool quietScroll_ = false;
    // The rows on screen at the last sync, top to bottom.
    struct PageRow {
        int y;  // on the window
        int height;
        const ReportRecord* record;
        bool selected;
    };
    std::vector<PageRow> page_;
    bool pageKnown_ = false;
    bool freezeHint_ = false;
    CGrid* freezeRules_ = nullptr;
    ReportPinnedStrip* header_ = nullptr;  // owned by the parent window
    ReportPinnedStrip* footer_ = nullptr;
    std::string emptyText_;
    std::string filteredText_;
    std::unique_ptr<gui::ToolTipContext> tips_;
    std::vector<wxBitmap> rowIcons_;
    int rowIconStrip_ = 0;
    const ReportColors* colors_;
    wxFont boldFont_;
    // The item button pressed and not yet let go: its row, column and the
    // record the row showed then (compared, never dereferenced).
    struct ChipPress {
        int row = -1;
        int col = -1;
        const ReportRecord* record = nullptr;
    };
    std::optional<ChipPress> chipPress_;
    // The item button under the pointer; it draws hot, or pressed while the
    // press that began on it holds and the pointer is on it.
    std::optional<ChipPress> chipHot_;
    // The row the right button went down on, until it is let go.
    std::optional<ChipPress> rightPress_;
    wxFont badgeFont_;
    std::vector<std::pair<wxFont, int>> lineHeights_;  // this paint's fonts
    gui::TextPainter texts_;  // the captions, when the paint draws through cairo
};

}  // namespace corvane
