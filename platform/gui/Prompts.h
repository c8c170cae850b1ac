#pragma once
// Every message box, file or folder picker, hand-over to the desktop's default
// program and clipboard write of the desktop program goes through this seam:
// windows take a `Prompts&` from their owner, the program passes the toolkit's
// dialogs, tests pass a scripted answerer (tests/support/ScriptedPrompts.h).
// UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class wxWindow;

namespace corvane::gui {

// What a message box shows and which buttons it offers.
enum class BoxIcon { None, Information, Warning, Error, Question };
enum class BoxButtons { Ok, OkCancel, YesNo, YesNoCancel };
// Which button closed the box.
enum class BoxAnswer { Ok, Cancel, Yes, No };
// What a copy of bytes that are not text left on the clipboard.
enum class CopiedAs { Nothing, Text, TextAndBytes };

// A file type choice of a picker, e.g. {"Session files (*.xml)", "*.xml"};
// several patterns are separated by ';'.
struct FileType {
    std::string label;
    std::string patterns;
};

class Prompts {
public:
    virtual ~Prompts() = default;

    // Captioned "Corvane".
    virtual BoxAnswer ShowMessage(const std::string& text, BoxIcon icon, BoxButtons buttons) = 0;
    // The same box, which also goes by itself once `gone` answers true
    // (asked every `everyMs` while it shows): nothing then, else the answer.
    virtual std::optional<BoxAnswer> ShowMessageUntil(const std::string& text, BoxIcon icon, BoxButtons buttons,
                                                      const std::function<bool()>& gone, uint32_t everyMs) {
        (void)gone;
        (void)everyMs;
        return ShowMessage(text, icon, buttons);
    }
    // The open picker; every chosen path, nothing when cancelled.
    virtual std::optional<std::vector<std::string>> PickOpenFiles(const std::string& title,
                                                                  const std::vector<FileType>& types,
                                                                  bool multiple) = 0;
    // The save picker with a default name; nothing when cancelled.
    virtual std::optional<std::string> PickSaveFile(const std::string& title, const std::string& defaultName,
                                                    const std::vector<FileType>& types) = 0;
    // The folder picker titled "Select a Folder", starting at `initial`.
    virtual std::optional<std::string> PickFolder(const std::string& initial) = 0;
    // Hands a document or web address to the desktop's default program;
    // false when it could not be handed over or nothing on the desktop
    // opened it. The caller tells the user where the file or page is.
    virtual bool OpenWithDesktop(const std::string& pathOrUrl) = 0;
    // What a hand-over came to: empty when a program took the document,
    // else why nothing opened it.
    using DesktopOpened = std::function<void(const std::string& failure)>;
    // The same hand-over without keeping the window waiting on the opener:
    // `opened` runs later, on the UI thread, once the opener ended (its
    // status tells) or still runs after kDesktopOpenerSettleMs (it is
    // showing the document); never after these prompts are gone.
    virtual void OpenWithDesktopThen(const std::string& pathOrUrl, DesktopOpened opened) {
        opened(OpenWithDesktop(pathOrUrl) ? std::string() : std::string("nothing on the desktop opened it"));
    }
    // Puts text on the clipboard; false when the clipboard cannot be opened.
    // Bytes that are not UTF-8 go as the text a window shows for them.
    virtual bool CopyText(const std::string& text) = 0;
    // Puts bytes that are not text on the clipboard: the text a window shows
    // for them, for programs that paste text, and where the clipboard takes
    // it the bytes themselves on a binary target (application/octet-stream).
    virtual CopiedAs CopyBytes(const std::string& bytes) { return CopyText(bytes) ? CopiedAs::Text : CopiedAs::Nothing; }

    // The common boxes.
    void ShowError(const std::string& text) { ShowMessage(text, BoxIcon::Error, BoxButtons::Ok); }
    void ShowInfo(const std::string& text) { ShowMessage(text, BoxIcon::Information, BoxButtons::Ok); }
    bool AskOkCancel(const std::string& text) {
        return ShowMessage(text, BoxIcon::Question, BoxButtons::OkCancel) == BoxAnswer::Ok;
    }
};

// How long a hand-over is watched before a still-running opener counts as
// showing the document: xdg-open that finds no program tries the desktop's
// ways in turn and can take several seconds to say so.
inline constexpr uint32_t kDesktopOpenerSettleMs = 20000;

// The toolkit's own dialogs. `owner` may be null: boxes shown before the main
// window exists then stay on top instead.
class WxPrompts final : public Prompts {
public:
    WxPrompts();
    ~WxPrompts() override;
    WxPrompts(const WxPrompts&) = delete;
    WxPrompts& operator=(const WxPrompts&) = delete;

    void SetOwner(wxWindow* owner) { owner_ = owner; }
    wxWindow* Owner() const { return owner_; }

    BoxAnswer ShowMessage(const std::string& text, BoxIcon icon, BoxButtons buttons) override;
    std::optional<BoxAnswer> ShowMessageUntil(const std::string& text, BoxIcon icon, BoxButtons buttons,
                                              const std::function<bool()>& gone, uint32_t everyMs) override;
    std::optional<std::vector<std::string>> PickOpenFiles(const std::string& title, const std::vector<FileType>& types,
                                                          bool multiple) override;
    std::optional<std::string> PickSaveFile(const std::string& title, const std::string& defaultName,
                                            const std::vector<FileType>& types) override;
    std::optional<std::string> PickFolder(const std::string& initial) override;
    bool OpenWithDesktop(const std::string& pathOrUrl) override;
    void OpenWithDesktopThen(const std::string& pathOrUrl, DesktopOpened opened) override;
    bool CopyText(const std::string& text) override;
    CopiedAs CopyBytes(const std::string& bytes) override;

private:
    wxWindow* owner_ = nullptr;
    // Shut when these prompts go: a hand-over still watched then drops its
    // answer instead of posting it to a program that is ending.
    struct HandOverGate;
    std::shared_ptr<HandOverGate> gate_;
};

// "Label|*.a;*.b|Label 2|*.c" for the toolkit's pickers.
std::string FileTypeWildcard(const std::vector<FileType>& types);

}  // namespace corvane::gui
