#include "ui/shell/commands/gui/AppDialogs.h"

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/gui/Prompts.h"
#include "ui/model/capture/UiDispatcher.h"
#include "ui/shell/commands/WebService.h"
#include "ui/toolkit/AppHelpers.h"

namespace corvane {
namespace {

wxStaticText* Text(wxWindow* parent, const char* text, int wrap = 0) {
    auto* label = new wxStaticText(parent, wxID_ANY, wxString::FromUTF8(text));
    if (wrap > 0) label->Wrap(wrap);
    return label;
}

}  // namespace

void FinishDialog(wxDialog* dialog, int code) {
    if (!dialog) return;
    if (dialog->IsModal()) {
        dialog->EndModal(code);
    } else {
        dialog->SetReturnCode(code);
        dialog->Hide();
    }
}

// ---- CChatDlg ----

CChatDlg::CChatDlg(wxWindow* parent) {
    CreateTopLevel(parent, wxID_ANY, "A free one-to-one introduction");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(Text(this, "Hi, I am Tevrin, the founder of Corvane."), 0, wxALL, 12);
    sizer->Add(Text(this,
                    "Thank you for trying Corvane. Would you like a free introductory session with one of our "
                    "experts? We show you how to get the most out of it for your work.",
                    420),
               0, wxLEFT | wxRIGHT, 12);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    book_ = new wxButton(this, kChatBookNow, "Book now");
    noThanks_ = new wxButton(this, kChatNoThanks, "No thanks");
    book_->SetDefault();
    buttons->Add(book_, 0, wxRIGHT, 8);
    buttons->Add(noThanks_);
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 12);
    SetSizer(sizer);
    const auto end = [this](int code) {
        if (wxDialog* host = GetHostDialog()) FinishDialog(host, code);
    };
    book_->Bind(wxEVT_BUTTON, [end](wxCommandEvent&) { end(kChatBookNow); });
    noThanks_->Bind(wxEVT_BUTTON, [end](wxCommandEvent&) { end(kChatNoThanks); });
    ApplyTheme();
}

void CChatDlg::ApplyTheme() {
    if (!IsCreated()) return;
    UpdateThemeColors();
}

int CChatDlg::Run() { return ShowModalDialog(); }

// ---- CMissedFeatures ----

CMissedFeatures::CMissedFeatures(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Help improve Corvane", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(Text(this, "Which important features do you miss, and what difficulties did you meet?", 360), 0,
               wxALL, 10);
    description_ = new wxTextCtrl(this, kEditDescription, wxEmptyString, wxDefaultPosition, wxSize(360, 140),
                                  wxTE_MULTILINE);
    sizer->Add(description_, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
    sizer->Add(Text(this, "Your e-mail (optional):"), 0, wxLEFT | wxRIGHT | wxTOP, 10);
    email_ = new wxTextCtrl(this, kEditEmail);
    sizer->Add(email_, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    auto* buttons = new wxStdDialogButtonSizer();
    ok_ = new wxButton(this, wxID_OK);
    buttons->AddButton(ok_);
    buttons->AddButton(new wxButton(this, wxID_CANCEL));
    buttons->Realize();
    sizer->Add(buttons, 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(sizer);
    ok_->Disable();
    description_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { UpdateOk(); });
    ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (MissedFeaturesOkEnabled(Description())) FinishDialog(this, wxID_OK);
    });
}

void CMissedFeatures::UpdateOk() { ok_->Enable(MissedFeaturesOkEnabled(Description())); }

std::string CMissedFeatures::Description() const { return description_->GetValue().utf8_string(); }

std::string CMissedFeatures::Email() const { return email_->GetValue().utf8_string(); }

// ---- CAboutDlg ----

