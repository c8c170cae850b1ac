// Runs the real program: "CorvaneSvc /run" in the embedded mode, with every
// folder in a temporary root, as an explicit proxy on loopback.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <filesystem>
#include <thread>

#include "ipc/IpcCodec.h"
#include "ipc/IpcController.h"
#include "ipc/IpcRecordSenders.h"
#include "platform/base/UniqueFd.h"
#include "platform/registry/Registry.h"
#include "service/LogDiagnostic.h"
#include "support/ServiceRunFolders.h"
#include "support/TestSupport.h"

extern char** environ;

namespace corvane {
namespace {

using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;
using Clock = std::chrono::steady_clock;

using test::FreePort;


UniqueFd ConnectLoopback(uint16_t port) {
    UniqueFd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) return UniqueFd();
    return s;
}

// What the peer sends until `until` shows up (with none: until it closes),
// or the bound passes.
std::string ReadAll(int fd, std::chrono::milliseconds limit, const std::string& until = {}) {
    std::string out;
    char buf[4096];
    for (auto deadline = Clock::now() + limit;
         Clock::now() < deadline && (until.empty() || out.find(until) == std::string::npos);) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// One plain HTTP origin server on loopback that answers a single request.
class OriginServer {
public:
    OriginServer() : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a));
        listen(listener_.get(), 4);
        socklen_t len = sizeof(a);
        getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~OriginServer() {
        stop_ = true;
        thread_.join();
    }
    uint16_t port() const { return port_; }
    std::string request() const { return request_; }

private:
    void Serve() {
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!stop_ && Clock::now() < deadline) {
            pollfd p{listener_.get(), POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            UniqueFd c(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            std::string got;
            char buf[4096];
            while (got.find("\r\n\r\n") == std::string::npos) {
                pollfd q{c.get(), POLLIN, 0};
                if (poll(&q, 1, 5000) <= 0) break;
                ssize_t n = read(c.get(), buf, sizeof(buf));
                if (n <= 0) break;
                got.append(buf, static_cast<size_t>(n));
            }
            request_ = got;
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 12\r\nConnection: close\r\n\r\n"
                "hello corvan";
            (void)!write(c.get(), answer.data(), answer.size());
            return;
        }
    }

    UniqueFd listener_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::string request_;
};

TEST(CorvaneSvcRunTest, RunsAsAnExplicitProxyAndStopsOnTerm) {
    const char* binaryDir = std::getenv("CORVANE_TEST_BINARY_DIR");
    ASSERT_NE(binaryDir, nullptr);
    const std::string program = std::string(binaryDir) + "/service/CorvaneSvc";
    ASSERT_TRUE(std::filesystem::exists(program)) << program;

    TempDir root;
    test::ServiceRunFolders folders(root);
    ASSERT_TRUE(folders.settingsStored);
    const uint16_t proxyPort = folders.proxyPort;

    pid_t pid = -1;
    const char* argv[] = {program.c_str(), "/run", nullptr};
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    auto kill = [&] {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    };

    // Up when its IPC objects exist and the proxy accepts connections.
    bool up = false;
    for (auto deadline = Clock::now() + std::chrono::seconds(20); Clock::now() < deadline;) {
        if (std::filesystem::exists(root / "ipc/CorvaneIpcSettings_mem") && ConnectLoopback(proxyPort).valid()) {
            up = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!up) kill();
    ASSERT_TRUE(up) << "the program did not come up";
    EXPECT_TRUE(std::filesystem::exists(root / "ipc/CorvaneUiStarted"));

    // No desktop program holds the gate: traffic passes through unchanged.
    {
        OriginServer origin;
        UniqueFd client = ConnectLoopback(proxyPort);
        ASSERT_TRUE(client.valid());
        const std::string request = "GET http://127.0.0.1:" + std::to_string(origin.port()) +
                                    "/path?q=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(origin.port()) +
                                    "\r\nX-Test: kept\r\nConnection: close\r\n\r\n";
        ASSERT_EQ(write(client.get(), request.data(), request.size()), static_cast<ssize_t>(request.size()));
        std::string response = ReadAll(client.get(), std::chrono::seconds(10));
        EXPECT_NE(response.find("HTTP/1.1 200 OK"), std::string::npos) << response;
        EXPECT_NE(response.find("\r\n\r\nhello corvan"), std::string::npos) << response;
        EXPECT_EQ(origin.request().rfind("GET /path?q=1 HTTP/1.1\r\n", 0), 0u) << origin.request();
        EXPECT_NE(origin.request().find("X-Test: kept\r\n"), std::string::npos);
    }

    auto stopAsked = Clock::now();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    pid_t done = 0;
    // A bound for a program that never stops, not a measure of how fast it
    // does: that is the loaded machine's to decide.
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() - stopAsked < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) kill();
    ASSERT_EQ(done, pid) << "the program did not stop";
    pid = -1;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string log = ReadFile(root / "logs/CorvaneSvc.log");
    for (const char* line : {"Capture engine start: rules profile", "Capture engine start: driver instance CorvaneSdk",
                             "Capture engine start: protocol filters started", "Capture engine started.",
                             "Capture engine stopped."}) {
        SCOPED_TRACE(line);
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
}

// The folders and settings of one run, all in a temporary root.
struct ProgramRoot {
    TempDir root;
    test::ServiceRunFolders folders{root};
    std::string program = std::string(std::getenv("CORVANE_TEST_BINARY_DIR") ? std::getenv("CORVANE_TEST_BINARY_DIR")
                                                                             : "") +
                          "/service/CorvaneSvc";

    pid_t Spawn(std::vector<std::string> args) {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
        return pid;
    }
    // Exit code, or -1 when it had to be killed after the bound.
    static int Wait(pid_t pid, std::chrono::milliseconds limit) {
        int status = 0;
        for (auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
            if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
};

// Starts the program with its standard error on a pipe the test reads.
struct Talking {
    pid_t pid = -1;
    UniqueFd err;
};

Talking SpawnTalking(ProgramRoot& r, std::vector<std::string> args) {
    Talking t;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return t;
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    std::vector<char*> argv{const_cast<char*>(r.program.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDERR_FILENO);
    if (posix_spawn(&t.pid, r.program.c_str(), &actions, nullptr, argv.data(), environ) != 0) t.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    t.err = std::move(readEnd);
    return t;
}

// A new user's first run: the port comes from the command line and is kept
// as the setting; the terminal hears where the proxy listens, where the data
// is and which certificate to trust. A second run on the same IPC objects
// and a run on a busy port each say why they cannot start, and end with 1,
// with the diagnostic log switched off.
TEST(CorvaneSvcModesTest, RunOnAPortTellsWhereItListensAndFailedStartsSayWhy) {
    ProgramRoot r;
    ScopedEnv notify("NOTIFY_SOCKET", std::nullopt);
    ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                    .Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(0))
                    .ok());
    const uint16_t port = FreePort();
    Talking first = SpawnTalking(r, {"/run", "--port", std::to_string(port)});
    ASSERT_GT(first.pid, 0);
    const std::string told = ReadAll(first.err.get(), std::chrono::seconds(20), "Trusting the root certificate");
    EXPECT_NE(told.find("proxy on 127.0.0.1:" + std::to_string(port) + ","), std::string::npos) << told;
    EXPECT_NE(told.find("data in " + (r.root / "data")), std::string::npos) << told;
    EXPECT_NE(told.find("files shared with the window in " + (r.root / "ipc") + ";"), std::string::npos) << told;
    const std::string pem = r.root / "data/Cert/SSL/CORVANE CA for DEBUG ONLY 3.pem";
    EXPECT_NE(told.find("curl --cacert '" + pem + "'"), std::string::npos) << told;
    EXPECT_TRUE(std::filesystem::exists(pem));
    EXPECT_TRUE(ConnectLoopback(port).valid());
    auto stored = Registry::ForHive(Hive::CurrentUser).Get(kDiagnosticSettingsKey, "ProxyPort");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->AsDword(), std::optional<uint32_t>(port));

    {
        Talking second = SpawnTalking(r, {"/run"});
        std::string why = ReadAll(second.err.get(), std::chrono::seconds(20));
        EXPECT_EQ(ProgramRoot::Wait(second.pid, std::chrono::seconds(20)), 1);
        EXPECT_NE(why.find("did not start"), std::string::npos) << why;
        EXPECT_NE(why.find("Another Corvane capture service is already running"), std::string::npos) << why;
    }
    {
        // Other IPC objects, the same port: the port is busy.
        ScopedEnv otherIpc("CORVANE_IPC_DIR", r.root / "ipc2");
        Talking busy = SpawnTalking(r, {"/run"});
        std::string why = ReadAll(busy.err.get(), std::chrono::seconds(20));
        EXPECT_EQ(ProgramRoot::Wait(busy.pid, std::chrono::seconds(20)), 1);
        EXPECT_NE(why.find("Port " + std::to_string(port) + " on 127.0.0.1 is taken by another program"),
                  std::string::npos)
            << why;
    }
    EXPECT_FALSE(std::filesystem::exists(r.root / "logs/CorvaneSvc.log"));

    ASSERT_EQ(::kill(first.pid, SIGTERM), 0);
    EXPECT_EQ(ProgramRoot::Wait(first.pid, std::chrono::seconds(10)), 0);
}

// Runs on a port that fail to start leave the port kept by the run that
// works: a second service refused at the IPC objects and a run on a port
// another program holds each end with 1, say so in words about the port and
// the other service, and the setting still names the port the running
// service listens on.
TEST(CorvaneSvcModesTest, AFailedRunOnAPortLeavesTheKeptPortAlone) {
    ProgramRoot r;
    ScopedEnv notify("NOTIFY_SOCKET", std::nullopt);
    const uint16_t port = FreePort();
    Talking first = SpawnTalking(r, {"/run", "--port", std::to_string(port)});
    ASSERT_GT(first.pid, 0);
    const std::string told = ReadAll(first.err.get(), std::chrono::seconds(20), "Trusting the root certificate");
    ASSERT_NE(told.find("proxy on 127.0.0.1:" + std::to_string(port) + ","), std::string::npos) << told;
    auto kept = [] {
        auto value = Registry::ForHive(Hive::CurrentUser).Get(kDiagnosticSettingsKey, "ProxyPort");
        return value ? value->AsDword() : std::nullopt;
    };
    ASSERT_EQ(kept(), std::optional<uint32_t>(port));

    uint16_t taken = 0;
    UniqueFd holder(test::ListenOnLoopback(taken));
    ASSERT_TRUE(holder.valid());
    struct Case {
        const char* name;
        std::optional<std::string> ipcDir;
        uint16_t asked;
        std::string said;
    };
    const Case cases[] = {
        {"a live service holds the IPC objects", std::nullopt, FreePort(),
         "Another Corvane capture service is already running for this user"},
        {"another program holds the port", r.root / "ipc2", taken,
         "Port " + std::to_string(taken) + " on 127.0.0.1 is taken by another program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ScopedEnv> ipc;
        if (c.ipcDir) ipc.emplace("CORVANE_IPC_DIR", *c.ipcDir);
        Talking run = SpawnTalking(r, {"/run", "--port", std::to_string(c.asked)});
        ASSERT_GT(run.pid, 0);
        const std::string why = ReadAll(run.err.get(), std::chrono::seconds(20));
        EXPECT_EQ(ProgramRoot::Wait(run.pid, std::chrono::seconds(20)), 1) << why;
        EXPECT_NE(why.find(c.said), std::string::npos) << why;
        for (const char* inside : {"Global\\", "CorvaneIpc", "CorvaneSdk", "nf_init", "driver instance"})
            EXPECT_EQ(why.find(inside), std::string::npos) << inside << " in: " << why;
        EXPECT_EQ(kept(), std::optional<uint32_t>(port));
    }
    // The service that runs is still where the setting says.
    EXPECT_TRUE(ConnectLoopback(port).valid());
    ASSERT_EQ(::kill(first.pid, SIGTERM), 0);
    EXPECT_EQ(ProgramRoot::Wait(first.pid, std::chrono::seconds(10)), 0);
}

TEST(CorvaneSvcModesTest, WithoutArgumentOutsideSystemdCreatesIpcAndEnds) {
    ProgramRoot r;
    ScopedEnv notify("NOTIFY_SOCKET", std::nullopt);
    EXPECT_EQ(ProgramRoot::Wait(r.Spawn({}), std::chrono::seconds(20)), 0);
    EXPECT_TRUE(std::filesystem::exists(r.root / "ipc/CorvaneUiStarted"));
    // The engine never started.
    EXPECT_EQ(ReadFile(r.root / "logs/CorvaneSvc.log").find("Capture engine started."), std::string::npos);
    // A switch with a word it does not take: its usage, and nothing done.
    EXPECT_EQ(ProgramRoot::Wait(r.Spawn({"/install", "/remove"}), std::chrono::seconds(20)), 2);
}

// Another local user made the IPC folder first, open to all, with object
// files of its own waiting under our names (as the shared /tmp allows when
// the user has no runtime folder). The service must not start on it: what it
// writes there is the user's decrypted traffic.
TEST(CorvaneSvcModesTest, AnIpcFolderAnotherUserMadeIsRefusedAndNamed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ProgramRoot r;
    ScopedEnv notify("NOTIFY_SOCKET", std::nullopt);
    // A shared, sticky place like /tmp inside the test's own root.
    const std::string shared = r.root / "shared";
    ASSERT_EQ(::chmod(r.root.path().c_str(), 0711), 0);
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string folder = shared + "/corvane-0";
    const std::vector<std::string> planted = {"CorvaneUiStarted", "CorvaneIpcHttpTransaction_mem",
                                              "CorvaneIpcHttpTransaction_data_0", "CorvaneIpcSettings_mem"};
    std::string script = "umask 0 && mkdir -m 0777 \"$1\"";
    for (const std::string& name : planted) script += " && : > \"$1/" + name + "\"";
    std::vector<std::string> args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     "sh",      "-c",            script,          "sh",
                                     folder};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t maker = -1;
    ASSERT_EQ(posix_spawnp(&maker, "setpriv", nullptr, nullptr, argv.data(), environ), 0);
    ASSERT_EQ(ProgramRoot::Wait(maker, std::chrono::seconds(20)), 0);
    struct stat st{};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, 65534u);

    ScopedEnv hostileIpc("CORVANE_IPC_DIR", folder);
    Talking run = SpawnTalking(r, {"/run", "--port", std::to_string(FreePort())});
    ASSERT_GT(run.pid, 0);
    const std::string why = ReadAll(run.err.get(), std::chrono::seconds(20));
    EXPECT_EQ(ProgramRoot::Wait(run.pid, std::chrono::seconds(20)), 1) << why;
    EXPECT_NE(why.find("did not start"), std::string::npos) << why;
    EXPECT_NE(why.find(folder + " belongs to"), std::string::npos) << why;
    EXPECT_NE(why.find("uid 65534"), std::string::npos) << why;
    for (const std::string& name : planted) {
        SCOPED_TRACE(name);
        ASSERT_EQ(::stat((folder + "/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0) << "the service wrote into another user's object";
        EXPECT_EQ(st.st_uid, 65534u);
    }
}

// The installed service, started by its manager, finds /run/corvane made by
// another user: it does not start there, and says why on its standard error
// (the journal) and in the file "/install" reads, instead of ending with 1
// without a word.
TEST(CorvaneSvcModesTest, TheInstalledServiceOverARunFolderNotRootsSaysWhy) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the installed service's mode";
    ProgramRoot r;
    const std::string machine = r.root / "machine";
    const std::string folder = machine + "/run/corvane";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    ScopedEnv noIpc("CORVANE_IPC_DIR", std::nullopt);
    ScopedEnv system("CORVANE_MODE", "system");
    ScopedEnv systemRoot("CORVANE_SYSTEM_ROOT", machine);
    ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                    .Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(0))
                    .ok());
    const std::string socketPath = r.root / "notify";
    UniqueFd listener(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", socketPath.c_str());
    ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ScopedEnv notify("NOTIFY_SOCKET", socketPath);

    Talking run = SpawnTalking(r, {});
    ASSERT_GT(run.pid, 0);
    const std::string why = ReadAll(run.err.get(), std::chrono::seconds(20));
    EXPECT_EQ(ProgramRoot::Wait(run.pid, std::chrono::seconds(20)), 1) << why;
    EXPECT_NE(why.find("did not start"), std::string::npos) << why;
    EXPECT_NE(why.find(folder + " belongs to"), std::string::npos) << why;
    EXPECT_NE(why.find("uid 65534"), std::string::npos) << why;
    const std::string kept = ReadFile(r.root / "logs/service-start.log");
    EXPECT_NE(kept.find(folder + " belongs to"), std::string::npos) << kept;
    // Nothing of the service's went into the other user's folder.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(CorvaneSvcModesTest, UnderANotifySocketRunsAsTheServiceUntilTerm) {
    ProgramRoot r;
    const std::string socketPath = r.root / "notify";
    UniqueFd listener(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", socketPath.c_str());
    ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ScopedEnv notify("NOTIFY_SOCKET", socketPath);

    pid_t pid = r.Spawn({});
    ASSERT_GT(pid, 0);
    auto next = [&]() {
        pollfd p{listener.get(), POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) return std::string();
        char buf[1024];
        ssize_t n = recv(listener.get(), buf, sizeof(buf), 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    };
    std::string pending = next();
    std::string ready = next();
    EXPECT_NE(pending.find("EXTEND_TIMEOUT_USEC=180000000"), std::string::npos) << pending;
    EXPECT_NE(ready.find("READY=1"), std::string::npos) << ready;
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_NE(next().find("STOPPING=1"), std::string::npos);
    EXPECT_EQ(ProgramRoot::Wait(pid, std::chrono::seconds(10)), 0);
}

// Keeps every message of one channel, decoded by the caller's decoder.
template <class T>
class Collect final : public IIPCObserver {
public:
    explicit Collect(IpcDecoded<T> (*decode)(const uint8_t*, size_t)) : decode_(decode) {}
    void OnMessage(IpcBuffer& message) override {
        auto d = decode_(message.data(), message.size());
        std::lock_guard lock(mutex_);
        items_.push_back(d.value);
        changed_.notify_all();
    }
    // The first item that satisfies `match`, waiting a bounded time for it.
    std::optional<T> WaitFor(const std::function<bool(const T&)>& match, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        std::optional<T> found;
        changed_.wait_for(lock, limit, [&] {
            for (const auto& item : items_)
                if (match(item)) {
                    found = item;
                    return true;
                }
            return false;
        });
        return found;
    }

private:
    IpcDecoded<T> (*decode_)(const uint8_t*, size_t);
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> items_;
};

std::string ProxyGet(uint16_t proxyPort, uint16_t originPort) {
    UniqueFd client = ConnectLoopback(proxyPort);
    if (!client.valid()) return {};
    const std::string authority = "127.0.0.1:" + std::to_string(originPort);
    const std::string request = "GET http://" + authority + "/ HTTP/1.1\r\nHost: " + authority +
                                "\r\nConnection: close\r\n\r\n";
    if (write(client.get(), request.data(), request.size()) != static_cast<ssize_t>(request.size())) return {};
    return ReadAll(client.get(), std::chrono::seconds(10));
}

// A desktop-like client holds the gate and steers the running program: it
// gets the engine's status, a notice per captured connection and one per
// failed connect, and the traffic still reaches the origin unchanged.
TEST(CorvaneSvcModesTest, DesktopClientHoldingTheGateSeesConnections) {
    ProgramRoot r;
    ScopedEnv notify("NOTIFY_SOCKET", std::nullopt);
    const uint16_t proxyPort = FreePort();
    ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                    .Set(kDiagnosticSettingsKey, "ProxyPort", RegistryValue::Dword(proxyPort))
                    .ok());
    pid_t pid = r.Spawn({"/run"});
    ASSERT_GT(pid, 0);
    bool up = false;
    for (auto deadline = Clock::now() + std::chrono::seconds(20); !up && Clock::now() < deadline;) {
        up = std::filesystem::exists(r.root / "ipc/CorvaneIpcSettings_mem") && ConnectLoopback(proxyPort).valid();
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!up) ProgramRoot::Wait(pid, std::chrono::milliseconds(1));
    ASSERT_TRUE(up);

    IPCControllerClient desktop;
    ASSERT_TRUE(desktop.Connect(IpcPlace::ForMode(RunMode::Embedded)));
    ASSERT_TRUE(desktop.gate().Acquire(500));
    Collect<ConnectionInfoMessage> connections(&DecodeConnectionInfo);
    Collect<CaptureNotification> notifications(&DecodeCaptureNotification);
    desktop.StartObserver(kIpcConnectionInfoChannel, connections);
    desktop.StartObserver(kIpcHttpNotificationChannel, notifications);
    // As the desktop program does when its main window opens. Sent from a
    // thread of its own so each write completes before the next.
    std::thread([&] {
        EXPECT_TRUE(SendEngineCommand(desktop, EngineCommand{9, 0, 0, "", ""}));
        EXPECT_TRUE(SendEngineCommand(desktop, EngineCommand{11, 0, 0, "", ""}));
    }).join();
    auto status = notifications.WaitFor([](const CaptureNotification& n) { return n.Type == 5; },
                                        std::chrono::seconds(10));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->Value, 1u);

    {
        OriginServer origin;
        std::string response = ProxyGet(proxyPort, origin.port());
        EXPECT_NE(response.find("\r\n\r\nhello corvan"), std::string::npos) << response;
        const std::string address = "127.0.0.1:" + std::to_string(origin.port());
        auto notice = connections.WaitFor(
            [&](const ConnectionInfoMessage& m) { return m.IpAddr == address && m.ConnectFailed == 0; },
            std::chrono::seconds(10));
        ASSERT_TRUE(notice.has_value());
        EXPECT_EQ(notice->IsClient, 1u);
        EXPECT_EQ(notice->ProtocolVersion, 11u);
        EXPECT_GE(notice->ConnectionId, 2u);
    }
    const uint16_t closedPort = FreePort();
    ProxyGet(proxyPort, closedPort);
    auto failed = connections.WaitFor(
        [&](const ConnectionInfoMessage& m) {
            return m.ConnectFailed == 1 && m.IpAddr == "127.0.0.1:" + std::to_string(closedPort);
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(failed.has_value());
    EXPECT_GE(failed->Key.Id, 2u);

    desktop.Disconnect();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(ProgramRoot::Wait(pid, std::chrono::seconds(10)), 0);
}

}  // namespace
}  // namespace corvane
