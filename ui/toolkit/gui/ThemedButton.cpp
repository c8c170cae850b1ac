#include "ui/toolkit/gui/ThemedButton.h"

#include "platform/gui/ResizeDialog.h"
#include "platform/gui/WindowKit.h"
#include "ui/toolkit/AppTheme.h"

namespace corvane {
namespace {

ButtonKind KindOf(const gui::FlatButton& button) {
    switch (button.Kind()) {
        case gui::FlatButtonKind::Check:
            return button.PushLike() ? ButtonKind::PushLikeCheck : ButtonKind::CheckBox;
        case gui::FlatButtonKind::Radio:
            return button.PushLike() ? ButtonKind::PushLikeCheck : ButtonKind::RadioButton;
        default:
            return button.HasDefaultFrame() ? ButtonKind::DefaultPushButton : ButtonKind::PushButton;
    }
}

// Where the button's dialog stands: a themed dialog's panel answers for
// itself (docked or top-level); any other parent by being top-level or not.
WindowPlacement DialogPlacement(const gui::FlatButton& button) {
    for (const wxWindow* w = button.GetParent(); w; w = w->GetParent()) {
        if (const auto* dialog = dynamic_cast<const gui::ResizeDialog*>(w))
            return dialog->IsChild() ? WindowPlacement::Child : WindowPlacement::TopLevel;
        if (w->IsTopLevel()) break;
    }
    const wxWindow* parent = button.GetParent();
    if (!parent) return WindowPlacement::NotCreated;
    return parent->IsTopLevel() ? WindowPlacement::TopLevel : WindowPlacement::Child;
}

}  // namespace

ButtonColors CThemedButtonTheme::Colors(const gui::FlatButton& button) const {
    return ThemedButtonColors(GetAppTheme(), KindOf(button), DialogPlacement(button), true);
}

wxColour CThemedButtonTheme::Back(const gui::FlatButton& button, const gui::FlatButtonState& s) const {
    const ButtonColors c = Colors(button);
    if (!s.enabled) return gui::ToColour(c.BackDisabled);
    if (s.pushed) return gui::ToColour(c.BackPushed);
    if (s.hot) return gui::ToColour(c.BackHilite);
    return gui::ToColour(c.Back);
}

wxColour CThemedButtonTheme::Border(const gui::FlatButton& button, const gui::FlatButtonState& s) const {
    const ButtonColors c = Colors(button);
    if (!s.enabled) return gui::ToColour(c.BorderDisabled);
    if (s.pushed) return gui::ToColour(c.BorderPushed);
    if (s.hot) return gui::ToColour(c.BorderHilite);
    if (s.isDefault) return gui::ToColour(c.BorderDefault);
    return gui::ToColour(c.Border);
}

wxColour CThemedButtonTheme::Text(const gui::FlatButton& button, const gui::FlatButtonState& s) const {
    const ButtonColors c = Colors(button);
    std::optional<COLORREF> own;
    if (button.OwnTextColour().IsOk()) own = gui::FromColour(button.OwnTextColour());
    COLORREF base = c.Text;
    if (!s.enabled)
        base = c.TextDisabled;
    else if (s.pushed)
        base = c.TextPushed;
    else if (s.hot)
        base = c.TextHilite;
    return gui::ToColour(ThemedButtonTextColor(GetAppTheme(), s.enabled, own, base));
}

wxColour CThemedButtonTheme::Mark(const gui::FlatButton& button, const gui::FlatButtonState& s) const {
    const ButtonColors c = Colors(button);
    if (!s.enabled) return gui::ToColour(c.MarkDisabled);
    if (s.pushed) return gui::ToColour(c.MarkPushed);
    if (s.hot) return gui::ToColour(c.MarkHilite);
    return gui::ToColour(c.Mark);
}

bool CThemedIconButtonTheme::DrawsFace(const gui::FlatButton&, const gui::FlatButtonState& s) const {
    return IconButtonBackground(GetAppTheme(), s.hot, s.pushed, s.checked).has_value();
}

wxColour CThemedIconButtonTheme::Back(const gui::FlatButton& button, const gui::FlatButtonState& s) const {
    if (auto face = IconButtonBackground(GetAppTheme(), s.hot, s.pushed, s.checked)) return gui::ToColour(face->fill);
    return button.GetParent() ? button.GetParent()->GetBackgroundColour() : wxColour();
}

wxColour CThemedIconButtonTheme::Border(const gui::FlatButton& button, const gui::FlatButtonState& s) const {
    if (auto face = IconButtonBackground(GetAppTheme(), s.hot, s.pushed, s.checked)) return gui::ToColour(face->frame);
    return Back(button, s);
}

ButtonColors CActionButtonTheme::Colors(const gui::FlatButton& button) const {
    return ActionButtonColors(GetAppTheme(), DialogPlacement(button));
}

bool CActionButton::Create(wxWindow* parent, int id, const wxString& label) {
    return gui::FlatButton::Create(parent, id, label, gui::FlatButtonKind::Push);
}

void ApplyThemedButtonTheme(gui::FlatButton* button) {
    if (button) button->SetTheme(std::make_unique<CThemedButtonTheme>());
}

void ApplyThemedIconButtonTheme(gui::FlatButton* button) {
    if (button) button->SetTheme(std::make_unique<CThemedIconButtonTheme>());
}

void ApplyActionButtonTheme(gui::FlatButton* button) {
    if (button) button->SetTheme(std::make_unique<CActionButtonTheme>());
}

}  // namespace corvane
