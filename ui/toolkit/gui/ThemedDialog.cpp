#include "ui/toolkit/gui/ThemedDialog.h"

#include <wx/window.h>

#include "platform/gui/WindowKit.h"
#include "ui/toolkit/AppTheme.h"

namespace corvane {
namespace {

void PaintTree(wxWindow* window, const wxColour& text, const wxColour& back) {
    window->SetForegroundColour(text);
    window->SetBackgroundColour(back);
    for (wxWindow* child : window->GetChildren())
        if (!child->IsTopLevel()) PaintTree(child, text, back);
}

}  // namespace

CThemedDialog::CThemedDialog()
    : textColor_(GetThemeDialogTextColor(GetAppTheme())),
      // No window yet: a dark dialog starts with the top-level colour.
      backColor_(GetThemeBackColorFor(WindowPlacement::NotCreated, GetAppTheme())) {}

WindowPlacement CThemedDialog::Placement() const {
    if (!IsCreated()) return WindowPlacement::NotCreated;
    return IsChild() ? WindowPlacement::Child : WindowPlacement::TopLevel;
}

COLORREF CThemedDialog::GetThemeTextColor() const { return GetThemeDialogTextColor(GetAppTheme()); }

COLORREF CThemedDialog::GetThemeBackColor() const { return GetThemeBackColorFor(Placement(), GetAppTheme()); }

void CThemedDialog::UpdateThemeColors() {
    textColor_ = GetThemeTextColor();
    backColor_ = GetThemeBackColor();
    if (!IsCreated()) return;
    const wxColour text = gui::ToColour(textColor_);
    const wxColour back = gui::ToColour(backColor_);
    PaintTree(this, text, back);
    if (wxDialog* host = GetHostDialog()) host->SetBackgroundColour(back);
    Refresh(true);
    Update();
}

}  // namespace corvane
