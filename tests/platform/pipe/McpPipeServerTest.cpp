#include "platform/pipe/McpPipeServer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pipe/McpLineReader.h"
#include "platform/pipe/McpPipeClient.h"
#include "platform/pipe/McpSocketPath.h"
#include "support/McpEchoSink.h"
#include "support/TestSupport.h"

namespace corvane {
namespace {

using test::TempDir;
using test::WaitUntil;
using test::EchoSink;

class McpPipeServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = dir.path() + "/sock";
        path = folder + "/mcp.sock";
    }
    McpConnectResult Connect(uint32_t waitMs = 2000) { return ConnectMcpSocket(path, waitMs); }

    static void Send(int fd, const std::string& bytes) {
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // Everything the server writes until `lines` line feeds or the end.
    static std::string ReadLines(int fd, int lines, int waitMs = 5000) {
        std::string out;
        int seen = 0;
        while (seen < lines) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, waitMs) <= 0) break;
            char buf[4096];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) seen += buf[i] == '\n';
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    // True when the peer closed: EOF within the wait (bytes before it are returned in `got`).
    static bool ClosedByPeer(int fd, std::string& got, int waitMs = 5000) {
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, waitMs) <= 0) return false;
            char buf[65536];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n == 0) return true;
            if (n < 0) return errno == ECONNRESET;
            got.append(buf, static_cast<size_t>(n));
        }
    }

    TempDir dir;
    std::string folder;
    std::string path;
    EchoSink sink;
};

TEST_F(McpPipeServerTest, AnswersTwoRequestsOfOneWriteInOrder) {
    McpPipeServer server(&sink, path);
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(server.GetState(), McpPipeState::Listening);
    EXPECT_TRUE(server.Start()) << "a second start while listening is a no-op";
    auto c = Connect();
    ASSERT_EQ(c.error, 0u);
    Send(c.fd.get(), "first\r\nsecond\n");
    EXPECT_EQ(ReadLines(c.fd.get(), 2), "echo:first\necho:second\n");
}

TEST_F(McpPipeServerTest, NotificationWritesNoBytes) {
    McpPipeServer server(&sink, path);
    ASSERT_TRUE(server.Start());
    auto c = Connect();
    ASSERT_EQ(c.error, 0u);
    Send(c.fd.get(), "note one\nafter\n");
    // The first bytes on the wire are the reply to the line after the notification.
    EXPECT_EQ(ReadLines(c.fd.get(), 1), "echo:after\n");
    EXPECT_EQ(sink.handled.load(), 2);
}

