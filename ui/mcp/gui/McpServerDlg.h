#pragma once
// The MCP settings dialog: MCP on or off, whether it works (a bridge test run
// at once and on demand, on a worker thread, so this thread keeps serving the
// test's requests), and the snippet that registers the bridge with a client.
// What it shows and does is McpServerDialogModel's; this only draws it.

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/button.h>

#include <memory>
#include <string>

#include "ui/mcp/McpServerDialogModel.h"
#include "ui/toolkit/gui/ThemedDialog.h"

namespace corvane {

enum McpServerDialogIds : int {
    kMcpServerDialogId = 320,
    kMcpEnableCheckId = 1221,
    kMcpStatusTextId = 1222,
    kMcpTestButtonId = 1228,
    kMcpClaudeCodeRadioId = 1236,
    kMcpCodexRadioId = 1237,
    kMcpOtherClientRadioId = 1238,
    kMcpSnippetEditId = 1239,
};

// The status colours by tone and theme; the normal text colour for neutral.
COLORREF McpStatusToneColor(McpStatusTone tone, bool dark, COLORREF normalText);

class CMcpServerDlg final : public CThemedDialog {
public:
    CMcpServerDlg(McpServerControl& server, std::string bridgePath = GetMcpBridgePath(),
                  McpSelfTestFunction test = RunMcpBridgeSelfTest);
    ~CMcpServerDlg() override;

    // Creates the top-level dialog under `parent`, fills it and starts the
    // first test; false when the window could not be made.
    bool Create(wxWindow* parent);
    // Create, then run modally; wxID_OK or wxID_CANCEL.
    static int RunModal(wxWindow* parent, McpServerControl& server);

    void ApplyTheme() override;

    // What a user sees and touches (tests drive these).
    wxCheckBox* EnableBox() const { return enable_; }
    wxStaticText* StatusControl() const { return status_; }
    wxButton* TestButton() const { return test_; }
    wxRadioButton* ClientRadio(McpClientKind kind) const;
    wxTextCtrl* SnippetEdit() const { return snippet_; }
    const McpServerDialogModel& Model() const { return *model_; }

private:
    void Build();
    void RefreshView();
    void ShowSnippet();
    void OnCheck(wxCommandEvent& event);
    void OnTest(wxCommandEvent& event);
    void OnRadio(wxCommandEvent& event);
    void OnButton(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnSnippetKey(wxKeyEvent& event);
    void OnHostClose(wxCloseEvent& event);
    void Close(int code);
    void EndIfAsked();
    // Stops the polling and ends the model (its test cancelled, its worker
    // joined) once the modal run is over.
    void LetGoOfServer();

    std::unique_ptr<McpServerDialogModel> model_;
    wxTimer timer_;
    wxCheckBox* enable_ = nullptr;
    wxStaticText* status_ = nullptr;
    wxButton* test_ = nullptr;
    wxRadioButton* radios_[3] = {nullptr, nullptr, nullptr};
    wxTextCtrl* snippet_ = nullptr;
    McpStatusTone shownTone_ = McpStatusTone::Neutral;
    bool ended_ = false;
};

}  // namespace corvane
