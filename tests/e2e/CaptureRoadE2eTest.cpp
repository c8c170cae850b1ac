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
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "platform/registry/Registry.h"
#include "rules/SettingsStorage.h"
#include "service/LogDiagnostic.h"
#include "support/MessageBody.h"
#include "support/TestSupport.h"
#include "tests/e2e/ServiceRoad.h"
#include "tests/model/capture/FakeService.h"
#include "ui/model/HttpText.h"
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

// An origin whose response head is past the limit: the client's 502 and the
// captured row both say why, naming the limit.
TEST_F(CaptureRoadE2e, AResponseHeadPastTheLimitIsAnsweredAndCapturedWithItsReason) {
    Child svc = StartService();
    const std::string session = dir / "session.xml";
    Child harness = StartHarness(session);
    ASSERT_GT(harness.pid, 0) << "the harness never held the gate";
    const std::string url = http + "/head-too-large";
    const std::string why =
        "Bad Gateway: the response head was larger than 65,536 bytes, the most a head may hold.\r\n";
    e2e::ProgramResult got = e2e::RunProgram({"curl", "-sS", "--http1.1", "-x", proxy, "--max-time", "60", "-w",
                                              "\n%{http_code}", url},
                                             120s);
    EXPECT_EQ(got.code, 0);
    EXPECT_EQ(got.out, why + "\n502");

    ::kill(harness.pid, SIGTERM);
    ReadLine(harness.out, 120s);
    EXPECT_EQ(WaitChild(harness.pid, 120s), 0);
    ::kill(svc.pid, SIGTERM);
    EXPECT_EQ(WaitChild(svc.pid, 60s), 0);

    TransactionList list;
    std::string error;
    ASSERT_TRUE(LoadSessionFile(list, session, &error)) << error;
    ASSERT_EQ(list.size(), 1u);
    const HttpTransaction& t = *list[0];
    EXPECT_EQ(t.Url, url);
    EXPECT_EQ(t.StatusCode, "502");
    EXPECT_EQ(t.Response.HeaderText.rfind("HTTP/1.1 502 Bad Gateway\r\n", 0), 0u) << t.Response.HeaderText;
    EXPECT_EQ(t.Response.HeaderText.find("X-Big"), std::string::npos);
    EXPECT_EQ(Body(t.Response), why);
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

// --- The road over the real fixture of the end-to-end tests ------------------

namespace corvane::e2e {
namespace {

// The Debian interpreter, which has the peers' modules (h2, grpc).
constexpr char kPython[] = "/usr/bin/python3";

struct OriginPorts {
    uint16_t http = 0, https = 0, h2 = 0;
};

class CaptureRoadPeers : public ServiceRoad {
protected:
    void SetUp() override {
        ServiceRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!ProgramExists(kPython)) GTEST_SKIP() << kPython << " is not installed (scripts/setup installs it)";
    }
    // The origin of origin_server.py under the road's certificate.
    OriginPorts StartOrigin() {
        Child c = Keep(Spawn({kPython, CORVANE_ORIGIN_SERVER, "--cert", originCert, "--key", originKey}));
        std::string line = ReadLine(c.out, 30s);
        unsigned h = 0, hs = 0, h2 = 0;
        OriginPorts o;
        if (std::sscanf(line.c_str(), "ports %u %u %u", &h, &hs, &h2) == 3) {
            o.http = static_cast<uint16_t>(h);
            o.https = static_cast<uint16_t>(hs);
            o.h2 = static_cast<uint16_t>(h2);
        }
        return o;
    }
    void EnableServiceLog() {
        ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                        .Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(1))
                        .ok());
    }
    // Every log line the programs of the road wrote.
    std::string Logs() {
        ProgramResult r = RunProgram({"sh", "-c", "cat \"$0\"/*.log 2>/dev/null", dir / "logs"});
        return r.out;
    }
};

