#include "ui/toolkit/gui/UndecryptedTrafficDlg.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/gui/WindowText.h"
#include "platform/registry/Registry.h"
#include "rules/SettingsStorage.h"
#include "ui/toolkit/gui/ThemedButton.h"

namespace corvane {
namespace {

constexpr char kWhyText[] =
    "The application did not accept the certificate Corvane showed it for this site. Applications that keep a "
    "certificate store of their own (Java, Node.js, Python and tools built on OpenSSL or curl) do not read the "
    "system's trusted roots, so they do not trust the Corvane root certificate until it is added to their store.";
constexpr char kRestartText[] = "After adding the certificate, restart the application and repeat the request.";
constexpr char kServerWhyText[] =
    "Corvane checks the certificate of every HTTPS server it connects to against the system's trusted "
    "certificates, and could not verify this server's. It passed nothing on to the server; the application was "
    "answered with the reason instead (or saw a failed handshake when it does not trust the Corvane root).";
constexpr char kServerRestartText[] =
    "The application needs no change: once the service runs with the list, repeat the request.";

bool IsServerFault(const UndecryptedCause& cause) { return cause.Kind == kUndecryptedServerFault && cause.Port != 0; }

}  // namespace

std::string UndecryptedTrafficTitle(const std::string& application) {
    if (application.empty()) return "HTTPS traffic was not decrypted";
    return application + ": HTTPS was not decrypted";
}

CUndecryptedTrafficDlg::CUndecryptedTrafficDlg(std::string application, std::string certificatePath,
                                               TrustHintSettings settings, std::string host, UndecryptedCause cause)
    : application_(std::move(application)),
      certificatePath_(std::move(certificatePath)),
      settings_(std::move(settings)),
      host_(std::move(host)),
      cause_(std::move(cause)) {}

bool CUndecryptedTrafficDlg::Create(wxWindow* parent) {
    if (!CreateTopLevel(parent, kUndecryptedTrafficDialogId, gui::WindowText(UndecryptedTrafficTitle(application_))))
        return false;
    const bool server = IsServerFault(cause_);
    why_ = new wxStaticText(this, kUndecryptedWhyId, server ? kServerWhyText : kWhyText);
    why_->Wrap(FromDIP(520));
    instructions_ = new wxTextCtrl(this, kUndecryptedInstructionsId, "", wxDefaultPosition, FromDIP(wxSize(540, 200)),
                                   wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
    instructions_->SetFont(wxFont(wxFontInfo(9).Family(wxFONTFAMILY_TELETYPE)));
    restart_ = new wxStaticText(this, kUndecryptedRestartId, server ? kServerRestartText : kRestartText);
    ok_ = new gui::FlatButton();
    ok_->Create(this, wxID_OK, "OK");
    ok_->SetDefaultFrame(true);
    ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (wxDialog* host = GetHostDialog()) {
            if (host->IsModal())
                host->EndModal(wxID_OK);
            else
                host->Hide();
        }
    });
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(why_, 0, wxALL, 10);
    sizer->Add(instructions_, 1, wxLEFT | wxRIGHT | wxEXPAND, 10);
    sizer->Add(restart_, 0, wxALL, 10);
    sizer->Add(ok_, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 10);
    SetSizer(sizer);
    sizer->SetSizeHints(this);
    // The text has CR LF line ends, as the instructions are written to be copied.
    const std::string text = server ? BuildServerTrustInstructions(host_, cause_.Port)
                                    : BuildUndecryptedTrafficInstructions(application_, certificatePath_, settings_);
    std::string shown;
    shown.reserve(text.size());
    for (char c : text)
        if (c != '\r') shown += c;
    instructions_->ChangeValue(gui::WindowText(shown));
    ApplyTheme();
    return true;
}

void CUndecryptedTrafficDlg::ApplyTheme() {
    if (!instructions_) return;
    UpdateThemeColors();
    ApplyThemedButtonTheme(ok_);
}

std::string CUndecryptedTrafficDlg::Instructions() const {
    return instructions_ ? instructions_->GetValue().utf8_string() : std::string();
}

int ShowUndecryptedTrafficDialog(wxWindow* parent, const std::string& application, const std::string& host,
                                 const UndecryptedCause& cause) {
    const Registry profile = Registry::ForHive(Hive::CurrentUser);
    auto* dialog = new CUndecryptedTrafficDlg(application, GetRootCertificateFilePath(), LoadTrustHintSettings(profile),
                                              host, cause);
    if (!dialog->Create(parent)) {
        delete dialog;
        return wxID_CANCEL;
    }
    const int answer = dialog->ShowModalDialog();
    dialog->DestroyDialog();
    return answer;
}

}  // namespace corvane
