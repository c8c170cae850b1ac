// The desktop program's MCP pieces as a user meets them: the real main frame
// in this process beside `CorvaneSvc /run`, the menu's MCP commands, the
// status bar pane, and the settings dialog driven through its own controls
// while the official SDK (tests/e2e/mcp-sdk) talks to the frame through the
// real bridge, which the build puts beside this program as beside CorvaneUI.

#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include "e2e/FrameRoad.h"
#include "platform/gui/RibbonBar.h"
#include "support/GuiTestSupport.h"
#include "ui/mcp/McpJson.h"
#include "ui/mcp/gui/McpFrameHost.h"
#include "ui/mcp/gui/McpServerDlg.h"
#include "ui/shell/MainFrame.h"
#include "ui/grids/gui/GridControl.h"

namespace corvane::e2e {
namespace {

// Reads what a child printed without blocking; whole lines are taken out.
struct LineTap {
    int fd = -1;
    std::string buffer;
    bool HasLine(const std::string& line) {
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 0) == 1) {
            char chunk[1024];
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) break;
            buffer.append(chunk, static_cast<size_t>(n));
        }
        return buffer.find(line + "\n") != std::string::npos;
    }
};

class McpFrameGui : public FrameRoad {
protected:
    void SetUp() override {
        FrameRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(ProgramExists("node")) << "node is not installed (scripts/setup installs nodejs)";
        ASSERT_EQ(::access(CORVANE_MCP_SDK_DIR "/node_modules/@modelcontextprotocol/sdk/package.json", R_OK), 0)
            << "the MCP SDK is not installed (scripts/setup runs npm ci)";
    }
    void SetMcpEnabled(uint32_t value) {
        ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                        .Set(kMcpSettingsKey, kMcpEnabledValue, RegistryValue::Dword(value))
                        .ok());
    }
    // The command as the left pane's and the ribbon's menus send it.
    void Command(int command) {
        ASSERT_TRUE(frame->Commands().StateOf(command).enabled) << command;
        wxCommandEvent event(wxEVT_MENU, gui::RibbonBar::MenuIdOf(command));
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }
    // The SDK client in `mode`, its standard input held open.
    Child StartSdk(Json::Value config) {
        config["bridge"] = CORVANE_MCP_BRIDGE;
        config["env"]["CORVANE_IPC_DIR"] = dir / "ipc";
        config["env"]["CORVANE_REGISTRY_USER_DIR"] = dir / "user";
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) config["env"][name] = value;
        const std::string file = dir / ("sdk-" + config["mode"].asString() + ".json");
        test::WriteFile(file, ToCompactJson(config));
        return Keep(Spawn({"node", CORVANE_MCP_SDK_DIR "/sdk_client.mjs", file}));
    }
    // Pumps until the child ends; its exit code, -1 on time-out.
    int PumpUntilExit(pid_t pid, std::chrono::milliseconds limit) {
        int status = 0;
        if (!Pump([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit)) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(McpFrameGui, MenuTurnsMcpOnAndTheStatusBarCountsToolCalls) {
    SetMcpEnabled(0);
    OpenFrame();
    ASSERT_NE(frame->Mcp(), nullptr);
    EXPECT_EQ(frame->StatusTexts().mcp, "") << "the pane is hidden while MCP is off";
    Command(kCmdToggleMcp);
    ASSERT_TRUE(Pump([&] { return frame->StatusTexts().mcp == "MCP: ON"; }, 10s)) << frame->StatusTexts().mcp;
    EXPECT_EQ(frame->Mcp()->Service()->PipeState(), McpPipeState::Listening);

    Json::Value config;
    config["mode"] = "call";
    config["tool"] = "get_capture_status";
    Child sdk = StartSdk(config);
    EXPECT_EQ(PumpUntilExit(sdk.pid, 60s), 0) << "the SDK client's call through the frame";
    EXPECT_TRUE(Pump([&] { return frame->StatusTexts().mcp == "MCP: 1 Call"; }, 10s)) << frame->StatusTexts().mcp;
    frame->ClearSession();
    EXPECT_EQ(frame->StatusTexts().mcp, "MCP: 1 Call") << "the count runs from the server's start, not the session's";

    Command(kCmdToggleMcp);
    EXPECT_TRUE(Pump([&] { return frame->StatusTexts().mcp.empty(); }, 10s)) << frame->StatusTexts().mcp;
    EXPECT_EQ(frame->Mcp()->Service()->PipeState(), McpPipeState::Stopped);
}

TEST_F(McpFrameGui, CopyAsCurlPutsTheSelectedRowsOnTheClipboard) {
    OpenFrame();
    TransactionList list;
    const char* const heads[] = {"GET /one HTTP/1.1\r\nHost: a.test\r\nX-Say: $(id)\r\n\r\n",
                                 "POST /two HTTP/1.1\r\nHost: b.test\r\n\r\n"};
    const char* const urls[] = {"http://a.test/one", "http://b.test/two"};
    for (uint32_t i = 0; i < 2; ++i) {
        auto t = std::make_unique<HttpTransaction>();
        t->Id = i + 1;
        t->ClientId = i + 1;
        t->Url = urls[i];
        t->StatusCode = "200";
        t->Request.HeaderText = heads[i];
        t->Response.HeaderText = "HTTP/1.1 200 OK\r\n\r\n";
        list.push_back(std::move(t));
    }
    CGridControl* grid = frame->Grid(kOutgoingGrid);
    frame->ReplaceSession(list);
    ASSERT_TRUE(Pump([&] { return grid->ShownRowCount() == 2; }, 10s));
    for (int row = 0; row < 2; ++row) grid->SelectRow(row, row > 0);
    gui::ProcessPendingEvents();
    Command(kCmdCopyAsCurl);
    ASSERT_EQ(prompts.clipboard.size(), 1u);
    EXPECT_EQ(prompts.clipboard[0],
              "curl -q -g --path-as-is -X 'GET' --url 'http://a.test/one' -H 'X-Say: $(id)' -H 'User-Agent:' "
              "-H 'Accept:'\ncurl -q -g --path-as-is -X 'POST' --url 'http://b.test/two' -H 'User-Agent:' -H 'Accept:'");
}

TEST(McpFrameDiagnosticsTest, FilterRulesHitsAndUndecryptedHostsComeFromTheFrame) {
    RulesProfile profile;
    HttpFilterRule ads;
    ads.Id = 3;
    ads.Name = "ads";
    HttpFilterRule tracking;
    tracking.Id = 5;
    tracking.Name = "tracking";
    profile.HttpFilterRules = {tracking, ads};
    const RuleHitCounts hits = {{5, 0}, {4, 1}, {3, 2}};
    const std::vector<UndecryptedHostSample> hosts = {{"curl", "a.test", true}, {"app", "b.test", false}};

    McpCaptureDiagnostics d;
    AddFrameDiagnostics(d, &profile, hits, hosts);
    EXPECT_EQ(d.filterRuleCount, 2u);
    ASSERT_EQ(d.ruleHits.size(), 2u) << "rules without hits are left out";
    EXPECT_EQ(d.ruleHits[0].ruleId, 3);
    EXPECT_EQ(d.ruleHits[0].ruleName, "ads");
    EXPECT_EQ(d.ruleHits[0].count, 2);
    EXPECT_EQ(d.ruleHits[1].ruleId, 4);
    EXPECT_EQ(d.ruleHits[1].ruleName, "") << "a hit of a rule the profile no longer has";
    ASSERT_EQ(d.undecryptedHosts.size(), 2u);
    EXPECT_EQ(d.undecryptedHosts[0].host, "a.test");
    EXPECT_TRUE(d.undecryptedHosts[0].confirmed);
    EXPECT_FALSE(d.undecryptedHosts[1].confirmed);
    EXPECT_FALSE(d.undecryptedDetectionUnavailable);

    McpCaptureDiagnostics none;
    AddFrameDiagnostics(none, nullptr, hits, {});
    EXPECT_EQ(none.filterRuleCount, 0u);
    EXPECT_EQ(none.ruleHits.size(), 2u);
    EXPECT_TRUE(none.undecryptedHosts.empty());
}

// Steps through the open dialog from inside its modal loop.
class DialogScript : public wxTimer {
public:
    explicit DialogScript(std::function<bool(CMcpServerDlg&)> step) : step_(std::move(step)) {}
    void Notify() override {
        auto* dialog = dynamic_cast<CMcpServerDlg*>(wxWindow::FindWindowById(kMcpServerDialogId));
        if (!dialog || done) return;
        if (step_(*dialog)) done = true;
    }
    bool done = false;

private:
    std::function<bool(CMcpServerDlg&)> step_;
};

void Press(wxWindow* control, wxEventType type, int value = 0) {
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    event.SetInt(value);
    control->ProcessWindowEvent(event);
}

// Pixels of the picture in the good tone's green, as "Ready." is drawn.
size_t GreenPixels(const std::string& png) {
    wxImage image;
    if (!image.LoadFile(png, wxBITMAP_TYPE_PNG)) return 0;
    size_t n = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (image.GetGreen(x, y) > image.GetRed(x, y) + 50 && image.GetGreen(x, y) > image.GetBlue(x, y) + 30) ++n;
    return n;
}

TEST_F(McpFrameGui, SettingsDialogTestsTheRoadAndWaitsForItsTestOnCancel) {
    SetMcpEnabled(1);
    OpenFrame();
    ASSERT_EQ(frame->Mcp()->Service()->PipeState(), McpPipeState::Listening);
    const std::string bridge = GetMcpBridgePath();
    ASSERT_EQ(::access(bridge.c_str(), X_OK), 0) << "the build puts the bridge beside the program: " << bridge;

    Json::Value config;
    config["mode"] = "hold";
    Child holder = StartSdk(config);
    LineTap holderOut;
    holderOut.fd = holder.out;
    ASSERT_TRUE(Pump([&] { return holderOut.HasLine("connected"); }, 60s)) << "the SDK client never connected";

    // What the script saw, checked once the dialog is gone.
    bool testedAtOpen = false;
    std::string connected, waiting, off, screenshot;
    std::map<McpClientKind, std::string> snippets;
    bool openAfterCancel = false, testingAfterCancel = false;
    const auto start = std::chrono::steady_clock::now();
    int state = 0;
    DialogScript script([&](CMcpServerDlg& dialog) {
        const std::string status = dialog.StatusControl()->GetLabel().ToStdString();
        if (std::chrono::steady_clock::now() - start > 90s) {
            ADD_FAILURE() << "the dialog script stopped in step " << state << " at \"" << status << "\"";
            dialog.GetHostDialog()->EndModal(wxID_CANCEL);
            return true;
        }
        switch (state) {
            case 0:
                testedAtOpen = dialog.Model().Testing() || dialog.Model().Result() != McpTestResult::None;
                EXPECT_TRUE(dialog.EnableBox()->GetValue());
                state = 1;
                return false;
            case 1:
                if (status != "Ready. Connected" && !status.starts_with("Error")) return false;
                connected = status;
                for (McpClientKind kind : {McpClientKind::Codex, McpClientKind::Other, McpClientKind::ClaudeCode}) {
                    dialog.ClientRadio(kind)->SetValue(true);
                    Press(dialog.ClientRadio(kind), wxEVT_RADIOBUTTON);
                    snippets[kind] = dialog.SnippetEdit()->GetValue().ToStdString();
                }
                if (test::KeepScreenshot(dialog.GetHostDialog(), "mcp-server-dialog")) {
                    const char* folder = std::getenv("CORVANE_TEST_ARTEFACTS");
                    screenshot = std::string(folder && *folder ? folder : "test-artefacts") + "/mcp-server-dialog.png";
                }
                ::close(holder.in);  // the client leaves
                state = 2;
                return false;
            case 2:
                if (dialog.Model().Testing() || frame->Mcp()->Service()->ActiveConnections() != 0) return false;
                Press(dialog.TestButton(), wxEVT_BUTTON);
                state = 3;
                return false;
            case 3:
                if (status != "Ready. Waiting" && !status.starts_with("Error")) return false;
                waiting = status;
                dialog.EnableBox()->SetValue(false);
                Press(dialog.EnableBox(), wxEVT_CHECKBOX, 0);
                off = dialog.StatusControl()->GetLabel().ToStdString();
                dialog.EnableBox()->SetValue(true);
                Press(dialog.EnableBox(), wxEVT_CHECKBOX, 1);
                // Cancel while the test that the check box started runs.
                Press(dialog.FindWindow(wxID_CANCEL), wxEVT_BUTTON);
                testingAfterCancel = dialog.Model().Testing();
                openAfterCancel = dialog.GetHostDialog()->IsShown();
                state = 4;
                return true;
        }
        return true;
    });
    script.Start(20);
    Command(kCmdMcpSettings);
    script.Stop();

    EXPECT_TRUE(testedAtOpen) << "opening the dialog with MCP on tests at once";
    EXPECT_EQ(connected, "Ready. Connected");
    EXPECT_EQ(waiting, "Ready. Waiting");
    EXPECT_EQ(off, "Off");
    EXPECT_TRUE(testingAfterCancel);
    EXPECT_TRUE(openAfterCancel) << "Cancel during a test waits for the test to end";
    EXPECT_EQ(state, 4);
    EXPECT_TRUE(Pump([] { return wxWindow::FindWindowById(kMcpServerDialogId) == nullptr; }, 5s))
        << "the dialog is destroyed once closed";
    EXPECT_EQ(PumpUntilExit(holder.pid, 30s), 0);

    EXPECT_EQ(snippets[McpClientKind::ClaudeCode],
              "# Run in a terminal, then restart Claude Code\nclaude mcp add -s user corvane -- '" + bridge + "'");
    EXPECT_EQ(snippets[McpClientKind::Codex], "# Add to ~/.codex/config.toml, then restart Codex\n"
                                              "[mcp_servers.corvane]\ncommand = \"" + bridge + "\"\nargs = []");
    EXPECT_NE(snippets[McpClientKind::Other].find("Executable: " + bridge + "\n"), std::string::npos)
        << snippets[McpClientKind::Other];
    ASSERT_FALSE(screenshot.empty());
    EXPECT_GT(GreenPixels(screenshot), 20u) << "\"Ready. Connected\" is drawn in the good tone";
}

}  // namespace
}  // namespace corvane::e2e
