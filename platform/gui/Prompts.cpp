#include "platform/gui/Prompts.h"

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
// After msgdlg.h, which declares what the generic box derives from.
#include <wx/generic/msgdlgg.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <algorithm>
#include <mutex>

#include "platform/gui/WindowText.h"
#include "platform/process/RunProgram.h"

namespace corvane::gui {
namespace {

constexpr char kCaption[] = "Corvane";
// The clipboard target programs that take raw bytes ask for.
constexpr char kBinaryTarget[] = "application/octet-stream";
// How long a hand-over to the desktop is watched for a quick failure. The
// window waits that long only for an opener that keeps running (it then
// shows the file); one that finds no program ends within milliseconds.
constexpr uint32_t kDesktopOpenerWaitMs = 2000;

long StyleOf(BoxIcon icon, BoxButtons buttons) {
    long style = 0;
    switch (buttons) {
    case BoxButtons::Ok: style = wxOK; break;
    case BoxButtons::OkCancel: style = wxOK | wxCANCEL; break;
    case BoxButtons::YesNo: style = wxYES_NO; break;
    case BoxButtons::YesNoCancel: style = wxYES_NO | wxCANCEL; break;
    }
    switch (icon) {
    case BoxIcon::None: style |= wxICON_NONE; break;
    case BoxIcon::Information: style |= wxICON_INFORMATION; break;
    case BoxIcon::Warning: style |= wxICON_WARNING; break;
    case BoxIcon::Error: style |= wxICON_ERROR; break;
    case BoxIcon::Question: style |= wxICON_QUESTION; break;
    }
    return style;
}

BoxAnswer AnswerOf(int id) {
    switch (id) {
    case wxID_OK: return BoxAnswer::Ok;
    case wxID_YES: return BoxAnswer::Yes;
    case wxID_NO: return BoxAnswer::No;
    default: return BoxAnswer::Cancel;
    }
}

}  // namespace

std::string FileTypeWildcard(const std::vector<FileType>& types) {
    std::string out;
    for (const FileType& type : types) {
        if (!out.empty()) out += '|';
        out += type.label + '|' + type.patterns;
    }
    return out.empty() ? "All files (*)|*" : out;
}

BoxAnswer WxPrompts::ShowMessage(const std::string& text, BoxIcon icon, BoxButtons buttons) {
    long style = StyleOf(icon, buttons);
    // Without an owner the box stands above everything, as a start-up error must.
    if (!owner_) style |= wxSTAY_ON_TOP;
    // The toolkit's own dialog rather than the native one, so a stop signal
    // can end it as Cancel like any other modal dialog.
    wxGenericMessageDialog box(owner_, WindowText(text), kCaption, style);
    return AnswerOf(box.ShowModal());
}

std::optional<BoxAnswer> WxPrompts::ShowMessageUntil(const std::string& text, BoxIcon icon, BoxButtons buttons,
                                                     const std::function<bool()>& gone, uint32_t everyMs) {
    long style = StyleOf(icon, buttons);
    if (!owner_) style |= wxSTAY_ON_TOP;
    wxGenericMessageDialog box(owner_, WindowText(text), kCaption, style);
    bool wentByItself = false;
    wxTimer look;
    look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (wentByItself || !box.IsModal() || !gone()) return;
        wentByItself = true;
        look.Stop();
        box.EndModal(wxID_CANCEL);
    });
    look.Start(static_cast<int>(std::max<uint32_t>(everyMs, 1)));
    const int answer = box.ShowModal();
    look.Stop();
    if (wentByItself) return std::nullopt;
    return AnswerOf(answer);
}

std::optional<std::vector<std::string>> WxPrompts::PickOpenFiles(const std::string& title,
                                                                 const std::vector<FileType>& types, bool multiple) {
    long style = wxFD_OPEN | wxFD_FILE_MUST_EXIST | (multiple ? wxFD_MULTIPLE : 0);
    wxFileDialog dialog(owner_, WindowText(title), wxEmptyString, wxEmptyString,
                        WindowText(FileTypeWildcard(types)), style);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    wxArrayString paths;
    dialog.GetPaths(paths);
    std::vector<std::string> out;
    for (const wxString& p : paths) out.push_back(p.utf8_string());
    return out;
}

