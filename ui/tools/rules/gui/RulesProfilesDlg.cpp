#include "ui/tools/rules/gui/RulesProfilesDlg.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/gui/WindowText.h"
#include "rules/RuleIdentity.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/tools/rules/gui/PaneBaseDlg.h"

namespace corvane {

bool CProfileNameDlg::Create(wxWindow* parent, const std::string& title, const std::string& initialName) {
    if (!CreateTopLevel(parent, wxID_ANY, wxString::FromUTF8(title))) return false;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, "Profile name"), 0, wxALL, 8);
    name_ = new wxTextCtrl(this, wxID_ANY, gui::WindowText(LimitProfileNameInput(initialName)));
    // The limit counts bytes, the unit names are checked in.
    name_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        if (limiting_) return;
        const std::string text = name_->GetValue().utf8_string();
        const std::string limited = LimitProfileNameInput(text);
        if (limited == text) return;
        limiting_ = true;
        name_->ChangeValue(wxString::FromUTF8(limited));
        name_->SetInsertionPointEnd();
        limiting_ = false;
    });
    sizer->Add(name_, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    wxButton* ok = AddOkCancelRow(this, sizer, [this] { OnOk(); });
    ok->SetDefault();
    SetSizer(sizer);
    if (wxDialog* host = GetHostDialog()) host->SetSize(FromDIP(wxSize(380, 150)));
    name_->SelectAll();
    name_->SetFocus();
    ApplyTheme();
    return true;
}

void CProfileNameDlg::OnOk() {
    // Not checked here: the command checks the name and says what is wrong.
    result_ = TrimWhitespace(name_->GetValue().utf8_string());
    if (wxDialog* host = GetHostDialog(); host && host->IsModal()) host->EndModal(wxID_OK);
}

void CProfileNameDlg::ApplyTheme() {
    if (!name_) return;
    UpdateThemeColors();
}

CRulesProfilesDlg::CRulesProfilesDlg(RulesStore& store, RulePaneHost& host) : presenter_(store, host) {}

bool CRulesProfilesDlg::Create(wxWindow* parent) {
    if (!CreateTopLevel(parent, wxID_ANY, "Manage Profiles")) return false;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY,
                                "Profiles hold filtering, highlighting and traffic modification rules. Only the active "
                                "profile is applied to traffic; all profiles are stored in the settings."),
               0, wxEXPAND | wxALL, 8);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    list_ = new wxListBox(this, wxID_ANY);
    row->Add(list_, 1, wxEXPAND | wxRIGHT, 8);
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    new_ = new wxButton(this, wxID_ANY, "New...");
    new_->SetName("ProfileNew");
    clone_ = new wxButton(this, wxID_ANY, "Clone...");
    rename_ = new wxButton(this, wxID_ANY, "Rename...");
    delete_ = new wxButton(this, wxID_ANY, "Delete");
    for (wxButton* b : {new_, clone_, rename_, delete_}) buttons->Add(b, 0, wxEXPAND | wxBOTTOM, 6);
    row->Add(buttons, 0);
    sizer->Add(row, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    // Every change is saved as it is made, so closing is all there is left
    // to do. The cancel id lets the dialog press it on Escape.
    close_ = new wxButton(this, wxID_CANCEL, "Close");
    close_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        wxDialog* host = GetHostDialog();
        if (!host) return;
        if (host->IsModal())
            host->EndModal(wxID_CANCEL);
        else
            host->Hide();
    });
    sizer->Add(close_, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 8);
    SetSizer(sizer);
    if (wxDialog* host = GetHostDialog()) host->SetSize(FromDIP(wxSize(480, 300)));
    list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) {
        const int index = list_->GetSelection();
        if (index >= 0 && index < static_cast<int>(presenter_.Entries().size()))
            presenter_.Select(presenter_.Entries()[index].Id);
        UpdateButtons();
    });
    list_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnRename(); });
    new_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnNew(); });
    clone_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnClone(); });
    rename_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRename(); });
    delete_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDelete(); });
    ShowList();
    ApplyTheme();
    return true;
}

std::optional<std::string> CRulesProfilesDlg::AskName(std::string_view title, std::string_view initial) {
    if (ask_) return ask_(title, initial);
    auto* dialog = new CProfileNameDlg();
    if (!dialog->Create(GetHostDialog() ? static_cast<wxWindow*>(GetHostDialog()) : this, std::string(title),
                        std::string(initial)))
        return std::nullopt;
    std::optional<std::string> name;
    if (dialog->ShowModalDialog() == wxID_OK) name = dialog->Result();
    dialog->DestroyDialog();
    return name;
}

void CRulesProfilesDlg::ShowList() {
    list_->Freeze();
    list_->Clear();
    for (const ProfileListEntry& entry : presenter_.Entries()) list_->Append(gui::WindowText(entry.Text));
    const int selected = presenter_.SelectedIndex();
    if (selected >= 0) list_->SetSelection(selected);
    list_->Thaw();
    UpdateButtons();
}

void CRulesProfilesDlg::UpdateButtons() {
    const ProfileButtons buttons = presenter_.Buttons();
    new_->Enable(buttons.New);
    clone_->Enable(buttons.Clone);
    rename_->Enable(buttons.Rename);
    delete_->Enable(buttons.Delete);
    if (wxWindow* focus = FindFocus(); focus && !focus->IsEnabled()) list_->SetFocus();
}

void CRulesProfilesDlg::OnNew() {
    presenter_.OnNew([this](std::string_view t, std::string_view i) { return AskName(t, i); });
    ShowList();
}

void CRulesProfilesDlg::OnClone() {
    presenter_.OnClone([this](std::string_view t, std::string_view i) { return AskName(t, i); });
    ShowList();
}

void CRulesProfilesDlg::OnRename() {
    presenter_.OnRename([this](std::string_view t, std::string_view i) { return AskName(t, i); });
    ShowList();
}

void CRulesProfilesDlg::OnDelete() {
    presenter_.OnDelete();
    ShowList();
}

void CRulesProfilesDlg::ApplyTheme() {
    if (!list_) return;
    UpdateThemeColors();
}

}  // namespace corvane
