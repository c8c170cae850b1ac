#include "ui/mcp/McpServerDialogModel.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>
#include <utility>

#include "ui/model/TrustHints.h"

namespace corvane {

namespace {

constexpr char kServerId[] = "corvane";
constexpr uint32_t kStillActive = 259;

std::string SystemErrorText(uint32_t error) {
    return "system error " + std::to_string(error) + " (" + std::strerror(static_cast<int>(error)) + ")";
}

}  // namespace

std::string GetMcpTestErrorLabel(const std::string& category) {
    if (category == "bridge_missing") return "Error. Bridge missing";
    if (category == "launch_failed") return "Error. Launch failed";
    if (category == "protocol_failure") return "Error. Protocol mismatch";
    if (category == "request_timeout" || category == "tool_timeout") return "Error. No response";
    if (category == "nonzero_exit" || category == "forced_termination" || category == "cleanup_timeout" ||
        category == "cleanup_failed")
        return "Error. Bridge did not exit";
    return "Error";
}

std::string BuildMcpTestErrorDetails(const McpBridgeTestReport& report) {
    std::string details = report.cause + "\nNext: " + report.nextAction;
    std::string codes;
    if (report.win32Error != 0) codes = SystemErrorText(report.win32Error);
    if (report.exitCode != kStillActive) {
        if (!codes.empty()) codes += ", ";
        codes += "bridge exit code " + std::to_string(report.exitCode);
    }
    if (!codes.empty()) details += "\n(" + codes + ")";
    return details;
}

McpStatusView ComputeMcpStatus(bool enabled, McpPipeState state, uint32_t pipeLastError, bool testRunning,
                               McpTestResult result, const std::string& errorLabel, const std::string& errorDetails,
                               int activeConnections) {
    if (!enabled || state == McpPipeState::Stopped) return {"Off", McpStatusTone::Neutral, {}};
    switch (state) {
        case McpPipeState::Starting: return {"Starting...", McpStatusTone::Neutral, {}};
        case McpPipeState::Stopping: return {"Stopping...", McpStatusTone::Neutral, {}};
        case McpPipeState::Failed:
            return {"Error. Listener failed", McpStatusTone::Error,
                    "The local MCP listener could not start (" + SystemErrorText(pipeLastError) +
                        ").\nNext: turn MCP off and on again; if it still fails, restart Corvane."};
        default: break;
    }
    if (testRunning) return {"Checking...", McpStatusTone::Neutral, {}};
    if (result == McpTestResult::Failed) return {errorLabel, McpStatusTone::Error, errorDetails};
    if (result == McpTestResult::Passed)
        return {activeConnections > 0 ? "Ready. Connected" : "Ready. Waiting", McpStatusTone::Good, {}};
    return {"Not checked", McpStatusTone::Neutral, {}};
}

std::string EscapeTomlBasicString(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                // TOML allows no other control character in a basic string.
                if (c < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

std::string BuildMcpClientSnippet(McpClientKind kind, const std::string& bridgePath) {
    // Line feeds: the lines are pasted into a shell or a file on this system,
    // where a carriage return would become part of the path.
    switch (kind) {
        case McpClientKind::ClaudeCode:
            return std::string("# Run in a terminal, then restart Claude Code\nclaude mcp add -s user ") + kServerId +
                   " -- " + SingleQuoteForShell(bridgePath);
        case McpClientKind::Codex:
            return std::string("# Add to ~/.codex/config.toml, then restart Codex\n[mcp_servers.") + kServerId +
                   "]\ncommand = \"" + EscapeTomlBasicString(bridgePath) + "\"\nargs = []";
        case McpClientKind::Other:
            return std::string("Server name: ") + kServerId + "\nExecutable: " + bridgePath +
                   "\nArguments: none\nTransport: stdio\n"
                   "Prerequisite: Corvane is running with MCP enabled";
    }
    return {};
}

std::string McpBridgePathBeside(const std::string& programPath) {
    const size_t slash = programPath.find_last_of('/');
    if (slash == std::string::npos) return {};
    return programPath.substr(0, slash + 1) + "CorvaneMcp";
}

std::string GetMcpBridgePath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // A path that fills the buffer may have been cut.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
    return McpBridgePathBeside(std::string(buffer, static_cast<size_t>(n)));
}

// --- the test runner ---------------------------------------------------------

McpBridgeTestRunner::McpBridgeTestRunner(std::function<void()> finished, McpSelfTestFunction test)
    : finished_(std::move(finished)), test_(std::move(test)) {}

McpBridgeTestRunner::~McpBridgeTestRunner() {
    Cancel();
    if (worker_.joinable()) worker_.join();
}

int McpBridgeTestRunner::Start(const std::string& bridgePath) {
    if (running_) return EBUSY;
    if (worker_.joinable()) worker_.join();
    auto shared = std::make_shared<Shared>();
    McpBridgeTestOptions options;
    options.bridgePath = bridgePath;
    options.cancel = &shared->cancel;
    try {
        worker_ = std::thread([shared, options, test = test_, finished = finished_] {
            McpBridgeTestReport report = test(options);
            shared->report = std::move(report);
            shared->done.store(true, std::memory_order_release);
            if (finished) finished();
        });
    } catch (const std::system_error& e) {
        return e.code().value() != 0 ? e.code().value() : EAGAIN;
    }
    shared_ = std::move(shared);
    running_ = true;
    return 0;
}

void McpBridgeTestRunner::Cancel() {
    if (running_ && shared_) shared_->cancel.store(true);
}

std::optional<McpBridgeTestReport> McpBridgeTestRunner::TakeFinished() {
    if (!running_ || !shared_ || !shared_->done.load(std::memory_order_acquire)) return std::nullopt;
    if (worker_.joinable()) worker_.join();
    McpBridgeTestReport report = std::move(shared_->report);
    shared_.reset();
    running_ = false;
    return report;
}

// --- the dialog's behaviour ----------------------------------------------------

McpServerDialogModel::McpServerDialogModel(McpServerControl& server, std::function<void()> post,
                                           std::string bridgePath, McpSelfTestFunction test)
    : server_(server), bridgePath_(std::move(bridgePath)), runner_(std::move(post), std::move(test)) {}

void McpServerDialogModel::Initialise() {
    enabled_ = server_.Enabled();
    ClearResult();
    lastEnabled_ = enabled_;
    lastState_ = server_.PipeState();
    initialised_ = true;
    RefreshStatus();
    // Opening the dialog tests a running server at once.
    OnTest();
}

bool McpServerDialogModel::Testable() const {
    const McpPipeState state = server_.PipeState();
    return enabled_ && (state == McpPipeState::Listening || state == McpPipeState::Failed);
}

bool McpServerDialogModel::TestButtonEnabled() const { return Testable() && !runner_.Running() && !closing_; }

void McpServerDialogModel::ClearResult() {
    result_ = McpTestResult::None;
    errorLabel_.clear();
    errorDetails_.clear();
}

void McpServerDialogModel::RefreshStatus() {
    status_ = ComputeMcpStatus(enabled_, server_.PipeState(), server_.PipeLastError(), runner_.Running(), result_,
                               errorLabel_, errorDetails_, server_.ActiveConnections());
}

void McpServerDialogModel::ShowReport(const McpBridgeTestReport& report) {
    if (report.passed) {
        ClearResult();
        result_ = McpTestResult::Passed;
        return;
    }
    result_ = McpTestResult::Failed;
    errorLabel_ = GetMcpTestErrorLabel(report.category);
    errorDetails_ = BuildMcpTestErrorDetails(report);
}

void McpServerDialogModel::OnTest() {
    if (runner_.Running() || !Testable()) {
        RefreshStatus();
        return;
    }
    ClearResult();
    discard_ = false;
    if (int error = runner_.Start(bridgePath_); error != 0) {
        McpBridgeTestReport failed;
        failed.phase = "launch";
        failed.category = "launch_failed";
        failed.cause = "The bridge test's worker thread could not be started.";
        failed.nextAction = "Retry the test; if it fails again, restart Corvane.";
        failed.win32Error = static_cast<uint32_t>(error);
        ShowReport(failed);
    }
    RefreshStatus();
}

void McpServerDialogModel::PollTestResult() {
    std::optional<McpBridgeTestReport> report = runner_.TakeFinished();
    if (!report) return;
    if (discard_ || closing_ || report->canceled)
        ClearResult();
    else
        ShowReport(*report);
    discard_ = false;
    RefreshStatus();
    if (closing_) endCode_ = closeCode_;
}

void McpServerDialogModel::OnTestFinished() { PollTestResult(); }

void McpServerDialogModel::OnTimer() {
    PollTestResult();
    const bool enabled = server_.Enabled();
    const McpPipeState state = server_.PipeState();
    if (initialised_ && (enabled != lastEnabled_ || state != lastState_)) {
        if (runner_.Running()) {
            discard_ = true;
            if (!enabled || (state != McpPipeState::Listening && state != McpPipeState::Failed)) runner_.Cancel();
        }
        ClearResult();
    }
    enabled_ = enabled;
    lastEnabled_ = enabled;
    lastState_ = state;
    RefreshStatus();
}

void McpServerDialogModel::OnCheck(bool on) {
    enabled_ = on;
    if (runner_.Running()) {
        discard_ = true;
        runner_.Cancel();
    }
    ClearResult();
    (void)server_.SetEnabled(on);
    lastEnabled_ = server_.Enabled();
    lastState_ = server_.PipeState();
    RefreshStatus();
    if (on) OnTest();
}

bool McpServerDialogModel::RequestClose(int code) {
    if (!runner_.Running()) {
        endCode_ = code;
        return true;
    }
    closing_ = true;
    closeCode_ = code;
    runner_.Cancel();
    RefreshStatus();
    return false;
}

}  // namespace corvane