// Sends `request` to the proxy on a connection of its own; what comes back
// once the head and the Content-Length body are in, the peer closes, or
// `limit` passes.
std::string RawExchange(uint16_t proxyPort, const std::string& request, std::chrono::milliseconds limit) {
    int fd = test::ConnectLoopback(proxyPort);
    if (fd < 0) return {};
    std::string answer;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            char buf[4096];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            answer.append(buf, static_cast<size_t>(n));
            size_t end = answer.find("\r\n\r\n");
            size_t length = answer.find("Content-Length: ");
            if (end != std::string::npos && length != std::string::npos && length < end &&
                answer.size() >= end + 4 + std::stoul(answer.substr(length + 16)))
                break;
        }
    }
    ::close(fd);
    return answer;
}

std::string Get(const std::string& authority, const std::string& path, const std::string& extraHeaders = "") {
    return "GET http://" + authority + path + " HTTP/1.1\r\nHost: " + authority + "\r\n" + extraHeaders +
           "Connection: close\r\n\r\n";
}

const HttpTransaction* WithUrl(const TransactionList& list, const std::string& url) {
    for (const auto& t : list)
        if (t->Url == url) return t.get();
    return nullptr;
}

std::string Urls(const TransactionList& list) {
    std::string out;
    for (const auto& t : list) out += t->Url + " (" + t->StatusCode + ")\n";
    return out;
}

// A desktop program that holds the gate but stops reading (SIGSTOP) holds up
// one capture write for the give-up time, shortened here to two seconds; after
// that the proxy answers at its own pace, and once the reader runs again the
// next exchange is captured.
TEST_F(CaptureRoadPeers, AStoppedDesktopProgramHoldsUpOneRequestNotAllTraffic) {
    test::ScopedEnv giveUp("CORVANE_IPC_WRITE_GIVE_UP_MS", "2000");
    EnableServiceLog();
    OriginPorts origin = StartOrigin();
    ASSERT_NE(origin.http, 0) << "the origin never listened";
    ASSERT_TRUE(StartRoad());
    const std::string authority = "127.0.0.1:" + std::to_string(origin.http);
    auto answered = [](const std::string& r) {
        return r.rfind("HTTP/1.1 200", 0) == 0 && r.find("hello from the origin\n") != std::string::npos;
    };
    std::string first = RawExchange(proxyPort, Get(authority, "/hello?before"), 30s);
    ASSERT_TRUE(answered(first)) << "[" << first << "]";

    ASSERT_EQ(::kill(harnessPid(), SIGSTOP), 0);
    // The ring fills; then one request waits for the stopped reader and its
    // write gives up.
    bool heldUp = false;
    for (int i = 0; i < 400 && !heldUp; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::string r = RawExchange(proxyPort, Get(authority, "/hello?fill=" + std::to_string(i)), 60s);
        ASSERT_TRUE(answered(r)) << "fill " << i << ": " << r.substr(0, 100);
        heldUp = std::chrono::steady_clock::now() - start >= 1500ms;
    }
    ASSERT_TRUE(heldUp) << "no request ever waited for the stopped reader";
    // A proxy that waited for the stopped reader on every request would take
    // the give-up time on each, 400 s for the 200; the bound is well short of
    // that and well past what a loaded machine needs for 200 plain requests.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        std::string r = RawExchange(proxyPort, Get(authority, "/hello?while=" + std::to_string(i)), 30s);
        ASSERT_TRUE(answered(r)) << "request " << i << ": " << r.substr(0, 100);
        ASSERT_LT(std::chrono::steady_clock::now() - start, 150s)
            << "by request " << i << " the proxy still waits for the stopped reader";
    }

    ASSERT_EQ(::kill(harnessPid(), SIGCONT), 0);
    // The reader may take a moment to be scheduled again; what the service
    // sends before it reads is still dropped, what it sends after is kept.
    // The service notices the reader on a write, so requests go on until it
    // says so; the one after that is captured.
    bool reading = false;
    const auto resumeUntil = std::chrono::steady_clock::now() + 60s;
    for (int i = 0; !reading && std::chrono::steady_clock::now() < resumeUntil; ++i) {
        EXPECT_TRUE(answered(RawExchange(proxyPort, Get(authority, "/hello?after=" + std::to_string(i)), 60s)));
        reading = Logs().find("is reading again; ") != std::string::npos;
    }
    ASSERT_TRUE(reading) << "the service never saw the reader read again";
    EXPECT_TRUE(answered(RawExchange(proxyPort, Get(authority, "/hello?resumed"), 60s)));
    TransactionList list;
    ASSERT_TRUE(StopRoad(list));
    const HttpTransaction* after = WithUrl(list, "http://" + authority + "/hello?resumed");
    ASSERT_NE(after, nullptr) << "capture did not resume:\n" << Urls(list);
    EXPECT_EQ(after->StatusCode, "200");
    EXPECT_EQ(Body(after->Response), "hello from the origin\n");
}

