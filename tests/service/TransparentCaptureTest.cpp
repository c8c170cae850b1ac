// End to end in the system mode: "CorvaneSvc /run" with the nftables
// redirection, inside a network namespace of its own, captures a plain curl
// that knows nothing of any proxy, names curl as the connection's process,
// and leaves no redirection table behind, neither after its stop nor, once
// started again, after being killed. Where nftables refuses (an ordinary
// user), it stays an explicit proxy. Needs root; skipped elsewhere.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>
#include <variant>

#include "ipc/IpcCodec.h"
#include "ipc/IpcController.h"
#include "ipc/IpcRecordSenders.h"
#include "rules/RulesCatalog.h"
#include "rules/SettingsStorage.h"
#include "../platform/certstore/DebianTrustTree.h"
#include "platform/base/UniqueFd.h"
#include "platform/ipc/IpcPlace.h"
#include "platform/registry/Registry.h"
#include "service/LogDiagnostic.h"
#include "support/TestSupport.h"
#include "support/UiProbeClient.h"
#include "ui/toolkit/MessageBarModel.h"
#ifdef CORVANE_UI_PROGRAM
// Last: its macros clash with names of the headers above.
#include "support/X11Windows.h"
#endif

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
constexpr char kOriginAddress6[] = "fd00:77::1";
constexpr uint16_t kHttp6Port = 8081;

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

// `limit` bounds the run (scaled like every wait of the tests).
Outcome RunTool(const std::vector<std::string>& argv, pid_t* spawned = nullptr,
                std::chrono::seconds limit = std::chrono::seconds(30)) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    pid_t pid = Spawn(argv, writeEnd.get());
    writeEnd.reset();
    if (pid < 0) return {};
    if (spawned) *spawned = pid;
    Outcome outcome;
    char buf[4096];
    for (auto deadline = Steady::now() + limit * test::WaitScale(); Steady::now() < deadline;) {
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

using test::WaitUntil;

// A listener on 127.0.0.1:`port` (the user's own proxy, say), which the
// service then cannot take; invalid when the port could not be had.
UniqueFd TakePort(uint16_t port) {
    UniqueFd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(s.get(), 4) != 0) return UniqueFd();
    return s;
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

// The namespace, the origin servers and the service's folders and settings.
class TransparentCaptureTest : public ::testing::Test {
protected:
    static constexpr uint16_t kProxyPort = 8866;

    void SetUp() override {
        const char* binaryDir = std::getenv("CORVANE_TEST_BINARY_DIR");
        ASSERT_NE(binaryDir, nullptr);
        program_ = std::string(binaryDir) + "/service/CorvaneSvc";
        ASSERT_TRUE(std::filesystem::exists(program_)) << program_;
        if (geteuid() != 0) GTEST_SKIP() << "needs root: a network namespace of its own and nftables";
        // From here on this thread, and every process and thread it starts,
        // lives in a fresh network namespace with nothing but loopback.
        if (unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "network namespace refused: " << std::strerror(errno);
        if (RunTool({"ip", "link", "set", "lo", "up"}).exitCode != 0 ||
            RunTool({"ip", "addr", "add", std::string(kOriginAddress) + "/32", "dev", "lo"}).exitCode != 0)
            GTEST_SKIP() << "cannot set up the namespace's addresses";
        if (auto nft = RunTool({"nft", "list", "ruleset"}); nft.exitCode != 0)
            GTEST_SKIP() << "nft refused in the namespace: " << nft.out;

        // The origin: plain HTTP and TLS under a certificate of a test CA that
        // the service trusts upstream (SSL_CERT_FILE).
        const std::string tls = root_ / "tls";
        const std::string www = root_ / "www";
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
                 {"openssl", "x509", "-req", "-in", tls + "/server.csr", "-CA", tls + "/ca.pem", "-CAkey",
                  tls + "/ca.key", "-CAcreateserial", "-out", tls + "/server.pem", "-days", "2", "-extfile",
                  tls + "/ext.cnf"}}) {
            auto made = RunTool(step);
            ASSERT_EQ(made.exitCode, 0) << made.out;
        }
        children_.Add(Spawn({"python3", "-m", "http.server", std::to_string(kHttpPort), "--bind", kOriginAddress,
                             "--directory", www}));
        children_.Add(Spawn({"python3", tls + "/server.py", kOriginAddress, std::to_string(kHttpsPort), tls, www}));
        ASSERT_TRUE(WaitUntil([] { return Accepts(kOriginAddress, kHttpPort) && Accepts(kOriginAddress, kHttpsPort); },
                              std::chrono::seconds(20)))
            << "the origin servers did not come up";
        // IPv6 where the namespace has it: the redirected connection's
        // original destination then comes from the IPv6 call.
        if (RunTool({"ip", "-6", "addr", "add", std::string(kOriginAddress6) + "/128", "dev", "lo", "nodad"}).exitCode == 0) {
            children_.Add(Spawn({"python3", "-m", "http.server", std::to_string(kHttp6Port), "--bind", kOriginAddress6,
                                 "--directory", www}));
            std::string url = Url6();
            ipv6_ = WaitUntil([&] { return RunTool({"curl", "-s", "--max-time", "2", url}).out == kPage; },
                              std::chrono::seconds(20));
        }

        Registry settings = Registry::ForHive(Hive::CurrentUser);
        ASSERT_TRUE(settings.Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(1)).ok());
        ASSERT_TRUE(settings.Set(kDiagnosticSettingsKey, "ProxyPort", RegistryValue::Dword(kProxyPort)).ok());
    }

    std::string Log() { return ReadFile(logPath_); }

    // The words that run a program with the machine's /etc seen through an
    // overlay of the test's own, in a mount namespace of its own: the group
    // "/install" makes lands in the overlay, and the service the install
    // starts (its descendant) reads it there. Empty when that is refused.
    std::vector<std::string> InEtcOverlay() {
        const std::string upper = root_ / "etc-upper", work = root_ / "etc-work";
        std::filesystem::create_directories(upper);
        std::filesystem::create_directories(work);
        std::vector<std::string> prefix = {
            "unshare", "-m", "--propagation", "private", "sh", "-c",
            "mount -t overlay overlay -o \"lowerdir=/etc,upperdir=$1,workdir=$2\" /etc && shift 2 && exec \"$@\"",
            "sh", upper, work};
        std::vector<std::string> probe = prefix;
        probe.push_back("true");
        return RunTool(probe).exitCode == 0 ? prefix : std::vector<std::string>{};
    }
    static std::vector<std::string> With(std::vector<std::string> prefix, const std::vector<std::string>& argv) {
        prefix.insert(prefix.end(), argv.begin(), argv.end());
        return prefix;
    }

    static std::string Tables() { return RunTool({"nft", "list", "ruleset"}).out; }
    static std::string Url(const char* scheme, uint16_t port) {
        return std::string(scheme) + "://" + kOriginHost + ":" + std::to_string(port) + "/hello.txt";
    }
    static std::string Url6() {
        return std::string("http://[") + kOriginAddress6 + "]:" + std::to_string(kHttp6Port) + "/hello.txt";
    }
    static std::string Resolve(uint16_t port) {
        return std::string(kOriginHost) + ":" + std::to_string(port) + ":" + kOriginAddress;
    }

    // `prefix` goes before the program (to run it as another user). The pid
    // once the engine has started, or -1.
    pid_t StartService(size_t startsBefore, std::vector<std::string> prefix = {}) {
        prefix.push_back(program_);
        prefix.push_back("/run");
        pid_t pid = children_.Add(Spawn(prefix));
        bool up = WaitUntil(
            [&] { return Count(Log(), "Capture engine started.") > startsBefore && Accepts("127.0.0.1", kProxyPort); },
            std::chrono::seconds(30));
        return up ? pid : -1;
    }
    int StopService(pid_t pid, int sig) {
        ::kill(pid, sig);
        int code = WaitExit(pid, std::chrono::seconds(10));
        children_.Forget(pid);
        return code;
    }

    TempDir root_;
    Children children_;
    bool ipv6_ = false;
    std::string program_;
    const std::string logPath_ = root_ / "logs/CorvaneSvc.log";
    // The service in the system mode with every folder in the temporary root.
    ScopedEnv mode_{"CORVANE_MODE", std::string("system")};
    ScopedEnv data_{"CORVANE_DATA_DIR", root_ / "data"};
    ScopedEnv logs_{"CORVANE_LOG_DIR", root_ / "logs"};
    ScopedEnv ipc_{"CORVANE_IPC_DIR", root_ / "ipc"};
    ScopedEnv user_{"CORVANE_REGISTRY_USER_DIR", root_ / "user"};
    ScopedEnv machine_{"CORVANE_REGISTRY_MACHINE_DIR", root_ / "machine"};
    ScopedEnv store_{"CORVANE_CA_STORE_DIR", root_ / "ca-store"};
    ScopedEnv storeUpdate_{"CORVANE_CA_UPDATE_PROGRAM", std::string()};
    ScopedEnv trust_{"SSL_CERT_FILE", root_ / "tls/ca.pem"};
    ScopedEnv notify_{"NOTIFY_SOCKET", std::nullopt};
    ScopedEnv noProxy1_{"http_proxy", std::nullopt};
    ScopedEnv noProxy2_{"https_proxy", std::nullopt};
    ScopedEnv noProxy3_{"HTTPS_PROXY", std::nullopt};
    ScopedEnv noProxy4_{"all_proxy", std::nullopt};
};

// A reader that holds the capture gate, as the desktop program does, and
// turns full capture on.
class DesktopReader {
public:
    ~DesktopReader() { desktop_.Disconnect(); }
    bool Open() {
        if (!desktop_.Connect(IpcPlace::ForMode(RunMode::System)) || !desktop_.gate().Acquire(500)) return false;
        desktop_.StartObserver(kIpcHttpTransactionChannel, transactions);
        desktop_.StartObserver(kIpcConnectionInfoChannel, connections);
        bool sent = false;
        // From a thread of its own, as the desktop program's writer.
        std::thread([&] { sent = SendEngineCommand(desktop_, EngineCommand{9, 0, 0, "", ""}); }).join();
        return sent;
    }

    Collect<HttpTransactionMessage> transactions{&DecodeHttpTransactionMessage};
    Collect<ConnectionInfoMessage> connections{&DecodeConnectionInfo};
    Collect<SettingsApplyResult> settingsResults{&DecodeSettingsApplyResult};

