#include "ui/mcp/McpBridgeSelfTest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "platform/ipc/SingleInstance.h"
#include "support/TestSupport.h"
#include "ui/mcp/McpJson.h"
#include "ui/mcp/McpUiService.h"
#include "ui/model/capture/QueueUiDispatcher.h"

namespace corvane {
namespace {

using test::TempDir;

class EmptySession final : public McpSession {
public:
    bool CapturePaused() const override { return false; }
    const std::vector<std::unique_ptr<TransactionRecord>>& ArrivalOrder() const override { return records; }
    TransactionRecord* FindTransactionById(uint32_t) const override { return nullptr; }
    void GetCaptureDiagnostics(McpCaptureDiagnostics& d) const override {
        d.capturing = true;
        d.driverStatus = 1;
        d.sslCertificateInstalled = true;
        d.transactionCount = 1;
        d.undecryptedDetectionUnavailable = false;
    }
    std::vector<std::unique_ptr<TransactionRecord>> records;
};

// The desktop program's side: the lock, the setting and the service on a
// loop thread, in folders of the test's own that the bridge is pointed at.
class McpBridgeSelfTestTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir(ipc.c_str(), 0700), 0);
        ASSERT_EQ(lock.Acquire(IpcPlace(ipc, IpcAccessFor(RunMode::Embedded))), InstanceClaim::Acquired);
        loop = std::thread([this] {
            while (!stop) ui.RunOnce(10);
        });
    }
    void TearDown() override {
        service.reset();
        stop = true;
        loop.join();
    }
    void StartHost(bool enabled) {
        service = std::make_unique<CMcpUiService>(session, ui, settings, ipc + "/mcp.sock");
        ASSERT_TRUE(service->SetEnabled(enabled));
    }
    McpBridgeTestOptions Options(const std::string& path = CORVANE_MCP_BRIDGE) {
        McpBridgeTestOptions o;
        o.bridgePath = path;
        // The waits are the dialog's to choose; here they only bound a hang,
        // so a bridge slowed by a loaded machine is not taken for a stuck one.
        o.replyWaitMs = 60000;
        o.testDeadlineMs = 120000;
        o.cleanupWaitMs = 30000;
        return o;
    }
    // A stand-in bridge that answers each request with the next line of `replies`.
    std::string Fake(const std::vector<std::string>& replies, const std::string& tail) {
        std::string body;
        for (size_t i = 0; i < replies.size(); ++i) {
            std::string file = dir / ("reply" + std::to_string(fakes) + "_" + std::to_string(i));
            test::WriteFile(file, replies[i] + "\n");
            body += "read line\ncat '" + file + "'\n";
        }
        std::string path = dir / ("fake" + std::to_string(fakes++) + ".sh");
        test::WriteFile(path, "#!/bin/sh\n" + body + tail);
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // The replies a sound server gives to the test's three stateless requests.
    std::vector<std::string> SoundReplies() {
        McpToolRegistry registry;
        BuildMcpToolCatalog(registry);
        McpServer server(&registry, service.get());
        const std::string meta =
            R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";
        return {server.HandleMessage(R"({"jsonrpc":"2.0","id":1,"method":"server/discover","params":{)" + meta + "}}"),
                server.HandleMessage(R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{)" + meta + "}}"),
                server.HandleMessage(
                    R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"diagnose_capture",)" + meta + "}}")};
    }

    TempDir dir;
    std::string ipc = dir / "ipc";
    test::ScopedEnv ipcEnv{"CORVANE_IPC_DIR", ipc};
    test::ScopedEnv regEnv{"CORVANE_REGISTRY_USER_DIR", dir / "reg"};
    Registry settings{dir / "reg"};
    EmptySession session;
    QueueUiDispatcher ui{SystemClock::Instance()};
    std::unique_ptr<CMcpUiService> service;
    SingleInstanceLock lock;
    std::atomic<bool> stop{false};
    std::thread loop;
    int fakes = 0;
};