TEST_F(McpPipeServerTest, OverlongLineDropsTheConnectionWithoutReply) {
    McpPipeServer server(&sink, path);
    ASSERT_TRUE(server.Start());
    auto c = Connect();
    ASSERT_EQ(c.error, 0u);
    std::string line = "queued\n" + std::string(kMcpMaxLineBytes + 1, 'x') + "\n";
    // The server may close while we still write; that is the point.
    size_t sent = 0;
    while (sent < line.size()) {
        ssize_t n = ::send(c.fd.get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    std::string got;
    EXPECT_TRUE(ClosedByPeer(c.fd.get(), got));
    // The line queued before the overlong one may have been answered first
    // only if it arrived in an earlier read; nothing else is written.
    EXPECT_TRUE(got.empty() || got == "echo:queued\n") << got;

    // A line of exactly the limit is served.
    auto d = Connect();
    ASSERT_EQ(d.error, 0u);
    std::string exact(kMcpMaxLineBytes, 'y');
    Send(d.fd.get(), exact + "\n");
    EXPECT_EQ(ReadLines(d.fd.get(), 1), "echo:" + exact + "\n");
}

TEST_F(McpPipeServerTest, SeventeenthClientWaitsUntilASlotIsFree) {
    McpPipeServer server(&sink, path);
    ASSERT_TRUE(server.Start());
    std::vector<McpConnectResult> clients;
    for (int i = 0; i < kMcpMaxConnections; ++i) {
        clients.push_back(Connect());
        ASSERT_EQ(clients.back().error, 0u) << i;
    }
    ASSERT_TRUE(WaitUntil([&] { return server.ActiveConnections() == kMcpMaxConnections; }));
    auto waiting = Connect(300);
    EXPECT_EQ(waiting.error, kMcpErrorPipeBusy);

    // A client that keeps its connection in the backlog is greeted once one leaves.
    // The slot frees once the late client waits for its greeting.
    McpConnectResult late;
    std::atomic<pid_t> lateTid{0};
    std::thread t([&] {
        lateTid = gettid();
        late = Connect(60000);
    });
    EXPECT_TRUE(WaitUntil(
        [&] { return lateTid != 0 && test::ThreadIsInSyscall(lateTid, {SYS_poll, SYS_ppoll}); },
        std::chrono::seconds(60)));
    clients.front().fd.reset();
    t.join();
    ASSERT_EQ(late.error, 0u);
    Send(late.fd.get(), "hello\n");
    EXPECT_EQ(ReadLines(late.fd.get(), 1), "echo:hello\n");
}

TEST_F(McpPipeServerTest, StopWakesBlockedReadersPromptly) {
    McpPipeServer server(&sink, path);
    ASSERT_TRUE(server.Start());
    std::vector<McpConnectResult> clients;
    for (int i = 0; i < 4; ++i) clients.push_back(Connect());
    ASSERT_TRUE(WaitUntil([&] { return server.ActiveConnections() == 4; }));
    // The readers wait without a time limit, and the four clients stay
    // connected: a stop that did not wake them would never return.
    auto started = std::chrono::steady_clock::now();
    server.Stop();
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::seconds(60) * test::WaitScale());
    EXPECT_EQ(server.GetState(), McpPipeState::Stopped);
    EXPECT_EQ(server.ActiveConnections(), 0);
    std::string got;
    EXPECT_TRUE(ClosedByPeer(clients[0].fd.get(), got));
    struct stat st {};
    EXPECT_NE(::lstat(path.c_str(), &st), 0) << "the socket is removed on stop";
    server.Stop();  // stopping a stopped server does nothing
    // It starts again, and a new client is served.
    ASSERT_TRUE(server.Start());
    auto again = Connect();
    ASSERT_EQ(again.error, 0u);
}

TEST_F(McpPipeServerTest, ClientThatVanishesMidRequestLeavesTheServerServing) {
    McpPipeServer server(&sink, path);
    ASSERT_TRUE(server.Start());
    {
        auto c = Connect();
        ASSERT_EQ(c.error, 0u);
        Send(c.fd.get(), "block\n");
        std::unique_lock lock(sink.mutex);
        ASSERT_TRUE(sink.changed.wait_for(lock, std::chrono::seconds(5), [&] { return sink.blocked == 1; }));
    }  // the client is gone while its request is in the sink
    sink.Release();
    ASSERT_TRUE(WaitUntil([&] { return server.ActiveConnections() == 0; }));
    auto next = Connect();
    ASSERT_EQ(next.error, 0u);
    Send(next.fd.get(), "still\n");
    EXPECT_EQ(ReadLines(next.fd.get(), 1), "echo:still\n");
    EXPECT_EQ(server.GetState(), McpPipeState::Listening);
}

TEST_F(McpPipeServerTest, LiveServerKeepsTheNameAndAStaleSocketIsReplaced) {
    McpPipeServer first(&sink, path);
    ASSERT_TRUE(first.Start());
    McpPipeServer second(&sink, path);
    EXPECT_FALSE(second.Start());
    EXPECT_EQ(second.GetState(), McpPipeState::Failed);
    EXPECT_EQ(second.GetLastError(), static_cast<uint32_t>(EADDRINUSE));
    auto c = Connect();
    EXPECT_EQ(c.error, 0u) << "the failed start must not remove the live server's socket";

    // A socket file nobody listens on, as a crash leaves it.
    first.Stop();
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(stale);
    EXPECT_TRUE(second.Start()) << second.GetLastErrorText();
    EXPECT_EQ(second.GetLastError(), 0u);
}

TEST_F(McpPipeServerTest, FolderThatIsNotPrivateMakesStartFail) {
    struct Case {
        const char* name;
        mode_t mode;
        bool foreignOwner;
    };
    const Case cases[] = {{"group readable", 0750, false}, {"world open", 0777, false}, {"another user's", 0700, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir base;
        std::string f = base.path() + "/sock";
        ASSERT_EQ(::mkdir(f.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(f.c_str(), c.mode), 0);
        if (c.foreignOwner && ::chown(f.c_str(), 65534, 65534) != 0) {
            std::printf("skipped: changing a folder's owner needs root\n");
            continue;
        }
        McpPipeServer server(&sink, f + "/mcp.sock");
        EXPECT_FALSE(server.Start());
        EXPECT_EQ(server.GetState(), McpPipeState::Failed);
        EXPECT_EQ(server.GetLastError(), static_cast<uint32_t>(EACCES));
        struct stat st {};
        EXPECT_NE(::lstat((f + "/mcp.sock").c_str(), &st), 0) << "nothing is created in a refused folder";
    }
    // A link to a private folder is refused too.
    TempDir base;
    ASSERT_EQ(::mkdir((base.path() + "/real").c_str(), 0700), 0);
    ASSERT_EQ(::symlink((base.path() + "/real").c_str(), (base.path() + "/link").c_str()), 0);
    McpPipeServer server(&sink, base.path() + "/link/mcp.sock");
    EXPECT_FALSE(server.Start());
}

TEST_F(McpPipeServerTest, NewFolderIsMadePrivate) {
    McpPipeServer server(&sink, path);
    ASSERT_TRUE(server.Start());
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// Runs a client under uid 65534 with setpriv; `extra` adds capabilities.
std::string ConnectAsOtherUser(const std::string& socketPath, const std::string& extra) {
    std::string cmd = "setpriv --reuid=65534 --regid=65534 --clear-groups " + extra +
                      " /usr/bin/python3 -c \"import socket,sys\n"
                      "s=socket.socket(socket.AF_UNIX)\n"
                      "try:\n  s.connect(sys.argv[1])\nexcept OSError as e:\n  print('refused:'+str(e.errno)); sys.exit(0)\n"
                      "s.settimeout(3)\n"
                      "try:\n  d=s.recv(1)\nexcept OSError:\n  d=b'timeout'\n"
                      "print('closed' if d==b'' else 'got:'+d.decode())\" '" +
                      socketPath + "' 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

TEST_F(McpPipeServerTest, ClientOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "running a client under another uid needs root";
    McpPipeServer server(&sink, path);
    ASSERT_TRUE(server.Start());
    // The private folder keeps it out; with the right to pass any folder it
    // reaches the socket and the server closes it on its credentials.
    EXPECT_EQ(ConnectAsOtherUser(path, ""), "refused:13\n");
    std::string out = ConnectAsOtherUser(path, "--inh-caps=+dac_override --ambient-caps=+dac_override");
    if (out.rfind("refused:", 0) == 0 || out.find("setpriv") != std::string::npos)
        GTEST_SKIP() << "cannot grant the other user's client the folder right here: " << out;
    EXPECT_EQ(out, "closed\n");
    EXPECT_EQ(sink.opened.load(), 0);
}

TEST_F(McpPipeServerTest, ClientRefusesASocketOfAnotherOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing a socket to another user needs root";
    McpPipeServer server(&sink, path);
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
    auto c = Connect();
    EXPECT_EQ(c.error, kMcpErrorAccessDenied);
    EXPECT_EQ(sink.opened.load(), 0);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

}  // namespace
}  // namespace corvane