CAboutDlg::CAboutDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "About Corvane", wxDefaultPosition, wxSize(420, 260), wxBORDER_SIMPLE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->AddStretchSpacer();
    auto* close = new wxStaticText(this, kAboutCloseText, " x ");
    close->SetCursor(wxCursor(wxCURSOR_HAND));
    top->Add(close, 0, wxALL, 6);
    sizer->Add(top, 0, wxEXPAND);
    auto* name = new wxStaticText(this, wxID_ANY, "Corvane");
    name->SetFont(wxFont(wxFontInfo(20).Bold()));
    sizer->Add(name, 0, wxLEFT | wxTOP, 24);
    sizer->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(GetAppVersionText())), 0, wxLEFT | wxTOP, 24);
    sizer->Add(new wxStaticText(this, wxID_ANY, "HTTP and HTTPS traffic debugger"), 0, wxLEFT | wxTOP, 24);
    sizer->AddStretchSpacer();
    auto* ok = new wxButton(this, wxID_OK);
    sizer->Add(ok, 0, wxALIGN_RIGHT | wxALL, 12);
    SetSizer(sizer);
    Layout();
    for (wxWindow* child : GetChildren()) {
        if (dynamic_cast<wxStaticText*>(child)) child->SetForegroundColour(*wxWHITE);
        Hook(child);
    }
    Hook(this);
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { FinishDialog(this, wxID_OK); });
    close->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { FinishDialog(this, wxID_CANCEL); });
    Bind(wxEVT_PAINT, &CAboutDlg::OnPaint, this);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { FinishDialog(this, wxID_CANCEL); });
    CentreOnParent();
}

void CAboutDlg::Hook(wxWindow* window) {
    if (dynamic_cast<wxButton*>(window)) return;
    window->Bind(wxEVT_LEFT_DOWN, [this, window](wxMouseEvent& e) {
        BeginDrag(window->ClientToScreen(e.GetPosition()));
        e.Skip();
    });
    window->Bind(wxEVT_MOTION, [this, window](wxMouseEvent& e) {
        DragTo(window->ClientToScreen(e.GetPosition()));
        e.Skip();
    });
    window->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        EndDrag();
        e.Skip();
    });
}

void CAboutDlg::BeginDrag(const wxPoint& screen) {
    dragging_ = true;
    dragStart_ = screen;
    windowStart_ = GetPosition();
    if (!HasCapture()) CaptureMouse();
}

void CAboutDlg::DragTo(const wxPoint& screen) {
    if (!dragging_) return;
    const wxPoint offset = screen - dragStart_;
    if (offset.x == 0 && offset.y == 0) return;
    Move(windowStart_ + offset);
}

void CAboutDlg::EndDrag() {
    dragging_ = false;
    if (HasCapture()) ReleaseMouse();
}

void CAboutDlg::OnPaint(wxPaintEvent&) {
    // Our own background picture: a diagonal blend of two deep blues.
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.GradientFillLinear(wxRect(size), wxColour(0x1B, 0x2A, 0x4A), wxColour(0x2F, 0x5D, 0x8C), wxSOUTH);
    dc.SetPen(wxPen(wxColour(0x6F, 0x9B, 0xC8), 2));
    for (int i = 0; i < 6; ++i) dc.DrawLine(size.x - 160 + i * 24, size.y, size.x, size.y - 160 + i * 24);
}

// ---- Shared logs ----

CShareLogs::CShareLogs(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Share logs") {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(Text(this,
                    "After you press Share, the captured logs are uploaded to the Corvane server and you get a "
                    "unique log ID.",
                    380),
               0, wxALL, 10);
    sizer->Add(Text(this,
                    "Only the HTTP headers are sent, to protect your privacy and keep the log small. The values of "
                    "Authorization, Proxy-Authorization, Cookie and Set-Cookie headers are removed before sending.",
                    380),
               0, wxLEFT | wxRIGHT, 10);
    auto* buttons = new wxStdDialogButtonSizer();
    auto* share = new wxButton(this, wxID_OK, "Share");
    share->SetDefault();
    buttons->AddButton(share);
    buttons->AddButton(new wxButton(this, wxID_CANCEL));
    buttons->Realize();
    sizer->Add(buttons, 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(sizer);
}