TEST_F(McpBridgeSelfTestTest, PassesThroughTheRealBridgeInEveryRevision) {
    StartHost(true);
    for (const char* version : {"2026-07-28", "2025-11-25", "2025-06-18"}) {
        SCOPED_TRACE(version);
        McpBridgeTestOptions o = Options();
        o.protocolVersion = version;
        McpBridgeTestReport r = RunMcpBridgeSelfTest(o);
        EXPECT_TRUE(r.passed) << r.number << " " << r.category << ": " << r.cause;
        EXPECT_EQ(r.number, 16);
        EXPECT_EQ(r.phase, "complete");
        EXPECT_EQ(r.exitCode, 0u);
        EXPECT_EQ(r.details["findings"][0]["code"].asString(), "healthy");
    }
}

TEST_F(McpBridgeSelfTestTest, ChecksBeforeStartingAnything) {
    struct Case {
        std::string path, version;
        int number;
        uint32_t error;
    } cases[] = {{"CorvaneMcp", "2026-07-28", 1, 161},
                 {dir / "missing", "2026-07-28", 2, 2},
                 {CORVANE_MCP_BRIDGE, "2024-11-05", 3, 87},
                 {CORVANE_MCP_BRIDGE, "", 3, 87}};
    for (const auto& c : cases) {
        McpBridgeTestOptions o = Options(c.path);
        o.protocolVersion = c.version;
        McpBridgeTestReport r = RunMcpBridgeSelfTest(o);
        EXPECT_EQ(r.number, c.number) << c.path;
        EXPECT_EQ(r.win32Error, c.error);
        EXPECT_EQ(r.exitCode, 259u) << "nothing was started";
    }
}

TEST_F(McpBridgeSelfTestTest, McpOffIsTheBridgesOwnReport) {
    StartHost(false);
    McpBridgeTestReport r = RunMcpBridgeSelfTest(Options());
    EXPECT_EQ(r.number, 10);
    EXPECT_EQ(r.phase, "negotiation");
    EXPECT_EQ(r.category, "mcp_disabled");
    EXPECT_EQ(r.cause, "Corvane is running, but MCP is turned off.");
    EXPECT_EQ(r.exitCode, 1u) << "the bridge's exit 1 is kept with the earlier report";
}

TEST_F(McpBridgeSelfTestTest, StandInBridgesReachEachReport) {
    StartHost(true);
    std::vector<std::string> sound = SoundReplies();
    std::vector<std::string> otherCatalog = sound;
    otherCatalog[1] = R"({"id":2,"jsonrpc":"2.0","result":{"_meta":{"io.modelcontextprotocol/serverInfo":{"name":"Corvane","version":"1.0"}},"cacheScope":"public","resultType":"complete","tools":[],"ttlMs":3600000}})";
    std::vector<std::string> textDiffers = sound;
    {
        Json::Value call = ParseMcpJson(sound[2]).value();
        call["result"]["content"][0]["text"] = "{}";
        textDiffers[2] = ToCompactJson(call);
    }
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        std::string tail;
        int number;
        const char* phase;
    } cases[] = {
        {"malformed reply", {"not json"}, "", 8, "negotiation"},
        // It reads the request first: one that is gone before the write
        // would be the write's failure (5), not the missing reply.
        {"ends without reply", {}, "read line\nexit 0\n", 9, "negotiation"},
        {"other catalogue", otherCatalog, "", 14, "tool_discovery"},
        {"text differs from structured content", textDiffers, "", 15, "tool_call"},
        {"non-zero exit after a passed run", sound, "read x\nexit 3\n", 17, "shutdown"},
        {"ignores the end of its input", sound, "trap '' TERM\nwhile :; do sleep 1; done\n", 18, "shutdown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        McpBridgeTestOptions o = Options(Fake(c.replies, c.tail));
        // Only the bridge that ignores the end of its input meets the wait.
        if (c.number == 18) o.cleanupWaitMs = 300;
        McpBridgeTestReport r = RunMcpBridgeSelfTest(o);
        EXPECT_EQ(r.number, c.number) << r.category << ": " << r.cause;
        EXPECT_EQ(r.phase, c.phase);
        EXPECT_FALSE(r.passed);
    }
    McpBridgeTestOptions o = Options(Fake({}, "read x\nread y\n"));
    std::atomic<bool> cancel{true};
    o.cancel = &cancel;
    o.cleanupWaitMs = 100;
    McpBridgeTestReport r = RunMcpBridgeSelfTest(o);
    EXPECT_EQ(r.number, 6);
    EXPECT_TRUE(r.canceled);
}

}  // namespace
}  // namespace corvane
