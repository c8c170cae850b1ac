#pragma once
// The rules list of a rule list pane: a fixed add row on top, then one row
// per shown rule with its check box, name, optional hit count and the edit
// and delete buttons, which are drawn only on the hovered or selected row.
// Each row knows its rule id; every click acts on that id.

#include <wx/grid.h>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "ui/toolkit/Color.h"
#include "ui/tools/rules/RuleListPresenter.h"

namespace corvane {

class CRulesGrid : public wxGrid {
public:
    enum Column { kCheckColumn = 0, kNameColumn = 1 };

    CRulesGrid(wxWindow* parent, bool hasHits);

    // Shows the rows (the add row first); keeps the selected rule when it is
    // still shown.
    void ShowRows(const std::vector<const RuleRow*>& rows);
    void SetHitCaption(const wxString& caption);

    int32_t RuleIdAtRow(int row) const;
    int RowOfRule(int32_t ruleId) const;
    int HitColumn() const { return hasHits_ ? 2 : -1; }
    int ControlsColumn() const { return hasHits_ ? 3 : 2; }

    int HoverRow() const { return hoverRow_; }
    int32_t SelectedRuleId() const { return selectedRuleId_; }
    void SelectRuleRow(int row);
    void RestoreSelection();
    // Whether a rule row's buttons are drawn.
    bool ButtonsShownOn(int row) const;
    // A button's rectangle in the grid window's client coordinates.
    wxRect ButtonRect(int row, RuleRowCommand command) const;

    // The theme's colours and icons.
    void ApplyColours(COLORREF text, COLORREF back, int theme);
    COLORREF TextColour() const { return text_; }
    COLORREF BackColour() const { return back_; }
    int Theme() const { return theme_; }
    const wxBitmap& Icon(RuleRowCommand command) const;
    // The check box drawn once per state and row background: the toolkit's
    // own drawing loads its theme images each time, which made every paint
    // of a full list slow.
    const wxBitmap& CheckBoxPicture(bool checked, COLORREF back);

    std::function<void(RuleRowCommand, int32_t)> onButton;
    std::function<void(int32_t, bool)> onToggle;
    std::function<void(int32_t)> onEdit;

private:
    void OnLeftClick(wxGridEvent& event);
    void OnDoubleClick(wxGridEvent& event);
    void OnSelectCell(wxGridEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);
    void OnSize(wxSizeEvent& event);
    void SetHover(int row);
    void FitNameColumn();

    bool hasHits_;
    std::vector<int32_t> rowIds_;  // per grid row; 0 for the add row
    std::vector<bool> rowEnabled_;
    int hoverRow_ = -1;
    int32_t selectedRuleId_ = 0;
    COLORREF text_ = 0;
    COLORREF back_ = 0xFFFFFF;
    int theme_ = 0;
    wxBitmap icons_[3];
    std::map<std::pair<bool, COLORREF>, wxBitmap> checkBoxes_;
    bool followingSelection_ = false;
};

}  // namespace corvane
