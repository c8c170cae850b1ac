#pragma once
// What the MCP settings dialog shows and does, without a toolkit: the status
// line by the setting, the socket server's state and the last bridge test;
// the client snippets; the test runner whose worker runs the bridge
// self-test; and the dialog's reactions to its check box, test button,
// timer, test end and closing. The window (ui/mcp/gui) only draws this.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/pipe/McpPipeServer.h"
#include "ui/mcp/McpBridgeSelfTest.h"

namespace corvane {

// What the dialog reads and changes of the MCP server (CMcpUiService).
class McpServerControl {
public:
    virtual ~McpServerControl() = default;
    // The setting "McpServerEnabled".
    virtual bool Enabled() const = 0;
    virtual McpPipeState PipeState() const = 0;
    virtual uint32_t PipeLastError() const = 0;
    virtual int ActiveConnections() const = 0;
    // Stores the setting and starts or stops serving.
    virtual bool SetEnabled(bool enabled) = 0;
};

enum class McpStatusTone { Neutral = 0, Good = 1, Error = 2 };
enum class McpTestResult { None = 0, Passed = 1, Failed = 2 };
enum class McpClientKind { ClaudeCode, Codex, Other };

struct McpStatusView {
    std::string text;
    McpStatusTone tone = McpStatusTone::Neutral;
    std::string details;  // the tooltip; empty: none
};

// "Error. Bridge missing" and the others, by the report's category.
std::string GetMcpTestErrorLabel(const std::string& category);
// The cause, the next action, and the system error and exit code when known.
std::string BuildMcpTestErrorDetails(const McpBridgeTestReport& report);
McpStatusView ComputeMcpStatus(bool enabled, McpPipeState state, uint32_t pipeLastError, bool testRunning,
                               McpTestResult result, const std::string& errorLabel, const std::string& errorDetails,
                               int activeConnections);

// The text that registers the bridge with a client. The Claude Code line is a
// shell command: the path goes in POSIX single quotes. The Codex lines are
// TOML: the path is a basic string.
std::string BuildMcpClientSnippet(McpClientKind kind, const std::string& bridgePath);
std::string EscapeTomlBasicString(const std::string& text);
// "CorvaneMcp" in the folder of the running program (/proc/self/exe), as an
// installation puts them side by side; empty when that cannot be read.
std::string GetMcpBridgePath();
// The same for a given program path; empty without a folder.
std::string McpBridgePathBeside(const std::string& programPath);

using McpSelfTestFunction = std::function<McpBridgeTestReport(const McpBridgeTestOptions&)>;

// One bridge test at a time on a worker thread. The worker stores the report,
// marks it done, then calls `finished` (from the worker: the dialog posts it
// to its own thread). The destructor cancels a running test and waits for it.
class McpBridgeTestRunner {
public:
    explicit McpBridgeTestRunner(std::function<void()> finished, McpSelfTestFunction test = RunMcpBridgeSelfTest);
    ~McpBridgeTestRunner();
    McpBridgeTestRunner(const McpBridgeTestRunner&) = delete;
    McpBridgeTestRunner& operator=(const McpBridgeTestRunner&) = delete;

    // 0 when the worker runs, EBUSY while a test runs, else the errno of the
    // failed start.
    int Start(const std::string& bridgePath);
    void Cancel();
    bool Running() const { return running_; }
    // The report once the worker is done (the worker is joined and the runner
    // is free again); nothing while it runs or when none ran.
    std::optional<McpBridgeTestReport> TakeFinished();

private:
    struct Shared {
        std::atomic<bool> cancel{false};
        std::atomic<bool> done{false};
        McpBridgeTestReport report;
    };
    std::function<void()> finished_;
    McpSelfTestFunction test_;
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
    bool running_ = false;
};

// The dialog's behaviour. `post` hands the runner's end to the dialog's
// thread, which then calls OnTestFinished.
class McpServerDialogModel {
public:
    McpServerDialogModel(McpServerControl& server, std::function<void()> post, std::string bridgePath,
                         McpSelfTestFunction test = RunMcpBridgeSelfTest);

    // Reads the setting and state and runs the test at once, as the test
    // button does.
    void Initialise();
    void OnCheck(bool on);
    void OnTest();
    // The 250 ms timer: a finished test, then changes made elsewhere.
    void OnTimer();
    void OnTestFinished();
    // OK (1) or Cancel (2): true when the dialog may end now; while a test
    // runs the test is cancelled and EndCode() is set once it has stopped.
    bool RequestClose(int code);
    std::optional<int> EndCode() const { return endCode_; }

    bool Checked() const { return enabled_; }
    bool Testing() const { return runner_.Running(); }
    bool TestButtonEnabled() const;
    const McpStatusView& Status() const { return status_; }
    McpTestResult Result() const { return result_; }
    const std::string& BridgePath() const { return bridgePath_; }

private:
    void RefreshStatus();
    void ClearResult();
    void ShowReport(const McpBridgeTestReport& report);
    void PollTestResult();
    bool Testable() const;

    McpServerControl& server_;
    std::string bridgePath_;
    McpBridgeTestRunner runner_;
    bool enabled_ = false;
    McpTestResult result_ = McpTestResult::None;
    std::string errorLabel_;
    std::string errorDetails_;
    bool initialised_ = false;
    bool lastEnabled_ = false;
    McpPipeState lastState_ = McpPipeState::Stopped;
    bool discard_ = false;
    bool closing_ = false;
    int closeCode_ = 2;
    std::optional<int> endCode_;
    McpStatusView status_;
};

}  // namespace corvane
