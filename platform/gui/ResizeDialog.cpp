#include "platform/gui/ResizeDialog.h"

#include <wx/sizer.h>

namespace corvane::gui {

bool ResizeDialog::CreateTopLevel(wxWindow* parent, int id, const wxString& title) {
    if (created_) return false;
    host_ = new wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
                         wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    if (!wxPanel::Create(host_, id)) {
        host_->Destroy();
        host_ = nullptr;
        return false;
    }
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(this, 1, wxEXPAND);
    host_->SetSizer(sizer);
    // Escape closes the dialog as its title bar's close button does (its
    // Cancel, or hidden when modeless), also when no button carries the
    // toolkit's cancel id: the toolkit alone then ignores the key.
    host_->Bind(wxEVT_CHAR_HOOK, [host = host_](wxKeyEvent& event) {
        if (event.GetKeyCode() != WXK_ESCAPE || event.HasAnyModifiers() || host->GetEscapeId() == wxID_NONE) {
            event.Skip();
            return;
        }
        host->Close();
    });
    created_ = true;
    return true;
}

bool ResizeDialog::CreateInPane(wxWindow* paneHost, int id) {
    if (created_ || !paneHost) return false;
    if (!wxPanel::Create(paneHost, id)) return false;
    created_ = true;
    return true;
}

bool ResizeDialog::ShowDialog(bool show) {
    if (!host_) return false;
    if (show) {
        host_->Layout();
        if (GetSizer()) host_->Fit();
    }
    return host_->Show(show);
}

int ResizeDialog::ShowModalDialog() {
    if (!host_) return wxID_CANCEL;
    host_->Layout();
    if (GetSizer()) host_->Fit();
    return host_->ShowModal();
}

void ResizeDialog::DestroyDialog() {
    if (host_) {
        wxDialog* host = host_;
        host_ = nullptr;
        created_ = false;
        host->Destroy();
    } else if (created_) {
        created_ = false;
        Destroy();
    }
}

}  // namespace corvane::gui
