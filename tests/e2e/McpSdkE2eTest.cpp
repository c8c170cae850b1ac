// The bridge as AI clients meet it: the official MCP TypeScript SDK
// (tests/e2e/mcp-sdk, installed by scripts/setup from its lockfile) spawns
// the real CorvaneMcp through StdioClientTransport. The checks themselves are
// in the node script; this side builds what it talks to (the capture harness
// as MCP host over real curl traffic through `CorvaneSvc /run`, or a host
// that cannot serve) and hands it one JSON file saying what to expect.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "e2e/ServiceRoad.h"
#include "platform/base/Folders.h"
#include "platform/ipc/SingleInstance.h"
#include "platform/pipe/McpPipeClient.h"
#include "platform/pipe/McpPipeServer.h"
#include "platform/pipe/McpSocketPath.h"
#include "support/McpEchoSink.h"
#include "ui/mcp/McpJson.h"
#include "ui/mcp/McpServer.h"
#include "ui/mcp/McpSnapshots.h"
#include "ui/mcp/McpToolCatalog.h"
#include "ui/mcp/McpUiService.h"
#include "ui/model/SessionFile.h"

namespace corvane::e2e {
namespace {

constexpr char kPython[] = "/usr/bin/python3";
constexpr char kSdkVersion[] = "1.32.2";

// Why the SDK cannot run here, or empty. A missing SDK is a failure, not a
// skip: scripts/setup installs it, and a skipped client check proves nothing.
std::string SdkProblem() {
    if (!ProgramExists("node")) return "node is not installed (scripts/setup installs nodejs)";
    const std::string manifest = std::string(CORVANE_MCP_SDK_DIR) + "/node_modules/@modelcontextprotocol/sdk/package.json";
    ProgramResult version = RunProgram(
        {"node", "-e", "process.stdout.write(require(process.argv[1]).version)", manifest});
    if (version.code != 0) return "the MCP SDK is not installed in " CORVANE_MCP_SDK_DIR " (scripts/setup runs npm ci)";
    if (version.out != kSdkVersion) return "the MCP SDK there is " + version.out + ", not " + kSdkVersion;
    return {};
}

// The environment the SDK adds to its defaults: the test's folders, and the
// sanitizer settings of this build.
Json::Value BridgeEnvironment(const std::string& ipcDir, const std::string& registryDir) {
    Json::Value env(Json::objectValue);
    env["CORVANE_IPC_DIR"] = ipcDir;
    env["CORVANE_REGISTRY_USER_DIR"] = registryDir;
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) env[name] = value;
    return env;
}

// Runs the node script on `config` (written beside it); its output, with
// the script's own account of a failed check in the test's log.
ProgramResult RunSdkClient(const test::TempDir& dir, const Json::Value& config) {
    const std::string file = dir / "sdk-config.json";
    test::WriteFile(file, ToCompactJson(config));
    ProgramResult run = RunProgram({"node", std::string(CORVANE_MCP_SDK_DIR) + "/sdk_client.mjs", file}, 180s);
    std::printf("%s", run.out.c_str());
    return run;
}

class McpSdkE2e : public ServiceRoad {
protected:
    void SetUp() override {
        ServiceRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string problem = SdkProblem();
        ASSERT_TRUE(problem.empty()) << problem;
        for (const char* program : {"curl", kPython})
            if (!ProgramExists(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
        if (RunProgram({kPython, "-c", "import websockets"}).code != 0)
            GTEST_SKIP() << "python3-websockets is not installed (scripts/setup installs it)";
    }
    void SetMcpEnabled(uint32_t value) {
        ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                        .Set(kMcpSettingsKey, kMcpEnabledValue, RegistryValue::Dword(value))
                        .ok());
    }
    // The catalogue as clients should see it, for the script to compare.
    std::string WriteCatalogue() {
        McpToolRegistry registry;
        BuildMcpToolCatalog(registry);
        Json::Value tools(Json::arrayValue);
        for (const McpToolDescriptor& d : registry) {
            Json::Value tool;
            tool["name"] = d.name;
            tool["inputSchema"] = d.inputSchema;
            tool["outputSchema"] = d.outputSchema;
            tools.append(tool);
        }
        const std::string file = dir / "catalogue.json";
        test::WriteFile(file, ToCompactJson(tools));
        return file;
    }
};

TEST_F(McpSdkE2e, SdkClientReadsTheCapturedSessionThroughTheBridge) {
    SetMcpEnabled(1);
    ASSERT_TRUE(StartRoad({"--mcp"}));
    Child origin = Keep(Spawn({kPython, CORVANE_ORIGIN_SERVER, "--cert", originCert, "--key", originKey}));
    unsigned h = 0, hs = 0;
    std::string ports = ReadLine(origin.out, 20s);
    ASSERT_EQ(std::sscanf(ports.c_str(), "ports %u %u", &h, &hs), 2) << ports;
    const std::string http = "http://127.0.0.1:" + std::to_string(h);
    const std::string https = "https://127.0.0.1:" + std::to_string(hs);

    const std::string postBody = "sdk-posted-body-7f3a";
    const std::string echoPath = "/echo/sdk-replay";
    const std::string echoHeader = "X-Replay-Probe: it's $(id) `id` \"quoted\"!";
    ASSERT_EQ(Curl({}, http + "/hello"), 0);
    ASSERT_EQ(Curl({"--data-binary", postBody}, http + "/upload"), 0);
    ASSERT_EQ(Curl({}, https + "/hello"), 0);
    ASSERT_EQ(Curl({"--compressed"}, http + "/gzip"), 0);
    ASSERT_EQ(Curl({}, http + "/missing"), 0);
    ASSERT_EQ(Curl({"-H", echoHeader}, http + echoPath), 0);

    Peer ws = StartPeer({kPython, CORVANE_STREAMING_PEERS, "ws-serve", "plain"});
    ASSERT_NE(ws.port, 0) << "the WebSocket server never listened";
    EXPECT_EQ(RunProgram({kPython, CORVANE_STREAMING_PEERS, "ws-client", "plain", std::to_string(proxyPort),
                          std::to_string(ws.port)})
                  .code,
              0);
    Peer sse = StartPeer({kPython, CORVANE_STREAMING_PEERS, "sse-serve", "20", "close"});
    ASSERT_NE(sse.port, 0) << "the event server never listened";
    EXPECT_EQ(RunProgram({"curl", "-sS", "-N", "--http1.1", "-x", proxyUrl(), "--max-time", "60", "-o", "/dev/null",
                          "http://127.0.0.1:" + std::to_string(sse.port) + "/events"})
                  .code,
              0);

    Json::Value config;
    config["mode"] = "session";
    config["bridge"] = CORVANE_MCP_BRIDGE;
    config["env"] = BridgeEnvironment(dir / "ipc", dir / "user");
    config["catalogue"] = WriteCatalogue();
    config["instructions"] = McpInstructionsText();
    for (const char* p : {"/hello", "/upload", "/gzip", "/missing", "/echo/sdk-replay", "/chat", "/events"})
        config["expectedPaths"].append(p);
    config["postBody"] = postBody;
    config["https"] = https;
    config["echoPath"] = echoPath;
    config["echoHeader"] = echoHeader;
    config["bodyFolder"] = GetMcpTempFolder();
    ProgramResult run = RunSdkClient(dir, config);
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_NE(run.out.find("sdk checks passed\n"), std::string::npos) << run.out;
}

// A host that cannot serve: what the SDK's connect() meets.
struct UnavailableCase {
    const char* name;
    bool appRunning;
    uint32_t enabled;   // "McpServerEnabled"; unset when appRunning is false
    bool fillSlots;     // 16 clients already served
    bool foreignOwner;  // the socket handed to another user (root only)
    const char* category;
    int win32Error;     // -1: not checked
    double minSeconds;
};

class McpSdkUnavailableE2e : public ::testing::TestWithParam<UnavailableCase> {};

TEST_P(McpSdkUnavailableE2e, ConnectRejectsWithTheBridgeFailure) {
    const UnavailableCase& c = GetParam();
    const std::string problem = SdkProblem();
    ASSERT_TRUE(problem.empty()) << problem;
    if (c.foreignOwner && ::geteuid() != 0) GTEST_SKIP() << "handing the socket to another user needs root";
    test::TempDir dir;
    const std::string ipc = dir / "ipc";
    const std::string reg = dir / "user";
    ASSERT_EQ(::mkdir(ipc.c_str(), 0700), 0);
    SingleInstanceLock lock;
    if (c.appRunning) {
        ASSERT_EQ(lock.Acquire(IpcPlace(ipc, IpcAccessFor(RunMode::Embedded))), InstanceClaim::Acquired);
        ASSERT_TRUE(Registry(reg).Set(kMcpSettingsKey, kMcpEnabledValue, RegistryValue::Dword(c.enabled)).ok());
    }
    test::EchoSink sink;
    McpPipeServer server(&sink, ipc + "/mcp.sock");
    std::vector<McpConnectResult> clients;
    if (c.fillSlots || c.foreignOwner) {
        ASSERT_TRUE(server.Start());
    }
    if (c.fillSlots) {
        for (int i = 0; i < kMcpMaxConnections; ++i) clients.push_back(ConnectMcpSocket(ipc + "/mcp.sock", 2000));
        ASSERT_TRUE(test::WaitUntil([&] { return server.ActiveConnections() == kMcpMaxConnections; }));
    }
    if (c.foreignOwner) {
        ASSERT_EQ(::lchown((ipc + "/mcp.sock").c_str(), 65534, 65534), 0);
    }

    Json::Value config;
    config["mode"] = "unavailable";
    config["bridge"] = CORVANE_MCP_BRIDGE;
    config["env"] = BridgeEnvironment(ipc, reg);
    config["category"] = c.category;
    if (c.win32Error >= 0) config["win32Error"] = c.win32Error;
    config["minSeconds"] = c.minSeconds;
    ProgramResult run = RunSdkClient(dir, config);
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_NE(run.out.find("sdk checks passed\n"), std::string::npos) << run.out;
    EXPECT_EQ(sink.handled.load(), 0) << "no request reached a server that cannot take it";
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, McpSdkUnavailableE2e,
    ::testing::Values(UnavailableCase{"NoHost", false, 0, false, false, "application_not_running", 2, 0},
                      UnavailableCase{"McpOff", true, 0, false, false, "mcp_disabled", -1, 0},
                      UnavailableCase{"SixteenServed", true, 1, true, false, "pipe_busy", 231, 1.9},
                      UnavailableCase{"ForeignSocket", true, 1, false, true, "pipe_unavailable", 5, 0}),
    [](const ::testing::TestParamInfo<UnavailableCase>& p) { return std::string(p.param.name); });

// The desktop side as a desktop session starts it (its own XDG_RUNTIME_DIR
// and HOME), and the bridge as MCP clients start it: the SDK's default
// environment only, which has neither CORVANE_IPC_DIR nor XDG_RUNTIME_DIR.
// The socket and the running mark are then where the user id puts them, so
// these tests use this user's real place and wait for nobody else to hold it.
class McpSdkDefaultEnvironmentE2e : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string problem = SdkProblem();
        ASSERT_TRUE(problem.empty()) << problem;
        ASSERT_FALSE(SingleInstanceLock::IsRunning(IpcPlace(UserIdRuntimeFolder(), IpcAccessFor(RunMode::Embedded))))
            << "a Corvane desktop program of this user holds " << UserIdRuntimeFolder();
        home = dir / "home";
        runtime = dir / "runtime";
        ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    }
    void TearDown() override {
        if (host.pid > 0) {
            ::kill(host.pid, SIGTERM);
            WaitChild(host.pid, 60s);
        }
    }
    void SetMcpEnabled(uint32_t value) {
        // Where a desktop program with this HOME keeps its settings.
        ASSERT_TRUE(Registry(home + "/.config/Corvane")
                        .Set(kMcpSettingsKey, kMcpEnabledValue, RegistryValue::Dword(value))
                        .ok());
    }
    // The capture harness serving `session` as the desktop program would,
    // with a desktop session's environment.
    void StartHost(const std::string& session) {
        std::vector<std::string> argv = {"/usr/bin/env", "-i", "HOME=" + home, "XDG_RUNTIME_DIR=" + runtime,
                                         "PATH=/usr/bin:/bin"};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) argv.push_back(std::string(name) + "=" + value);
        for (const char* a : {CORVANE_CAPTURE_HARNESS, "--no-session", "--load", session.c_str(), "--mcp"})
            argv.push_back(a);
        host = Spawn(argv);
        ASSERT_EQ(ReadLine(host.out, 300s), "ready") << "the host did not start";
    }
    // The node script with the client's HOME and nothing of the test's
    // folders; only the sanitizer settings go to the bridge.
    ProgramResult RunClient(Json::Value config) {
        config["bridge"] = CORVANE_MCP_BRIDGE;
        config["env"] = Json::Value(Json::objectValue);
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) config["env"][name] = value;
        const std::string file = dir / "sdk-config.json";
        test::WriteFile(file, ToCompactJson(config));
        ProgramResult run = RunProgram({"/usr/bin/env", "-i", "HOME=" + home, "PATH=/usr/bin:/bin", "USER=corvane",
                                        "LOGNAME=corvane", "SHELL=/bin/sh", "TERM=dumb", "node",
                                        std::string(CORVANE_MCP_SDK_DIR) + "/sdk_client.mjs", file},
                                       600s);
        std::printf("%s", run.out.c_str());
        return run;
    }

    test::TempDir dir;
    std::string home;
    std::string runtime;
    Child host;
};