std::optional<std::string> WxPrompts::PickSaveFile(const std::string& title, const std::string& defaultName,
                                                   const std::vector<FileType>& types) {
    wxFileDialog dialog(owner_, WindowText(title), wxEmptyString, WindowText(defaultName),
                        WindowText(FileTypeWildcard(types)), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return dialog.GetPath().utf8_string();
}

std::optional<std::string> WxPrompts::PickFolder(const std::string& initial) {
    wxDirDialog dialog(owner_, "Select a Folder", wxString::FromUTF8(initial), wxDD_DEFAULT_STYLE);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return dialog.GetPath().utf8_string();
}

bool WxPrompts::OpenWithDesktop(const std::string& pathOrUrl) {
    if (pathOrUrl.empty()) return false;
    // xdg-open gets the name exactly, as its one argument, with no shell in
    // between: a decoded stand-in would name another file. It ends at once
    // when nothing handles the name (status 3) or the handler could not
    // start; one still running after a moment is showing it.
    Result<std::optional<int>> run = StartProgram({"xdg-open", pathOrUrl}, kDesktopOpenerWaitMs);
    return run && (!run.value() || *run.value() == 0);
}

struct WxPrompts::HandOverGate {
    std::mutex lock;
    bool open = true;
};

WxPrompts::WxPrompts() : gate_(std::make_shared<HandOverGate>()) {}

WxPrompts::~WxPrompts() {
    std::scoped_lock hold(gate_->lock);
    gate_->open = false;
}

void WxPrompts::OpenWithDesktopThen(const std::string& pathOrUrl, DesktopOpened opened) {
    if (pathOrUrl.empty()) return opened("there is nothing to open");
    // As OpenWithDesktop, but the opener is watched on a thread of its own
    // for as long as it may take to fail, and its answer comes back through
    // the event loop.
    // An answer that finds the window it was asked from gone (the program is
    // closing) is dropped too.
    const bool hadOwner = owner_ != nullptr;
    StartProgramThen(
        {"xdg-open", pathOrUrl}, kDesktopOpenerSettleMs,
        [this, hadOwner, gate = gate_, opened = std::move(opened)](const Result<std::optional<int>>& outcome) {
            std::string failure;
            if (!outcome) failure = outcome.error();
            else if (outcome.value() && *outcome.value() == 3) failure = "the desktop has no program for it";
            else if (outcome.value() && *outcome.value() != 0)
                failure = "xdg-open ended with status " + std::to_string(*outcome.value());
            // Posted under the gate, so the prompts (and the program) cannot
            // end in between; run only while they still stand.
            std::scoped_lock hold(gate->lock);
            wxAppConsole* app = wxAppConsole::GetInstance();
            if (!gate->open || !app) return;
            app->CallAfter([this, hadOwner, gate, opened, failure] {
                // The gate is shut on the UI thread, so an open one means
                // these prompts still stand.
                if (gate->open && (!hadOwner || owner_)) opened(failure);
            });
        });
}

bool WxPrompts::CopyText(const std::string& text) {
    wxClipboardLocker lock;
    if (!lock) return false;
    wxTheClipboard->Clear();
    return wxTheClipboard->SetData(new wxTextDataObject(WindowText(text)));
}

CopiedAs WxPrompts::CopyBytes(const std::string& bytes) {
    {
        wxClipboardLocker lock;
        if (!lock) return CopiedAs::Nothing;
        wxTheClipboard->Clear();
        auto* both = new wxDataObjectComposite();
        both->Add(new wxTextDataObject(WindowText(bytes)), true);
        auto* raw = new wxCustomDataObject(wxDataFormat(kBinaryTarget));
        raw->SetData(bytes.size(), bytes.data());
        both->Add(raw);
        if (wxTheClipboard->SetData(both)) return CopiedAs::TextAndBytes;
    }
    // A clipboard that refuses the binary form still gets the text.
    return CopyText(bytes) ? CopiedAs::Text : CopiedAs::Nothing;
}

}  // namespace corvane::gui
