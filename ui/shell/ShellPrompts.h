#pragma once
// Every message box and file picker of the shell goes through this seam, so
// tests answer them without a person, and the program shows toolkit dialogs.

#include <optional>
#include <string>
#include <vector>

class wxWindow;

namespace corvane {

class ShellPrompts {
public:
    virtual ~ShellPrompts() = default;
    // Captioned "Corvane", with the error, information or question icon.
    virtual void ShowError(const std::string& text) = 0;
    virtual void ShowInfo(const std::string& text) = 0;
    virtual bool AskOkCancel(const std::string& text) = 0;
    // The save picker with a default name; nothing when cancelled.
    virtual std::optional<std::string> PickSaveFile(const std::string& defaultName) = 0;
    // The multi-select open picker; nothing when cancelled.
    virtual std::optional<std::vector<std::string>> PickSessionFiles() = 0;
};

class WxShellPrompts final : public ShellPrompts {
public:
    // `owner` may be null (boxes before the frame exists stay on top instead).
    void SetOwner(wxWindow* owner) { owner_ = owner; }
    void ShowError(const std::string& text) override;
    void ShowInfo(const std::string& text) override;
    bool AskOkCancel(const std::string& text) override;
    std::optional<std::string> PickSaveFile(const std::string& defaultName) override;
    std::optional<std::vector<std::string>> PickSessionFiles() override;

private:
    wxWindow* owner_ = nullptr;
};

}  // namespace corvane
