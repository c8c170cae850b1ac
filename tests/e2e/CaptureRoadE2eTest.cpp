// The whole capture road: the real service (`CorvaneSvc /run`, explicit
// proxy), the harness holding the gate, curl sending real traffic through the
// proxy to a loopback origin, and the session file checked transaction by
// transaction. Skipped, saying why, when the service program is not built.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "platform/registry/Registry.h"
#include "rules/SettingsStorage.h"
#include "service/LogDiagnostic.h"
#include "support/TestSupport.h"
#include "tests/e2e/ServiceRoad.h"
#include "tests/model/capture/FakeService.h"
#include "ui/model/SessionFile.h"

namespace corvane {
namespace {

using namespace test;

using e2e::Accepts;
using e2e::Child;
using e2e::ProgramExists;
using e2e::ReadLine;
using e2e::Spawn;

int RunToEnd(const std::vector<std::string>& argv) { return e2e::RunProgram(argv, 300s).code; }

// Kills whatever the test started that is still running when it ends early.
class ChildReaper {
public:
    ~ChildReaper() {
        for (pid_t pid : pids_) {
            if (::waitpid(pid, nullptr, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }
    const Child& Add(const Child& c) {
        if (c.pid > 0) pids_.push_back(c.pid);
        return c;
    }

private:
    std::vector<pid_t> pids_;
};

std::string PatternBytes(uint64_t offset, size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(((offset + i) * 31 + 7) & 0xFF);
    return s;
}

std::string Body(const TransactionMessage& side) {
    std::string out;
    for (const ContentBlock& b : side.Blocks) out += b.View();
    return out;
}

class CaptureRoadE2e : public ::testing::Test {
protected:
    void SetUp() override {
        if (service_.empty()) GTEST_SKIP() << "CorvaneSvc is not built in this tree yet";
        for (const char* program : {"curl", "python3", "openssl"})
            if (!ProgramExists(program)) GTEST_SKIP() << program << " is not installed";
        for (auto [name, value] : {std::pair{"CORVANE_IPC_DIR", "ipc"}, {"CORVANE_DATA_DIR", "data"},
                                   {"XDG_STATE_HOME", "state"}, {"XDG_CONFIG_HOME", "config"},
                                   {"CORVANE_LOG_DIR", "logs"}, {"CORVANE_REGISTRY_USER_DIR", "user"},
                                   {"CORVANE_REGISTRY_MACHINE_DIR", "machine"}})
            env_.push_back(std::make_unique<ScopedEnv>(name, dir / value));
        env_.push_back(std::make_unique<ScopedEnv>("CORVANE_MODE", std::nullopt));
        env_.push_back(std::make_unique<ScopedEnv>("NOTIFY_SOCKET", std::nullopt));
        // The origin's own certificate, which the service trusts upstream.
        const std::string leaf = dir / "origin.pem", key = dir / "origin.key";
        ASSERT_EQ(RunToEnd({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                            "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                            "-keyout", key, "-out", leaf}),
                  0);
        env_.push_back(std::make_unique<ScopedEnv>("SSL_CERT_FILE", leaf));
        proxyPort = FreePort();
        ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                        .Set(kDiagnosticSettingsKey, "ProxyPort", RegistryValue::Dword(proxyPort))
                        .ok());
        Child origin = reaper.Add(Spawn({"python3", CORVANE_ORIGIN_SERVER, "--cert", leaf, "--key", key}));
        originIn_ = origin.in;
        std::string ports = ReadLine(origin.out, 20s);
        unsigned h = 0, hs = 0;
        ASSERT_EQ(std::sscanf(ports.c_str(), "ports %u %u", &h, &hs), 2) << ports;
        http = "http://127.0.0.1:" + std::to_string(h);
        https = "https://127.0.0.1:" + std::to_string(hs);
        proxy = "http://127.0.0.1:" + std::to_string(proxyPort);
    }
    void TearDown() override {
        if (originIn_ >= 0) ::close(originIn_);
    }

    Child StartService() {
        Child svc = reaper.Add(Spawn({service_, "/run"}));
        EXPECT_TRUE(WaitUntil([&] { return Accepts(proxyPort); }, 30s)) << "the proxy never listened";
        return svc;
    }
    // The harness once it holds the gate ("ready"), or a child with no pid.
    Child StartHarness(const std::string& session) {
        Child h = reaper.Add(Spawn({CORVANE_CAPTURE_HARNESS, "--session", session, "--connect-wait-ms", "30000"}));
        if (ReadLine(h.out, 40s) != "ready") h.pid = -1;
        return h;
    }
    // The product's root certificate in PEM form, for curl.
    std::string RootPem() {
        const std::string root = dir / "root.pem";
        if (RunToEnd({"openssl", "x509", "-inform", "der", "-in", GetRootCertificateFilePath(RunMode::Embedded),
                      "-out", root}) != 0)
            return {};
        return root;
    }
    int Curl(std::vector<std::string> extra, const std::string& url, const std::string& root) {
        std::vector<std::string> argv = {"curl", "-sS", "--http1.1", "-x", proxy, "-o", "/dev/null",
                                         "--cacert", root, "--max-time", "120"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(url);
        return RunToEnd(argv);
    }

    const std::string service_ = CORVANE_SERVICE_PROGRAM;
    TempDir dir;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    ChildReaper reaper;
    int originIn_ = -1;
    uint16_t proxyPort = 0;
    std::string http, https, proxy;
};

TEST_F(CaptureRoadE2e, CurlTrafficThroughTheServiceReachesTheSessionFile) {
    Child svc = StartService();
    const std::string session = dir / "session.xml";
    Child harness = StartHarness(session);
    ASSERT_GT(harness.pid, 0) << "the harness never held the gate";
    const std::string root = RootPem();
    ASSERT_FALSE(root.empty());
    const size_t bigSize = 100u << 20, uploadSize = 1u << 20;
    WriteFile(dir / "upload.bin", PatternBytes(0, uploadSize));
    auto curl = [&](std::vector<std::string> extra, const std::string& url) { return Curl(extra, url, root); };
    struct Expected {
        std::string method, url, status;
        size_t decodedSize;
    };
    std::vector<Expected> expected = {
        {"GET", http + "/hello", "200", 22},
        {"GET", http + "/gzip", "200", 0},
        {"GET", https + "/hello", "200", 22},
        {"POST", http + "/upload", "200", std::to_string(uploadSize).size()},
        {"GET", http + "/big/" + std::to_string(bigSize), "200", bigSize},
    };
    EXPECT_EQ(curl({}, expected[0].url), 0);
    EXPECT_EQ(curl({"--compressed"}, expected[1].url), 0);
    EXPECT_EQ(curl({}, expected[2].url), 0);
    EXPECT_EQ(curl({"--data-binary", "@" + (dir / "upload.bin")}, expected[3].url), 0);
    EXPECT_EQ(curl({}, expected[4].url), 0);

    ::kill(harness.pid, SIGTERM);
    std::string summary = ReadLine(harness.out, 120s);
    EXPECT_EQ(WaitChild(harness.pid, 120s), 0);
    EXPECT_NE(summary.find("settings_results=1"), std::string::npos)
        << "the service answers the harness's settings document: " << summary;
    ::kill(svc.pid, SIGTERM);
    EXPECT_EQ(WaitChild(svc.pid, 60s), 0);

    TransactionList list;
    std::string error;
    ASSERT_TRUE(LoadSessionFile(list, session, &error)) << error;
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const HttpTransaction& t = *list[i];
        SCOPED_TRACE(expected[i].url);
        EXPECT_EQ(t.Url, expected[i].url);
        EXPECT_EQ(t.Request.HeaderText.substr(0, expected[i].method.size() + 1), expected[i].method + " ");
        EXPECT_EQ(t.StatusCode, expected[i].status);
        if (i > 0) {
            EXPECT_GT(t.Id, list[i - 1]->Id);
        }
        if (expected[i].decodedSize) {
            EXPECT_EQ(static_cast<size_t>(t.Response.ContentSizeUnzip), expected[i].decodedSize);
        }
    }
    EXPECT_EQ(Body(list[0]->Response), "hello from the origin\n");
    EXPECT_GT(list[1]->Response.ContentSizeUnzip, list[1]->Response.ContentSizeRaw) << "gzip: decoded is larger";
    EXPECT_EQ(Body(list[3]->Request), PatternBytes(0, uploadSize));
    EXPECT_EQ(Body(list[3]->Response), std::to_string(uploadSize));
    std::string big = Body(list[4]->Response);
    ASSERT_EQ(big.size(), bigSize);
    EXPECT_TRUE(big == PatternBytes(0, bigSize));
}

TEST_F(CaptureRoadE2e, ServiceRestartAndAKilledHarnessLeaveBothUsable) {
    Child svc = StartService();
    Child first = StartHarness(dir / "first.xml");
    ASSERT_GT(first.pid, 0);
    const std::string root = RootPem();
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(Curl({}, http + "/hello", root), 0);

    // The service stops and starts again under the running harness.
    ::kill(svc.pid, SIGTERM);
    ASSERT_EQ(WaitChild(svc.pid, 60s), 0);
    svc = StartService();
    EXPECT_EQ(Curl({}, https + "/hello", root), 0);
    auto gate = CaptureGate::Open(IpcPlace::ForClient());
    ASSERT_TRUE(gate.ok());
    EXPECT_EQ(gate.value().Test(), GateState::HeldByOther) << "the restarted service must still see the harness";

    // The harness dies; the next one takes the gate and ends cleanly.
    ::kill(first.pid, SIGKILL);
    EXPECT_EQ(WaitChild(first.pid, 10s), -1);
    const std::string session = dir / "second.xml";
    Child second = StartHarness(session);
    ASSERT_GT(second.pid, 0) << "the gate of the killed harness was not freed";
    EXPECT_EQ(Curl({}, http + "/hello", root), 0);
    ::kill(second.pid, SIGTERM);
    EXPECT_EQ(WaitChild(second.pid, 60s), 0);
    TransactionList list;
    std::string error;
    EXPECT_TRUE(LoadSessionFile(list, session, &error)) << error;
    ::kill(svc.pid, SIGTERM);
    EXPECT_EQ(WaitChild(svc.pid, 60s), 0);
    ASSERT_EQ(list.size(), 1u) << "the new harness holds what passed after it took the gate";
    EXPECT_EQ(list[0]->Url, http + "/hello");
}

}  // namespace
}  // namespace corvane
