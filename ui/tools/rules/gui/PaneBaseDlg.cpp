#include "ui/tools/rules/gui/PaneBaseDlg.h"

#include <wx/button.h>
#include <wx/event.h>
#include <wx/sizer.h>

namespace corvane {

wxButton* AddOkCancelRow(CThemedDialog* dialog, wxSizer* sizer, std::function<void()> onOk) {
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    auto* ok = new wxButton(dialog, wxID_ANY, "OK");
    auto* cancel = new wxButton(dialog, wxID_ANY, "Cancel");
    buttons->Add(ok, 0, wxRIGHT, 8);
    buttons->Add(cancel);
    sizer->Add(buttons, 0, wxEXPAND | wxALL, 8);
    ok->Bind(wxEVT_BUTTON, [onOk = std::move(onOk)](wxCommandEvent&) { onOk(); });
    cancel->Bind(wxEVT_BUTTON, [dialog](wxCommandEvent&) {
        if (wxDialog* host = dialog->GetHostDialog(); host && host->IsModal()) host->EndModal(wxID_CANCEL);
    });
    return ok;
}

}  // namespace corvane