    // Sends the catalog as the desktop program publishes its rules (kind 1:
    // apply and save; 2: tell the current state) and waits for the answer.
    std::optional<SettingsApplyResult> Publish(RulesCatalog& catalog, uint32_t kind, uint64_t sequence) {
        if (!settingsObserved_) {
            desktop_.StartObserver(kIpcSettingsResultChannel, settingsResults);
            settingsObserved_ = true;
        }
        SettingsDocument document;
        document.Xml = catalog.ToXmlText();
        document.Persist = kind == 1 ? 1 : 0;
        document.Block = SettingsRequestBlock{true, kind, sequence, catalog.CatalogRevision};
        IpcBuffer bytes;
        EncodeSettingsDocument(document, bytes);
        bool sent = false;
        std::thread([&] { sent = desktop_.QueueSettingsDocument(bytes); }).join();
        if (!sent) return std::nullopt;
        return settingsResults.WaitFor<SettingsApplyResult>(
            [&](const SettingsApplyResult& r) { return r.RequestSequence == sequence; }, std::chrono::seconds(20));
    }

private:
    IPCControllerClient desktop_;
    bool settingsObserved_ = false;
};

// The stand-in service manager over the test's root (where the machine has
// no systemd): its systemctl and unit folder, and, should the test end early,
// the end of the unit's supervisor and service.
class StandInSystemd {
public:
    explicit StandInSystemd(const TempDir& root)
        : state_(root / "systemd"),
          unitFile_(root / "units/corvane.service"),
          manager_("CORVANE_SYSTEMCTL", root / "systemctl"),
          units_("CORVANE_SYSTEMD_UNIT_DIR", root / "units") {
        WriteFile(root / "systemctl", "#!/bin/sh\nexec python3 '" + std::string(CORVANE_SYSTEMD_STANDIN) + "' '" +
                                           state_ + "' '" + (root / "units") + "' \"$@\"\n");
        ::chmod((root / "systemctl").c_str(), 0755);
    }
    ~StandInSystemd() {
        pid_t service = MainPid();
        pid_t supervisor = Supervisor();
        if (supervisor > 0) ::kill(supervisor, SIGKILL);
        if (service > 0) ::kill(service, SIGKILL);
    }
    pid_t MainPid() const { return static_cast<pid_t>(std::atoi(ReadFile(state_ + "/corvane.service.pid").c_str())); }
    pid_t Supervisor() const {
        return static_cast<pid_t>(std::atoi(ReadFile(state_ + "/corvane.service.supervisor").c_str()));
    }
    bool SupervisorGone() const { return Supervisor() <= 0 || ::kill(Supervisor(), 0) != 0; }
    // What the service wrote on its standard output and error (the journal's part).
    std::string ServiceOutput() const { return ReadFile(state_ + "/corvane.service.out"); }

    // Every start the manager makes of the installed service (listening on
    // `port`) is killed, the last one included, until the manager gives up
    // at the unit's start limit and refuses a plain start, as systemd does.
    ::testing::AssertionResult RunIntoStartLimit(uint16_t port) const {
        const std::string unit = ReadFile(unitFile_);
        const size_t at = unit.find("StartLimitBurst=");
        const int burst = at == std::string::npos ? 0 : std::atoi(unit.c_str() + at + std::strlen("StartLimitBurst="));
        if (burst <= 0) return ::testing::AssertionFailure() << "the unit has no start limit:\n" << unit;
        if (!WaitUntil([&] { return MainPid() > 0 && Accepts("127.0.0.1", port); }, std::chrono::seconds(60)))
            return ::testing::AssertionFailure() << "the service did not come up";
        for (int start = 1; start <= burst; ++start) {
            const pid_t killed = MainPid();
            if (killed <= 0 || ::kill(killed, SIGKILL) != 0)
                return ::testing::AssertionFailure() << "start " << start << " was not killed";
            if (start == burst) break;
            if (!WaitUntil(
                    [&] {
                        const pid_t now = MainPid();
                        return now > 0 && now != killed && Accepts("127.0.0.1", port);
                    },
                    std::chrono::seconds(60)))
                return ::testing::AssertionFailure() << "start " << start + 1 << " did not come\n" << ServiceOutput();
        }
        if (!WaitUntil([&] { return SupervisorGone(); }, std::chrono::seconds(60)))
            return ::testing::AssertionFailure() << "the manager did not give up after " << burst << " starts";
        if (Accepts("127.0.0.1", port)) return ::testing::AssertionFailure() << "something still listens";
        auto plain = RunTool({std::filesystem::path(unitFile_).parent_path().parent_path() / "systemctl", "start",
                              "corvane"});
        if (plain.exitCode == 0 || Accepts("127.0.0.1", port))
            return ::testing::AssertionFailure() << "a plain start after the start limit worked: " << plain.out;
        return ::testing::AssertionSuccess();
    }

private:
    std::string state_;
    std::string unitFile_;
    ScopedEnv manager_, units_;
};

// A remedy's command typed as the user types it, with the stand-in's
// systemctl; here the user is root already, so sudo changes nothing.
// `prefix` goes before it (the overlay over /etc the install saw).
Outcome TypedAsRoot(const TempDir& root, const std::string& command, std::vector<std::string> prefix = {}) {
    const std::string bin = root / "bin";
    if (!std::filesystem::exists(bin + "/sudo")) {
        std::filesystem::create_directories(bin);
        WriteFile(bin + "/sudo", "#!/bin/sh\nexec \"$@\"\n");
        ::chmod((bin + "/sudo").c_str(), 0755);
        std::filesystem::create_symlink(root / "systemctl", bin + "/systemctl");
    }
    const char* path = std::getenv("PATH");
    for (const std::string& word : {std::string("env"), "PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin"),
                                    std::string("sh"), std::string("-c"), command})
        prefix.push_back(word);
    return RunTool(prefix, nullptr, std::chrono::seconds(60));
}

TEST_F(TransparentCaptureTest, PlainCurlIsCapturedWithItsProcessAndNoTableOutlivesTheService) {
    pid_t service = StartService(0);
    ASSERT_GT(service, 0) << "the service did not come up:\n" << Log();
    ASSERT_NE(Tables().find("table inet CorvaneSdk"), std::string::npos) << Log();
    const std::string rootPem = FindFile(root_ / "data", "CORVANE CA for DEBUG ONLY 3.pem");
    ASSERT_FALSE(rootPem.empty()) << "the service wrote no root certificate";

    {
        // Each rule list the redirection takes logs its process-named rules once.
        const size_t listsBefore = Count(Log(), "name a process");
        DesktopReader desktop;
        ASSERT_TRUE(desktop.Open());
        ASSERT_TRUE(WaitUntil([&] { return Count(Log(), "name a process") > listsBefore; }, std::chrono::seconds(10)))
            << Log();

        struct Fetch {
            const char* scheme;
            uint16_t port;
        } fetches[] = {{"http", kHttpPort}, {"https", kHttpsPort}};
        for (const auto& f : fetches) {
            SCOPED_TRACE(f.scheme);
            const std::string url = Url(f.scheme, f.port);
            pid_t curlPid = -1;
            auto curl = RunTool({"curl", "-s", "-S", "--max-time", "20", "--noproxy", "*", "--cacert", rootPem,
                                 "--resolve", Resolve(f.port), url},
                                &curlPid);
            ASSERT_EQ(curl.exitCode, 0) << curl.out << Log();
            EXPECT_EQ(curl.out, kPage);

            auto request = desktop.transactions.WaitFor<NewRequestMessage>(
                [&](const NewRequestMessage& m) { return m.Url == url; }, std::chrono::seconds(20));
            ASSERT_TRUE(request.has_value()) << "no transaction for " << url << "\n" << Log();
            EXPECT_EQ(request->ProcessId, static_cast<uint32_t>(curlPid));
            EXPECT_EQ(request->App, "curl");
            EXPECT_EQ(request->IpAddr.rfind(kOriginAddress, 0), 0u) << request->IpAddr;
            std::cout << "transaction " << request->Key.Id << " " << request->Url << " pid=" << request->ProcessId
                      << " app=" << request->App << " ip=" << request->IpAddr << "\n";
            auto connection = desktop.connections.WaitFor<ConnectionInfoMessage>(
                [&](const ConnectionInfoMessage& m) {
                    return m.ProcessId == static_cast<uint32_t>(curlPid) && m.ConnectFailed == 0;
                },
                std::chrono::seconds(10));
            ASSERT_TRUE(connection.has_value());
            EXPECT_EQ(connection->App, "curl");
            std::cout << "connection pid=" << connection->ProcessId << " app=" << connection->App
                      << " ip=" << connection->IpAddr << "\n";
        }

        if (!ipv6_) {
            std::cout << "no IPv6 in the namespace: the IPv6 redirection is not tried\n";
        } else {
            pid_t curlPid = -1;
            auto curl = RunTool({"curl", "-s", "-S", "--max-time", "20", "--noproxy", "*", Url6()}, &curlPid);
            ASSERT_EQ(curl.exitCode, 0) << curl.out << Log();
            EXPECT_EQ(curl.out, kPage);
            auto request = desktop.transactions.WaitFor<NewRequestMessage>(
                [&](const NewRequestMessage& m) { return m.ProcessId == static_cast<uint32_t>(curlPid); },
                std::chrono::seconds(20));
            ASSERT_TRUE(request.has_value()) << "no transaction for " << Url6() << "\n" << Log();
            EXPECT_EQ(request->App, "curl");
            EXPECT_EQ(request->Url, Url6());
            std::cout << "transaction " << request->Key.Id << " " << request->Url << " pid=" << request->ProcessId
                      << " app=" << request->App << " ip=" << request->IpAddr << "\n";
        }
    }

    EXPECT_EQ(StopService(service, SIGTERM), 0);
    std::string after = Tables();
    EXPECT_EQ(after.find("CorvaneSdk"), std::string::npos) << "left after the stop:\n" << after;
    std::cout << "after the stop: " << Count(after, "CorvaneSdk") << " CorvaneSdk table(s)\n";

    // Killed: its table stays and points at a port nobody listens on...
    service = StartService(1);
    ASSERT_GT(service, 0) << Log();
    StopService(service, SIGKILL);
    EXPECT_NE(Tables().find("table inet CorvaneSdk"), std::string::npos);
    // ...until the next start replaces it, and its stop withdraws it.
    service = StartService(2);
    ASSERT_GT(service, 0) << Log();
    auto plain = RunTool({"curl", "-s", "-S", "--max-time", "20", "--noproxy", "*", "--resolve", Resolve(kHttpPort),
                          Url("http", kHttpPort)});
    EXPECT_EQ(plain.out, kPage);
    EXPECT_EQ(StopService(service, SIGTERM), 0);
    after = Tables();
    EXPECT_EQ(after.find("CorvaneSdk"), std::string::npos) << "left after kill and restart:\n" << after;
    std::cout << "after kill, restart and stop: " << Count(after, "CorvaneSdk") << " CorvaneSdk table(s)\n";
}

