#pragma once
// The capture road with the real programs, for end-to-end tests: the service
// (`CorvaneSvc /run`, an explicit proxy on a free loopback port), the capture
// harness holding the gate and writing the session file, and peer programs
// started as children with pipes. Every child still running when the fixture
// ends is killed.

#include <fcntl.h>
#include <sys/prctl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/Registry.h"
#include "rules/SettingsStorage.h"
#include "service/LogDiagnostic.h"
#include "support/ServiceRunFolders.h"
#include "support/TestSupport.h"
#include "ui/model/SessionFile.h"

namespace corvane::e2e {

using namespace std::chrono_literals;

struct Child {
    pid_t pid = -1;
    int in = -1;   // its standard input
    int out = -1;  // its standard output
};

// Starts argv (no shell) with pipes on its standard input and output; its
// standard error stays the test's, so a failing peer says why in the log.
inline Child Spawn(const std::vector<std::string>& argv) {
    int in[2], out[2];
    Child c;
    if (::pipe2(in, O_CLOEXEC) != 0) return c;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return c;
    }
    // Built before the fork: a child of a threaded process may only make
    // async-signal-safe calls, and an allocation there can wait forever on
    // a lock another thread held at the fork.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    c.pid = ::fork();
    if (c.pid == 0) {
        // A test that dies (a sanitizer abort, a crash) takes its peers with
        // it: a service left running would hold the test runner's output open
        // for the hour it runs.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    c.in = in[1];
    c.out = out[0];
    return c;
}

// One line of the child's output, waiting at most `limit`.
inline std::string ReadLine(int fd, std::chrono::milliseconds limit) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) != 1) continue;
        char ch;
        if (::read(fd, &ch, 1) != 1) break;
        if (ch == '\n') return line;
        line += ch;
    }
    return line;
}

// Exit code of the child after at most `limit` (killed beyond it), -1 when
// it died of a signal.
inline int WaitChild(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ProgramResult {
    int code = -1;
    std::string out;
};

// Runs argv with no input, keeping its standard output; `waitForEnd` is
// given its pid and answers its exit code once it ended (-1: it did not).
inline ProgramResult RunProgramWaiting(const std::vector<std::string>& argv,
                                       const std::function<int(pid_t)>& waitForEnd) {
    ProgramResult r;
    Child c = Spawn(argv);
    if (c.pid < 0) return r;
    ::close(c.in);
    std::thread drain([&r, fd = c.out] {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    });
    r.code = waitForEnd(c.pid);
    drain.join();
    ::close(c.out);
    return r;
}

// Runs argv to its end with no input, keeping its standard output.
inline ProgramResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds limit = 120s) {
    return RunProgramWaiting(argv, [limit](pid_t pid) { return WaitChild(pid, limit); });
}

inline bool ProgramExists(const std::string& name) {
    return RunProgram({"sh", "-c", "command -v " + name + " >/dev/null"}).code == 0;
}

using test::FreePort;


// Whether a TCP connection to `host` (a numeric IPv4 or IPv6 loopback) and
// `port` is accepted.
inline bool Accepts(uint16_t port, const char* host = "127.0.0.1") {
    sockaddr_storage a{};
    socklen_t size = 0;
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&a); ::inet_pton(AF_INET, host, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        size = sizeof(sockaddr_in);
    } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&a); ::inet_pton(AF_INET6, host, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        size = sizeof(sockaddr_in6);
    } else {
        return false;
    }
    int fd = ::socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), size) == 0;
    ::close(fd);
    return ok;
}