CCompareTextDlg::CCompareTextDlg(wxWindow* parent, const std::string& difference, const std::string& note)
    : wxDialog(parent, wxID_ANY, "Compare", wxDefaultPosition, wxSize(760, 520),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(Text(this, note.c_str(), 720), 0, wxLEFT | wxRIGHT | wxTOP, 10);
    // A body that is not UTF-8 still shows, byte for character.
    wxString shown = wxString::FromUTF8(difference);
    if (shown.empty() && !difference.empty()) shown = wxString::From8BitData(difference.data(), difference.size());
    text_ = new wxTextCtrl(this, wxID_ANY, shown, wxDefaultPosition, wxDefaultSize,
                           wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxHSCROLL);
    text_->SetFont(wxFont(wxFontInfo(9).Family(wxFONTFAMILY_TELETYPE)));
    sizer->Add(text_, 1, wxEXPAND | wxALL, 10);
    auto* buttons = new wxStdDialogButtonSizer();
    buttons->AddButton(new wxButton(this, wxID_CLOSE));
    buttons->Realize();
    sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizer(sizer);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); }, wxID_CLOSE);
    // Escape is its Close button (the toolkit looks for Cancel or OK only).
    SetEscapeId(wxID_CLOSE);
    // Nobody keeps the window: closing it is its end.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
    // Opened over the main window, it takes the keyboard, also where no
    // window manager gives it the focus.
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        event.Skip();
        if (event.IsShown())
            CallAfter([this] {
                Raise();
                text_->SetFocus();
            });
    });
}

CShareLogsDone::CShareLogsDone(wxWindow* parent, gui::Prompts& prompts, const std::string& id)
    : wxDialog(parent, wxID_ANY, "Your logs have been shared"), prompts_(prompts) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(Text(this, "Log ID:"), 0, wxLEFT | wxRIGHT | wxTOP, 10);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    edit_ = new wxTextCtrl(this, kShareLogIdEdit, wxString::FromUTF8(id), wxDefaultPosition, wxSize(280, -1),
                           wxTE_READONLY);
    row->Add(edit_, 1, wxRIGHT, 6);
    auto* copy = new wxButton(this, kShareLogCopy, "Copy");
    row->Add(copy);
    sizer->Add(row, 0, wxEXPAND | wxALL, 10);
    sizer->Add(Text(this, "The logs can be opened in Corvane with this ID.", 380), 0, wxLEFT | wxRIGHT, 10);
    auto* buttons = new wxStdDialogButtonSizer();
    buttons->AddButton(new wxButton(this, wxID_OK));
    buttons->Realize();
    sizer->Add(buttons, 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(sizer);
    copy->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCopy(); });
}

void CShareLogsDone::OnCopy() {
    edit_->SelectAll();
    edit_->ShowPosition(edit_->GetLastPosition());
    (void)prompts_.CopyText(edit_->GetValue().utf8_string());
    FinishDialog(this, wxID_OK);
}

