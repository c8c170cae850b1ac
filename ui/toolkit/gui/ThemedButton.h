#pragma once
// The button themes of the application: the themed push button, check box
// and radio button; the icon-only button that draws a face only while hot,
// pushed or checked; and the rule panes' action button, which never shows
// the default-button frame.

#include "platform/gui/FlatButton.h"
#include "ui/toolkit/ThemeColors.h"

namespace corvane {

// The button colour set turned into the kit's button theme.
class CThemedButtonTheme : public gui::ButtonTheme {
public:
    wxColour Back(const gui::FlatButton& button, const gui::FlatButtonState& state) const override;
    wxColour Border(const gui::FlatButton& button, const gui::FlatButtonState& state) const override;
    wxColour Text(const gui::FlatButton& button, const gui::FlatButtonState& state) const override;
    wxColour Mark(const gui::FlatButton& button, const gui::FlatButtonState& state) const override;
    // The colour set this button is drawn from now.
    virtual ButtonColors Colors(const gui::FlatButton& button) const;
};

class CThemedIconButtonTheme : public CThemedButtonTheme {
public:
    wxColour Back(const gui::FlatButton& button, const gui::FlatButtonState& state) const override;
    wxColour Border(const gui::FlatButton& button, const gui::FlatButtonState& state) const override;
    bool DrawsFace(const gui::FlatButton& button, const gui::FlatButtonState& state) const override;
    bool ShowsFocus() const override { return false; }
};

class CActionButtonTheme : public CThemedButtonTheme {
public:
    ButtonColors Colors(const gui::FlatButton& button) const override;
};

// A push button that never takes the default-button frame.
class CActionButton : public gui::FlatButton {
public:
    bool Create(wxWindow* parent, int id, const wxString& label);
    void SetDefaultFrame(bool) override {}
};

// Gives the button a new themed button theme (the button owns it).
void ApplyThemedButtonTheme(gui::FlatButton* button);
// Null does nothing.
void ApplyThemedIconButtonTheme(gui::FlatButton* button);
void ApplyActionButtonTheme(gui::FlatButton* button);

}  // namespace corvane