// Whether this machine lets a server listen on the IPv6 loopback.
inline bool CanListenOnIpv6Loopback() {
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

using test::WaitUntil;

// A server child that runs until its standard input closes or the road ends.
struct Peer {
    Child child;
    uint16_t port = 0;
};

// The service and the harness with the folders, settings and trust of a test
// of their own. Peers use one origin certificate for 127.0.0.1, which the
// service trusts upstream through SSL_CERT_FILE.
class ServiceRoad : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(CORVANE_SERVICE_PROGRAM).empty()) GTEST_SKIP() << "CorvaneSvc is not built in this tree";
        if (!ProgramExists("openssl")) GTEST_SKIP() << "openssl is not installed (scripts/setup installs it)";
        folders_ = std::make_unique<test::ServiceRunFolders>(dir, false);
        ASSERT_TRUE(folders_->settingsStored);
        proxyPort = folders_->proxyPort;
        originCert = dir / "origin.pem";
        originKey = dir / "origin.key";
        ASSERT_EQ(RunProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                              "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=IP:127.0.0.1", "-keyout", originKey, "-out", originCert})
                      .code,
                  0);
        env_.push_back(std::make_unique<test::ScopedEnv>("SSL_CERT_FILE", originCert));
    }

    void TearDown() override {
        for (Child& c : children_) {
            if (c.in >= 0) ::close(c.in);
            if (c.out >= 0) ::close(c.out);
            if (c.pid > 0 && ::waitpid(c.pid, nullptr, WNOHANG) == 0) {
                ::kill(c.pid, SIGKILL);
                ::waitpid(c.pid, nullptr, 0);
            }
        }
    }

    // The service listening and the harness holding the gate; false says which
    // did not come up.
    ::testing::AssertionResult StartRoad(const std::vector<std::string>& extraHarnessArgs = {}) {
        if (auto started = StartService(); !started) return started;
        session = dir / "session.xml";
        std::vector<std::string> harnessArgs = {CORVANE_CAPTURE_HARNESS, "--session", session, "--connect-wait-ms",
                                                "30000", "--quiet-ms", "1000"};
        harnessArgs.insert(harnessArgs.end(), extraHarnessArgs.begin(), extraHarnessArgs.end());
        harness_ = Keep(Spawn(harnessArgs));
        if (ReadLine(harness_.out, 40s) != "ready")
            return ::testing::AssertionFailure() << "the harness never held the gate";
        rootPem = dir / "root.pem";
        if (RunProgram({"openssl", "x509", "-inform", "der", "-in", GetRootCertificateFilePath(RunMode::Embedded),
                        "-out", rootPem})
                .code != 0)
            return ::testing::AssertionFailure() << "the service wrote no root certificate";
        return ::testing::AssertionSuccess();
    }

    // The service alone, listening (tests that run the desktop side in their
    // own process start that themselves).
    ::testing::AssertionResult StartService() {
        service_ = Keep(Spawn({CORVANE_SERVICE_PROGRAM, "/run"}));
        if (!WaitUntil([&] { return Accepts(proxyPort); }, 30s))
            return ::testing::AssertionFailure() << "the proxy never listened";
        return ::testing::AssertionSuccess();
    }
    pid_t servicePid() const { return service_.pid; }

    // Ends the harness (which writes the session file once the channel is
    // quiet) and the service, and reads what the harness kept.
    ::testing::AssertionResult StopRoad(TransactionList& list) {
        ::kill(harness_.pid, SIGTERM);
        int harnessCode = WaitChild(harness_.pid, 60s);
        ::kill(service_.pid, SIGTERM);
        int serviceCode = WaitChild(service_.pid, 60s);
        if (harnessCode != 0) return ::testing::AssertionFailure() << "the harness ended with " << harnessCode;
        if (serviceCode != 0) return ::testing::AssertionFailure() << "the service ended with " << serviceCode;
        std::string error;
        if (!LoadSessionFile(list, session, &error))
            return ::testing::AssertionFailure() << "session file: " << error;
        return ::testing::AssertionSuccess();
    }

    // A server that prints "port N" once it listens.
    Peer StartPeer(const std::vector<std::string>& argv) {
        Peer p;
        p.child = Keep(Spawn(argv));
        std::string line = ReadLine(p.child.out, 30s);
        unsigned port = 0;
        if (std::sscanf(line.c_str(), "port %u", &port) == 1) p.port = static_cast<uint16_t>(port);
        return p;
    }
    // A server told its port, up once it accepts.
    Peer StartListeningPeer(const std::vector<std::string>& argv, uint16_t port, const char* host = "127.0.0.1") {
        Peer p;
        p.child = Keep(Spawn(argv));
        if (WaitUntil([&] { return Accepts(port, host); }, 30s)) p.port = port;
        return p;
    }

    std::string proxyUrl() const { return "http://127.0.0.1:" + std::to_string(proxyPort); }
    // curl over HTTP/1.1 through the proxy, trusting the service's root; the
    // body is dropped. Its exit code.
    int Curl(std::vector<std::string> extra, const std::string& url) {
        std::vector<std::string> argv = {"curl", "-sS", "--http1.1", "-x", proxyUrl(), "-o", "/dev/null",
                                         "--cacert", rootPem, "--max-time", "60"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(url);
        return RunProgram(argv).code;
    }
    // The harness, for tests that stop and continue it.
    pid_t harnessPid() const { return harness_.pid; }

    test::TempDir dir;
    uint16_t proxyPort = 0;
    std::string originCert, originKey, rootPem, session;

    // Ended with the road like every other child.
    Child Keep(const Child& c) {
        children_.push_back(c);
        return c;
    }

private:

    std::unique_ptr<test::ServiceRunFolders> folders_;
    std::vector<std::unique_ptr<test::ScopedEnv>> env_;
    std::vector<Child> children_;
    Child service_, harness_;
};

}  // namespace corvane::e2e
