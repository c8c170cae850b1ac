#include "ui/shell/ShellPrompts.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>

namespace corvane {
namespace {

constexpr char kCaption[] = "Corvane";

int ShowBox(wxWindow* owner, const std::string& text, long style) {
    // Without an owner the box stands above everything, as a start-up error must.
    if (!owner) style |= wxSTAY_ON_TOP;
    // The toolkit's own dialog rather than the native one, so a stop signal
    // can end it as Cancel like any other modal dialog.
    wxGenericMessageDialog box(owner, wxString::FromUTF8(text), kCaption, style);
    return box.ShowModal();
}

}  // namespace

void WxShellPrompts::ShowError(const std::string& text) { ShowBox(owner_, text, wxOK | wxICON_ERROR); }

void WxShellPrompts::ShowInfo(const std::string& text) { ShowBox(owner_, text, wxOK | wxICON_INFORMATION); }

bool WxShellPrompts::AskOkCancel(const std::string& text) {
    return ShowBox(owner_, text, wxOK | wxCANCEL | wxICON_QUESTION) == wxID_OK;
}

std::optional<std::string> WxShellPrompts::PickSaveFile(const std::string& defaultName) {
    wxFileDialog dialog(owner_, "Save Session", wxEmptyString, wxString::FromUTF8(defaultName),
                        "Session files (*.xml)|*.xml|All files (*.*)|*.*", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return dialog.GetPath().utf8_string();
}

std::optional<std::vector<std::string>> WxShellPrompts::PickSessionFiles() {
    wxFileDialog dialog(owner_, "Load Sessions", wxEmptyString, wxEmptyString,
                        "Session files (*.xml)|*.xml|Archive files (*.saz;*.har)|*.saz;*.har",
                        wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    wxArrayString paths;
    dialog.GetPaths(paths);
    std::vector<std::string> out;
    for (const wxString& p : paths) out.push_back(p.utf8_string());
    return out;
}

}  // namespace corvane