// Without the right to change nftables (an ordinary user), the engine says so
// and goes on as an explicit proxy that still names each client's process.
TEST_F(TransparentCaptureTest, WithoutTheRightToChangeNftablesItRunsAsAnExplicitProxy) {
    const std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    if (RunTool({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", "true"}).exitCode != 0)
        GTEST_SKIP() << "cannot run a program as the user nobody";
    // The settings are written; from now on the folders belong to that user.
    ASSERT_EQ(RunTool({"chown", "-R", "65534:65534", root_.path()}).exitCode, 0);

    pid_t service = StartService(0, asNobody);
    ASSERT_GT(service, 0) << "the service did not come up:\n" << Log();
    EXPECT_NE(Log().find("Transparent capture is off: nftables refused to register CorvaneSdk"), std::string::npos)
        << Log();
    EXPECT_EQ(Tables().find("CorvaneSdk"), std::string::npos);
    {
        // The desktop side runs as the service's user: the IPC folder is that
        // user's, and another user's desktop side (root's too) is refused it.
        int toReader[2], fromReader[2];
        ASSERT_EQ(::pipe2(toReader, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(fromReader, O_CLOEXEC), 0);
        UniqueFd sendPid(toReader[1]), readPid(toReader[0]), sendWord(fromReader[1]), readWord(fromReader[0]);
        pid_t reader = ::fork();
        ASSERT_GE(reader, 0);
        if (reader == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(2);
            int code = [&] {
                DesktopReader desktop;
                if (!desktop.Open()) return 3;
                char ready = 'r';
                if (::write(sendWord.get(), &ready, 1) != 1) return 4;
                pollfd p{readPid.get(), POLLIN, 0};
                pid_t curlPid = -1;
                if (::poll(&p, 1, 60000) != 1 || ::read(readPid.get(), &curlPid, sizeof curlPid) != sizeof curlPid)
                    return 5;
                auto connection = desktop.connections.WaitFor<ConnectionInfoMessage>(
                    [&](const ConnectionInfoMessage& m) { return m.ProcessId == static_cast<uint32_t>(curlPid); },
                    std::chrono::seconds(10));
                if (!connection) return 6;
                std::cout << "explicit proxy connection pid=" << connection->ProcessId << " app=" << connection->App
                          << " ip=" << connection->IpAddr << std::endl;
                return connection->App == "curl" ? 0 : 7;
            }();
            ::_exit(code);
        }
        pollfd p{readWord.get(), POLLIN, 0};
        char ready = 0;
        const bool readerUp = ::poll(&p, 1, 30000) == 1 && ::read(readWord.get(), &ready, 1) == 1;
        std::vector<std::string> curl = asNobody;
        for (const char* a : {"curl", "-s", "-S", "--max-time", "20", "-x"}) curl.emplace_back(a);
        curl.push_back("http://127.0.0.1:" + std::to_string(kProxyPort));
        // The proxy resolves names itself: the origin by its address.
        curl.push_back("http://" + std::string(kOriginAddress) + ":" + std::to_string(kHttpPort) + "/hello.txt");
        pid_t curlPid = -1;
        auto fetched = readerUp ? RunTool(curl, &curlPid) : Outcome{};
        if (readerUp) {
            EXPECT_EQ(::write(sendPid.get(), &curlPid, sizeof curlPid), static_cast<ssize_t>(sizeof curlPid));
        }
        int status = 0;
        const bool ended = WaitUntil([&] { return ::waitpid(reader, &status, WNOHANG) == reader; }, std::chrono::seconds(60));
        if (!ended) {
            ::kill(reader, SIGKILL);
            ::waitpid(reader, &status, 0);
        }
        ASSERT_TRUE(readerUp) << "the desktop side did not open the service's objects\n" << Log();
        ASSERT_EQ(fetched.exitCode, 0) << fetched.out << Log();
        EXPECT_EQ(fetched.out, kPage);
        ASSERT_TRUE(ended && WIFEXITED(status)) << Log();
        EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no objects, 6: no connection for curl, 7: not named curl\n" << Log();
    }
    EXPECT_EQ(StopService(service, SIGTERM), 0);
}

// Installed as a unit and run the way systemd runs it (a stand-in where the
// machine has no systemd): a crashed service comes back by itself and
// captures again, and "/remove" leaves neither table, unit nor key.
TEST_F(TransparentCaptureTest, TheInstalledServiceComesBackAfterACrash) {
    const std::vector<std::string> overlay = InEtcOverlay();
    if (overlay.empty()) GTEST_SKIP() << "cannot lay an overlay over /etc in a mount namespace of its own";
    StandInSystemd systemd(root_);
    const std::string mainPid = root_ / "systemd/corvane.service.pid";

    auto installed = RunTool(With(overlay, {program_, "/install"}), nullptr, std::chrono::seconds(120));
    ASSERT_EQ(installed.exitCode, 0) << installed.out << Log();
    const std::string unit = ReadFile(root_ / "units/corvane.service");
    EXPECT_NE(unit.find("Restart=on-failure\n"), std::string::npos) << unit;

    auto capturedOnce = [&](const char* what) {
        SCOPED_TRACE(what);
        DesktopReader desktop;
        ASSERT_TRUE(desktop.Open()) << Log();
        const std::string url = Url("http", kHttpPort);
        // The reader's capture switch reaches the engine a moment after it opens.
        std::optional<NewRequestMessage> request;
        ASSERT_TRUE(WaitUntil(
            [&] {
                pid_t curlPid = -1;
                auto curl = RunTool({"curl", "-s", "-S", "--max-time", "20", "--noproxy", "*", "--resolve",
                                     Resolve(kHttpPort), url},
                                    &curlPid);
                if (curl.out != kPage) return false;
                request = desktop.transactions.WaitFor<NewRequestMessage>(
                    [&](const NewRequestMessage& m) { return m.ProcessId == static_cast<uint32_t>(curlPid); },
                    std::chrono::seconds(2));
                return request.has_value();
            },
            std::chrono::seconds(60)))
            << "curl was not captured\n" << Log();
        EXPECT_EQ(request->App, "curl");
        std::cout << what << ": transaction " << request->Url << " pid=" << request->ProcessId << " app=" << request->App
                  << "\n";
    };

    ASSERT_TRUE(WaitUntil([&] { return Count(Log(), "Capture engine started.") >= 1 && Accepts("127.0.0.1", kProxyPort); },
                          std::chrono::seconds(60)))
        << Log();
    capturedOnce("before the crash");

    const pid_t crashed = static_cast<pid_t>(std::atoi(ReadFile(mainPid).c_str()));
    ASSERT_GT(crashed, 0);
    ASSERT_EQ(::kill(crashed, SIGKILL), 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            const pid_t now = static_cast<pid_t>(std::atoi(ReadFile(mainPid).c_str()));
            return now > 0 && now != crashed && Count(Log(), "Capture engine started.") >= 2 &&
                   Accepts("127.0.0.1", kProxyPort);
        },
        std::chrono::seconds(60)))
        << "the service did not come back\n" << Log() << ReadFile(root_ / "systemd/corvane.service.out");
    std::cout << "service " << crashed << " killed, back as " << ReadFile(mainPid) << "\n";
    capturedOnce("after the crash");

    auto removed = RunTool({program_, "/remove"});
    EXPECT_EQ(removed.exitCode, 0) << removed.out << Log();
    EXPECT_EQ(removed.out, "");
    EXPECT_FALSE(std::filesystem::exists(root_ / "units/corvane.service"));
    EXPECT_EQ(Tables().find("CorvaneSdk"), std::string::npos) << Tables();
    EXPECT_EQ(FindFile(root_ / "data", "CORVANE CA for DEBUG ONLY 3.key"), "");
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root_ / "ca-store", ec))
        ADD_FAILURE() << "still trusted: " << entry.path();
    EXPECT_TRUE(WaitUntil([&] { return systemd.SupervisorGone(); }, std::chrono::seconds(30)));
}

