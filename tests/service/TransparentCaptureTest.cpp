// End to end in the system mode: "CorvaneSvc /run" with the nftables
// redirection, inside a network namespace of its own, captures a plain curl
// that knows nothing of any proxy, names curl as the connection's process,
// and leaves no redirection table behind, neither after its stop nor, once
// started again, after being killed. Needs root; skipped elsewhere.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "ipc/IpcCodec.h"
#include "ipc/IpcController.h"
#include "ipc/IpcRecordSenders.h"
#include "platform/base/UniqueFd.h"
#include "platform/ipc/IpcPlace.h"
#include "platform/registry/Registry.h"
#include "service/LogDiagnostic.h"
#include "support/TestSupport.h"

extern char** environ;

namespace corvane {
namespace {

using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;
using Steady = std::chrono::steady_clock;

// The origin's address: not loopback, which the redirection leaves alone.
constexpr char kOriginAddress[] = "10.77.0.1";
constexpr char kOriginHost[] = "origin.test";
constexpr uint16_t kHttpPort = 8080;
constexpr uint16_t kHttpsPort = 8443;
constexpr char kPage[] = "transparent hello\n";

struct Outcome {
    int exitCode = -1;
    std::string out;  // standard output and error together
};

// Spawns argv (no shell) with the test's environment; standard output and
// error go to `outFd` when given, else to /dev/null.
pid_t Spawn(const std::vector<std::string>& argv, int outFd = -1) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Exit code, or -1 when it was killed at the bound (or by a signal).
int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    for (auto deadline = Steady::now() + limit; Steady::now() < deadline;) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

Outcome RunTool(const std::vector<std::string>& argv, pid_t* spawned = nullptr) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    pid_t pid = Spawn(argv, writeEnd.get());
    writeEnd.reset();
    if (pid < 0) return {};
    if (spawned) *spawned = pid;
    Outcome outcome;
    char buf[4096];
    for (auto deadline = Steady::now() + std::chrono::seconds(30); Steady::now() < deadline;) {
        pollfd p{readEnd.get(), POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = read(readEnd.get(), buf, sizeof buf);
        if (n <= 0) break;
        outcome.out.append(buf, static_cast<size_t>(n));
    }
    outcome.exitCode = WaitExit(pid, std::chrono::seconds(10));
    return outcome;
}

bool Accepts(const char* address, uint16_t port) {
    UniqueFd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    return connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    for (auto deadline = Steady::now() + limit; Steady::now() < deadline;) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Child processes of the test, ended by their ids when the test ends.
class Children {
public:
    ~Children() {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    pid_t Add(pid_t pid) {
        if (pid > 0) pids_.push_back(pid);
        return pid;
    }
    void Forget(pid_t pid) { std::erase(pids_, pid); }

private:
    std::vector<pid_t> pids_;
};

// Every message of one channel, decoded.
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
    template <class U>
    std::optional<U> WaitFor(const std::function<bool(const U&)>& match, std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        std::optional<U> found;
        changed_.wait_for(lock, limit, [&] {
            for (const auto& item : items_) {
                const U* u = nullptr;
                if constexpr (std::is_same_v<T, U>)
                    u = &item;
                else
                    u = std::get_if<U>(&item);
                if (u && match(*u)) {
                    found = *u;
                    return true;
                }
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

std::string FindFile(const std::string& under, const std::string& name) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(under, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename() == name) return it->path().string();
    return {};
}

constexpr char kTlsServer[] = R"(import functools, http.server, ssl, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[4])
httpd = http.server.ThreadingHTTPServer((sys.argv[1], int(sys.argv[2])), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[3] + "/server.pem", sys.argv[3] + "/server.key")
httpd.socket = context.wrap_socket(httpd.socket, server_side=True)
httpd.serve_forever()
)";

TEST(TransparentCaptureTest, PlainCurlIsCapturedWithItsProcessAndNoTableOutlivesTheService) {
    const char* binaryDir = std::getenv("CORVANE_TEST_BINARY_DIR");
    ASSERT_NE(binaryDir, nullptr);
    const std::string program = std::string(binaryDir) + "/service/CorvaneSvc";
    ASSERT_TRUE(std::filesystem::exists(program)) << program;
    if (geteuid() != 0) GTEST_SKIP() << "needs root: a network namespace of its own and nftables";
    // From here on this thread, and every process and thread it starts, lives
    // in a network namespace with nothing but loopback.
    if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "network namespace refused: " << std::strerror(errno);
    if (RunTool({"ip", "link", "set", "lo", "up"}).exitCode != 0 ||
        RunTool({"ip", "addr", "add", std::string(kOriginAddress) + "/32", "dev", "lo"}).exitCode != 0)
        GTEST_SKIP() << "cannot set up the namespace's addresses";
    if (auto nft = RunTool({"nft", "list", "ruleset"}); nft.exitCode != 0)
        GTEST_SKIP() << "nft refused in the namespace: " << nft.out;

    TempDir root;
    Children children;
    // The origin: plain HTTP and TLS under a certificate of a test CA that the
    // service trusts upstream (SSL_CERT_FILE).
    const std::string tls = root / "tls";
    const std::string www = root / "www";
    std::filesystem::create_directories(tls);
    std::filesystem::create_directories(www);
    WriteFile(www + "/hello.txt", kPage);
    WriteFile(tls + "/ext.cnf", std::string("subjectAltName=DNS:") + kOriginHost + ",IP:" + kOriginAddress + "\n");
    WriteFile(tls + "/server.py", kTlsServer);
    for (const auto& step : std::vector<std::vector<std::string>>{
             {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", tls + "/ca.key", "-out", tls + "/ca.pem", "-days", "2", "-subj", "/CN=Transparent Test CA"},
             {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              tls + "/server.key", "-out", tls + "/server.csr", "-subj", std::string("/CN=") + kOriginHost},
             {"openssl", "x509", "-req", "-in", tls + "/server.csr", "-CA", tls + "/ca.pem", "-CAkey", tls + "/ca.key",
              "-CAcreateserial", "-out", tls + "/server.pem", "-days", "2", "-extfile", tls + "/ext.cnf"}}) {
        auto made = RunTool(step);
        ASSERT_EQ(made.exitCode, 0) << made.out;
    }
    children.Add(Spawn({"python3", "-m", "http.server", std::to_string(kHttpPort), "--bind", kOriginAddress,
                        "--directory", www}));
    children.Add(Spawn({"python3", tls + "/server.py", kOriginAddress, std::to_string(kHttpsPort), tls, www}));
    ASSERT_TRUE(WaitUntil([] { return Accepts(kOriginAddress, kHttpPort) && Accepts(kOriginAddress, kHttpsPort); },
                          std::chrono::seconds(20)))
        << "the origin servers did not come up";

    // The service in the system mode with every folder in the temporary root.
    ScopedEnv mode("CORVANE_MODE", std::string("system"));
    ScopedEnv data("CORVANE_DATA_DIR", root / "data");
    ScopedEnv logs("CORVANE_LOG_DIR", root / "logs");
    ScopedEnv ipc("CORVANE_IPC_DIR", root / "ipc");
    ScopedEnv user("CORVANE_REGISTRY_USER_DIR", root / "user");
    ScopedEnv machine("CORVANE_REGISTRY_MACHINE_DIR", root / "machine");
    ScopedEnv store("CORVANE_CA_STORE_DIR", root / "ca-store");
    ScopedEnv storeUpdate("CORVANE_CA_UPDATE_PROGRAM", std::string());
    ScopedEnv trust("SSL_CERT_FILE", tls + "/ca.pem");
    ScopedEnv notify("NOTIFY_SOCKET", std::nullopt);
    ScopedEnv noProxy1("http_proxy", std::nullopt);
    ScopedEnv noProxy2("https_proxy", std::nullopt);
    ScopedEnv noProxy3("HTTPS_PROXY", std::nullopt);
    ScopedEnv noProxy4("all_proxy", std::nullopt);
    constexpr uint16_t kProxyPort = 8866;
    Registry settings = Registry::ForHive(Hive::CurrentUser);
    ASSERT_TRUE(settings.Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(1)).ok());
    ASSERT_TRUE(settings.Set(kDiagnosticSettingsKey, "ProxyPort", RegistryValue::Dword(kProxyPort)).ok());
    const std::string logPath = root / "logs/CorvaneSvc.log";
    auto tables = [] { return RunTool({"nft", "list", "ruleset"}).out; };
    auto startService = [&](size_t startsBefore) {
        pid_t pid = children.Add(Spawn({program, "/run"}));
        bool up = WaitUntil(
            [&] {
                return Count(ReadFile(logPath), "Capture engine started.") > startsBefore &&
                       Accepts("127.0.0.1", kProxyPort);
            },
            std::chrono::seconds(30));
        return up ? pid : -1;
    };
    auto stopService = [&](pid_t pid, int sig) {
        ::kill(pid, sig);
        int code = WaitExit(pid, std::chrono::seconds(10));
        children.Forget(pid);
        return code;
    };

    pid_t service = startService(0);
    ASSERT_GT(service, 0) << "the service did not come up:\n" << ReadFile(logPath);
    ASSERT_NE(tables().find("table inet CorvaneSdk"), std::string::npos) << ReadFile(logPath);
    const std::string rootPem = FindFile(root / "data", "CORVANE CA for DEBUG ONLY 3.pem");
    ASSERT_FALSE(rootPem.empty()) << "the service wrote no root certificate";

    // A desktop-like reader holds the capture gate and turns full capture on.
    {
        IPCControllerClient desktop;
        ASSERT_TRUE(desktop.Connect(IpcPlace::ForMode(RunMode::System)));
        ASSERT_TRUE(desktop.gate().Acquire(500));
        Collect<HttpTransactionMessage> transactions(&DecodeHttpTransactionMessage);
        Collect<ConnectionInfoMessage> connections(&DecodeConnectionInfo);
        desktop.StartObserver(kIpcHttpTransactionChannel, transactions);
        desktop.StartObserver(kIpcConnectionInfoChannel, connections);
        // Each rule list the redirection takes logs its process-named rules once.
        const size_t listsBefore = Count(ReadFile(logPath), "name a process");
        std::thread([&] { EXPECT_TRUE(SendEngineCommand(desktop, EngineCommand{9, 0, 0, "", ""})); }).join();
        ASSERT_TRUE(WaitUntil([&] { return Count(ReadFile(logPath), "name a process") > listsBefore; },
                              std::chrono::seconds(10)))
            << ReadFile(logPath);

        struct Fetch {
            const char* scheme;
            uint16_t port;
        } fetches[] = {{"http", kHttpPort}, {"https", kHttpsPort}};
        for (const auto& f : fetches) {
            SCOPED_TRACE(f.scheme);
            const std::string authority = std::string(kOriginHost) + ":" + std::to_string(f.port);
            const std::string url = std::string(f.scheme) + "://" + authority + "/hello.txt";
            pid_t curlPid = -1;
            auto curl = RunTool({"curl", "-s", "-S", "--max-time", "20", "--noproxy", "*", "--cacert", rootPem,
                             "--resolve", authority + ":" + kOriginAddress, url},
                            &curlPid);
            ASSERT_EQ(curl.exitCode, 0) << curl.out << ReadFile(logPath);
            EXPECT_EQ(curl.out, kPage);

            auto request = transactions.WaitFor<NewRequestMessage>(
                [&](const NewRequestMessage& m) { return m.Url == url; }, std::chrono::seconds(20));
            ASSERT_TRUE(request.has_value()) << "no transaction for " << url << "\n" << ReadFile(logPath);
            EXPECT_EQ(request->ProcessId, static_cast<uint32_t>(curlPid));
            EXPECT_EQ(request->App, "curl");
            EXPECT_EQ(request->IpAddr.rfind(kOriginAddress, 0), 0u) << request->IpAddr;
            std::cout << "transaction " << request->Key.Id << " " << request->Url << " pid=" << request->ProcessId
                      << " app=" << request->App << " ip=" << request->IpAddr << "\n";
            auto connection = connections.WaitFor<ConnectionInfoMessage>(
                [&](const ConnectionInfoMessage& m) {
                    return m.ProcessId == static_cast<uint32_t>(curlPid) && m.ConnectFailed == 0;
                },
                std::chrono::seconds(10));
            ASSERT_TRUE(connection.has_value());
            EXPECT_EQ(connection->App, "curl");
            std::cout << "connection pid=" << connection->ProcessId << " app=" << connection->App
                      << " ip=" << connection->IpAddr << "\n";
        }
        desktop.Disconnect();
    }

    EXPECT_EQ(stopService(service, SIGTERM), 0);
    std::string after = tables();
    EXPECT_EQ(after.find("CorvaneSdk"), std::string::npos) << "left after the stop:\n" << after;
    std::cout << "after the stop: " << Count(after, "CorvaneSdk") << " CorvaneSdk table(s)\n";

    // Killed: its table stays and points at a port nobody listens on...
    service = startService(1);
    ASSERT_GT(service, 0) << ReadFile(logPath);
    stopService(service, SIGKILL);
    EXPECT_NE(tables().find("table inet CorvaneSdk"), std::string::npos);
    // ...until the next start replaces it, and its stop withdraws it.
    service = startService(2);
    ASSERT_GT(service, 0) << ReadFile(logPath);
    auto plain = RunTool({"curl", "-s", "-S", "--max-time", "20", "--noproxy", "*", "--resolve",
                      std::string(kOriginHost) + ":" + std::to_string(kHttpPort) + ":" + kOriginAddress,
                      "http://" + std::string(kOriginHost) + ":" + std::to_string(kHttpPort) + "/hello.txt"});
    EXPECT_EQ(plain.out, kPage);
    EXPECT_EQ(stopService(service, SIGTERM), 0);
    after = tables();
    EXPECT_EQ(after.find("CorvaneSdk"), std::string::npos) << "left after kill and restart:\n" << after;
    std::cout << "after kill, restart and stop: " << Count(after, "CorvaneSdk") << " CorvaneSdk table(s)\n";
}

}  // namespace
}  // namespace corvane
