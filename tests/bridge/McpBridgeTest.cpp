#include "bridge/McpBridge.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/pipe/McpPipeClient.h"
#include "platform/pipe/McpPipeServer.h"
#include "platform/pipe/SingleInstanceLock.h"
#include "platform/registry/Registry.h"
#include "support/TestSupport.h"
#include "ui/mcp/McpUiService.h"

extern char** environ;

namespace corvane {
namespace {

using test::TempDir;
using test::WaitUntil;

const ConnectFailure kNotRunning = ClassifyConnectFailure(false, false, 2);

TEST(McpBridgeTest, ClassifiesEveryFailureRow) {
    struct Case {
        bool running, enabled;
        uint32_t error;
        const char* category;
        uint32_t reported;
    } cases[] = {{false, true, 111, "application_not_running", 111}, {true, false, 2, "mcp_disabled", 2},
                 {true, true, 231, "pipe_busy", 231},                {true, true, 5, "pipe_unavailable", 5},
                 {true, true, 111, "pipe_unavailable", 111}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        ConnectFailure f = ClassifyConnectFailure(c.running, c.enabled, c.error);
        EXPECT_EQ(f.category, c.category);
        EXPECT_EQ(f.win32Error, c.reported);
        EXPECT_FALSE(f.cause.empty());
        EXPECT_FALSE(f.nextAction.empty());
    }
    EXPECT_EQ(ClassifyConnectFailure(true, true, 5).cause, "The MCP bridge cannot access Corvane's local pipe.");
    EXPECT_EQ(ClassifyConnectFailure(true, true, 111).cause, "Corvane's local MCP pipe is unavailable.");
}

TEST(McpBridgeTest, AnswersTheFirstRequestWithTheCause) {
    const std::string unavailable =
        R"({"error":{"code":-32000,"data":{"category":"application_not_running","cause":"Corvane is not running.","nextAction":"Start Corvane, enable MCP if needed, and retry.","win32Error":2},"message":"Corvane MCP server is unavailable"},"id":ID,"jsonrpc":"2.0"})";
    auto with = [&](const std::string& id) {
        std::string s = unavailable;
        return s.replace(s.find("ID"), 2, id);
    };
    struct Case {
        const char* line;
        std::optional<std::string> reply;
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize"})", with("1")},
        {R"({"jsonrpc":"2.0","id":"a","method":"tools/list"})", with(R"("a")")},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
        {"not json", R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"1.0","id":1,"method":"x"})", R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":true,"method":"x"})", R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        {R"([])", R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(AnswerWhileUnavailable(c.line, kNotRunning), c.reply);
    }
}