// The rules a desktop program sends the installed service are the rules it
// runs: the group the service saves its settings for is there, so the save
// the apply asks for works, and an auto-responder rule answers at once.
TEST_F(TransparentCaptureTest, TheInstalledServiceTakesTheRulesTheDesktopSends) {
    const std::vector<std::string> overlay = InEtcOverlay();
    if (overlay.empty()) GTEST_SKIP() << "cannot lay an overlay over /etc in a mount namespace of its own";
    StandInSystemd systemd(root_);
    auto installed = RunTool(With(overlay, {program_, "/install"}), nullptr, std::chrono::seconds(120));
    ASSERT_EQ(installed.exitCode, 0) << installed.out << Log();
    EXPECT_EQ(installed.out, "");
    ASSERT_TRUE(WaitUntil([&] { return Count(Log(), "Capture engine started.") >= 1 && Accepts("127.0.0.1", kProxyPort); },
                          std::chrono::seconds(60)))
        << Log() << systemd.ServiceOutput();

    // A member of the group, not root, beside the installed service: its
    // desktop side opens the service's objects and holds the gate, and it
    // reads the root certificate, while the root's key stays closed to it.
    std::optional<gid_t> groupId;
    {
        const std::string groups = ReadFile(root_ / "etc-upper/group");
        const size_t at = groups.find("\ncorvane:x:");
        if (at != std::string::npos) groupId = static_cast<gid_t>(std::atoi(groups.c_str() + at + 11));
    }
    ASSERT_TRUE(groupId.has_value()) << "the install made no group corvane";
    const std::string ssl = root_ / "data/Cert/SSL/";
    ASSERT_EQ(::chmod(root_.path().c_str(), 0711), 0);
    pid_t member = ::fork();
    ASSERT_GE(member, 0);
    if (member == 0) {
        int code = [&] {
            const gid_t only[] = {*groupId};
            if (::setgroups(1, only) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                ::setresuid(65534, 65534, 65534) != 0)
                return 2;
            UniqueFd certificate(::open((ssl + "CORVANE CA for DEBUG ONLY 3.cer").c_str(), O_RDONLY | O_CLOEXEC));
            if (!certificate.valid()) return 3;
            UniqueFd key(::open((ssl + "CORVANE CA for DEBUG ONLY 3.key").c_str(), O_RDONLY | O_CLOEXEC));
            if (key.valid() || errno != EACCES) return 4;
            DesktopReader desktop;
            return desktop.Open() ? 0 : 5;
        }();
        ::_exit(code);
    }
    int memberStatus = 0;
    const bool memberEnded =
        WaitUntil([&] { return ::waitpid(member, &memberStatus, WNOHANG) == member; }, std::chrono::seconds(30));
    if (!memberEnded) {
        ::kill(member, SIGKILL);
        ::waitpid(member, &memberStatus, 0);
    }
    ASSERT_TRUE(memberEnded && WIFEXITED(memberStatus));
    EXPECT_EQ(WEXITSTATUS(memberStatus), 0)
        << "3: the root certificate is closed to the group, 4: the key is open to it, 5: no desktop side\n"
        << RunTool({"ls", "-ld", root_.path(), root_ / "data", root_ / "data/Cert", ssl, ssl + "CORVANE CA for DEBUG ONLY 3.cer"}).out
        << Log();

    DesktopReader desktop;
    ASSERT_TRUE(desktop.Open()) << Log();
    RulesCatalog catalog;
    ASSERT_EQ(catalog.ResetToDefaults(), RuleEditStatus::Applied);
    auto state = desktop.Publish(catalog, 2, 1);
    ASSERT_TRUE(state.has_value()) << "no answer to the state request\n" << Log();
    constexpr char kCanned[] = "answered by the rule\n";
    AutoResponderRule rule;
    rule.Id = 1;
    rule.UrlMatch = 1;
    rule.Url = "/hello.txt";
    rule.ResponseHeader = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                          std::to_string(std::strlen(kCanned)) + "\r\n";
    rule.ResponseContent = kCanned;
    ASSERT_NE(catalog.ActiveProfile(), nullptr);
    catalog.ActiveProfile()->AutoResponderRules.push_back(rule);
    catalog.CatalogRevision = state->AuthoritativeRevision + 1;
    catalog.ActiveGeneration = state->ActiveGeneration + 1;
    auto applied = desktop.Publish(catalog, 1, 2);
    ASSERT_TRUE(applied.has_value()) << "no answer to the rules\n" << Log();
    EXPECT_EQ(applied->Kind, 1u) << "status " << applied->Status << " (4: settings.xml not saved)\n" << Log();
    EXPECT_EQ(applied->AuthoritativeRevision, catalog.CatalogRevision);

    // The origin is not asked: the rule answers for it, once the reader's
    // capture switch (another channel) has reached the engine too.
    Outcome curl;
    EXPECT_TRUE(WaitUntil(
        [&] {
            curl = RunTool({"curl", "-s", "-S", "--max-time", "20", "--noproxy", "*", "--resolve", Resolve(kHttpPort),
                            Url("http", kHttpPort)});
            return curl.out == kCanned;
        },
        std::chrono::seconds(30)))
        << "the origin answered: " << curl.out << Log();
    // Saved for the group only, not for every user.
    struct stat saved{};
    ASSERT_EQ(::stat((root_ / "data/settings.xml").c_str(), &saved), 0);
    EXPECT_EQ(saved.st_mode & 07777, 0640u);
    EXPECT_NE(saved.st_gid, 0u);
    std::cout << "rules applied: revision " << applied->AuthoritativeRevision << ", curl got \"" << curl.out
              << "\", settings.xml mode " << std::oct << (saved.st_mode & 07777) << std::dec << " gid "
              << saved.st_gid << "\n";

    auto removed = RunTool({program_, "/remove"}, nullptr, std::chrono::seconds(120));
    EXPECT_EQ(removed.exitCode, 0) << removed.out << Log();
    EXPECT_FALSE(std::filesystem::exists(root_ / "units/corvane.service"));
    EXPECT_TRUE(WaitUntil([&] { return systemd.SupervisorGone(); }, std::chrono::seconds(30)));
}

