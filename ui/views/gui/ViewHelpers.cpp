#include "ui/views/gui/ViewHelpers.h"

#include <wx/window.h>

#include "platform/gui/WindowKit.h"
#include "ui/toolkit/AppTheme.h"

namespace corvane {

void PaintWithAppColours(std::initializer_list<wxWindow*> windows) {
    const wxColour back = gui::ToColour(GetAppBackColor());
    const wxColour text = gui::ToColour(GetAppTextColor());
    for (wxWindow* w : windows) {
        w->SetBackgroundColour(back);
        w->SetForegroundColour(text);
        w->Refresh();
    }
}

}  // namespace corvane
