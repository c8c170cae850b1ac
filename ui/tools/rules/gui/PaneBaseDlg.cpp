#include "ui/tools/rules/gui/PaneBaseDlg.h"

#include <wx/event.h>

namespace corvane {

CPaneBaseDlg::CPaneBaseDlg() {
    // A docked pane swallows OK and Cancel so Enter and Escape leave it open.
    Bind(wxEVT_BUTTON, [](wxCommandEvent&) {}, wxID_OK);
    Bind(wxEVT_BUTTON, [](wxCommandEvent&) {}, wxID_CANCEL);
    Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE) return;
        event.Skip();
    });
}

}  // namespace corvane
