#pragma once
// A notebook page the program can show as its own doing (a refresh, not a
// click). A notebook moves the keyboard focus into the page it switches to,
// and on GTK a focus change in a window that is not the active one brings
// that window to the front: a background refresh would pull the frame over
// the user's work, or over its own open dialog.

#include <cstddef>

#include <wx/panel.h>

class wxAuiNotebook;

namespace corvane::gui {

class NotebookPage : public wxPanel {
public:
    NotebookPage(wxWindow* parent, wxWindowID id, long style);

    // Asked while a switch is the program's own, the page keeps the focus
    // where it is.
    void SetFocus() override;

private:
    friend void SelectPageKeepingFocus(wxAuiNotebook& book, size_t page);
    bool quiet_ = false;
};

// Shows a page; the focus moves with it only when it was already inside the
// notebook of the active window (the user is working there).
void SelectPageKeepingFocus(wxAuiNotebook& book, size_t page);

}  // namespace corvane::gui