#ifdef CORVANE_UI_PROGRAM
// A virtual display of the test's own; Xvfb picks a free number itself.
std::string StartDisplay(Children& children, const std::string& folder) {
    if (RunTool({"sh", "-c", "command -v Xvfb"}).exitCode != 0) return {};
    const std::string fifo = folder + "/display";
    std::filesystem::create_directories(folder);
    if (::mkfifo(fifo.c_str(), 0600) != 0) return {};
    children.Add(Spawn({"sh", "-c", "exec Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>\"$0\"",
                        fifo}));
    UniqueFd in(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    std::string number;
    WaitUntil(
        [&] {
            char buf[16];
            const ssize_t n = ::read(in.get(), buf, sizeof buf);
            if (n > 0) number.append(buf, static_cast<size_t>(n));
            return number.find('\n') != std::string::npos;
        },
        std::chrono::seconds(30));
    if (number.find('\n') == std::string::npos) return {};
    return ":" + number.substr(0, number.find('\n'));
}

// A window of CorvaneUI that runs as a process of its own (another user's,
// in a namespace of its own): the test reaches it only through the display
// and the window's read-only probe.
struct UiRun {
    pid_t pid = -1;
    test::UiProbeClient probe{std::filesystem::path()};
};

std::optional<test::UiState> Look(UiRun& window, const std::vector<std::string>& ask = {}) {
    return window.probe.Ask(ask, std::chrono::seconds(20) * test::WaitScale(), [&] { return ::kill(window.pid, 0) != 0; });
}

// The ribbon's page of rules and its command that shows the auto responder's
// list; the list and its editor's fields by their window names.
constexpr int kRulesRibbonPage = 132;
constexpr int kShowAutoResponder = 32845;
constexpr char kResponderRules[] = "AutoResponderRules";
constexpr char kResponderEditor[] = "AutoResponderEditor";
// Presses the display never delivered before the test gives up on a widget.
constexpr int kPressTries = 4;

using PlaceOf = std::function<std::optional<test::ScreenRect>(const test::UiState&)>;
using CountsOf = std::function<std::optional<test::InputCounts>(const test::UiState&)>;

std::optional<test::UiState::Named> FindNamed(const test::UiState& state, const std::string& path) {
    for (const test::UiState::Named& n : state.named)
        if (n.path == path && !n.place.empty()) return n;
    return std::nullopt;
}
PlaceOf NamedPlace(const std::string& path) {
    return [path](const test::UiState& state) -> std::optional<test::ScreenRect> {
        const auto named = FindNamed(state, path);
        return named ? std::optional<test::ScreenRect>(named->place) : std::nullopt;
    };
}
CountsOf NamedCounts(const std::string& path) {
    return [path](const test::UiState& state) -> std::optional<test::InputCounts> {
        const auto named = FindNamed(state, path);
        return named ? std::optional<test::InputCounts>(named->input) : std::nullopt;
    };
}
CountsOf RibbonCounts() {
    return [](const test::UiState& state) -> std::optional<test::InputCounts> {
        if (state.ribbonInput.presses < 0) return std::nullopt;
        return state.ribbonInput;
    };
}
// The rules list's row whose number and text fit (row 0 is its add button).
std::optional<test::ScreenRect> ListRow(const test::UiState& state, const std::function<bool(int, const std::string&)>& fits) {
    for (const test::UiState::NamedRow& r : state.namedRows)
        if (r.path == kResponderRules && !r.place.empty() && fits(r.row, r.text)) return r.place;
    return std::nullopt;
}

// Where two looks in a row see the widget in the same place and `ready` holds
// (a pane just shown may still be taking its place); nothing when it never
// settles.
std::optional<test::ScreenRect> SettledPlace(UiRun& window, const std::vector<std::string>& ask,
                                             const PlaceOf& placeOf,
                                             const std::function<bool(const test::UiState&)>& ready) {
    std::optional<test::ScreenRect> at, seen;
    const bool settled = WaitUntil(
        [&] {
            const auto state = Look(window, ask);
            if (!state) return false;
            seen = at;
            at = placeOf(*state);
            return at && seen && at->x == seen->x && at->y == seen->y && ready(*state);
        },
        std::chrono::seconds(20));
    return settled ? at : std::nullopt;
}

void ClickAt(const test::ScreenRect& place) {
    RunTool({"xdotool", "mousemove", std::to_string(place.cx()), std::to_string(place.cy()), "click", "1"});
}

// A press where the widget is drawn, made once it was painted at a settled
// place (`painted`: a control the toolkit draws natively counts no paint of
// its own), and made again only while the widget counted no press: the
// display never delivered it. True once the widget counted it, or left the
// screen.
bool PressDrawn(UiRun& window, const std::vector<std::string>& ask, const PlaceOf& placeOf, const CountsOf& counts,
                bool painted = true) {
    for (int press = 0; press < kPressTries; ++press) {
        std::optional<test::InputCounts> before;
        const auto at = SettledPlace(window, ask, placeOf, [&](const test::UiState& state) {
            before = counts(state);
            return before && (before->paints > 0 || !painted);
        });
        if (!at || !before) return false;
        ClickAt(*at);
        if (WaitUntil(
                [&] {
                    const auto state = Look(window, ask);
                    if (!state) return false;
                    const auto now = counts(*state);
                    return !now || now->presses > before->presses;
                },
                std::chrono::seconds(5)))
            return true;
    }
    return false;
}

// The field pressed and `text` typed over what it holds, until the field
// shows it: a press on Save before would save the old text. Typed again
// only when the program counted fewer keys than were sent (the display
// dropped some); a field that got every key and shows other text fails.
::testing::AssertionResult FillField(UiRun& window, const std::vector<std::string>& ask, const std::string& field,
                                     const std::string& text) {
    std::string shown;
    // ctrl+a and a key a character, at the least.
    const long sent = static_cast<long>(text.size()) + 1;
    for (int round = 0; round < 3; ++round) {
        // A text field is drawn by the toolkit itself: that it took the
        // press shows in the text it then holds.
        const auto at = SettledPlace(window, ask, NamedPlace(field), [](const test::UiState&) { return true; });
        if (!at) return ::testing::AssertionFailure() << "the field " << field << " never settled on the screen";
        const auto before = Look(window, ask);
        if (!before) return ::testing::AssertionFailure() << "the window did not answer before " << field;
        ClickAt(*at);
        RunTool({"xdotool", "key", "--clearmodifiers", "ctrl+a"});
        RunTool({"xdotool", "type", "--clearmodifiers", "--delay", "20", text});
        if (WaitUntil(
                [&] {
                    const auto state = Look(window, ask);
                    const auto named = state ? FindNamed(*state, field) : std::nullopt;
                    shown = named ? named->label : std::string();
                    return shown == text;
                },
                std::chrono::seconds(10)))
            return ::testing::AssertionSuccess();
        const auto after = Look(window, ask);
        const long got = after ? after->keys - before->keys : 0;
        // The press on the field never came: the keys went where the focus was.
        if (after && after->presses == before->presses) continue;
        if (got >= sent)
            return ::testing::AssertionFailure() << "the field " << field << " got " << got << " keys for '" << text
                                                 << "' and shows '" << shown << "'";
    }
    return ::testing::AssertionFailure() << "the field " << field << " shows '" << shown << "', not '" << text
                                         << "' after three rounds of presses or keys the display dropped";
}

// The auto responder's list shown as a user shows it: the ribbon's rules
// page, then its button for the list, unless the list and its add row show
// already. `state` holds the window's last look.
::testing::AssertionResult ShowResponderList(UiRun& window, const std::vector<std::string>& ask,
                                             std::optional<test::UiState>& state) {
    const auto addRow = [](const test::UiState& s) {
        return ListRow(s, [](int row, const std::string&) { return row == 0; });
    };
    state = Look(window, ask);
    if (!state) return ::testing::AssertionFailure() << "the window did not answer";
    if (!addRow(*state)) {
        if (state->ribbonPage != kRulesRibbonPage) {
            const PlaceOf tab = [](const test::UiState& s) -> std::optional<test::ScreenRect> {
                const auto found = s.ribbonTabs.find(kRulesRibbonPage);
                return found == s.ribbonTabs.end() ? std::nullopt : std::optional<test::ScreenRect>(found->second);
            };
            if (!PressDrawn(window, ask, tab, RibbonCounts()) ||
                !WaitUntil(
                    [&] {
                        state = Look(window, ask);
                        return state && state->ribbonPage == kRulesRibbonPage;
                    },
                    std::chrono::seconds(10)))
                return ::testing::AssertionFailure() << "the ribbon's rules page never showed\n"
                                                     << (state ? state->text : "");
        }
        const PlaceOf button = [](const test::UiState& s) -> std::optional<test::ScreenRect> {
            for (const test::UiState::Button& b : s.buttons)
                if (b.command == kShowAutoResponder && b.enabled) return b.place;
            return std::nullopt;
        };
        if (!PressDrawn(window, ask, button, RibbonCounts()) ||
            !WaitUntil(
                [&] {
                    state = Look(window, ask);
                    return state && addRow(*state);
                },
                std::chrono::seconds(20)))
            return ::testing::AssertionFailure() << "the auto responder's list and its add row never showed\n"
                                                 << (state ? state->text : "");
    }
    return ::testing::AssertionSuccess();
}

// An auto-responder rule made as a user makes one: the list shown from the
// ribbon, its add row pressed, the editor's name, address and status typed
// and Save pressed. Saved once the editor went and the list shows the rule's
// name; a box that refused the save keeps the editor or takes it away
// without the rule listed, and fails here.
::testing::AssertionResult SaveResponderRule(UiRun& window, const std::string& name, const std::string& url,
                                             const std::string& status) {
    const std::string form = kResponderEditor;
    const std::string nameField = form + "/RuleName", urlField = form + "/RuleUrl", statusField = form + "/RuleStatus",
                      saveButton = form + "/RuleSave";
    const std::vector<std::string> ask = {std::string("named ") + kResponderRules, "named " + nameField,
                                          "named " + urlField, "named " + statusField, "named " + saveButton};
    const auto addRow = [](const test::UiState& state) {
        return ListRow(state, [](int row, const std::string&) { return row == 0; });
    };
    std::optional<test::UiState> state;
    if (auto shown = ShowResponderList(window, ask, state); !shown) return shown;
    const auto formShown = [&](const test::UiState& s) {
        return FindNamed(s, nameField) && FindNamed(s, urlField) && FindNamed(s, statusField) &&
               FindNamed(s, saveButton);
    };
    if (!PressDrawn(window, ask, addRow, NamedCounts(kResponderRules)) ||
        !WaitUntil(
            [&] {
                state = Look(window, ask);
                return state && formShown(*state);
            },
            std::chrono::seconds(20)))
        return ::testing::AssertionFailure() << "the add row's press opened no editor\n" << (state ? state->text : "");
    for (const auto& [field, text] : {std::pair{nameField, name}, {urlField, url}, {statusField, status}})
        if (auto filled = FillField(window, ask, field, text); !filled) return filled;
    if (!PressDrawn(window, ask, NamedPlace(saveButton), NamedCounts(saveButton), false))
        return ::testing::AssertionFailure() << "Save never took a press";
    const bool listed = WaitUntil(
        [&] {
            state = Look(window, ask);
            return state && !FindNamed(*state, saveButton) &&
                   ListRow(*state, [&](int row, const std::string& text) { return row > 0 && text == name; });
        },
        std::chrono::seconds(20));
    if (!listed) return ::testing::AssertionFailure() << "the rule '" << name << "' was not listed after Save\n"
                                                      << (state ? state->text : "");
    return ::testing::AssertionSuccess();
}

// An auto-responder rule of the road: it answers its address with its own
// status where the origin answers 200 or 404.
struct RoadRule {
    const char* name;
    const char* path;
    const char* status;
    const char* code;
    std::string Url() const { return "http://" + std::string(kOriginHost) + ":" + std::to_string(kHttpPort) + path; }
};

// Windows of CorvaneUI beside the installed service, as root and as members
// of its group: the service keeps its folders where the installed one does,
// under a system root of the test's own, and the windows find them from there
// alone; they run on a display of the test's own.
class InstalledWindowsTest : public TransparentCaptureTest {
protected:
    void SetUp() override {
        TransparentCaptureTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        overlay_ = InEtcOverlay();
        if (overlay_.empty()) GTEST_SKIP() << "cannot lay an overlay over /etc in a mount namespace of its own";
        if (RunTool({"unshare", "-m", "--propagation", "private", "mount", "-t", "tmpfs", "tmpfs", "/run/user"})
                .exitCode != 0)
            GTEST_SKIP() << "cannot give a window a /run/user of its own in a mount namespace";
        for (const char* folder : {"/var/lib", "/var/log", "/run"}) {
            std::filesystem::create_directories(system_ + folder);
            ASSERT_EQ(::chmod((system_ + folder).c_str(), 0755), 0);
        }
        ASSERT_EQ(::chmod(root_.path().c_str(), 0711), 0);
        ASSERT_EQ(::chmod(system_.c_str(), 0755), 0);
        display_ = StartDisplay(children_, root_ / "xvfb");
        if (display_.empty()) GTEST_SKIP() << "Xvfb is not installed or did not start (scripts/setup installs it)";
        if (RunTool({"sh", "-c", "command -v xdotool"}).exitCode != 0)
            GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
        displayEnv_.emplace("DISPLAY", display_);
    }

    // "/install" in the overlay over /etc; its exit code and words.
    Outcome Install() { return RunTool(With(overlay_, {program_, "/install"}), nullptr, std::chrono::seconds(240)); }
    // A command that changes the machine's groups, in the same overlay.
    int InEtc(const std::vector<std::string>& argv) { return RunTool(With(overlay_, argv)).exitCode; }
    bool ServiceUp() {
        return WaitUntil([&] { return Accepts("127.0.0.1", kProxyPort); }, std::chrono::seconds(60));
    }
    // The number of the group corvane as the overlay's group file holds it.
    std::optional<gid_t> GroupId() {
        const std::string groups = "\n" + ReadFile(root_ / "etc-upper/group");
        const size_t at = groups.find("\ncorvane:x:");
        if (at == std::string::npos) return std::nullopt;
        return static_cast<gid_t>(std::atoi(groups.c_str() + at + 11));
    }

    // A user's window: its own home, profile and runtime folder (a /run/user
    // of its own, so no window of the same user elsewhere on the machine
    // counts as already running), and nothing that names the service's
    // folders but the system root every program of the machine shares.
    // Each user also has rules of an own service run earlier, under numbers
    // newer than any the installed service has handed out yet.
    UiRun StartWindow(const std::string& name, uid_t uid, std::optional<gid_t> group) {
        const std::string home = root_ / name;
        for (const char* sub : {"/data/Corvane", "/config", "/registry", "/logs", "/probe"})
            std::filesystem::create_directories(home + sub);
        // An earlier window's last answer is no answer of this one.
        for (const char* left : {"/probe/state", "/probe/ask"}) std::filesystem::remove(home + left);
        if (!std::filesystem::exists(home + "/data/Corvane/settings.xml")) {
            RulesCatalog own;
            EXPECT_EQ(own.ResetToDefaults(), RuleEditStatus::Applied);
            own.CatalogRevision = 1000;
            own.ActiveGeneration = 1000;
            EXPECT_TRUE(own.SaveFileAtomically(home + "/data/Corvane/settings.xml", SettingsFileAccess{}));
        }
        {
            ScopedEnv registry("CORVANE_REGISTRY_USER_DIR", home + "/registry");
            // Not the first start, whose welcome pauses capture.
            EXPECT_TRUE(Registry::ForHive(Hive::CurrentUser)
                            .Set("Software\\Quorbit\\Corvane", "FirstRun", RegistryValue::Dword(0))
                            .ok());
        }
        EXPECT_EQ(RunTool({"chown", "-R", std::to_string(uid) + ":" + std::to_string(uid), home}).exitCode, 0);
        const std::string id = std::to_string(uid);
        std::vector<std::string> argv = {
            "unshare", "-m", "--propagation", "private", "sh", "-c",
            "mount -t tmpfs -o mode=0755 tmpfs /run/user && mkdir -m 0700 /run/user/$0 && chown $0:$0 /run/user/$0 && "
            "exec \"$@\"",
            id};
        if (group) {
            for (const std::string& a : {std::string("setpriv"), "--reuid=" + id, "--regid=" + id,
                                         "--groups=" + std::to_string(*group), std::string("--")})
                argv.push_back(a);
        }
        for (const std::string& a :
             {std::string("env"), std::string("-u"), std::string("CORVANE_MODE"), "HOME=" + home,
              "XDG_DATA_HOME=" + home + "/data", "XDG_CONFIG_HOME=" + home + "/config",
              "XDG_STATE_HOME=" + home + "/config", "XDG_CACHE_HOME=" + home + "/config",
              "XDG_RUNTIME_DIR=/run/user/" + id, "CORVANE_REGISTRY_USER_DIR=" + home + "/registry",
              "CORVANE_LOG_DIR=" + home + "/logs", "CORVANE_UI_PROBE=" + home + "/probe", std::string("NO_AT_BRIDGE=1"),
              std::string("GSETTINGS_BACKEND=memory"), std::string(CORVANE_UI_PROGRAM)})
            argv.push_back(a);
        // What the window writes (the sanitizers' words among it) stays beside its home.
        UniqueFd out(::open((home + ".out").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
        return UiRun{children_.Add(Spawn(argv, out.get())), test::UiProbeClient(home + "/probe")};
    }
    void StopWindow(const UiRun& window) {
        ::kill(window.pid, SIGTERM);
        EXPECT_NE(WaitExit(window.pid, std::chrono::seconds(60) * test::WaitScale()), -1) << "the window did not end";
        children_.Forget(window.pid);
    }
    // The window is up: its frame's look answers once the frame is (a
    // start's boxes are answered before), and then it holds the capture. A
    // box the start shows instead is a failure here, in its words.
    ::testing::AssertionResult WindowUp(UiRun& window) {
        std::optional<test::UiState> state;
        WaitUntil(
            [&] {
                state = Look(window);
                return (state && (state->captureControl || !state->dialogs.empty())) || ::kill(window.pid, 0) != 0;
            },
            std::chrono::seconds(120));
        if (state && state->captureControl) return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "the window did not come up";
        if (state)
            for (const auto& dialog : state->dialogs) failure << "; its start showed the box: " << dialog.whole;
        return failure;
    }

    // "/install" has run, its service listens and its group is there: the
    // group's number, or nothing (a failure of the test already).
    std::optional<gid_t> InstallUp(const StandInSystemd& systemd) {
        auto installed = Install();
        EXPECT_EQ(installed.exitCode, 0) << installed.out << Log();
        if (installed.exitCode != 0) return std::nullopt;
        EXPECT_TRUE(ServiceUp()) << Log() << systemd.ServiceOutput();
        const std::optional<gid_t> group = GroupId();
        EXPECT_TRUE(group.has_value()) << "the install made no group corvane";
        return group;
    }
    void Remove(const StandInSystemd& systemd) {
        auto removed = RunTool({program_, "/remove"}, nullptr, std::chrono::seconds(120));
        EXPECT_EQ(removed.exitCode, 0) << removed.out << Log();
        EXPECT_TRUE(WaitUntil([&] { return systemd.SupervisorGone(); }, std::chrono::seconds(30)));
    }
    // A rule made as its user makes one, in a window of their own that ends
    // once the rule acts.
    void MakeRule(const std::string& home, uid_t uid, std::optional<gid_t> group, const RoadRule& rule) {
        SCOPED_TRACE(home);
        UiRun window = StartWindow(home, uid, group);
        ASSERT_TRUE(WindowUp(window)) << Log();
        ASSERT_TRUE(SaveResponderRule(window, rule.name, rule.Url(), rule.status));
        RuleActs(window, rule, "made");
        StopWindow(window);
    }
    // The box a window's start shows, in all its words; empty when none
    // showed.
    std::string StartBox(UiRun& window) {
        std::optional<test::UiState> state;
        const bool shown = WaitUntil(
            [&] {
                state = Look(window);
                return state && !state->dialogs.empty();
            },
            std::chrono::seconds(120));
        if (!shown) return {};
        std::cout << "the box: " << state->dialogs.front().whole << "\n";
        return state->dialogs.front().whole;
    }

    bool RuleInFile(const RoadRule& rule) {
        RulesCatalog saved;
        if (!saved.LoadFile(settingsFile_, false) || saved.ActiveProfile() == nullptr) return false;
        for (const AutoResponderRule& r : saved.ActiveProfile()->AutoResponderRules)
            if (r.Url == rule.Url() && r.ResponseHeader.rfind(std::string("HTTP/1.1 ") + rule.status, 0) == 0)
                return true;
        return false;
    }
    uint64_t FileRevision() {
        RulesCatalog saved;
        return saved.LoadFile(settingsFile_, false) ? saved.CatalogRevision : 0;
    }
    // The rule answers for the origin, the file still holds it, and no box
    // says the service runs other rules than the window shows.
    void RuleActs(UiRun& window, const RoadRule& rule, const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(WindowUp(window)) << Log();
        Outcome curl;
        EXPECT_TRUE(WaitUntil(
            [&] {
                curl = RunTool({"curl", "-s", "-S", "--max-time", "20", "--noproxy", "*", "--resolve",
                                Resolve(kHttpPort), "-o", "/dev/null", "-w", "%{http_code}", rule.Url()});
                return curl.out == rule.code;
            },
            std::chrono::seconds(30)))
            << "the origin answered " << rule.Url() << " with " << curl.out << ", not the rule's " << rule.code << "\n"
            << Log();
        EXPECT_TRUE(RuleInFile(rule)) << ReadFile(settingsFile_);
        const std::optional<test::UiState> state = Look(window);
        ASSERT_TRUE(state.has_value());
        for (const auto& dialog : state->dialogs) ADD_FAILURE() << "a box: " << dialog.whole;
        std::cout << when << ": " << rule.path << " got " << curl.out << ", settings.xml revision " << FileRevision()
                  << "\n";
    }

    const std::string system_ = root_ / "system";
    const std::string settingsFile_ = system_ + "/var/lib/corvane/settings.xml";
    std::string display_;
    std::vector<std::string> overlay_;

private:
    ScopedEnv systemRoot_{"CORVANE_SYSTEM_ROOT", system_};
    ScopedEnv noData_{"CORVANE_DATA_DIR", std::nullopt};
    ScopedEnv noIpc_{"CORVANE_IPC_DIR", std::nullopt};
    std::optional<ScopedEnv> displayEnv_;
};

// The names the auto responder's list shows in the window, its add row left out.
std::vector<std::string> ListedResponderRules(UiRun& window) {
    const std::vector<std::string> ask = {std::string("named ") + kResponderRules};
    std::optional<test::UiState> state;
    std::vector<std::string> names;
    if (!ShowResponderList(window, ask, state) || !state) return names;
    for (const test::UiState::NamedRow& r : state->namedRows)
        if (r.path == kResponderRules && r.row > 0) names.push_back(r.text);
    return names;
}

// Beside the installed service the rules are the service's: a rule made in a
// window acts, and a window starts from the service's rules and hands it
// nothing that would replace them, whether it is started again, outlives a
// restart of the service, or is another member's window that the capture gate
// refuses because this one holds the capture. A rule saved afterwards in the
// window that stayed open acts at its first save.
TEST_F(InstalledWindowsTest, WindowsBesideTheInstalledServiceKeepItsRules) {
    const std::string& system = system_;
    const std::string& display = display_;
    StandInSystemd systemd(root_);
    const std::optional<gid_t> groupId = InstallUp(systemd);
    ASSERT_TRUE(groupId.has_value());

    // Two auto-responder rules made in root's window: the first before any
    // window restart, the second after another member's window was refused.
    const RoadRule kFirstRule{"road rule", "/hello.txt", "203 Road Rule", "203"};
    const RoadRule kSecondRule{"second rule", "/second.txt", "202 Second Rule", "202"};
    // The first rule, made in root's first window.
    UiRun first = StartWindow("root-home", 0, std::nullopt);
    ASSERT_TRUE(WindowUp(first)) << "the first window did not come up\n" << Log();
    ASSERT_TRUE(SaveResponderRule(first, kFirstRule.name, kFirstRule.Url(), kFirstRule.status));
    RuleActs(first, kFirstRule, "first window");
    StopWindow(first);
    const uint64_t settled = FileRevision();

    UiRun again = StartWindow("root-home", 0, std::nullopt);
    RuleActs(again, kFirstRule, "the window started again");
    EXPECT_EQ(FileRevision(), settled) << "a window start changed the service's rules";

    const pid_t crashed = systemd.MainPid();
    ASSERT_GT(crashed, 0);
    ASSERT_EQ(::kill(crashed, SIGKILL), 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            const pid_t now = systemd.MainPid();
            return now > 0 && now != crashed && Count(Log(), "Capture engine started.") >= 2 &&
                   Accepts("127.0.0.1", kProxyPort);
        },
        std::chrono::seconds(60)))
        << "the service did not come back\n" << Log() << systemd.ServiceOutput();
    RuleActs(again, kFirstRule, "after the service's restart");

    // A member's window while this one holds the capture: refused, with a box
    // on the display, and the rules stay as they were.
    UiRun member = StartWindow("member-home", 65534, groupId);
    {
        test::X11Session x11;
        ASSERT_TRUE(x11.ok()) << display;
        EXPECT_TRUE(WaitUntil([&] { return !x11.WindowsOf(member.pid).empty() || ::kill(member.pid, 0) != 0; },
                              std::chrono::seconds(60)))
            << "the member's window showed nothing";
    }
    {
        // It is the gate that refused it: it opened the service's objects.
        size_t opened = 0;
        std::error_code ec;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(member.pid) + "/fd", ec)) {
            std::error_code linkError;
            const std::string target = std::filesystem::read_symlink(fd.path(), linkError).string();
            if (target.rfind(system + "/run/corvane/", 0) == 0) ++opened;
        }
        const std::string maps = ReadFile("/proc/" + std::to_string(member.pid) + "/maps");
        if (maps.find(system + "/run/corvane/") != std::string::npos) ++opened;
        EXPECT_GT(opened, 0u) << "the member's window never reached the service";
    }
    {
        // While the member's box stands, root's window keeps all of its
        // traffic: fifty requests through the service are fifty rows there.
        constexpr long kRequests = 50;
        const std::optional<test::UiState> before = Look(again);
        ASSERT_TRUE(before.has_value());
        for (long i = 0; i < kRequests; ++i) {
            const Outcome curl = RunTool({"curl", "-s", "-S", "--max-time", "20", "--noproxy", "*", "--resolve",
                                          Resolve(kHttpPort), "-o", "/dev/null", "-w", "%{http_code}",
                                          "http://" + std::string(kOriginHost) + ":" + std::to_string(kHttpPort) +
                                              "/while-refused-" + std::to_string(i)});
            EXPECT_TRUE(!curl.out.empty() && curl.out != "000") << "request " << i << " got no answer";
        }
        std::optional<test::UiState> after;
        EXPECT_TRUE(WaitUntil(
            [&] {
                after = Look(again);
                return after && after->outRows >= before->outRows + kRequests;
            },
            std::chrono::seconds(60)))
            << (after ? after->outRows - before->outRows : -1) << " of " << kRequests
            << " requests are rows in root's window";
        EXPECT_EQ(::kill(member.pid, 0), 0) << "the member's window ended while the requests went through";
        test::X11Session x11;
        EXPECT_FALSE(x11.WindowsOf(member.pid).empty()) << "the member's box no longer stood";
    }
    StopWindow(member);
    RuleActs(again, kFirstRule, "after another member's window was refused");
    EXPECT_EQ(FileRevision(), settled) << "the refused window changed the service's rules";

    // A rule saved now in the window that stayed open acts at its first save,
    // beside the first one.
    ASSERT_TRUE(SaveResponderRule(again, kSecondRule.name, kSecondRule.Url(), kSecondRule.status));
    RuleActs(again, kSecondRule, "a rule saved after the refused window");
    RuleActs(again, kFirstRule, "the first rule beside it");
    EXPECT_GT(FileRevision(), settled);
    StopWindow(again);
    Remove(systemd);
}

