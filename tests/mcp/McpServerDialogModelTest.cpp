#include "ui/mcp/McpServerDialogModel.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>

#include "support/TestSupport.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

struct ProgramResult {
    int code = -1;
    std::string out;
};

// argv run to its end with no input; its exit code and standard output.
ProgramResult RunProgram(const std::vector<std::string>& argv) {
    ProgramResult r;
    int out[2];
    if (::pipe(out) != 0) return r;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(McpServerDialogStatusTest, StatusFollowsSettingStateAndTest) {
    struct Case {
        bool enabled;
        McpPipeState state;
        bool running;
        McpTestResult result;
        int connections;
        const char* text;
        McpStatusTone tone;
        bool details;
    };
    const Case cases[] = {
        {false, McpPipeState::Listening, false, McpTestResult::Passed, 1, "Off", McpStatusTone::Neutral, false},
        {true, McpPipeState::Stopped, false, McpTestResult::None, 0, "Off", McpStatusTone::Neutral, false},
        {true, McpPipeState::Starting, false, McpTestResult::None, 0, "Starting...", McpStatusTone::Neutral, false},
        {true, McpPipeState::Stopping, false, McpTestResult::None, 0, "Stopping...", McpStatusTone::Neutral, false},
        {true, McpPipeState::Failed, false, McpTestResult::Passed, 0, "Error. Listener failed", McpStatusTone::Error, true},
        {true, McpPipeState::Listening, true, McpTestResult::None, 0, "Checking...", McpStatusTone::Neutral, false},
        {true, McpPipeState::Listening, false, McpTestResult::Failed, 0, "Error. No response", McpStatusTone::Error, true},
        {true, McpPipeState::Listening, false, McpTestResult::Passed, 0, "Ready. Waiting", McpStatusTone::Good, false},
        {true, McpPipeState::Listening, false, McpTestResult::Passed, 2, "Ready. Connected", McpStatusTone::Good, false},
        {true, McpPipeState::Listening, false, McpTestResult::None, 3, "Not checked", McpStatusTone::Neutral, false},
    };
    for (const Case& c : cases) {
        McpStatusView v = ComputeMcpStatus(c.enabled, c.state, 98, c.running, c.result, "Error. No response",
                                           "cause\nNext: retry", c.connections);
        EXPECT_EQ(v.text, c.text);
        EXPECT_EQ(v.tone, c.tone) << c.text;
        EXPECT_EQ(!v.details.empty(), c.details) << c.text;
    }
    McpStatusView failed = ComputeMcpStatus(true, McpPipeState::Failed, 98, false, McpTestResult::None, "", "", 0);
    EXPECT_EQ(failed.details,
              "The local MCP listener could not start (system error 98 (Address already in use)).\n"
              "Next: turn MCP off and on again; if it still fails, restart Corvane.");
}

TEST(McpServerDialogStatusTest, ErrorLabelsAndDetails) {
    const std::pair<const char*, const char*> labels[] = {
        {"bridge_missing", "Error. Bridge missing"},     {"launch_failed", "Error. Launch failed"},
        {"protocol_failure", "Error. Protocol mismatch"}, {"request_timeout", "Error. No response"},
        {"tool_timeout", "Error. No response"},          {"nonzero_exit", "Error. Bridge did not exit"},
        {"forced_termination", "Error. Bridge did not exit"}, {"cleanup_timeout", "Error. Bridge did not exit"},
        {"cleanup_failed", "Error. Bridge did not exit"}, {"mcp_disabled", "Error"},
    };
    for (auto [category, label] : labels) EXPECT_EQ(GetMcpTestErrorLabel(category), label) << category;

    McpBridgeTestReport r;
    r.cause = "The bridge is not there.";
    r.nextAction = "Reinstall.";
    struct Case {
        uint32_t error, exit;
        const char* tail;
    };
    const Case cases[] = {{0, 259, ""},
                          {2, 259, "\n(system error 2 (No such file or directory))"},
                          {0, 1, "\n(bridge exit code 1)"},
                          {2, 995, "\n(system error 2 (No such file or directory), bridge exit code 995)"}};
    for (const Case& c : cases) {
        r.win32Error = c.error;
        r.exitCode = c.exit;
        EXPECT_EQ(BuildMcpTestErrorDetails(r), std::string("The bridge is not there.\nNext: Reinstall.") + c.tail);
    }
}

// Paths a user may have: each snippet, read the way its client reads it,
// gives the path back unchanged.
const char* const kPaths[] = {"/opt/corvane/CorvaneMcp", "/home/a b/Corvane Mcp", "/tmp/$(id)/`id`/CorvaneMcp",
                              "/tmp/it's/\"q\"/back\\slash/!x/CorvaneMcp", "/tmp/tab\there/CorvaneMcp"};

TEST(McpServerDialogSnippetTest, ClaudeCodeLineIsAShellCommandThatKeepsThePath) {
    for (const char* path : kPaths) {
        const std::string snippet = BuildMcpClientSnippet(McpClientKind::ClaudeCode, path);
        const std::string prefix = "# Run in a terminal, then restart Claude Code\nclaude mcp add -s user corvane -- ";
        ASSERT_EQ(snippet.rfind(prefix, 0), 0u) << snippet;
        // bash reads the command with "claude" standing for printf.
        const std::string command = "claude() { printf '%s|' \"$@\"; }\n" + snippet;
        ProgramResult run = RunProgram({"bash", "-c", command});
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.out, std::string("mcp|add|-s|user|corvane|--|") + path + "|") << snippet;
    }
}

