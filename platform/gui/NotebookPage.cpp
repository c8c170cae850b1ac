#include "platform/gui/NotebookPage.h"

#include <gtk/gtk.h>
#include <wx/aui/auibook.h>
#include <wx/toplevel.h>

namespace corvane::gui {

NotebookPage::NotebookPage(wxWindow* parent, wxWindowID id, long style)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, style) {}

void NotebookPage::SetFocus() {
    if (!quiet_) wxPanel::SetFocus();
}

void SelectPageKeepingFocus(wxAuiNotebook& book, size_t page) {
    // Asked again for the page it shows, the notebook gives its tab row the
    // focus instead: nothing to do.
    if (page >= book.GetPageCount() || book.GetSelection() == static_cast<int>(page)) return;
    bool focusInside = false;
    for (const wxWindow* w = wxWindow::FindFocus(); w && !focusInside; w = w->GetParent()) focusInside = w == &book;
    // GTK's own idea of the active window: the one a focus change would not
    // bring forward (wx may think a window active that GTK does not).
    wxWindow* top = wxGetTopLevelParent(&book);
    const bool active = top && top->GetHandle() && GTK_IS_WINDOW(top->GetHandle()) &&
                        gtk_window_is_active(GTK_WINDOW(top->GetHandle()));
    auto* quiet = dynamic_cast<NotebookPage*>(book.GetPage(page));
    if (!quiet || (focusInside && active)) {
        book.ChangeSelection(page);
        return;
    }
    quiet->quiet_ = true;
    book.ChangeSelection(page);
    quiet->quiet_ = false;
}

}  // namespace corvane::gui