// A member's window that cannot read the service's rules (the file still
// names root's group, as one kept from an earlier install, and has mode 0600,
// as a backup put back by hand): it sends none of its own over them, and its
// box says why and what brings them back; that, typed as it reads, gives the
// rules to the group, and her next window runs and lists them.
TEST_F(InstalledWindowsTest, AWindowThatCannotReadTheRulesSendsNoneAndSaysHowToGetThemBack) {
    StandInSystemd systemd(root_);
    const std::optional<gid_t> groupId = InstallUp(systemd);
    ASSERT_TRUE(groupId.has_value());
    const RoadRule rule{"root's rule", "/hello.txt", "203 Root Rule", "203"};
    ASSERT_NO_FATAL_FAILURE(MakeRule("root-home", 0, std::nullopt, rule));
    const uint64_t revision = FileRevision();
    ASSERT_EQ(::chown(settingsFile_.c_str(), static_cast<uid_t>(-1), 0), 0);
    ASSERT_EQ(::chmod(settingsFile_.c_str(), 0600), 0);

    UiRun member = StartWindow("member-home", 65534, groupId);
    const std::string box = StartBox(member);
    StopWindow(member);
    ASSERT_FALSE(box.empty()) << "the member's window showed no box";
    EXPECT_EQ(FileRevision(), revision) << "the window that could not read the rules replaced them";
    EXPECT_NE(box.find(settingsFile_ + ": Permission denied"), std::string::npos) << box;
    const std::string lead = "have it started again (";
    const size_t from = box.find(lead), to = box.find(')', from == std::string::npos ? 0 : from);
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << box;
    const std::string remedy = box.substr(from + lead.size(), to - from - lead.size());
    auto followed = TypedAsRoot(root_, remedy, overlay_);
    EXPECT_EQ(followed.exitCode, 0) << remedy << ": " << followed.out;
    ASSERT_TRUE(ServiceUp()) << "'" << remedy << "' did not bring the service back\n" << systemd.ServiceOutput();

    UiRun again = StartWindow("member-home", 65534, groupId);
    RuleActs(again, rule, "her window after the restart");
    const std::vector<std::string> listed = ListedResponderRules(again);
    EXPECT_NE(std::find(listed.begin(), listed.end(), rule.name), listed.end()) << "her window lists none of it";
    StopWindow(again);
    Remove(systemd);
}

