#include "ui/views/panes/DataConverterDialog.h"

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/stc/stc.h>
#include <wx/utils.h>

#include "platform/gui/Prompts.h"
#include "ui/views/panes/PaneWidgets.h"

namespace corvane {

namespace {

constexpr int kButtonHeight = 26;
constexpr int kMenuArrowWidth = 22;
constexpr int kMargin = 4;

bool IsFileOperation(ConvertOperation op) {
    return op == ConvertOperation::EncodeBase64File || op == ConvertOperation::EncodeHexFile ||
           op == ConvertOperation::DecodeBase64File || op == ConvertOperation::DecodeHexFile;
}

}  // namespace

std::optional<std::string> ReadClipboardText() {
    wxClipboardLocker lock;
    if (!lock || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) return std::nullopt;
    wxTextDataObject data;
    if (!wxTheClipboard->GetData(data)) return std::nullopt;
    return data.GetText().utf8_string();
}

CURLConvertDlg::CURLConvertDlg(gui::Prompts& prompts, ClipboardReader clipboard)
    : prompts_(prompts), clipboard_(std::move(clipboard)) {}

CURLConvertDlg::~CURLConvertDlg() { DestroyPane(); }

bool CURLConvertDlg::CreatePane(wxWindow* parent, const std::string& title, int id) {
    if (window_) return true;
    wxPanel* window = panes::CreatePaneWindow(parent, id, title);
    if (!window) return false;
    window_ = window;
    panes::OnWindowGone(window, [this] { ForgetWindow(); });
    encode_ = new wxButton(window, kCmdEncodeButton, "Encode");
    encodeMenu_ = new wxButton(window, wxID_ANY, wxString::FromUTF8("\xE2\x96\xBE"), wxDefaultPosition,
                               wxDefaultSize, wxBU_EXACTFIT);
    decode_ = new wxButton(window, kCmdDecodeButton, "Decode");
    decodeMenu_ = new wxButton(window, wxID_ANY, wxString::FromUTF8("\xE2\x96\xBE"), wxDefaultPosition,
                               wxDefaultSize, wxBU_EXACTFIT);
    encode_->SetToolTip("URL encode");
    decode_->SetToolTip("URL decode");
    encodeMenu_->SetToolTip("More encodings");
    decodeMenu_->SetToolTip("More decodings");
    input_ = panes::CreateTextView(window, kIdConverterInput);
    input_->SetReadOnly(false);
    output_ = panes::CreateTextView(window, kIdConverterOutput);
    // Framed, so the input and the output read as two boxes.
    for (wxStyledTextCtrl* editor : {input_, output_})
        editor->SetWindowStyleFlag((editor->GetWindowStyleFlag() & ~wxBORDER_MASK) | wxBORDER_SIMPLE);
    encode_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCommand(kCmdEncodeButton); });
    decode_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCommand(kCmdDecodeButton); });
    encodeMenu_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowMenu(true); });
    decodeMenu_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowMenu(false); });
    window->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        Layout();
        e.Skip();
    });
    if (clipboard_) {
        if (std::optional<std::string> text = clipboard_(); text && !text->empty())
            input_->SetText(gui::WindowText(*text));
    }
    ApplyTheme();
    Layout();
    return true;
}

void CURLConvertDlg::DestroyPane() {
    if (window_) window_->Destroy();
    ForgetWindow();
}

void CURLConvertDlg::ForgetWindow() {
    window_ = nullptr;
    encode_ = encodeMenu_ = decode_ = decodeMenu_ = nullptr;
    input_ = output_ = nullptr;
}

void CURLConvertDlg::ApplyTheme() {
    if (!input_) return;
    panes::ApplyPaneTheme(window_.get());
    for (wxStyledTextCtrl* editor : {input_, output_}) {
        editor->StyleSetBackground(wxSTC_STYLE_DEFAULT, panes::PaneBackground());
        editor->StyleSetForeground(wxSTC_STYLE_DEFAULT, panes::PaneText());
        editor->StyleClearAll();
        editor->SetCaretForeground(panes::PaneText());
    }
}

void CURLConvertDlg::Layout() {
    if (!window_ || !input_) return;
    const wxSize client = window_->GetClientSize();
    const int buttonWidth = std::max(encode_->GetBestSize().x, 72);
    int x = kMargin;
    for (auto [main, arrow] : {std::pair{encode_, encodeMenu_}, std::pair{decode_, decodeMenu_}}) {
        main->SetSize(x, kMargin, buttonWidth, kButtonHeight);
        arrow->SetSize(x + buttonWidth, kMargin, kMenuArrowWidth, kButtonHeight);
        x += buttonWidth + kMenuArrowWidth + 8;
    }
    // The input takes the upper half below the buttons, the output the lower.
    const int top = kMargin + kButtonHeight + kMargin;
    const int width = std::max(client.x - 2 * kMargin, 1);
    const int half = std::max((client.y - top - kMargin) / 2, 1);
    input_->SetSize(kMargin, top, width, std::max(half - 2, 1));
    output_->SetSize(kMargin, top + half + 2, width, std::max(client.y - top - half - kMargin - 2, 1));
}

std::unique_ptr<wxMenu> CURLConvertDlg::BuildMenu(bool encode) {
    auto menu = std::make_unique<wxMenu>();
    bool separated = false;
    for (const ConverterMenuItem& item : ConverterMenu(encode)) {
        if (IsFileOperation(item.Operation) && !separated) {
            menu->AppendSeparator();
            separated = true;
        }
        menu->Append(item.Command, wxString::FromUTF8(item.Label));
    }
    return menu;
}

void CURLConvertDlg::ShowMenu(bool encode) {
    wxButton* main = encode ? encode_ : decode_;
    std::unique_ptr<wxMenu> menu = BuildMenu(encode);
    const wxPoint below(main->GetPosition().x, main->GetPosition().y + main->GetSize().y);
    const int command = window_->GetPopupMenuSelectionFromUser(*menu, below);
    if (command != wxID_NONE) OnCommand(command);
}

void CURLConvertDlg::OnCommand(int command) {
    if (const std::optional<ConvertOperation> op = OperationForCommand(command)) Convert(*op);
}

void CURLConvertDlg::Convert(ConvertOperation op) {
    if (!input_) return;
    const std::string input = input_->GetText().utf8_string();
    panes::SetTextViewText(output_, {}, false);
    ConvertResult result;
    if (op == ConvertOperation::EncodeBase64File || op == ConvertOperation::EncodeHexFile) {
        const auto picked = prompts_.PickOpenFiles("Open", {{"All files (*.*)", "*"}}, false);
        const std::string path = picked && !picked->empty() ? picked->front() : std::string();
        wxBusyCursor busy;
        result = EncodeFile(op, path);
        if (result.Ok) input_->ClearAll();
    } else if (op == ConvertOperation::DecodeBase64File || op == ConvertOperation::DecodeHexFile) {
        if (input.empty()) return;
        const auto picked = prompts_.PickSaveFile("Save As", "", {{"All files (*.*)", "*"}});
        wxBusyCursor busy;
        result = DecodeIntoFile(op, input, picked.value_or(std::string()));
    } else {
        result = ConvertText(op, input);
    }
    if (!result.Ran) return;
    panes::SetTextViewText(output_, result.Output, false);
}

std::unique_ptr<CURLConvertDlg> CreateDataConverterPane(gui::Prompts& prompts, CURLConvertDlg::ClipboardReader clipboard) {
    return std::make_unique<CURLConvertDlg>(prompts, std::move(clipboard));
}

}  // namespace corvane