CShareLogsImport::CShareLogsImport(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Open logs") {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(Text(this, "Enter the log ID:"), 0, wxLEFT | wxRIGHT | wxTOP, 10);
    edit_ = new wxTextCtrl(this, kShareLogIdEdit, wxEmptyString, wxDefaultPosition, wxSize(300, -1));
    sizer->Add(edit_, 0, wxEXPAND | wxALL, 10);
    auto* buttons = new wxStdDialogButtonSizer();
    auto* ok = new wxButton(this, wxID_OK);
    ok->SetDefault();
    buttons->AddButton(ok);
    buttons->AddButton(new wxButton(this, wxID_CANCEL));
    buttons->Realize();
    sizer->Add(buttons, 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(sizer);
}

std::string CShareLogsImport::Id() const { return edit_->GetValue().utf8_string(); }

// ---- CUpdatePopup ----

// 166 is the frame's command that opens the download page.
int UpdatePopupItemCommand(int item) { return item == kUpdatePopupDownload ? 166 : 0; }

CUpdatePopup::CUpdatePopup(wxWindow* owner, UiDispatcher& dispatcher, const std::string& text,
                           std::function<void(int)> onItem)
    : wxFrame(owner, wxID_ANY, "Corvane", wxDefaultPosition, wxDefaultSize,
              wxFRAME_NO_TASKBAR | wxFRAME_FLOAT_ON_PARENT | wxBORDER_SIMPLE | wxFRAME_TOOL_WINDOW),
      dispatcher_(dispatcher),
      onItem_(std::move(onItem)),
      alive_(std::make_shared<CUpdatePopup*>(this)) {
    auto* panel = new wxPanel(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* label = new wxStaticText(panel, wxID_ANY, wxString::FromUTF8(text));
    label->Wrap(kUpdatePopupWidth - 24);
    textHeight_ = label->GetBestSize().y;
    sizer->Add(label, 0, wxALL, 12);
    // The item numbers are past the toolkit's window ids; the buttons carry
    // none, and ItemOf tells which item a button is.
    auto* download = new wxButton(panel, wxID_ANY, "Download");
    auto* close = new wxButton(panel, wxID_ANY, "Close");
    items_ = {{download, kUpdatePopupDownload}, {close, kUpdatePopupClose}};
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(download, 0, wxRIGHT, 6);
    row->Add(close);
    sizer->AddStretchSpacer();
    sizer->Add(row, 0, wxALIGN_RIGHT | wxALL, 12);
    panel->SetSizer(sizer);
    SetClientSize(kUpdatePopupWidth, textHeight_ + kUpdatePopupExtraHeight);
    download->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { PressItem(kUpdatePopupDownload); });
    close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { PressItem(kUpdatePopupClose); });
    // Bottom right of the owner, or of the screen.
    const wxRect area = owner ? owner->GetScreenRect() : wxRect(wxGetClientDisplayRect());
    Move(area.GetRight() - GetSize().x - 16, area.GetBottom() - GetSize().y - 16);
    const bool fades = CanSetTransparent();
    if (fades) SetTransparent(0);
    Show();
    if (fades) Fade(10);
    std::weak_ptr<CUpdatePopup*> weak = alive_;
    closeTimer_ = dispatcher_.StartTimer(kUpdatePopupShowMs, [weak] {
        if (auto alive = weak.lock(); alive && *alive) (*alive)->ClosePopup();
    });
}

CUpdatePopup::~CUpdatePopup() {
    *alive_ = nullptr;
    if (closeTimer_) dispatcher_.CancelTimer(closeTimer_);
    if (fadeTimer_) dispatcher_.CancelTimer(fadeTimer_);
}

void CUpdatePopup::Fade(int stepsLeft) {
    fadeTimer_ = 0;
    SetTransparent(static_cast<wxByte>(255 - stepsLeft * 255 / 10));
    if (stepsLeft == 0) return;
    std::weak_ptr<CUpdatePopup*> weak = alive_;
    fadeTimer_ = dispatcher_.StartTimer(kUpdatePopupFadeMs / 10, [weak, stepsLeft] {
        if (auto alive = weak.lock(); alive && *alive) (*alive)->Fade(stepsLeft - 1);
    });
}

int CUpdatePopup::ItemOf(const wxWindow* button) const {
    for (const auto& [window, item] : items_)
        if (window == button) return item;
    return 0;
}

void CUpdatePopup::PressItem(int item) {
    std::function<void(int)> onItem = onItem_;
    ClosePopup();
    if (onItem) onItem(item);
}

void CUpdatePopup::ClosePopup() {
    if (closing_) return;
    closing_ = true;
    Hide();
    Destroy();
}

}  // namespace corvane
