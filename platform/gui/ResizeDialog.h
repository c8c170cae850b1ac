#pragma once
// The resizable dialog base: its content is one panel that lives either in a
// top-level dialog of its own (modal or modeless) or as the child of a pane
// host, so one class serves as a dialog and as a docked tool pane. Laid out
// with sizers in code; created in two steps like every kit window.

#include <wx/dialog.h>
#include <wx/panel.h>

namespace corvane::gui {

class ResizeDialog : public wxPanel {
public:
    ResizeDialog() = default;
    ~ResizeDialog() override = default;

    // A top-level, resizable dialog of its own holding this panel.
    bool CreateTopLevel(wxWindow* parent, int id, const wxString& title);
    // A child of a pane host; the host lays it out.
    bool CreateInPane(wxWindow* paneHost, int id);

    // Whether the window exists yet.
    bool IsCreated() const { return created_; }
    // A docked pane's dialog, rather than a top-level one.
    bool IsChild() const { return created_ && host_ == nullptr; }
    // The top-level dialog, or null while docked or not created.
    wxDialog* GetHostDialog() const { return host_; }

    // Top-level only: show modeless or modal; the pane host shows a docked one.
    bool ShowDialog(bool show = true);
    int ShowModalDialog();
    // Closes the top-level dialog (which destroys this panel with it) or this pane.
    void DestroyDialog();

private:
    wxDialog* host_ = nullptr;  // owned by wx once created
    bool created_ = false;
};

}  // namespace corvane::gui
