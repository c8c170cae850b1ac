#include "ui/tools/composer/gui/HttpSubmitterSettingsDlg.h"

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/ThemeColors.h"
#include "ui/toolkit/gui/ThemedButton.h"

namespace corvane {

bool CHTTPSubmitterSettingsDlg::Create(wxWindow* parent) {
    if (!CreateTopLevel(parent, kComposerSettingsDialogId, "Composer Options")) return false;
    const char* captions[3] = {"Use the system's proxy settings (how this machine's traffic is captured)",
                               "Use no proxy", "Use this proxy:"};
    const int ids[3] = {kSettingsSystemProxyId, kSettingsNoProxyId, kSettingsManualProxyId};
    for (int i = 0; i < 3; ++i) {
        radios_[i] = new wxRadioButton(this, ids[i], captions[i], wxDefaultPosition, wxDefaultSize,
                                       i == 0 ? wxRB_GROUP : 0);
        radios_[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { OnProxyRadio(i); });
    }
    serverLabel_ = new wxStaticText(this, 1085, "Server:");
    server_ = new wxTextCtrl(this, kSettingsServerId, "", wxDefaultPosition, FromDIP(wxSize(220, -1)));
    portLabel_ = new wxStaticText(this, 1086, "Port:");
    port_ = new wxTextCtrl(this, kSettingsPortId, "", wxDefaultPosition, FromDIP(wxSize(80, -1)));
    redirect_ = new wxCheckBox(this, kSettingsRedirectId, "Follow redirects");
    auth_ = new wxCheckBox(this, kSettingsAuthId, "Answer authentication with my credentials");
    cookies_ = new wxCheckBox(this, kSettingsCookiesId, "Handle cookies");
    cookies_->Hide();  // its value stays as it is; nothing here offers it
    ok_ = new gui::FlatButton();
    ok_->Create(this, wxID_OK, "OK");
    ok_->SetDefaultFrame(true);
    cancel_ = new gui::FlatButton();
    cancel_->Create(this, wxID_CANCEL, "Cancel");
    ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); });
    cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (wxDialog* host = GetHostDialog(); host && host->IsModal()) host->EndModal(wxID_CANCEL);
    });

    auto* proxy = new wxFlexGridSizer(2, FromDIP(6), FromDIP(6));
    proxy->Add(serverLabel_, 0, wxALIGN_CENTER_VERTICAL);
    proxy->Add(server_, 1, wxEXPAND);
    proxy->Add(portLabel_, 0, wxALIGN_CENTER_VERTICAL);
    proxy->Add(port_, 0);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(ok_, 0, wxRIGHT, FromDIP(6));
    buttons->Add(cancel_, 0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    for (wxRadioButton* radio : radios_) sizer->Add(radio, 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(10));
    sizer->Add(proxy, 0, wxLEFT | wxTOP, FromDIP(30));
    sizer->Add(redirect_, 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(10));
    sizer->Add(auth_, 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(10));
    sizer->Add(cookies_, 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(10));
    sizer->Add(buttons, 0, wxEXPAND | wxALL, FromDIP(10));
    SetSizer(sizer);
    sizer->SetSizeHints(this);
    if (wxDialog* host = GetHostDialog()) host->Fit();

    LoadComposerSettings();
    UpdateProxyControls();
    ApplyTheme();
    const ComposerSettingsForm form = ReadForm();
    (form.CheckedProxyRadio == 2 ? radios_[2] : form.CheckedProxyRadio == 1 ? radios_[1] : radios_[0])->SetFocus();
    return true;
}

void CHTTPSubmitterSettingsDlg::ApplyTheme() {
    if (!server_) return;
    UpdateThemeColors();
    ThemeProxyBoxes();
    ApplyThemedButtonTheme(ok_);
    ApplyThemedButtonTheme(cancel_);
}

void CHTTPSubmitterSettingsDlg::ThemeProxyBoxes() {
    // Our own colours would hide the toolkit's greying, so a disabled box
    // takes the theme's disabled text colour.
    const auto colour = [](COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); };
    for (wxTextCtrl* box : {server_, port_}) {
        box->SetForegroundColour(
            colour(box->IsEnabled() ? TextColor() : ThemedStaticDisabledTextColor(GetAppTheme())));
        box->SetBackgroundColour(colour(BackColor()));
        box->Refresh();
    }
}

ComposerSettingsForm CHTTPSubmitterSettingsDlg::ReadForm() const {
    ComposerSettingsForm form;
    form.CheckedProxyRadio = proxyChoice_;
    form.ServerText = server_->GetValue().utf8_string();
    form.PortText = port_->GetValue().utf8_string();
    form.Redirect = redirect_->GetValue();
    form.Cookies = cookies_->GetValue();
    form.Auth = auth_->GetValue();
    form.ProxyFieldsEnabled = server_->IsEnabled();
    return form;
}

void CHTTPSubmitterSettingsDlg::WriteForm(const ComposerSettingsForm& form) {
    // A radio group always keeps one choice on; an unknown stored mode shows
    // the first, and nothing is written for it until the user picks one.
    proxyChoice_ = form.CheckedProxyRadio;
    for (int i = 0; i < 3; ++i)
        if (form.CheckedProxyRadio == i) radios_[i]->SetValue(true);
    server_->ChangeValue(wxString::FromUTF8(form.ServerText));
    port_->ChangeValue(wxString::FromUTF8(form.PortText));
    redirect_->SetValue(form.Redirect);
    cookies_->SetValue(form.Cookies);
    auth_->SetValue(form.Auth);
    EnableProxyFields(form.ProxyFieldsEnabled);
}

void CHTTPSubmitterSettingsDlg::LoadComposerSettings() {
    ComposerSettingsForm form = ReadForm();
    corvane::LoadComposerSettings(profile_, form);
    form.ProxyFieldsEnabled = server_->IsEnabled();
    WriteForm(form);
}

void CHTTPSubmitterSettingsDlg::SaveComposerSettings() { corvane::SaveComposerSettings(ReadForm(), profile_); }

void CHTTPSubmitterSettingsDlg::UpdateProxyControls() {
    ComposerSettingsForm form = ReadForm();
    corvane::UpdateProxyControls(profile_, form);
    EnableProxyFields(form.ProxyFieldsEnabled);
}

void CHTTPSubmitterSettingsDlg::EnableProxyFields(bool on) {
    for (wxWindow* w : std::initializer_list<wxWindow*>{serverLabel_, server_, portLabel_, port_}) w->Enable(on);
    ThemeProxyBoxes();
}

void CHTTPSubmitterSettingsDlg::OnProxyRadio(int mode) {
    if (mode < 0 || mode > 2) return;
    if (!radios_[mode]->GetValue()) radios_[mode]->SetValue(true);
    proxyChoice_ = mode;
    SaveComposerSettings();
    UpdateProxyControls();
}

void CHTTPSubmitterSettingsDlg::OnOk() {
    SaveComposerSettings();
    if (wxDialog* host = GetHostDialog(); host && host->IsModal()) host->EndModal(wxID_OK);
}

wxRadioButton* CHTTPSubmitterSettingsDlg::ProxyRadio(int mode) const {
    return mode >= 0 && mode < 3 ? radios_[mode] : nullptr;
}

int ShowComposerSettingsDialog(wxWindow* parent, IProfileStore& profile) {
    auto* dialog = new CHTTPSubmitterSettingsDlg(profile);
    if (!dialog->Create(parent)) {
        delete dialog;
        return wxID_CANCEL;
    }
    const int answer = dialog->ShowModalDialog();
    dialog->DestroyDialog();
    return answer;
}

}  // namespace corvane
