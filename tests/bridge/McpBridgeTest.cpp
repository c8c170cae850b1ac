#include "bridge/McpBridge.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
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
#include "platform/ipc/SingleInstance.h"
#include "platform/registry/Registry.h"
#include "support/BridgeProcess.h"
#include "support/McpEchoSink.h"
#include "support/TestSupport.h"
#include "ui/mcp/McpUiService.h"

namespace corvane {
namespace {

using test::TempDir;
using test::WaitUntil;
using test::BridgeProcess;
using test::BridgeRun;
using test::EchoSink;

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

class McpBridgeProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ipc = dir.path() + "/ipc";
        reg = dir.path() + "/reg";
        ASSERT_EQ(::mkdir(ipc.c_str(), 0700), 0);
    }
    void HoldApplicationLock() {
        ASSERT_EQ(lock.Acquire(IpcPlace(ipc, IpcAccessFor(RunMode::Embedded))), InstanceClaim::Acquired);
    }
    void SetEnabled(uint32_t value) {
        ASSERT_TRUE(Registry(reg).Set(kMcpSettingsKey, kMcpEnabledValue, RegistryValue::Dword(value)).ok());
    }
    BridgeRun RunWithFirstLine(const std::string& line) {
        BridgeProcess bridge(CORVANE_MCP_BRIDGE, ipc, reg);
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
    SingleInstanceLock lock;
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

// A busy answer comes from the desktop program's own MCP server, so it runs
// and serves MCP whatever the bridge's environment says: an MCP host may hand
// the bridge a settings store or an instance lock that are not the program's.
TEST_F(McpBridgeProgramTest, BusyIsNamedFromTheAnswerNotFromTheEnvironment) {
    McpPipeServer server(&sink, ipc + "/mcp.sock");
    ASSERT_TRUE(server.Start());
    std::vector<McpConnectResult> clients;
    for (int i = 0; i < kMcpMaxConnections; ++i) clients.push_back(ConnectMcpSocket(ipc + "/mcp.sock", 2000));
    ASSERT_TRUE(WaitUntil([&] { return server.ActiveConnections() == kMcpMaxConnections; }));
    for (bool holdLock : {false, true}) {
        if (holdLock) HoldApplicationLock();  // running here, but no setting in this registry
        BridgeRun run = RunWithFirstLine(kInitialize);
        EXPECT_EQ(Category(run.out), "pipe_busy") << "lock held: " << holdLock;
        EXPECT_NE(run.err.find("All Corvane MCP connections are in use."), std::string::npos) << run.err;
        EXPECT_EQ(run.exitCode, 1);
    }
}

TEST_F(McpBridgeProgramTest, FirstLinesThatGetNoErrorReply) {
    EXPECT_EQ(RunWithFirstLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n").out, "");
    EXPECT_EQ(RunWithFirstLine("hello\n").out, R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})" "\n");
    std::string file = dir / "input";
    test::WriteFile(file, kInitialize);
    BridgeProcess fromFile(CORVANE_MCP_BRIDGE, ipc, reg, &file);
    BridgeRun run = fromFile.Finish();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Category: application_not_running"), std::string::npos);
}

TEST_F(McpBridgeProgramTest, RelaysBytesUnchangedAndEndsCleanWhenInputCloses) {
    McpPipeServer server(&sink, ipc + "/mcp.sock");
    ASSERT_TRUE(server.Start());
    BridgeProcess bridge(CORVANE_MCP_BRIDGE, ipc, reg);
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

TEST_F(McpBridgeProgramTest, RepliesToRequestsSentBeforeTheInputClosedStillArrive) {
    McpPipeServer server(&sink, ipc + "/mcp.sock");
    ASSERT_TRUE(server.Start());
    BridgeProcess bridge(CORVANE_MCP_BRIDGE, ipc, reg);
    // As `printf 'request\n' | CorvaneMcp`: the client's input ends while
    // its requests are still being answered.
    bridge.Write("block\nafter\n");
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard guard(sink.mutex);
        return sink.blocked == 1;
    }));
    bridge.CloseInput();
    ASSERT_TRUE(WaitUntil([&] { return server.ActiveConnections() == 1; }));
    sink.Release();
    BridgeRun run = bridge.Finish();
    EXPECT_EQ(run.out, "echo:block\necho:after\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
}

TEST_F(McpBridgeProgramTest, ServerThatGoesAwayEndsTheRelayUnclean) {
    McpPipeServer server(&sink, ipc + "/mcp.sock");
    ASSERT_TRUE(server.Start());
    BridgeProcess bridge(CORVANE_MCP_BRIDGE, ipc, reg);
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

TEST_F(McpBridgeProgramTest, FolderOfAnotherUserIsAccessRefusedNotAnAbsentApplication) {
    if (::geteuid() != 0) GTEST_SKIP() << "running the bridge as another user needs root";
    // The bridge runs as "nobody" with an MCP client's stripped environment;
    // its folder (named by its user id) was made by someone else, so it may
    // not even look inside. The folder lives in a /tmp of the bridge's own
    // mount namespace, so the machine's /tmp never holds it; the program is
    // opened before that /tmp covers the machine's, where the build may lie,
    // and run through its open descriptor.
    if (std::system("/usr/bin/unshare --mount --propagation private /bin/true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "a private mount namespace is refused here";
    BridgeProcess bridge({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                          "exec 3<\"$0\" && mount -t tmpfs corvane-test /tmp && mkdir -m 0700 /tmp/corvane-65534 && "
                          "exec /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups /proc/self/fd/3",
                          CORVANE_MCP_BRIDGE},
                         {"HOME=" + dir.path(), "PATH=/usr/bin:/bin", "USER=nobody", "LOGNAME=nobody", "SHELL=/bin/sh",
                          "TERM=dumb"});
    bridge.Write(kInitialize);
    BridgeRun run = bridge.Finish();
    EXPECT_EQ(Category(run.out), "pipe_unavailable") << run.out << run.err;
    EXPECT_NE(run.out.find(R"("win32Error":5)"), std::string::npos) << run.out;
    EXPECT_EQ(run.exitCode, 1);
}

TEST(McpBridgeTest, NumberIdsComeBackAsTheClientWroteThem) {
    for (const char* id : {"123456789012345678901234567890", "-0", "1.50", "2.5e3", "18446744073709551616"}) {
        SCOPED_TRACE(id);
        const std::string line = std::string(R"({"jsonrpc":"2.0","id":)") + id + R"(,"method":"initialize"})";
        std::optional<std::string> reply = AnswerWhileUnavailable(line, kNotRunning);
        ASSERT_TRUE(reply.has_value());
        EXPECT_NE(reply->find(std::string(R"("id":)") + id + ","), std::string::npos) << *reply;
    }
}

}  // namespace
}  // namespace corvane