// An administrator adds a rule to the installed service's settings.xml by
// hand (its numbers kept, or raised as a restored backup carries them) and
// has the service started again while a member's window is open: with a
// quick restart that falls between two of the window's looks, or a stop the
// window sees and a start. The window shows and lists the administrator's
// rule, which acts, and its next save, a rule made there, keeps it.
struct HandEditCase {
    const char* name;
    uint64_t raise;     // what the administrator adds to the file's numbers
    bool betweenLooks;  // a quick restart, else a stop and a start
};
void PrintTo(const HandEditCase& c, std::ostream* os) { *os << c.name; }

class HandEditRestartTest : public InstalledWindowsTest, public ::testing::WithParamInterface<HandEditCase> {};

TEST_P(HandEditRestartTest, AMembersWindowShowsTheAdministratorsRuleAndItsNextSaveKeepsIt) {
    const HandEditCase& c = GetParam();
    StandInSystemd systemd(root_);
    const std::optional<gid_t> groupId = InstallUp(systemd);
    ASSERT_TRUE(groupId.has_value());
    const RoadRule own{"her rule", "/hello.txt", "203 Her Rule", "203"};
    const RoadRule admin{"administrator's rule", "/adm10", "290 By Hand", "290"};
    const RoadRule next{"her next rule", "/next.txt", "202 Next Rule", "202"};

    UiRun member = StartWindow("member-home", 65534, groupId);
    ASSERT_TRUE(WindowUp(member)) << Log();
    ASSERT_TRUE(SaveResponderRule(member, own.name, own.Url(), own.status));
    RuleActs(member, own, "her rule");

    // The administrator's edit, by hand, in the file the service runs.
    RulesCatalog edited;
    ASSERT_TRUE(edited.LoadFile(settingsFile_, false) && edited.ActiveProfile()) << ReadFile(settingsFile_);
    AutoResponderRule rule;
    rule.Name = admin.name;
    rule.Id = 9000;
    rule.UrlMatch = 1;
    rule.Url = admin.Url();
    rule.ResponseHeader = std::string("HTTP/1.1 ") + admin.status;
    edited.ActiveProfile()->AutoResponderRules.push_back(rule);
    edited.CatalogRevision += c.raise;
    edited.ActiveGeneration += c.raise;
    WriteFile(settingsFile_, edited.ToXmlText());

    const pid_t before = systemd.MainPid();
    const auto newRunListens = [&] {
        return WaitUntil(
            [&] {
                const pid_t now = systemd.MainPid();
                return now > 0 && now != before && Accepts("127.0.0.1", kProxyPort);
            },
            std::chrono::seconds(60));
    };
    if (c.betweenLooks) {
        // The window is held still from before the restart until the new
        // run listens: no look of it falls in between.
        ASSERT_EQ(::kill(member.pid, SIGSTOP), 0);
        const Outcome restarted = TypedAsRoot(root_, "systemctl restart corvane", overlay_);
        const bool up = newRunListens();
        ::kill(member.pid, SIGCONT);
        ASSERT_EQ(restarted.exitCode, 0) << restarted.out;
        ASSERT_TRUE(up) << "the service did not come back\n" << systemd.ServiceOutput();
    } else {
        const std::optional<test::UiState> running = Look(member);
        ASSERT_TRUE(running.has_value());
        const Outcome stopped = TypedAsRoot(root_, "systemctl stop corvane", overlay_);
        ASSERT_EQ(stopped.exitCode, 0) << stopped.out;
        std::optional<test::UiState> state;
        EXPECT_TRUE(WaitUntil(
            [&] {
                state = Look(member);
                return state && state->captureLabel != running->captureLabel;
            },
            std::chrono::seconds(30)))
            << "the window never showed the service gone";
        const Outcome started = TypedAsRoot(root_, "systemctl start corvane", overlay_);
        ASSERT_EQ(started.exitCode, 0) << started.out;
        ASSERT_TRUE(newRunListens()) << "the service did not come back\n" << systemd.ServiceOutput();
    }

    RuleActs(member, admin, "the administrator's rule after the restart");
    const auto listed = [&](const RoadRule& r) {
        std::vector<std::string> names;
        const bool shown = WaitUntil(
            [&] {
                names = ListedResponderRules(member);
                return std::find(names.begin(), names.end(), r.name) != names.end();
            },
            std::chrono::seconds(30));
        std::string all;
        for (const std::string& name : names) all += "[" + name + "] ";
        return shown ? ::testing::AssertionSuccess()
                     : ::testing::AssertionFailure() << "her window lists " << all << "without " << r.name;
    };
    EXPECT_TRUE(listed(admin));

    // Her next save keeps the administrator's rule; a box that refused it
    // says the true reason.
    const bool saved = SaveResponderRule(member, next.name, next.Url(), next.status);
    const std::optional<test::UiState> after = Look(member);
    ASSERT_TRUE(after.has_value());
    for (const auto& dialog : after->dialogs)
        EXPECT_EQ(dialog.whole.find("it could not put the new rules into effect"), std::string::npos)
            << dialog.whole;
    ASSERT_TRUE(saved);
    RuleActs(member, next, "her next rule");
    RuleActs(member, admin, "the administrator's rule after her next save");
    EXPECT_TRUE(listed(admin));
    EXPECT_TRUE(listed(own));
    StopWindow(member);
    Remove(systemd);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, HandEditRestartTest,
    ::testing::Values(HandEditCase{"kept_between_looks", 0, true}, HandEditCase{"raised_between_looks", 5, true},
                      HandEditCase{"kept_stop_and_start", 0, false}, HandEditCase{"raised_stop_and_start", 5, false}),
    [](const ::testing::TestParamInfo<HandEditCase>& param) { return std::string(param.param.name); });

// The road of a reinstall: rules made in windows of root and of two members,
// "/remove", the group deleted and its number taken by a group made
// meanwhile, optionally an install that fails in between (its port taken),
// "/install" (a new group corvane), and a member of the new group whose
// window starts first: every rule acts and is listed in her window, her start
// changes none, and the rules the service keeps belong to the new group.
class ReinstallTest : public InstalledWindowsTest {
protected:
    void Road(bool failedInstallBetween) {
        StandInSystemd systemd(root_);
        const std::optional<gid_t> before = InstallUp(systemd);
        ASSERT_TRUE(before.has_value());

        // One rule each, made in the user's own window, one window after another.
        struct Maker {
            const char* home;
            uid_t uid;
            bool member;
            RoadRule rule;
        };
        const Maker makers[] = {
            {"root-home", 0, false, {"root's rule", "/hello.txt", "203 Root Rule", "203"}},
            {"alice-home", 65534, true, {"alice's rule", "/alice.txt", "202 Alice Rule", "202"}},
            {"bob-home", 4102, true, {"bob's rule", "/bob.txt", "201 Bob Rule", "201"}},
        };
        for (const Maker& m : makers)
            ASSERT_NO_FATAL_FAILURE(MakeRule(m.home, m.uid, m.member ? before : std::nullopt, m.rule));
        const uint64_t made = FileRevision();

        Remove(systemd);
        ASSERT_EQ(InEtc({"groupdel", "corvane"}), 0);
        // Another group made meanwhile gets the old number.
        ASSERT_EQ(InEtc({"groupadd", "-g", std::to_string(*before), "squatter"}), 0);
        if (failedInstallBetween) {
            const UniqueFd taken = TakePort(kProxyPort);
            ASSERT_TRUE(taken.valid()) << std::strerror(errno);
            auto failed = Install();
            EXPECT_EQ(failed.exitCode, 1) << failed.out;
            ASSERT_TRUE(WaitUntil([&] { return systemd.SupervisorGone(); }, std::chrono::seconds(30)));
            struct stat left{};
            ASSERT_EQ(::stat(settingsFile_.c_str(), &left), 0);
            std::cout << "after the failed install settings.xml has the group " << left.st_gid << "\n";
        }

        const std::optional<gid_t> after = InstallUp(systemd);
        ASSERT_TRUE(after.has_value());
        EXPECT_NE(*after, *before);
        struct stat kept{};
        ASSERT_EQ(::stat(settingsFile_.c_str(), &kept), 0);
        EXPECT_EQ(kept.st_gid, *after) << "the rules kept from the first install are not the new group's";
        std::cout << "group corvane " << *before << " before, " << *after << " after; settings.xml group "
                  << kept.st_gid << "\n";

        // alice, added to the new group, starts the first window.
        UiRun first = StartWindow("alice-home", 65534, after);
        ASSERT_TRUE(WindowUp(first)) << Log();
        for (const Maker& m : makers) RuleActs(first, m.rule, m.rule.name);
        std::vector<std::string> listed;
        const bool all = WaitUntil(
            [&] {
                listed = ListedResponderRules(first);
                for (const Maker& m : makers)
                    if (std::find(listed.begin(), listed.end(), m.rule.name) == listed.end()) return false;
                return true;
            },
            std::chrono::seconds(30));
        std::string shown;
        for (const std::string& name : listed) shown += "'" + name + "' ";
        EXPECT_TRUE(all) << "her window lists " << shown;
        EXPECT_EQ(FileRevision(), made) << "her window's start changed the service's rules";
        const std::optional<test::UiState> state = Look(first);
        ASSERT_TRUE(state.has_value());
        for (const auto& dialog : state->dialogs) ADD_FAILURE() << "a box: " << dialog.whole;
        StopWindow(first);
        Remove(systemd);
    }
};

