#include "ui/toolkit/gui/FiddlerImportMessageBar.h"

#include "ui/toolkit/AppTheme.h"

namespace corvane {

CFiddlerImportMessageBar::CFiddlerImportMessageBar() {
    SetButtonKind(kFiddlerImportCommand, MessageBarButtonKind::Primary);
}

bool CFiddlerImportMessageBar::ShowOffer(wxWindow* frame) {
    return ShowBar(frame, FiddlerImportBarButtons(), GetMarkup());
}

std::string CFiddlerImportMessageBar::GetMarkup() const { return BuildFiddlerImportMarkup(GetAppTheme()); }

}  // namespace corvane