TEST(McpBridgeTest, FirstLineIsReadOnlyFromPipesAndSockets) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const std::string sent = "first\r\nsecond\n";
    ASSERT_EQ(::write(sv[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    EXPECT_EQ(ReadFirstRequestLine(sv[0], 250), std::optional<std::string>("first"));
    // A partial line that never ends is dropped after the wait.
    ASSERT_EQ(::write(sv[1], "part", 4), 4);
    ::close(sv[0]);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(::write(sv[1], "part", 4), 4);
    EXPECT_EQ(ReadFirstRequestLine(sv[0], 100), std::nullopt);
    ::close(sv[0]);
    ::close(sv[1]);

    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::write(p[1], "x\n", 2), 2);
    EXPECT_EQ(ReadFirstRequestLine(p[0], 250), std::optional<std::string>("x"));
    ::close(p[0]);
    ::close(p[1]);

    TempDir dir;
    test::WriteFile(dir / "in", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
    int file = ::open((dir / "in").c_str(), O_RDONLY);
    EXPECT_EQ(ReadFirstRequestLine(file, 250), std::nullopt);
    ::close(file);
}

struct BridgeRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    double seconds = 0;
};

// Runs the real CorvaneMcp in `ipcDir` with `input` on a socket pair (or a
// regular file), keeping its input open for `holdMs` before closing it.
class BridgeProcess {
public:
    BridgeProcess(const std::string& ipcDir, const std::string& registryDir, const std::string* inputFile = nullptr) {
        int inPipe[2];
        int outPipe[2];
        int errPipe[2];
        if (inputFile) {
            inPipe[0] = ::open(inputFile->c_str(), O_RDONLY | O_CLOEXEC);
            inPipe[1] = -1;
        } else {
            ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inPipe);
        }
        ::pipe2(outPipe, O_CLOEXEC);
        ::pipe2(errPipe, O_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        std::vector<std::string> env = {"CORVANE_IPC_DIR=" + ipcDir, "CORVANE_REGISTRY_USER_DIR=" + registryDir,
                                        "PATH=/usr/bin:/bin"};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("ASAN_OPTIONS=", 0) == 0 || std::string(*e).rfind("UBSAN_OPTIONS=", 0) == 0)
                env.push_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(CORVANE_MCP_BRIDGE), nullptr};
        started_ = std::chrono::steady_clock::now();
        if (posix_spawn(&pid_, CORVANE_MCP_BRIDGE, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(inPipe[0]);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        in_ = inPipe[1];
        out_ = outPipe[0];
        err_ = errPipe[0];
    }
    ~BridgeProcess() {
        if (in_ >= 0) ::close(in_);
        ::close(out_);
        ::close(err_);
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void Write(const std::string& bytes) { ASSERT_EQ(::send(in_, bytes.data(), bytes.size(), MSG_NOSIGNAL), (ssize_t)bytes.size()); }
    void CloseInput() {
        ::close(in_);
        in_ = -1;
    }
    // Reads standard output until `lines` line feeds arrived or the wait ends.
    std::string ReadLines(int lines, int waitMs = 10000) {
        while (std::count(out.begin(), out.end(), '\n') < lines) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, waitMs) <= 0) break;
            char buf[4096];
            ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    BridgeRun Finish() {
        BridgeRun run;
        for (int fd : {out_, err_}) {
            std::string& dest = fd == out_ ? out : run.err;
            char buf[4096];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0) dest.append(buf, static_cast<size_t>(n));
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        waited_ = true;
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = out;
        return run;
    }
    std::string out;

private:
    pid_t pid_ = -1;
    bool waited_ = false;
    int in_ = -1, out_ = -1, err_ = -1;
    std::chrono::steady_clock::time_point started_;
};

class EchoSink final : public McpPipeRequestSink {
public:
    std::shared_ptr<McpPipeConnection> OpenConnection() override {
        ++opened;
        return std::make_shared<McpPipeConnection>();
    }
    std::string HandleRequestLine(const std::shared_ptr<McpPipeConnection>&, const std::string& line) override {
        return "echo:" + line;
    }
    std::atomic<int> opened{0};
};

class McpBridgeProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ipc = dir.path() + "/ipc";
        reg = dir.path() + "/reg";
        ASSERT_EQ(::mkdir(ipc.c_str(), 0700), 0);
    }
    void HoldApplicationLock() {
        auto l = SingleInstanceLock::Acquire(ipc + "/CorvaneSingleInstance.lock");
        ASSERT_TRUE(l.ok()) << l.error();
        lock.emplace(std::move(l).value());
    }
    void SetEnabled(uint32_t value) {
        ASSERT_TRUE(Registry(reg).Set(kMcpSettingsKey, kMcpEnabledValue, RegistryValue::Dword(value)).ok());
    }
    BridgeRun RunWithFirstLine(const std::string& line) {
        BridgeProcess bridge(ipc, reg);
        bridge.Write(line);
        return bridge.Finish();
    }
    static std::string Category(const std::string& reply) {
        auto at = reply.find(R"("category":")");
        if (at == std::string::npos) return "";
        at += 12;
        return reply.substr(at, reply.find('"', at) - at);
    }

    TempDir dir;
    std::string ipc;
    std::string reg;
    std::optional<SingleInstanceLock> lock;
    EchoSink sink;
};

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
    "\n";

TEST_F(McpBridgeProgramTest, NoApplicationGivesItsCauseAndExitOne) {
    BridgeRun run = RunWithFirstLine(kInitialize);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out,
              R"({"error":{"code":-32000,"data":{"category":"application_not_running","cause":"Corvane is not running.","nextAction":"Start Corvane, enable MCP if needed, and retry.","win32Error":2},"message":"Corvane MCP server is unavailable"},"id":1,"jsonrpc":"2.0"})"
              "\n");
    EXPECT_EQ(run.err,
              "Corvane is not running.\nCategory: application_not_running\nSystem error: 2 (No such file or "
              "directory)\nNext action: Start Corvane, enable MCP if needed, and retry.\n");
}

