#pragma once
// The composer's options: which proxy its sender uses, and whether it follows
// redirects and answers authentication by itself. A click on a proxy choice
// is kept at once; OK keeps the rest.

#include "ui/tools/composer/ComposerSettings.h"
#include "ui/toolkit/gui/ThemedDialog.h"

class wxCheckBox;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

namespace corvane {

namespace gui {
class FlatButton;
}
class IProfileStore;

inline constexpr int kComposerSettingsDialogId = 138;
inline constexpr int kSettingsRedirectId = 1029;
inline constexpr int kSettingsAuthId = 1032;
inline constexpr int kSettingsCookiesId = 1033;
inline constexpr int kSettingsSystemProxyId = 1076;
inline constexpr int kSettingsNoProxyId = 1077;
inline constexpr int kSettingsManualProxyId = 1078;
inline constexpr int kSettingsServerId = 1079;
inline constexpr int kSettingsPortId = 1080;

class CHTTPSubmitterSettingsDlg final : public CThemedDialog {
public:
    explicit CHTTPSubmitterSettingsDlg(IProfileStore& profile) : profile_(profile) {}

    bool Create(wxWindow* parent);
    void ApplyTheme() override;

    void LoadComposerSettings();
    void SaveComposerSettings();
    void UpdateProxyControls();
    // What a click on one of the three proxy choices does (0, 1 or 2).
    void OnProxyRadio(int mode);
    void OnOk();

    // The controls as they stand.
    ComposerSettingsForm ReadForm() const;
    wxRadioButton* ProxyRadio(int mode) const;
    wxTextCtrl* ServerBox() const { return server_; }
    wxTextCtrl* PortBox() const { return port_; }
    wxCheckBox* RedirectBox() const { return redirect_; }
    wxCheckBox* AuthBox() const { return auth_; }
    wxCheckBox* CookiesBox() const { return cookies_; }

private:
    void WriteForm(const ComposerSettingsForm& form);
    void EnableProxyFields(bool on);
    void ThemeProxyBoxes();

    IProfileStore& profile_;
    wxRadioButton* radios_[3] = {nullptr, nullptr, nullptr};
    wxStaticText* serverLabel_ = nullptr;
    wxStaticText* portLabel_ = nullptr;
    wxTextCtrl* server_ = nullptr;
    wxTextCtrl* port_ = nullptr;
    wxCheckBox* redirect_ = nullptr;
    wxCheckBox* auth_ = nullptr;
    wxCheckBox* cookies_ = nullptr;
    gui::FlatButton* ok_ = nullptr;
    gui::FlatButton* cancel_ = nullptr;
    // The proxy choice shown, -1 while the stored mode is none of the three
    // (a radio group cannot show that, so it is kept here).
    int proxyChoice_ = -1;
};

// Runs the dialog modally over `parent`; the button that closed it.
int ShowComposerSettingsDialog(wxWindow* parent, IProfileStore& profile);

}  // namespace corvane