TEST(McpServerDialogSnippetTest, CodexLinesAreTomlThatKeepsThePath) {
    if (RunProgram({"python3", "-c", "import tomllib"}).code != 0) GTEST_SKIP() << "python3 has no tomllib";
    test::TempDir dir;
    for (const char* path : kPaths) {
        const std::string snippet = BuildMcpClientSnippet(McpClientKind::Codex, path);
        ASSERT_EQ(snippet.rfind("# Add to ~/.codex/config.toml, then restart Codex\n", 0), 0u) << snippet;
        test::WriteFile(dir / "config.toml", snippet);
        ProgramResult run = RunProgram(
            {"python3", "-c",
             "import sys, tomllib; c = tomllib.load(open(sys.argv[1], 'rb'))['mcp_servers']['corvane']; "
             "sys.stdout.write(c['command'] + '|' + repr(c['args']))",
             dir / "config.toml"});
        EXPECT_EQ(run.code, 0) << snippet;
        EXPECT_EQ(run.out, std::string(path) + "|[]") << snippet;
    }
}

TEST(McpServerDialogSnippetTest, OtherClientsGetFiveLinesWithThePathAsItIs) {
    EXPECT_EQ(BuildMcpClientSnippet(McpClientKind::Other, "/a b/CorvaneMcp"),
              "Server name: corvane\nExecutable: /a b/CorvaneMcp\nArguments: none\nTransport: stdio\n"
              "Prerequisite: Corvane is running with MCP enabled");
}

TEST(McpServerDialogSnippetTest, BridgeLivesBesideTheProgram) {
    EXPECT_EQ(McpBridgePathBeside("/usr/lib/corvane/CorvaneUI"), "/usr/lib/corvane/CorvaneMcp");
    EXPECT_EQ(McpBridgePathBeside("/CorvaneUI"), "/CorvaneMcp");
    EXPECT_EQ(McpBridgePathBeside("CorvaneUI"), "");
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string program(self, static_cast<size_t>(n));
    EXPECT_EQ(GetMcpBridgePath(), program.substr(0, program.rfind('/')) + "/CorvaneMcp");
}

// --- the dialog's behaviour ----------------------------------------------------

class FakeServer final : public McpServerControl {
public:
    bool Enabled() const override { return enabled; }
    McpPipeState PipeState() const override { return state; }
    uint32_t PipeLastError() const override { return 0; }
    int ActiveConnections() const override { return connections; }
    bool SetEnabled(bool on) override {
        enabled = on;
        state = on ? McpPipeState::Listening : McpPipeState::Stopped;
        return true;
    }
    bool enabled = true;
    McpPipeState state = McpPipeState::Listening;
    int connections = 0;
};

