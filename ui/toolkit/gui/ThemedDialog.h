#pragma once
// The base of every dialog and docked tool pane: the theme's text and
// background colours for the dialog and its controls, and one re-theming
// operation each dialog implements for its own controls.

#include "platform/gui/ResizeDialog.h"
#include "ui/toolkit/Color.h"
#include "ui/toolkit/ThemeColors.h"

namespace corvane {

class CThemedDialog : public gui::ResizeDialog {
public:
    CThemedDialog();
    ~CThemedDialog() override = default;

    // A dialog may paint with colours of its own; most keep these.
    virtual COLORREF GetThemeTextColor() const;
    virtual COLORREF GetThemeBackColor() const;
    // Re-themes the dialog's controls; called after creation and on every
    // theme switch. Returns at once while the dialog's main control does not
    // exist, then calls UpdateThemeColors before re-theming its controls.
    virtual void ApplyTheme() = 0;

    // Re-reads both colours and repaints the dialog and its children.
    void UpdateThemeColors();

    COLORREF TextColor() const { return textColor_; }
    COLORREF BackColor() const { return backColor_; }
    // Where the dialog stands, for the colour tables.
    WindowPlacement Placement() const;

private:
    COLORREF textColor_;
    COLORREF backColor_;
};

}  // namespace corvane