// A desktop program that reads nothing for seconds (long work on its
// thread, or stopped) while an 8 MiB bundle passes the proxy. Standing for
// less than the service's give-up, the bundle it reads afterwards is whole
// and decoded. Standing past it, the service stops writing for it partway
// through the body; the bundle is then kept cut short, and the desktop
// program is told so once it reads again, not left with a body that looks
// complete.
struct ReaderGapCase {
    const char* name;
    // The service's give-up on a reader that takes nothing (ms), or none
    // for its own two minutes.
    const char* giveUpMs;
};

std::string PrintReaderGap(const ::testing::TestParamInfo<ReaderGapCase>& info) { return info.param.name; }

class ReaderGap : public CaptureRoadPeers, public ::testing::WithParamInterface<ReaderGapCase> {};

TEST_P(ReaderGap, ABundleThatPassesWhileTheReaderStandsIsKeptWholeOrMarkedCut) {
    const ReaderGapCase& c = GetParam();
    if (!ProgramExists("curl")) GTEST_SKIP() << "curl is not installed (scripts/setup installs it)";
    std::optional<test::ScopedEnv> giveUp;
    if (c.giveUpMs) giveUp.emplace("CORVANE_IPC_WRITE_GIVE_UP_MS", c.giveUpMs);
    EnableServiceLog();
    OriginPorts origin = StartOrigin();
    ASSERT_NE(origin.http, 0) << "the origin never listened";
    ASSERT_TRUE(StartRoad());
    const std::string authority = "127.0.0.1:" + std::to_string(origin.http);
    const std::string url = "http://" + authority + "/bundle/app.js?gap";
    const std::string bundle = dir / "bundle.js";
    ChildReaper reaper;

    ASSERT_EQ(::kill(harnessPid(), SIGSTOP), 0);
    const Child fetch = reaper.Add(
        Spawn({"curl", "-sS", "--compressed", "--max-time", "300", "-x", proxyUrl(), "-o", bundle, url}));
    if (c.giveUpMs) {
        // Until the service has given up on the reader during the body.
        EXPECT_TRUE(WaitUntil(
            [&] {
                std::this_thread::sleep_for(100ms);
                return Logs().find("IPC write gave up") != std::string::npos;
            },
            120s))
            << Logs();
    } else {
        // The reader stands longer than a long Save Session of a large
        // session keeps a window from taking its traffic.
        std::this_thread::sleep_for(20s);
    }
    ASSERT_EQ(::kill(harnessPid(), SIGCONT), 0);
    ASSERT_EQ(e2e::WaitChild(fetch.pid, 300s), 0) << "the bundle through the proxy";
    const std::string fetched = ReadFile(bundle);
    ASSERT_EQ(fetched.size(), size_t{8} << 20) << "the bundle curl decoded";
    // Traffic goes on once the reader is back, as it does on a desktop.
    EXPECT_EQ(RawExchange(proxyPort, Get(authority, "/hello?after-the-gap"), 60s).rfind("HTTP/1.1 200", 0), 0u);

    TransactionList list;
    ASSERT_TRUE(StopRoad(list));
    const HttpTransaction* kept = WithUrl(list, url);
    ASSERT_NE(kept, nullptr) << Urls(list);
    const std::string body = Body(kept->Response);
    std::cout << c.name << ": the bundle was kept as " << body.size() << " of " << fetched.size()
              << " bytes, IsError " << kept->IsError << "\n";
    if (body.size() == fetched.size()) {
        EXPECT_TRUE(body == fetched) << "the bundle was kept whole in size but not in its bytes";
        EXPECT_EQ(kept->ResponseDecodingFailed, 0) << "the bundle was kept as received";
    } else {
        EXPECT_NE(kept->IsError, 0) << "the bundle was kept as " << body.size() << " of " << fetched.size()
                                    << " bytes, with nothing that says it is cut short";
    }
    if (!c.giveUpMs) {
        EXPECT_EQ(body.size(), fetched.size()) << "a reader that stood for seconds lost body bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Stands, ReaderGap,
                         ::testing::Values(ReaderGapCase{"ForSeconds", nullptr},
                                           ReaderGapCase{"PastTheGiveUp", "2000"}),
                         PrintReaderGap);

std::string GrpcFrame(const std::string& payload) {
    std::string f(5, '\0');
    for (int i = 0; i < 4; ++i) f[1 + i] = static_cast<char>(payload.size() >> (8 * (3 - i)));
    return f + payload;
}

struct Frame {
    int opCode;
    std::string payload;
    bool operator==(const Frame&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Frame& f) { return os << "{op " << f.opCode << " [" << f.payload << "]}"; }

std::vector<Frame> Frames(const TransactionMessage& side) {
    std::vector<Frame> out;
    for (const ContentBlock& b : side.Blocks)
        if (b.IsWebSocket) out.push_back({b.OpCode, std::string(b.View())});
    return out;
}

std::vector<std::string> Payloads(const std::vector<GrpcMessage>& messages) {
    std::vector<std::string> out;
    for (const GrpcMessage& m : messages) out.push_back(m.Payload);
    return out;
}

// What the road must carry whole, each through `CorvaneSvc /run` into the
// harness's session file: text in Latin-1, the controls 0x0B and 0x0C, a NUL
// in a header, event streams over HTTP/1.1 and HTTP/2, a gRPC body of three
// messages, a WebSocket frame with a reserved opcode between text frames (over
// HTTP/1.1 and HTTP/2) and requests the origin never answers. The file is well-formed XML, and the
// transactions loaded from it keep bytes, timings, ALPN and error flags.
TEST_F(CaptureRoadPeers, EveryKindOfExchangeReachesAWellFormedSessionFile) {
    for (const char* program : {"curl", "xmllint"})
        if (!ProgramExists(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    for (const char* module : {"h2", "grpc"})
        if (RunProgram({kPython, "-c", std::string("import ") + module}).code != 0)
            GTEST_SKIP() << "the python3 module " << module << " is not installed (scripts/setup installs it)";
    OriginPorts origin = StartOrigin();
    ASSERT_TRUE(origin.http && origin.https && origin.h2) << "the origin never listened";
    Peer grpc = StartPeer({kPython, CORVANE_STREAMING_PEERS, "grpc-serve", "h2c"});
    ASSERT_NE(grpc.port, 0) << "the gRPC server never listened";
    ASSERT_TRUE(StartRoad());
    const std::string http = "127.0.0.1:" + std::to_string(origin.http);
    const std::string https = "https://127.0.0.1:" + std::to_string(origin.https);
    const std::string h2 = "https://127.0.0.1:" + std::to_string(origin.h2);
    const std::string grpcUrl = "http://127.0.0.1:" + std::to_string(grpc.port) + "/corvane.test.Echo/Chat";
    auto curl = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = {"curl", "-sS", "-x", proxyUrl(), "--max-time", "60", "--cacert", rootPem};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv);
    };

    const std::string latin1Request = "Na\xef" "ve fa\xe7" "ade \xe0 la carte";
    const std::string latin1Answer = "Caf\xe9 cr\xe8me br\xfbl\xe9" "e \xa9 \xbd \xff";
    const std::string controls = "before\x0bvertical tab\x0c" "form feed after";
    test::WriteFile(dir / "latin1.txt", latin1Request);
    ProgramResult r = curl({"--http1.1", "-H", "Content-Type: text/plain; charset=iso-8859-1", "--data-binary",
                            "@" + (dir / "latin1.txt"), "http://" + http + "/latin1"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out == latin1Answer) << r.out;
    r = curl({"--http1.1", "http://" + http + "/controls"});
    EXPECT_TRUE(r.out == controls) << r.out;
    // A NUL in a field value is refused, never forwarded (it could end the
    // header early at the origin): the client hears why, nothing is captured.
    const std::string nulHeader("X-Nul: a\0b", 10);
    std::string raw = RawExchange(proxyPort, Get(http, "/hello?nul", nulHeader + "\r\n"), 60s);
    EXPECT_EQ(raw.rfind("HTTP/1.1 400", 0), 0u) << "[" << raw.substr(0, 100) << "]";
    r = curl({"--http1.1", "-N", "http://" + http + "/events"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("data: event 5"), std::string::npos) << r.out;
    r = curl({"--http2", "--proxytunnel", "-N", "-w", "%{http_version}", h2 + "/events"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("data: h2 event 5\n\n2"), std::string::npos) << r.out;
    test::WriteFile(dir / "grpc.bin", GrpcFrame("one") + GrpcFrame("two") + GrpcFrame("three"));
    r = curl({"--http2-prior-knowledge", "--proxytunnel", "-H", "content-type: application/grpc", "-H",
              "te: trailers", "--data-binary", "@" + (dir / "grpc.bin"), "-o", dir / "grpc.out", grpcUrl});
    EXPECT_EQ(r.code, 0);
    // Over HTTP/1.1 the proxy itself speaks WebSocket to both ends and fails
    // the connection at the unknown opcode, keeping what came before.
    r = RunProgram({kPython, CORVANE_ORIGIN_SERVER, "--ws-client", std::to_string(proxyPort),
                    std::to_string(origin.http)});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("[[1, \"first\"]", 0), 0u) << r.out;
    // Over HTTP/2 the frames travel as stream data, the reserved one among them.
    r = RunProgram({kPython, CORVANE_ORIGIN_SERVER, "--ws2-client", std::to_string(proxyPort),
                    std::to_string(origin.h2), rootPem});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "[[1, \"first\"], [3, \"reserved\"], [1, \"last\"], [8, \"\\u0003\\u00e8\"]]\n");
    // Their error notices race the heads of their transactions.
    constexpr int kUnanswered = 10;
    for (int i = 0; i < kUnanswered; ++i) {
        r = curl({"--http1.1", "http://" + http + "/close?" + std::to_string(i)});
        EXPECT_EQ(r.code, 52) << "curl: the origin closed without answering";
    }
    r = curl({"--http1.1", https + "/hello"});
    EXPECT_EQ(r.out, "hello from the origin\n");

    TransactionList list;
    ASSERT_TRUE(StopRoad(list));
    ProgramResult lint = RunProgram({"xmllint", "--noout", session});
    EXPECT_EQ(lint.code, 0) << "the session file is not well-formed XML";

    auto find = [&](const std::string& url) {
        const HttpTransaction* t = WithUrl(list, url);
        if (!t) ADD_FAILURE() << url << " is not in the session:\n" << Urls(list);
        return t;
    };
    if (const HttpTransaction* t = find("http://" + http + "/latin1")) {
        EXPECT_TRUE(Body(t->Request) == latin1Request) << Body(t->Request);
        EXPECT_TRUE(Body(t->Response) == latin1Answer) << Body(t->Response);
        // The heads carry the exchange's times, the parts theirs.
        EXPECT_GT(t->Timings.sendStart, 0);
        EXPECT_GT(t->Timings.recvStart, 0);
        EXPECT_GE(t->Timings.recvEnd, t->Timings.recvStart);
        for (const TransactionMessage* side : {&t->Request, &t->Response})
            for (const ContentBlock& b : side->Blocks) EXPECT_GT(b.Timing, 0);
        EXPECT_EQ(t->NegotiatedAlpn, "");
    }
    if (const HttpTransaction* t = find("http://" + http + "/controls")) {
        EXPECT_TRUE(Body(t->Response) == controls) << Body(t->Response);
    }
    EXPECT_EQ(WithUrl(list, "http://" + http + "/hello?nul"), nullptr) << "the refused request went on";
    if (const HttpTransaction* t = find("http://" + http + "/events")) {
        EXPECT_TRUE(t->IsSse);
        ASSERT_EQ(t->SseEvents.size(), 5u);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(t->SseEvents[i].Data, "event " + std::to_string(i + 1));
        EXPECT_GE(GetTransactionDuration(t), 0.6) << "the events came 150 ms apart";
        EXPECT_EQ(t->NegotiatedAlpn, "");
    }
    if (const HttpTransaction* t = find(h2 + "/events")) {
        EXPECT_TRUE(t->IsSse);
        EXPECT_EQ(t->ProtocolVersion, 20);
        EXPECT_EQ(t->NegotiatedAlpn, "h2");
        ASSERT_EQ(t->SseEvents.size(), 5u);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(t->SseEvents[i].Data, "h2 event " + std::to_string(i + 1));
        EXPECT_GE(GetTransactionDuration(t), 0.6) << "the events came 150 ms apart";
    }
    if (const HttpTransaction* t = find(grpcUrl)) {
        EXPECT_TRUE(t->IsGrpc);
        EXPECT_EQ(Payloads(t->RequestGrpcMessages), (std::vector<std::string>{"one", "two", "three"}));
        EXPECT_EQ(Payloads(t->ResponseGrpcMessages),
                  (std::vector<std::string>{"reply 1 to one", "reply 2 to two", "reply 3 to three"}));
        EXPECT_EQ(t->GrpcStatus, "9");
    }
    if (const HttpTransaction* t = find("http://" + http + "/ws")) {
        EXPECT_TRUE(t->IsWebsocket);
        EXPECT_EQ(t->StatusCode, "101");
        std::vector<Frame> frames = Frames(t->Response);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames[0], (Frame{1, "first"}));
    }
    if (const HttpTransaction* t = find(h2 + "/ws")) {
        EXPECT_TRUE(t->IsWebsocket);
        EXPECT_EQ(t->ProtocolVersion, 20);
        EXPECT_EQ(Frames(t->Response), (std::vector<Frame>{{1, "first"}, {3, "reserved"}, {1, "last"},
                                                             {8, std::string("\x03\xe8", 2)}}));
        EXPECT_EQ(Frames(t->Request), (std::vector<Frame>{{8, std::string("\x03\xe8", 2)}}));
    }
    for (int i = 0; i < kUnanswered; ++i) {
        if (const HttpTransaction* t = find("http://" + http + "/close?" + std::to_string(i))) {
            EXPECT_EQ(t->IsError, 1) << "the origin closed request " << i << " without answering";
            EXPECT_TRUE(t->Response.HeaderText.empty());
        }
    }
    if (const HttpTransaction* t = find(https + "/hello")) {
        EXPECT_EQ(t->NegotiatedAlpn, "http/1.1");
        EXPECT_EQ(Body(t->Response), "hello from the origin\n");
    }
}

}  // namespace
}  // namespace corvane::e2e
