#pragma once
// The details of HTTPS that was not decrypted: why an application may not
// trust our root certificate, and how to make its runtime trust it, with a
// PEM copy written to the user's own data folder.

#include <string>

#include "ui/model/TrustHints.h"
#include "ui/toolkit/gui/ThemedDialog.h"

class wxStaticText;
class wxTextCtrl;

namespace corvane {

namespace gui {
class FlatButton;
}

inline constexpr int kUndecryptedTrafficDialogId = 321;
inline constexpr int kUndecryptedWhyId = 1242;
inline constexpr int kUndecryptedInstructionsId = 1243;
inline constexpr int kUndecryptedRestartId = 1244;

// "<application>: HTTPS was not decrypted", or a generic title without a name.
std::string UndecryptedTrafficTitle(const std::string& application);

class CUndecryptedTrafficDlg : public CThemedDialog {
public:
    // `application` is the executable's name; the certificate path is the
    // root certificate's file.
    // `host` and `cause`: what the bar reported; a server's own fault is
    // explained with the service's remedy instead of the client's.
    CUndecryptedTrafficDlg(std::string application, std::string certificatePath, TrustHintSettings settings,
                           std::string host = {}, UndecryptedCause cause = {});

    // Creates the window over `parent` with its texts filled in.
    bool Create(wxWindow* parent);
    void ApplyTheme() override;
    std::string Instructions() const;

private:
    std::string application_;
    std::string certificatePath_;
    TrustHintSettings settings_;
    std::string host_;
    UndecryptedCause cause_;
    wxStaticText* why_ = nullptr;
    wxTextCtrl* instructions_ = nullptr;
    wxStaticText* restart_ = nullptr;
    gui::FlatButton* ok_ = nullptr;
};

// Runs the dialog modally for the application the bar named, with the
// program's root certificate and the user's trust settings.
int ShowUndecryptedTrafficDialog(wxWindow* parent, const std::string& application, const std::string& host = {},
                                 const UndecryptedCause& cause = {});

}  // namespace corvane