// A self-test that runs until the test lets it end or it is cancelled.
class FakeSelfTest {
public:
    McpBridgeTestReport Run(const McpBridgeTestOptions& options) {
        std::unique_lock lock(mutex_);
        ++started;
        seenPath = options.bridgePath;
        changed_.notify_all();
        while (!released_ && !options.cancel->load()) changed_.wait_for(lock, 2ms);
        McpBridgeTestReport r = outcome;
        r.canceled = options.cancel->load();
        sawCancel = r.canceled;
        released_ = false;
        return r;
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    McpBridgeTestReport outcome;
    int started = 0;
    bool sawCancel = false;
    std::string seenPath;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

class McpServerDialogModelTest : public ::testing::Test {
protected:
    McpServerDialogModelTest() { test.outcome.passed = true; }
    std::unique_ptr<McpServerDialogModel> Open() {
        auto model = std::make_unique<McpServerDialogModel>(
            server, [this] { ++posted; }, "/opt/CorvaneMcp",
            [this](const McpBridgeTestOptions& o) { return test.Run(o); });
        model->Initialise();
        return model;
    }
    // The posted end, handled on this thread as the dialog's thread would.
    void DeliverEnd(McpServerDialogModel& model) {
        ASSERT_TRUE(test::WaitUntil([&] { return posted.load() > 0; }, 10s));
        --posted;
        model.OnTestFinished();
    }

    FakeServer server;
    FakeSelfTest test;
    std::atomic<int> posted{0};
};

TEST_F(McpServerDialogModelTest, OpeningWithMcpOnTestsAtOnce) {
    auto model = Open();
    EXPECT_TRUE(model->Testing());
    EXPECT_EQ(model->Status().text, "Checking...");
    EXPECT_FALSE(model->TestButtonEnabled());
    test.Release();
    DeliverEnd(*model);
    EXPECT_EQ(test.seenPath, "/opt/CorvaneMcp");
    EXPECT_EQ(model->Status().text, "Ready. Waiting");
    EXPECT_EQ(model->Status().tone, McpStatusTone::Good);
    EXPECT_TRUE(model->TestButtonEnabled());
    server.connections = 1;
    model->OnTimer();
    EXPECT_EQ(model->Status().text, "Ready. Connected");
}

TEST_F(McpServerDialogModelTest, OpeningWithMcpOffShowsOffAndCannotTest) {
    server.enabled = false;
    server.state = McpPipeState::Stopped;
    auto model = Open();
    EXPECT_FALSE(model->Testing());
    EXPECT_FALSE(model->Checked());
    EXPECT_EQ(model->Status().text, "Off");
    EXPECT_FALSE(model->TestButtonEnabled());
    model->OnTest();
    EXPECT_EQ(test.started, 0);
}

TEST_F(McpServerDialogModelTest, TurningMcpOffDuringATestCancelsItWithoutAnError) {
    test.outcome.passed = false;
    test.outcome.category = "request_timeout";
    auto model = Open();
    ASSERT_TRUE(model->Testing());
    model->OnCheck(false);
    EXPECT_FALSE(server.enabled);
    DeliverEnd(*model);
    EXPECT_TRUE(test.sawCancel);
    EXPECT_EQ(model->Status().text, "Off");
    EXPECT_EQ(model->Result(), McpTestResult::None);
    // On again: tested again at once.
    model->OnCheck(true);
    EXPECT_TRUE(model->Testing());
    test.outcome.passed = true;
    test.Release();
    DeliverEnd(*model);
    EXPECT_EQ(model->Status().text, "Ready. Waiting");
}

TEST_F(McpServerDialogModelTest, FailedTestShowsItsLabelAndDetails) {
    test.outcome.passed = false;
    test.outcome.category = "bridge_missing";
    test.outcome.cause = "The bridge is missing.";
    test.outcome.nextAction = "Reinstall Corvane.";
    test.outcome.win32Error = 2;
    auto model = Open();
    test.Release();
    DeliverEnd(*model);
    EXPECT_EQ(model->Status().text, "Error. Bridge missing");
    EXPECT_EQ(model->Status().tone, McpStatusTone::Error);
    EXPECT_EQ(model->Status().details,
              "The bridge is missing.\nNext: Reinstall Corvane.\n(system error 2 (No such file or directory))");
}

TEST_F(McpServerDialogModelTest, ChangeMadeElsewhereDiscardsTheRunningTest) {
    auto model = Open();
    server.SetEnabled(false);  // the frame's MCP command
    model->OnTimer();
    EXPECT_EQ(model->Status().text, "Off");
    DeliverEnd(*model);
    EXPECT_TRUE(test.sawCancel);
    EXPECT_EQ(model->Result(), McpTestResult::None);
}

TEST_F(McpServerDialogModelTest, CancelDuringATestEndsOnlyOnceTheTestHasStopped) {
    auto model = Open();
    EXPECT_FALSE(model->RequestClose(2));
    EXPECT_EQ(model->EndCode(), std::nullopt);
    EXPECT_FALSE(model->TestButtonEnabled());
    model->OnTimer();
    DeliverEnd(*model);
    EXPECT_TRUE(test.sawCancel);
    EXPECT_EQ(model->EndCode(), 2);
    EXPECT_EQ(model->Result(), McpTestResult::None);

    auto idle = Open();
    test.Release();
    DeliverEnd(*idle);
    EXPECT_TRUE(idle->RequestClose(1));
    EXPECT_EQ(idle->EndCode(), 1);
}

TEST_F(McpServerDialogModelTest, RunnerRefusesASecondTestWhileOneRuns) {
    McpBridgeTestRunner runner([] {}, [this](const McpBridgeTestOptions& o) { return test.Run(o); });
    EXPECT_EQ(runner.Start("/x"), 0);
    EXPECT_EQ(runner.Start("/x"), EBUSY);
    EXPECT_FALSE(runner.TakeFinished().has_value());
    // Destroyed while running: cancelled and joined.
}

}  // namespace
}  // namespace corvane