TEST_F(McpBridgeProgramTest, CategoryFollowsWhatIsWrong) {
    HoldApplicationLock();
    EXPECT_EQ(Category(RunWithFirstLine(kInitialize).out), "mcp_disabled");
    SetEnabled(0);
    EXPECT_EQ(Category(RunWithFirstLine(kInitialize).out), "mcp_disabled");
    SetEnabled(1);
    BridgeRun noSocket = RunWithFirstLine(kInitialize);
    EXPECT_EQ(Category(noSocket.out), "pipe_unavailable");
    EXPECT_NE(noSocket.out.find(R"("win32Error":2)"), std::string::npos);
}

TEST_F(McpBridgeProgramTest, SixteenServedClientsMakeTheNextOneBusy) {
    HoldApplicationLock();
    SetEnabled(1);
    McpPipeServer server(&sink, ipc + "/mcp.sock");
    ASSERT_TRUE(server.Start());
    std::vector<McpConnectResult> clients;
    for (int i = 0; i < kMcpMaxConnections; ++i) clients.push_back(ConnectMcpSocket(ipc + "/mcp.sock", 2000));
    ASSERT_TRUE(WaitUntil([&] { return server.ActiveConnections() == kMcpMaxConnections; }));
    BridgeRun run = RunWithFirstLine(kInitialize);
    EXPECT_EQ(Category(run.out), "pipe_busy");
    EXPECT_NE(run.out.find(R"("win32Error":231)"), std::string::npos);
    EXPECT_GE(run.seconds, 1.9) << "it waits for a free slot first";
    EXPECT_EQ(run.exitCode, 1);
}

TEST_F(McpBridgeProgramTest, FirstLinesThatGetNoErrorReply) {
    EXPECT_EQ(RunWithFirstLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n").out, "");
    EXPECT_EQ(RunWithFirstLine("hello\n").out, R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})" "\n");
    std::string file = dir / "input";
    test::WriteFile(file, kInitialize);
    BridgeProcess fromFile(ipc, reg, &file);
    BridgeRun run = fromFile.Finish();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Category: application_not_running"), std::string::npos);
}

TEST_F(McpBridgeProgramTest, RelaysBytesUnchangedAndEndsCleanWhenInputCloses) {
    McpPipeServer server(&sink, ipc + "/mcp.sock");
    ASSERT_TRUE(server.Start());
    BridgeProcess bridge(ipc, reg);
    bridge.Write("one\r\ntw");
    bridge.Write("o\n");
    EXPECT_EQ(bridge.ReadLines(2), "echo:one\necho:two\n");
    std::string big(200000, 'z');
    bridge.Write(big + "\n");
    EXPECT_EQ(bridge.ReadLines(3), "echo:one\necho:two\necho:" + big + "\n");
    bridge.CloseInput();
    BridgeRun run = bridge.Finish();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
}

TEST_F(McpBridgeProgramTest, ServerThatGoesAwayEndsTheRelayUnclean) {
    McpPipeServer server(&sink, ipc + "/mcp.sock");
    ASSERT_TRUE(server.Start());
    BridgeProcess bridge(ipc, reg);
    bridge.Write("ping\n");
    EXPECT_EQ(bridge.ReadLines(1), "echo:ping\n");
    server.Stop();
    BridgeRun run = bridge.Finish();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "The Corvane MCP relay ended unexpectedly.\n");
}

TEST_F(McpBridgeProgramTest, SocketOfAnotherUserGetsNoRequest) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing the socket to another user needs root";
    HoldApplicationLock();
    SetEnabled(1);
    McpPipeServer server(&sink, ipc + "/mcp.sock");
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(::lchown((ipc + "/mcp.sock").c_str(), 65534, 65534), 0);
    BridgeRun run = RunWithFirstLine(kInitialize);
    EXPECT_EQ(Category(run.out), "pipe_unavailable");
    EXPECT_NE(run.out.find(R"("win32Error":5)"), std::string::npos);
    EXPECT_EQ(sink.opened.load(), 0);
}

}  // namespace
}  // namespace corvane
