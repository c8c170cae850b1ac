#include "ui/mcp/gui/McpServerDlg.h"

#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/tooltip.h>

#include "platform/gui/WindowKit.h"
#include "ui/toolkit/AppTheme.h"

namespace corvane {

namespace {

constexpr int kPollTimerId = 1;
constexpr int kPollMs = 250;
constexpr char kTestCaption[] = "Test";
constexpr char kTestingCaption[] = "Testing...";

}  // namespace

COLORREF McpStatusToneColor(McpStatusTone tone, bool dark, COLORREF normalText) {
    switch (tone) {
        case McpStatusTone::Good: return dark ? RGB(78, 194, 106) : RGB(21, 128, 61);
        case McpStatusTone::Error: return dark ? RGB(255, 107, 107) : RGB(185, 28, 28);
        case McpStatusTone::Neutral: break;
    }
    return normalText;
}

CMcpServerDlg::CMcpServerDlg(McpServerControl& server, std::string bridgePath, McpSelfTestFunction test)
    : timer_(this, kPollTimerId) {
    // The worker's end comes back on this thread; a dialog already gone has
    // its queued calls dropped with it.
    model_ = std::make_unique<McpServerDialogModel>(
        server,
        [this] {
            CallAfter([this] {
                if (!model_) return;
                model_->OnTestFinished();
                RefreshView();
                EndIfAsked();
            });
        },
        std::move(bridgePath), std::move(test));
}

CMcpServerDlg::~CMcpServerDlg() {
    timer_.Stop();
    // Cancels a running test and waits for its worker while this window can
    // still take (and then drops) the worker's post.
    model_.reset();
}

bool CMcpServerDlg::Create(wxWindow* parent) {
    if (!CreateTopLevel(parent, kMcpServerDialogId, "MCP Server")) return false;
    Build();
    GetHostDialog()->Bind(wxEVT_CLOSE_WINDOW, &CMcpServerDlg::OnHostClose, this);
    Bind(wxEVT_TIMER, &CMcpServerDlg::OnTimer, this, kPollTimerId);
    model_->Initialise();
    enable_->SetValue(model_->Checked());
    ShowSnippet();
    RefreshView();
    timer_.Start(kPollMs);
    return true;
}

int CMcpServerDlg::RunModal(wxWindow* parent, McpServerControl& server) {
    auto* dialog = new CMcpServerDlg(server);
    if (!dialog->Create(parent)) {
        delete dialog;
        return wxID_CANCEL;
    }
    const int result = dialog->ShowModalDialog();
    // The window goes only when the loop is next idle, and the server may
    // go before that (a shutdown ends this dialog first): nothing of the
    // dialog touches the server once it has returned.
    dialog->LetGoOfServer();
    dialog->DestroyDialog();
    return result;
}

void CMcpServerDlg::Build() {
    enable_ = new wxCheckBox(this, kMcpEnableCheckId, "Serve this session to AI clients over MCP");
    auto* statusCaption = new wxStaticText(this, wxID_ANY, "Status:");
    status_ = new wxStaticText(this, kMcpStatusTextId, "Not checked", wxDefaultPosition, wxDefaultSize,
                               wxST_NO_AUTORESIZE);
    test_ = new wxButton(this, kMcpTestButtonId, kTestCaption);
    auto* clientCaption = new wxStaticText(this, wxID_ANY, "Register the bridge with:");
    radios_[0] = new wxRadioButton(this, kMcpClaudeCodeRadioId, "Claude Code", wxDefaultPosition, wxDefaultSize,
                                   wxRB_GROUP);
    radios_[1] = new wxRadioButton(this, kMcpCodexRadioId, "Codex");
    radios_[2] = new wxRadioButton(this, kMcpOtherClientRadioId, "Other client");
    radios_[0]->SetValue(true);
    snippet_ = new wxTextCtrl(this, kMcpSnippetEditId, "", wxDefaultPosition, wxSize(-1, 110),
                              wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);

    auto* statusRow = new wxBoxSizer(wxHORIZONTAL);
    statusRow->Add(statusCaption, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    statusRow->Add(status_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    statusRow->Add(test_, 0, wxALIGN_CENTER_VERTICAL);
    auto* radioRow = new wxBoxSizer(wxHORIZONTAL);
    for (wxRadioButton* radio : radios_) radioRow->Add(radio, 0, wxRIGHT, 12);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(enable_, 0, wxALL, 10);
    sizer->Add(statusRow, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
    sizer->Add(clientCaption, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    sizer->Add(radioRow, 0, wxALL, 10);
    sizer->Add(snippet_, 1, wxLEFT | wxRIGHT | wxEXPAND, 10);
    auto* buttons = new wxStdDialogButtonSizer();
    buttons->AddButton(new wxButton(this, wxID_OK));
    buttons->AddButton(new wxButton(this, wxID_CANCEL));
    buttons->Realize();
    sizer->Add(buttons, 0, wxALL | wxEXPAND, 10);
    SetSizer(sizer);
    SetMinSize(FromDIP(wxSize(680, 300)));

    enable_->Bind(wxEVT_CHECKBOX, &CMcpServerDlg::OnCheck, this);
    test_->Bind(wxEVT_BUTTON, &CMcpServerDlg::OnTest, this);
    for (wxRadioButton* radio : radios_) radio->Bind(wxEVT_RADIOBUTTON, &CMcpServerDlg::OnRadio, this);
    snippet_->Bind(wxEVT_KEY_DOWN, &CMcpServerDlg::OnSnippetKey, this);
    Bind(wxEVT_BUTTON, &CMcpServerDlg::OnButton, this);
    ApplyTheme();
}

wxRadioButton* CMcpServerDlg::ClientRadio(McpClientKind kind) const {
    switch (kind) {
        case McpClientKind::ClaudeCode: return radios_[0];
        case McpClientKind::Codex: return radios_[1];
        case McpClientKind::Other: return radios_[2];
    }
    return nullptr;
}

void CMcpServerDlg::ApplyTheme() {
    if (!enable_ || !model_) return;
    UpdateThemeColors();
    status_->SetForegroundColour(
        gui::ToColour(McpStatusToneColor(model_->Status().tone, GetAppTheme() == kThemeDark, TextColor())));
    status_->Refresh();
}

void CMcpServerDlg::ShowSnippet() {
    McpClientKind kind = McpClientKind::ClaudeCode;
    if (radios_[1]->GetValue()) kind = McpClientKind::Codex;
    if (radios_[2]->GetValue()) kind = McpClientKind::Other;
    snippet_->ChangeValue(wxString::FromUTF8(BuildMcpClientSnippet(kind, model_->BridgePath())));
}

void CMcpServerDlg::RefreshView() {
    const McpStatusView& view = model_->Status();
    const wxString text = wxString::FromUTF8(view.text);
    if (status_->GetLabel() != text) status_->SetLabel(text);
    if (view.tone != shownTone_) {
        shownTone_ = view.tone;
        ApplyTheme();
    }
    if (view.details.empty())
        status_->UnsetToolTip();
    else if (!status_->GetToolTip() || status_->GetToolTip()->GetTip() != wxString::FromUTF8(view.details))
        status_->SetToolTip(wxString::FromUTF8(view.details));
    if (enable_->GetValue() != model_->Checked()) enable_->SetValue(model_->Checked());
    test_->Enable(model_->TestButtonEnabled());
    test_->SetLabel(model_->Testing() ? kTestingCaption : kTestCaption);
}

void CMcpServerDlg::OnCheck(wxCommandEvent& event) {
    if (!model_) return;
    model_->OnCheck(event.IsChecked());
    RefreshView();
}

void CMcpServerDlg::OnTest(wxCommandEvent&) {
    if (!model_) return;
    model_->OnTest();
    RefreshView();
}

void CMcpServerDlg::OnRadio(wxCommandEvent&) {
    if (model_) ShowSnippet();
}

void CMcpServerDlg::OnButton(wxCommandEvent& event) {
    if (event.GetId() == wxID_OK) return Close(1);
    if (event.GetId() == wxID_CANCEL) return Close(2);
    event.Skip();
}

void CMcpServerDlg::OnHostClose(wxCloseEvent& event) {
    // The window manager's close button is Cancel; it too waits for a test.
    if (!ended_ && event.CanVeto()) {
        event.Veto();
        Close(2);
        return;
    }
    event.Skip();
}

void CMcpServerDlg::Close(int code) {
    if (!model_) return;
    model_->RequestClose(code);
    RefreshView();
    EndIfAsked();
}

void CMcpServerDlg::EndIfAsked() {
    if (ended_ || !model_->EndCode()) return;
    ended_ = true;
    timer_.Stop();
    wxDialog* host = GetHostDialog();
    if (!host) return;
    const int result = *model_->EndCode() == 1 ? wxID_OK : wxID_CANCEL;
    if (host->IsModal())
        host->EndModal(result);
    else
        host->Hide();
    host->SetReturnCode(result);
}

void CMcpServerDlg::LetGoOfServer() {
    ended_ = true;
    timer_.Stop();
    model_.reset();
}

void CMcpServerDlg::OnTimer(wxTimerEvent&) {
    if (!model_) return;
    model_->OnTimer();
    RefreshView();
    EndIfAsked();
}

void CMcpServerDlg::OnSnippetKey(wxKeyEvent& event) {
    if (event.GetKeyCode() == 'A' && event.GetModifiers() == wxMOD_CONTROL) {
        snippet_->SelectAll();
        snippet_->ShowPosition(snippet_->GetInsertionPoint());
        return;
    }
    event.Skip();
}

}  // namespace corvane