TEST_F(McpSdkDefaultEnvironmentE2e, McpTurnedOffIsNamedAsSuch) {
    SetMcpEnabled(0);
    const std::string session = dir / "empty.xml";
    ASSERT_TRUE(SaveSessionFile(TransactionList(), session));
    StartHost(session);
    Json::Value config;
    config["mode"] = "unavailable";
    config["category"] = "mcp_disabled";
    ProgramResult run = RunClient(config);
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_NE(run.out.find("sdk checks passed\n"), std::string::npos) << run.out;
}

TEST_F(McpSdkDefaultEnvironmentE2e, LargeBodiesAndManyEndpointsReachEveryReleaseInPieces) {
    SetMcpEnabled(1);
    constexpr uint32_t kEndpoints = 50000;
    std::string body(5 << 20, '\0');
    uint32_t x = 2463534242u;
    for (char& c : body) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    const std::string session = dir / "session.xml";
    {
        TransactionList list;
        for (uint32_t i = 0; i <= kEndpoints; ++i) {
            auto t = std::make_unique<HttpTransaction>();
            const bool big = i == kEndpoints;
            const std::string path = big ? "/big" : "/ep/e" + std::to_string(i);
            t->Id = 2 * i + 2;
            t->ClientId = i + 1;
            t->ProtocolVersion = 11;
            t->Url = "http://api.example.test" + path;
            t->StatusCode = "200";
            t->Timings = {1000 + i, 1001 + i, 1002 + i, 1003 + i, 1004 + i, 1010 + i, 0, 0};
            t->Request.HeaderText = "GET " + path + " HTTP/1.1\r\nHost: api.example.test\r\n\r\n";
            t->Response.HeaderText = "HTTP/1.1 200 OK\r\n";
            if (big) {
                t->Response.HeaderText += "Content-Type: application/octet-stream\r\nContent-Length: " +
                                          std::to_string(body.size()) + "\r\n";
                t->Response.ContentSizeRaw = t->Response.ContentSizeUnzip = static_cast<int>(body.size());
                t->Response.AddBlockCopy(0, body.data(), static_cast<int>(body.size()), 1005 + i);
            }
            t->Response.HeaderText += "\r\n";
            list.push_back(std::move(t));
        }
        std::string error;
        ASSERT_TRUE(SaveSessionFile(list, session, &error)) << error;
    }
    test::WriteFile(dir / "body.bin", body);
    StartHost(session);

    Json::Value config;
    config["mode"] = "bounded";
    config["sdks"].append("@modelcontextprotocol/sdk");
    config["sdks"].append("@modelcontextprotocol/sdk-previous");
    config["bodyPath"] = "/big";
    config["bodyFile"] = dir / "body.bin";
    config["bodySize"] = Json::UInt64(body.size());
    config["endpointTotal"] = kEndpoints + 1;
    ProgramResult run = RunClient(config);
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_NE(run.out.find("sdk checks passed\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace corvane::e2e
