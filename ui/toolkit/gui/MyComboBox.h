#pragma once
// The combo box in the theme's colours. After an item is accepted from the
// drop-down the focus moves on to the focus target (when it exists and is
// enabled); closing it with Escape moves nothing.

#include <wx/combobox.h>

#include "ui/toolkit/ThemeColors.h"

namespace corvane {

class CMyComboBox : public wxComboBox {
public:
    bool Create(wxWindow* parent, int id, long style = wxCB_READONLY);
    // Light and dark set the colours; any other index keeps them.
    void SetTheme(int theme);
    COLORREF TextColor() const { return colors_.Text(); }
    COLORREF BackColor() const { return colors_.Back(); }
    void SetFocusTarget(wxWindow* target) { focusTarget_ = target; }
    // What the drop-down's events do, for the kit and tests alike.
    void OnSelectionAccepted() { closeUp_.OnSelectionAccepted(); }
    void OnSelectionCancelled() { closeUp_.OnSelectionCancelled(); }
    void OnDropDownClosed();

private:
    ComboBoxColors colors_;
    ComboCloseUpFocus closeUp_;
    wxWindow* focusTarget_ = nullptr;
};

// The drop-down's height for at most `maxVisibleItems` items (0: all) and its
// width for the widest item, from the combo's own metrics.
int GetComboDropDownHeight(const wxComboBox* combo, int maxVisibleItems);
int GetComboDropDownWidth(const wxComboBox* combo);
// The combo's width that shows its longest choice whole: the text measured
// with its font, plus the native field's padding and drop-down button.
int GetComboFieldWidth(const wxComboBox* combo);

}  // namespace corvane
