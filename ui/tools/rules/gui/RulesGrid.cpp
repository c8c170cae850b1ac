#include "ui/tools/rules/gui/RulesGrid.h"

#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/renderer.h>

#include "platform/gui/WindowText.h"
#include "platform/gui/WindowKit.h"
#include "ui/tools/rules/RuleRowLook.h"
#include "ui/tools/rules/gui/RuleIcons.h"

namespace corvane {

namespace {

// Draws every cell of the grid: the row's background by its state, then the
// check box, the text or the buttons of the cell's column.
class RuleCellRenderer : public wxGridCellRenderer {
public:
    void Draw(wxGrid& grid, wxGridCellAttr&, wxDC& dc, const wxRect& rect, int row, int col, bool) override {
        auto& rules = static_cast<CRulesGrid&>(grid);
        RuleRowState state = RuleRowState::Plain;
        if (row == 0)
            state = RuleRowState::AddRow;
        else if (row == rules.HoverRow())
            state = RuleRowState::Hovered;
        else if (rules.RuleIdAtRow(row) != 0 && rules.RuleIdAtRow(row) == rules.SelectedRuleId())
            state = RuleRowState::Selected;
        const COLORREF back = RuleRowBackground(state, rules.BackColour(), rules.TextColour(), rules.Theme());
        dc.SetBrush(wxBrush(gui::ToColour(back)));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(rect);
        if (col == CRulesGrid::kCheckColumn) {
            if (row == 0) return;
            const bool checked = grid.GetCellValue(row, col) == "1";
            const wxBitmap& box = rules.CheckBoxPicture(checked, back);
            if (box.IsOk())
                dc.DrawBitmap(box, rect.x + (rect.width - box.GetWidth()) / 2,
                              rect.y + (rect.height - box.GetHeight()) / 2);
            return;
        }
        if (col == rules.ControlsColumn()) {
            if (row == 0) {
                DrawButton(rules, dc, row, RuleRowCommand::Add);
                return;
            }
            if (!rules.ButtonsShownOn(row)) return;
            DrawButton(rules, dc, row, RuleRowCommand::Edit);
            DrawButton(rules, dc, row, RuleRowCommand::Delete);
            return;
        }
        dc.SetTextForeground(gui::ToColour(rules.TextColour()));
        dc.SetFont(grid.GetDefaultCellFont());
        const wxString text = grid.GetCellValue(row, col);
        const int align = col == rules.HitColumn() ? wxALIGN_RIGHT : wxALIGN_LEFT;
        dc.DrawLabel(text, rect.Deflate(4, 0), align | wxALIGN_CENTER_VERTICAL);
    }
    wxSize GetBestSize(wxGrid& grid, wxGridCellAttr&, wxDC& dc, int row, int col) override {
        return dc.GetTextExtent(grid.GetCellValue(row, col)) + wxSize(8, 4);
    }
    wxGridCellRenderer* Clone() const override { return new RuleCellRenderer; }

private:
    static void DrawButton(CRulesGrid& rules, wxDC& dc, int row, RuleRowCommand command) {
        const wxRect r = rules.ButtonRect(row, command);
        const wxBitmap& icon = rules.Icon(command);
        if (!icon.IsOk() || r.IsEmpty()) return;
        dc.DrawBitmap(icon, r.x + (r.width - icon.GetWidth()) / 2, r.y + (r.height - icon.GetHeight()) / 2, true);
    }
};

}  // namespace

CRulesGrid::CRulesGrid(wxWindow* parent, bool hasHits)
    : wxGrid(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS | wxBORDER_NONE), hasHits_(hasHits) {
    CreateGrid(1, hasHits ? 4 : 3, wxGridSelectCells);
    EnableEditing(false);
    EnableDragRowSize(false);
    EnableDragColSize(false);
    EnableDragGridSize(false);
    DisableDragColMove();
    HideRowLabels();
    SetColLabelSize(FromDIP(22));
    SetCellHighlightPenWidth(0);
    SetCellHighlightROPenWidth(0);
    SetDefaultRenderer(new RuleCellRenderer);
    SetDefaultRowSize(FromDIP(24), true);
    SetColLabelValue(kCheckColumn, "");
    SetColLabelValue(kNameColumn, "Name");
    if (hasHits_) SetColLabelValue(HitColumn(), "Hits");
    SetColLabelValue(ControlsColumn(), "");
    SetColSize(kCheckColumn, FromDIP(kCheckColumnWidth + 6));
    SetColSize(kNameColumn, FromDIP(kNameColumnWidth));
    if (hasHits_) SetColSize(HitColumn(), FromDIP(kHitColumnWidth));
    SetColSize(ControlsColumn(), FromDIP(kControlsColumnWidth + 4));
    rowIds_ = {0};
    rowEnabled_ = {false};
    Bind(wxEVT_GRID_CELL_LEFT_CLICK, &CRulesGrid::OnLeftClick, this);
    Bind(wxEVT_GRID_CELL_LEFT_DCLICK, &CRulesGrid::OnDoubleClick, this);
    Bind(wxEVT_GRID_SELECT_CELL, &CRulesGrid::OnSelectCell, this);
    GetGridWindow()->Bind(wxEVT_MOTION, &CRulesGrid::OnMotion, this);
    GetGridWindow()->Bind(wxEVT_LEAVE_WINDOW, &CRulesGrid::OnLeave, this);
    GetGridWindow()->Bind(wxEVT_SIZE, &CRulesGrid::OnSize, this);
}

void CRulesGrid::ShowRows(const std::vector<const RuleRow*>& rows) {
    BeginBatch();
    const int wanted = static_cast<int>(rows.size()) + 1;
    if (GetNumberRows() > wanted) DeleteRows(wanted, GetNumberRows() - wanted);
    if (GetNumberRows() < wanted) AppendRows(wanted - GetNumberRows());
    rowIds_.assign(1, 0);
    for (int col = 0; col < GetNumberCols(); ++col) SetCellValue(0, col, "");
    for (size_t i = 0; i < rows.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        rowIds_.push_back(rows[i]->RuleId);
        SetCellValue(row, kCheckColumn, rows[i]->Enabled ? "1" : "0");
        SetCellValue(row, kNameColumn, gui::WindowText(rows[i]->Name));
        if (hasHits_) SetCellValue(row, HitColumn(), FormatHitCount(rows[i]->Hits));
    }
    if (RowOfRule(selectedRuleId_) < 0) selectedRuleId_ = 0;
    if (hoverRow_ >= wanted) hoverRow_ = -1;
    EndBatch();
    RestoreSelection();
    ForceRefresh();
}

void CRulesGrid::SetHitCaption(const wxString& caption) {
    if (!hasHits_) return;
    SetColLabelValue(HitColumn(), caption);
    // A caption wider than the column ("Captured" in a bold header font)
    // widens it rather than showing the middle of the word.
    wxClientDC dc(GetGridColLabelWindow());
    dc.SetFont(GetLabelFont());
    const int wanted = dc.GetTextExtent(caption).x + FromDIP(12);
    if (GetColSize(HitColumn()) < wanted) {
        SetColSize(HitColumn(), wanted);
        FitNameColumn();
    }
}

int32_t CRulesGrid::RuleIdAtRow(int row) const {
    if (row <= 0 || row >= static_cast<int>(rowIds_.size())) return 0;
    return rowIds_[row];
}

int CRulesGrid::RowOfRule(int32_t ruleId) const {
    if (ruleId == 0) return -1;
    for (size_t row = 1; row < rowIds_.size(); ++row)
        if (rowIds_[row] == ruleId) return static_cast<int>(row);
    return -1;
}

void CRulesGrid::SelectRuleRow(int row) {
    if (RuleIdAtRow(row) == 0) return;
    selectedRuleId_ = RuleIdAtRow(row);
    RestoreSelection();
    // The rule just chosen (a saved one lands at the end of a long list) is
    // brought into view; a refresh that only keeps the selection leaves the
    // user's scrolling alone.
    MakeCellVisible(row, kNameColumn);
    ForceRefresh();
}

void CRulesGrid::RestoreSelection() {
    const int row = RowOfRule(selectedRuleId_);
    if (row < 0) {
        selectedRuleId_ = 0;
        return;
    }
    followingSelection_ = true;
    SetGridCursor(row, GetGridCursorCol() < 0 ? kNameColumn : GetGridCursorCol());
    followingSelection_ = false;
}

bool CRulesGrid::ButtonsShownOn(int row) const {
    return row > 0 && (row == hoverRow_ || (selectedRuleId_ != 0 && RuleIdAtRow(row) == selectedRuleId_));
}

wxRect CRulesGrid::ButtonRect(int row, RuleRowCommand command) const {
    if (row < 0 || row >= GetNumberRows()) return {};
    const wxRect cell = CellToRect(row, ControlsColumn());
    const int size = FromDIP(kRuleButtonSize);
    const int top = cell.y + (cell.height - size) / 2;
    if (command == RuleRowCommand::Add) {
        if (row != 0) return {};
        return {cell.x + (cell.width - size) / 2, top, size, size};
    }
    if (row == 0) return {};
    const int index = command == RuleRowCommand::Edit ? 0 : 1;
    return {cell.x + index * size, top, size, size};
}

void CRulesGrid::ApplyColours(COLORREF text, COLORREF back, int theme) {
    text_ = text, back_ = back, theme_ = theme;
    const wxColour textColour = gui::ToColour(text);
    const wxColour backColour = gui::ToColour(back);
    SetDefaultCellBackgroundColour(backColour);
    SetDefaultCellTextColour(textColour);
    SetLabelBackgroundColour(backColour);
    SetLabelTextColour(textColour);
    SetGridLineColour(backColour);
    SetBackgroundColour(backColour);
    GetGridWindow()->SetBackgroundColour(backColour);
    const int size = FromDIP(kRuleButtonSize) - FromDIP(2);
    icons_[0] = RuleIconBitmap(RuleIcon::Add, text, size);
    icons_[1] = RuleIconBitmap(RuleIcon::Edit, text, size);
    icons_[2] = RuleIconBitmap(RuleIcon::Delete, text, size);
    checkBoxes_.clear();  // the toolkit draws its boxes by the theme too
    ForceRefresh();
}

const wxBitmap& CRulesGrid::Icon(RuleRowCommand command) const { return icons_[static_cast<int>(command) - 1]; }

const wxBitmap& CRulesGrid::CheckBoxPicture(bool checked, COLORREF back) {
    wxBitmap& picture = checkBoxes_[{checked, back}];
    if (picture.IsOk()) return picture;
    const wxSize size = wxRendererNative::Get().GetCheckBoxSize(this);
    if (size.x <= 0 || size.y <= 0) return picture;
    picture.Create(size);
    wxMemoryDC dc(picture);
    dc.SetBackground(wxBrush(gui::ToColour(back)));
    dc.Clear();
    wxRendererNative::Get().DrawCheckBox(this, dc, wxRect(size), checked ? int(wxCONTROL_CHECKED) : 0);
    dc.SelectObject(wxNullBitmap);
    return picture;
}

void CRulesGrid::OnLeftClick(wxGridEvent& event) {
    const int row = event.GetRow();
    const int col = event.GetCol();
    // Grid events place the mouse in the grid's own window, labels included.
    const wxPoint at =
        CalcUnscrolledPosition(event.GetPosition() - wxPoint(GetRowLabelSize(), GetColLabelSize()));
    if (row == 0) {
        RestoreSelection();
        if (col == ControlsColumn() && ButtonRect(0, RuleRowCommand::Add).Contains(at) && onButton)
            onButton(RuleRowCommand::Add, 0);
        return;
    }
    const int32_t ruleId = RuleIdAtRow(row);
    if (ruleId == 0) return;
    SelectRuleRow(row);
    if (col == kCheckColumn) {
        if (onToggle) onToggle(ruleId, GetCellValue(row, col) != "1");
        return;
    }
    if (col != ControlsColumn() || !onButton) return;
    for (RuleRowCommand command : {RuleRowCommand::Edit, RuleRowCommand::Delete}) {
        if (ButtonRect(row, command).Contains(at)) {
            onButton(command, ruleId);
            return;
        }
    }
}

void CRulesGrid::OnDoubleClick(wxGridEvent& event) {
    const int32_t ruleId = RuleIdAtRow(event.GetRow());
    if (ruleId == 0) return;
    SelectRuleRow(event.GetRow());
    if (onEdit) onEdit(ruleId);
}

void CRulesGrid::OnSelectCell(wxGridEvent& event) {
    if (followingSelection_) {
        event.Skip();
        return;
    }
    if (RuleIdAtRow(event.GetRow()) == 0) {
        // Keyboard moves never rest on the add row.
        event.Veto();
        return;
    }
    selectedRuleId_ = RuleIdAtRow(event.GetRow());
    ForceRefresh();
    event.Skip();
}

void CRulesGrid::OnMotion(wxMouseEvent& event) {
    const wxPoint at = CalcUnscrolledPosition(event.GetPosition());
    SetHover(YToRow(at.y));
    event.Skip();
}

void CRulesGrid::OnLeave(wxMouseEvent& event) {
    SetHover(-1);
    event.Skip();
}

void CRulesGrid::SetHover(int row) {
    if (row == hoverRow_) return;
    hoverRow_ = row;
    ForceRefresh();
}

void CRulesGrid::OnSize(wxSizeEvent& event) {
    event.Skip();
    // Fitted as the cells' window takes its new size, not when the event loop
    // next idles: a paint in between would draw the add and row buttons in the
    // middle of the list, and a click aimed at them would land on a name.
    FitNameColumn();
}

void CRulesGrid::FitNameColumn() {
    int others = 0;
    for (int col = 0; col < GetNumberCols(); ++col)
        if (col != kNameColumn) others += GetColSize(col);
    const int width = GetGridWindow()->GetClientSize().x - others;
    if (width > FromDIP(40) && width != GetColSize(kNameColumn)) SetColSize(kNameColumn, width);
}

}  // namespace corvane