// The installed service has given up at its start limit: a member's window
// says so at its start and how to start that service again, not to run one
// of her own (which would take its port); typed as it reads, it brings the
// installed service back.
TEST_F(InstalledWindowsTest, AfterItsStartLimitAMembersWindowSaysHowToStartTheInstalledService) {
    StandInSystemd systemd(root_);
    const std::optional<gid_t> groupId = InstallUp(systemd);
    ASSERT_TRUE(groupId.has_value());
    ASSERT_TRUE(systemd.RunIntoStartLimit(kProxyPort)) << Log();

    UiRun member = StartWindow("member-home", 65534, groupId);
    const std::string box = StartBox(member);
    StopWindow(member);
    ASSERT_FALSE(box.empty()) << "the member's window showed no box";
    EXPECT_EQ(box.find("CorvaneSvc /run"), std::string::npos) << box;
    const std::string lead = "Start it again: ", tail = ", then start Corvane again";
    const size_t from = box.find(lead), to = box.find(tail);
    ASSERT_NE(box.find("The installed Corvane service is not running."), std::string::npos) << box;
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos && to > from) << box;
    const std::string remedy = box.substr(from + lead.size(), to - from - lead.size());
    auto followed = TypedAsRoot(root_, remedy, overlay_);
    EXPECT_EQ(followed.exitCode, 0) << remedy << ": " << followed.out;
    EXPECT_TRUE(ServiceUp()) << "'" << remedy << "' did not bring the service back\n" << systemd.ServiceOutput();
    Remove(systemd);
}

TEST_F(ReinstallTest, AfterARemoveAndANewGroupTheFirstMembersWindowKeepsEveryRule) { Road(false); }

TEST_F(ReinstallTest, AnInstallThatFailedInBetweenKeepsEveryRuleToo) { Road(true); }
#endif

// The service's port is taken (the user's own proxy runs there): the install
// fails, says why in the service's words, and takes back everything it did.
// No unit, nothing of ours in any store the machine's update program keeps
// (links, bundle, Java keystore), no key, no group.
TEST_F(TransparentCaptureTest, AnInstallWhoseServiceCannotListenLeavesNothingBehind) {
    if (std::string missing = test::DebianTrustTree::Missing(); !missing.empty()) GTEST_SKIP() << missing;
    const std::vector<std::string> overlay = InEtcOverlay();
    if (overlay.empty()) GTEST_SKIP() << "cannot lay an overlay over /etc in a mount namespace of its own";
    test::DebianTrustTree tree(root_ / "trust");
    ASSERT_TRUE(tree.Update());
    ScopedEnv store("CORVANE_CA_STORE_DIR", tree.localFolder());
    ScopedEnv update("CORVANE_CA_UPDATE_PROGRAM", tree.updateProgram());
    ScopedEnv selection("CORVANE_CA_SELECTION_FILE", tree.selectionFile());
    StandInSystemd systemd(root_);

    const UniqueFd taken = TakePort(kProxyPort);
    ASSERT_TRUE(taken.valid()) << std::strerror(errno);

    // A port for the install is no option of it: said, and nothing is done.
    auto withPort = RunTool(With(overlay, {program_, "/install", "--port", "9000"}));
    EXPECT_EQ(withPort.exitCode, 2) << withPort.out;
    EXPECT_NE(withPort.out.find("Usage: CorvaneSvc /install"), std::string::npos) << withPort.out;
    EXPECT_FALSE(std::filesystem::exists(root_ / "units/corvane.service"));

    // The service manager tries the service five times before it gives up.
    auto installed = RunTool(With(overlay, {program_, "/install"}), nullptr, std::chrono::seconds(240));
    std::cout << installed.out << "\n";
    EXPECT_EQ(installed.exitCode, 1) << installed.out;
    EXPECT_NE(installed.out.find("CorvaneSvc: the service was not installed"), std::string::npos) << installed.out;
    EXPECT_NE(installed.out.find("Cannot start service Corvane. systemctl start exited with 1"), std::string::npos)
        << installed.out;
    const std::string takenWords =
        "Port " + std::to_string(kProxyPort) + " on 127.0.0.1 is taken by another program";
    EXPECT_NE(installed.out.find("The service said why it did not start: " + takenWords), std::string::npos)
        << installed.out;
    EXPECT_EQ(installed.out.find("driver instance"), std::string::npos) << "the engine's inside names: " << installed.out;
    EXPECT_EQ(installed.out.find("Not all of"), std::string::npos) << installed.out;
    EXPECT_NE(ReadFile(root_ / "logs/install.log").find(takenWords), std::string::npos);
    // The journal's part: the service said it on its standard error.
    EXPECT_NE(systemd.ServiceOutput().find("CorvaneSvc: the capture service did not start\n  " + takenWords),
              std::string::npos)
        << systemd.ServiceOutput();

    EXPECT_FALSE(std::filesystem::exists(root_ / "units/corvane.service"));
    EXPECT_TRUE(WaitUntil([&] { return systemd.SupervisorGone(); }, std::chrono::seconds(30)));
    auto ours = [](const std::string& text) {
        std::string lower = text;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lower.find("corvane") != std::string::npos;
    };
    for (const auto& link : tree.Links()) {
        const std::string name = link.substr(0, link.find(' '));
        const std::string target = std::filesystem::path(link.substr(link.find("-> ") + 3)).filename().string();
        EXPECT_FALSE(ours(name + " " + target)) << "still linked: " << link;
    }
    EXPECT_TRUE(tree.Links(true).empty()) << "dangling: " << tree.Links(true).front();
    EXPECT_FALSE(ours(tree.JavaKeystore())) << tree.JavaKeystore();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tree.localFolder(), ec))
        ADD_FAILURE() << "left in the local CA folder: " << entry.path();
    const std::string rootPem = FindFile(root_ / "data", "CORVANE CA for DEBUG ONLY 3.pem");
    EXPECT_EQ(FindFile(root_ / "data", "CORVANE CA for DEBUG ONLY 3.key"), "");
    EXPECT_EQ(rootPem, "");
    // The overlay's group file holds no group this install made.
    EXPECT_EQ(ReadFile(root_ / "etc-upper/group").find("corvane:"), std::string::npos)
        << ReadFile(root_ / "etc-upper/group");
    // Nothing the service shared with that group stays the group's number's:
    // a group made later with the number would get into the folders.
    size_t shared = 0;
    for (const std::string& folder : {root_ / "data", root_ / "ipc", root_ / "logs"}) {
        struct stat top{};
        if (::lstat(folder.c_str(), &top) == 0 && top.st_gid != 0) ADD_FAILURE() << folder << " group " << top.st_gid;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            struct stat st{};
            ++shared;
            if (::lstat(it->path().c_str(), &st) == 0 && st.st_gid != 0)
                ADD_FAILURE() << "left to group " << st.st_gid << ": " << it->path();
        }
    }
    EXPECT_GT(shared, 0u) << "the service made nothing to look at";
    std::cout << "left behind: unit " << std::filesystem::exists(root_ / "units/corvane.service") << ", links "
              << tree.Links().size() << " (" << (tree.Links().empty() ? std::string() : tree.Links().front()) << "), key "
              << !FindFile(root_ / "data", "CORVANE CA for DEBUG ONLY 3.key").empty() << "\n";
}


// The installed service killed again and again: the service manager gives up
// at its start limit and then refuses a plain start, as systemd does; the
// window's remedy beside the installed service, typed as it reads, brings the
// service back.
TEST_F(TransparentCaptureTest, AfterItsStartLimitTheWindowsRemedyBringsTheInstalledServiceBack) {
    const std::vector<std::string> overlay = InEtcOverlay();
    if (overlay.empty()) GTEST_SKIP() << "cannot lay an overlay over /etc in a mount namespace of its own";
    StandInSystemd systemd(root_);
    auto installed = RunTool(With(overlay, {program_, "/install"}), nullptr, std::chrono::seconds(120));
    ASSERT_EQ(installed.exitCode, 0) << installed.out << Log();
    ASSERT_TRUE(systemd.RunIntoStartLimit(kProxyPort)) << Log();

    // The words the window's bar gives for the installed service, as typed.
    std::string remedy = ServiceGoneRemedy(true, {});
    const std::string lead = "Start it again: ";
    ASSERT_EQ(remedy.rfind(lead, 0), 0u) << remedy;
    remedy.erase(0, lead.size());
    auto followed = TypedAsRoot(root_, remedy);
    EXPECT_EQ(followed.exitCode, 0) << remedy << ": " << followed.out;
    EXPECT_TRUE(WaitUntil([&] { return Accepts("127.0.0.1", kProxyPort); }, std::chrono::seconds(60)))
        << "'" << remedy << "' did not bring the service back\n" << systemd.ServiceOutput();

    auto removed = RunTool({program_, "/remove"});
    EXPECT_EQ(removed.exitCode, 0) << removed.out << Log();
}

}  // namespace
}  // namespace corvane
