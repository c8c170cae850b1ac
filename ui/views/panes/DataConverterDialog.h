#pragma once
// The data converter tool pane: text typed or pasted into the upper editor is
// URL, Base64 or hex encoded or decoded into the lower, read-only one; the
// Base64 and hex conversions also read a file or write one. Each button runs
// URL encoding or decoding, and its drop-down part offers the others.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <wx/weakref.h>

#include "ui/views/converter/DataConverter.h"
#include "ui/views/core/PaneBase.h"

class wxButton;
class wxMenu;
class wxPanel;
class wxStyledTextCtrl;

namespace corvane {

namespace gui {
class Prompts;
}

inline constexpr char kDataConverterSettingsSection[] = "Settings\\DataConverter";
inline constexpr int kIdConverterInput = 1079;
inline constexpr int kIdConverterOutput = 1080;

class CURLConvertDlg final : public CPaneBase {
public:
    // The clipboard's text, if it holds any; the pane pastes it at start.
    using ClipboardReader = std::function<std::optional<std::string>()>;
    CURLConvertDlg(gui::Prompts& prompts, ClipboardReader clipboard);
    ~CURLConvertDlg() override;

    bool CreatePane(wxWindow* parent, const std::string& title, int id) override;
    void DestroyPane() override;
    // A tool pane: the selection does not concern it.
    void ShowTransactions(const std::vector<RowEntry*>*, int32_t outgoing) override { m_bOutgoing = outgoing; }
    void ShowTransaction(RowEntry*, int32_t outgoing) override { m_bOutgoing = outgoing; }
    const char* RegistrySection() const { return kDataConverterSettingsSection; }
    void ApplyTheme();

    // Runs a button's or a menu's command.
    void OnCommand(int command);
    void Convert(ConvertOperation op);
    // The drop-down menu of a button (1008 encode, 1009 decode), built in code.
    static std::unique_ptr<wxMenu> BuildMenu(bool encode);

    wxPanel* Window() const { return window_.get(); }
    wxStyledTextCtrl* Input() const { return input_; }
    wxStyledTextCtrl* Output() const { return output_; }
    wxButton* EncodeButton() const { return encode_; }
    wxButton* DecodeButton() const { return decode_; }
    wxButton* EncodeMenuButton() const { return encodeMenu_; }
    wxButton* DecodeMenuButton() const { return decodeMenu_; }

private:
    void Layout();
    void ForgetWindow();
    void ShowMenu(bool encode);

    gui::Prompts& prompts_;
    ClipboardReader clipboard_;
    wxWeakRef<wxPanel> window_;
    wxButton* encode_ = nullptr;
    wxButton* encodeMenu_ = nullptr;
    wxButton* decode_ = nullptr;
    wxButton* decodeMenu_ = nullptr;
    wxStyledTextCtrl* input_ = nullptr;
    wxStyledTextCtrl* output_ = nullptr;
};

// The clipboard's text through the toolkit.
std::optional<std::string> ReadClipboardText();

std::unique_ptr<CURLConvertDlg> CreateDataConverterPane(gui::Prompts& prompts,
                                                       CURLConvertDlg::ClipboardReader clipboard = ReadClipboardText);

}  // namespace corvane
