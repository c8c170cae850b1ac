// The engine and the transaction assembly behind the real capture kit: curl
// sends requests through the proxy to a loopback server, and the messages the
// engine writes are read back and decoded as the desktop program reads them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/capturekit/ConnectShim.h"
#include "platform/capturekit/Http2Origin.h"
#include "platform/capturekit/ProxyKit.h"
#include "platform/capturekit/ProxyTestSupport.h"
#include "platform/capturekit/LoopbackHttpServer.h"
#include "ipc/IpcCodec.h"
#include "platform/registry/Registry.h"
#include "service/EngineFakes.h"
#include "service/LogDiagnostic.h"
#include "service/NetFilterHelper.h"
#include "service/RuntimeRuleSetPort.h"
#include "service/transactions/CaptureDecision.h"
#include "service/transactions/HttpTransactionAssembly.h"
#include "support/TestSupport.h"

namespace corvane::test {
namespace {

// The desktop side's intake as a writer sees it: every transaction message
// may take a while, and request body parts can be stopped until let go (a
// writer of one waits, as it does on a full channel).
class HeldRequestParts {
public:
    std::atomic<int> delayMicroseconds{0};

    bool Pass(int slot, const uint8_t* message, size_t size) {
        if (slot != kIpcHttpTransactionClient) return true;
        if (int delay = delayMicroseconds.load()) std::this_thread::sleep_for(std::chrono::microseconds(delay));
        auto decoded = DecodeHttpTransactionMessage(message, size);
        if (!decoded.ok() || !std::holds_alternative<RequestDataMessage>(decoded.value)) return true;
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !holding_; });
        return true;
    }
    void Hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void Release() {
        {
            std::lock_guard lock(mutex_);
            holding_ = false;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
};

class KitRoadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { certDir_ = new TempDir(); }
    static void TearDownTestSuite() {
        delete certDir_;
        certDir_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                        .Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(1))
                        .ok());
        kit::ProxyKitOptions options;
        options.port = 0;
        kit_ = std::make_unique<kit::ProxyKit>(options);
        ipc_.gate = true;
        ipc_.holder = geteuid();
        ipc_.onSend = [this](int slot, const uint8_t* message, size_t size) {
            return heldParts_.Pass(slot, message, size);
        };
        // Kit threads append to these while the test reads: no slot is added later.
        for (int slot : {kIpcHttpTransactionClient, kIpcHttpNotificationClient, kIpcConnectionInfoClient})
            ipc_.sent[slot];
        // As the program wires it: the assembly works with the engine's parts.
        engine_ = std::make_unique<NetFilterHelper>(EngineParts{*kit_, ipc_, drivers_, enginePort_, nullptr, nullptr,
                                                                SystemClock::Instance(), RunMode::Embedded, nullptr});
        assembly_ = std::make_unique<HttpTransactionAssembly>(*engine_);
        engine_->SetTransactionAssembly(assembly_.get());
        ASSERT_TRUE(engine_->StartCaptureEngine());
        ASSERT_NE(kit_->boundPort(), 0);
    }
    void TearDown() override {
        heldParts_.Release();
        if (engine_) engine_->StopCaptureEngine();
    }

    kit::test::ProgramResult Curl(std::vector<std::string> args) {
        std::vector<std::string> argv = {"curl", "-s", "-S", "--max-time", "30", "-x",
                                         "http://127.0.0.1:" + std::to_string(kit_->boundPort())};
        argv.insert(argv.end(), args.begin(), args.end());
        return kit::test::RunProgram(argv);
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
    }
    // A streamed answer reaches curl before the kit hands the engine the
    // complete object, so messages may still be on their way when curl exits.
    // The kit reports a connection's close after all its objects, so once the
    // engine has no session left every message has been written.
    void WaitUntilConnectionsClosed() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (engine_->SessionCount() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<HttpTransactionMessage> Messages() {
        WaitUntilConnectionsClosed();
        std::vector<HttpTransactionMessage> out;
        for (const auto& m : ipc_.SentOn(kIpcHttpTransactionClient)) {
            auto d = DecodeHttpTransactionMessage(reinterpret_cast<const uint8_t*>(m.data()), m.size());
            EXPECT_TRUE(d.ok()) << IpcDecodeStatusText(d.status);
            out.push_back(d.value);
        }
        return out;
    }
    template <class T>
    std::vector<T> Of() {
        std::vector<T> out;
        for (auto& m : Messages())
            if (auto* p = std::get_if<T>(&m)) out.push_back(*p);
        return out;
    }
    template <class T>
    std::string Body(uint32_t id) {
        std::string body;
        for (auto& part : Of<T>())
            if (part.Key.Id == id) body += part.Data;
        return body;
    }

    static TempDir* certDir_;
    TempDir dir_;
    ScopedEnv user_{"CORVANE_REGISTRY_USER_DIR", dir_ / "user"};
    ScopedEnv machine_{"CORVANE_REGISTRY_MACHINE_DIR", dir_ / "machine"};
    ScopedEnv logs_{"CORVANE_LOG_DIR", dir_ / "logs"};
    ScopedEnv data_{"CORVANE_DATA_DIR", certDir_ ? certDir_->path() : dir_ / "data"};
    ScopedEnv mode_{"CORVANE_MODE", std::nullopt};
    ScopedEnv noProxy_{"http_proxy", std::nullopt};
    LoopbackHttpServer server_;
    std::unique_ptr<kit::ProxyKit> kit_;
    HeldRequestParts heldParts_;
    FakeEngineIpc ipc_;
    FakeDrivers drivers_;
    RuleSetRuntime runtime_;
    RuntimeRuleSetPort enginePort_{runtime_};
    std::unique_ptr<HttpTransactionAssembly> assembly_;
    std::unique_ptr<NetFilterHelper> engine_;
};

TempDir* KitRoadTest::certDir_ = nullptr;

TEST_F(KitRoadTest, KeepAliveRequestsBecomeConsecutiveTransactions) {
    auto result = Curl({Url("/bytes/100"), Url("/chunked/3000")});
    ASSERT_EQ(result.exitCode, 0);
    auto requests = Of<NewRequestMessage>();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Key.Id, 2u);
    EXPECT_EQ(requests[1].Key.Id, 3u);
    EXPECT_EQ(requests[0].Url, Url("/bytes/100"));
    EXPECT_EQ(requests[0].ConnectionId, requests[1].ConnectionId);
    auto responses = Of<ResponseMessage>();
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0].StatusCode, "200");
    EXPECT_EQ(Body<ResponseDataMessage>(2), LoopbackHttpServer::PatternBytes(0, 100));
    EXPECT_EQ(Body<ResponseDataMessage>(3), LoopbackHttpServer::PatternBytes(0, 3000));
    EXPECT_NE(responses[1].HeaderText.find("Transfer-Encoding: chunked"), std::string::npos);
    EXPECT_EQ(responses[1].ContentSizeRaw, 3000u);
}

TEST_F(KitRoadTest, PostedBodyAndCompressedAnswer) {
    auto post = Curl({"--data-binary", "name=value&x=1", Url("/echo")});
    ASSERT_EQ(post.exitCode, 0);
    EXPECT_EQ(post.out, "name=value&x=1");
    EXPECT_EQ(Body<RequestDataMessage>(2), "name=value&x=1");

    auto coded = Curl({"--compressed", Url("/coded/gzip")});
    ASSERT_EQ(coded.exitCode, 0);
    EXPECT_EQ(coded.out, LoopbackHttpServer::CodedText());
    auto responses = Of<ResponseMessage>();
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[1].ContentSizeUnzip, LoopbackHttpServer::CodedText().size());
    EXPECT_EQ(responses[1].ContentSizeRaw, LoopbackHttpServer::Encode(LoopbackHttpServer::CodedText(), "gzip").size());
    EXPECT_EQ(Body<ResponseDataMessage>(3), LoopbackHttpServer::CodedText());
}

// Messages of a transaction in the order they were written, as "kind id"
// (body parts of a run in one entry) and each request body put together.
struct TransactionTrail {
    std::vector<std::string> order;
    std::map<uint32_t, std::string> requestBodies;
};
TransactionTrail TrailOf(const std::vector<HttpTransactionMessage>& messages) {
    TransactionTrail trail;
    auto note = [&](const std::string& entry) {
        if (trail.order.empty() || trail.order.back() != entry) trail.order.push_back(entry);
    };
    for (const auto& m : messages) {
        if (auto* p = std::get_if<NewRequestMessage>(&m)) note("request " + std::to_string(p->Key.Id));
        if (auto* p = std::get_if<RequestDataMessage>(&m)) {
            note("request-body " + std::to_string(p->Key.Id));
            trail.requestBodies[p->Key.Id] += p->Data;
        }
        if (auto* p = std::get_if<ResponseMessage>(&m)) note("response " + std::to_string(p->Key.Id));
        if (auto* p = std::get_if<ResponseDataMessage>(&m)) note("response-body " + std::to_string(p->Key.Id));
    }
    return trail;
}

// An upload of `size` pattern bytes to the sink, started while the desktop
// side takes no request body parts; whether curl had its answer (within
// ten seconds) while they were held.
struct HeldUpload {
    std::future<kit::test::ProgramResult> curl;
    bool answeredWhileHeld = false;
};

// The one transaction of an upload of `size` pattern bytes: whole, in order.
void ExpectOneWholeUpload(const std::vector<HttpTransactionMessage>& messages, size_t size) {
    TransactionTrail trail = TrailOf(messages);
    EXPECT_EQ(trail.order, (std::vector<std::string>{"request 2", "request-body 2", "response 2", "response-body 2"}));
    EXPECT_EQ(trail.requestBodies[2], LoopbackHttpServer::PatternBytes(0, size));
}

class KitUploadTest : public KitRoadTest {
protected:
    HeldUpload UploadWithPartsHeld(size_t size) {
        const std::string file = dir_ / "upload.bin";
        WriteFile(file, LoopbackHttpServer::PatternBytes(0, size));
        heldParts_.Hold();
        HeldUpload upload;
        upload.curl = std::async(std::launch::async, [this, file] {
            return Curl({"-H", "Expect:", "--data-binary", "@" + file, Url("/sink")});
        });
        upload.answeredWhileHeld = upload.curl.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        return upload;
    }
};

// A large upload gets its answer while the desktop side has not taken its
// body yet; once it does, the transaction is whole and in order.
TEST_F(KitUploadTest, ALargeUploadIsAnsweredBeforeItsBodyIsReported) {
    constexpr size_t kSize = 3u << 20;
    static_assert(kSize >= kAsideReportMinBody);
    HeldUpload upload = UploadWithPartsHeld(kSize);
    heldParts_.Release();
    auto result = upload.curl.get();
    EXPECT_TRUE(upload.answeredWhileHeld) << "the client waited for the body's report";
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, std::to_string(kSize));
    ExpectOneWholeUpload(Messages(), kSize);
}

// Uploads large and small on one keep-alive connection, while the desktop
// side is slow: each transaction's messages come whole, and the connection's
// transactions one after another.
TEST_F(KitUploadTest, UploadsOnOneConnectionAreReportedInTheirOrder) {
    constexpr size_t kLarge = 2u << 20;
    const std::string large = dir_ / "large.bin";
    const std::string small = dir_ / "small.bin";
    WriteFile(large, LoopbackHttpServer::PatternBytes(0, kLarge));
    WriteFile(small, "small body");
    heldParts_.delayMicroseconds = 200;
    // Options end at --next, the proxy's among them.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(kit_->boundPort());
    auto result = Curl({"-H", "Expect:", "--data-binary", "@" + large, Url("/echo"), "--next", "-x", proxy, "-H",
                        "Expect:", "--data-binary", "@" + small, Url("/echo"), "--next", "-x", proxy, "-H", "Expect:",
                        "--data-binary", "@" + large, Url("/sink")});
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, LoopbackHttpServer::PatternBytes(0, kLarge) + "small body" + std::to_string(kLarge));

    TransactionTrail trail = TrailOf(Messages());
    auto requests = Of<NewRequestMessage>();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].ConnectionId, requests[2].ConnectionId);
    EXPECT_EQ(trail.order, (std::vector<std::string>{"request 2", "request-body 2", "response 2", "response-body 2",
                                                     "request 3", "request-body 3", "response 3", "response-body 3",
                                                     "request 4", "request-body 4", "response 4", "response-body 4"}));
    EXPECT_EQ(trail.requestBodies[2], LoopbackHttpServer::PatternBytes(0, kLarge));
    EXPECT_EQ(trail.requestBodies[3], "small body");
    EXPECT_EQ(trail.requestBodies[4], LoopbackHttpServer::PatternBytes(0, kLarge));
}

// The engine stops while an upload's body is still on its way to the
// desktop side: the stop waits for it, and nothing of it is lost.
TEST_F(KitUploadTest, StopWaitsForAnUploadsPendingReport) {
    constexpr size_t kSize = 2u << 20;
    HeldUpload upload = UploadWithPartsHeld(kSize);
    auto stop = std::async(std::launch::async, [&] { engine_->StopCaptureEngine(); });
    const bool stoppedWhileHeld = stop.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready;
    heldParts_.Release();
    stop.get();
    auto result = upload.curl.get();
    EXPECT_TRUE(upload.answeredWhileHeld) << "the client waited for the body's report";
    EXPECT_FALSE(stoppedWhileHeld) << "the stop did not wait for the report";
    ASSERT_EQ(result.exitCode, 0);
    ExpectOneWholeUpload(Messages(), kSize);
}

TEST_F(KitRoadTest, AutoResponderAnswersWithoutTheServer) {
    RulesProfile profile("profile-1", "D");
    AutoResponderRule rule;
    rule.Id = 4;
    rule.UrlMatch = 1;
    rule.Url = "/answered";
    rule.ResponseHeader = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n";
    rule.ResponseContent = "canned answer";
    profile.AutoResponderRules.push_back(rule);
    // A generation above the one the engine's start published.
    ASSERT_TRUE(runtime_.PublishSnapshot(std::make_shared<RuleSetSnapshot>(profile, 1000)));
    ASSERT_EQ(engine_->rules().Pin()->HasEnabledAutoResponderRule, 1);
    const uint64_t before = server_.requests();

    // Twice on one connection: the rule's wrong length would stall the second.
    auto result = Curl({Url("/answered"), Url("/answered")});
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "canned answercanned answer");
    EXPECT_EQ(server_.requests(), before);
    auto responses = Of<ResponseMessage>();
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0].Key.IsModified, 1u);
}

TEST_F(KitRoadTest, Http2StreamsInATunnelBecomeHttp2Transactions) {
    kit::test::Http2Origin origin;
    std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/echo";
    auto result = Curl({"-p", "--http2-prior-knowledge", "--data-binary", "payload", url});
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "payload/echo");
    auto requests = Of<NewRequestMessage>();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].ProtocolVersion, 20u);
    EXPECT_EQ(requests[0].StreamId, 1u);
    EXPECT_EQ(requests[0].Url, url);
    EXPECT_EQ(Body<RequestDataMessage>(requests[0].Key.Id), "payload");
    auto responses = Of<ResponseMessage>();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].StatusCode, "200");
    EXPECT_EQ(responses[0].StreamId, 1u);
    EXPECT_EQ(Body<ResponseDataMessage>(requests[0].Key.Id), "payload/echo");
}

TEST_F(KitRoadTest, AutoResponderAnswersAnHttp2StreamWithoutTheServer) {
    RulesProfile profile("profile-1", "D");
    AutoResponderRule rule;
    rule.Id = 4;
    rule.UrlMatch = 1;
    rule.Url = "/answered";
    rule.ResponseHeader = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    rule.ResponseContent = "canned answer";
    profile.AutoResponderRules.push_back(rule);
    ASSERT_TRUE(runtime_.PublishSnapshot(std::make_shared<RuleSetSnapshot>(profile, 1000)));
    kit::test::Http2Origin origin;
    // The held request is answered by the rule; the other stream on the same
    // connection still reaches the server. nghttp has no proxy support: a
    // CONNECT shim carries it through the kit.
    kit::test::ProgramResult result;
    {
        kit::test::ConnectShim shim(kit_->boundPort(), "127.0.0.1:" + std::to_string(origin.port()));
        std::string via = "http://127.0.0.1:" + std::to_string(shim.port());
        result = kit::test::RunProgram({"nghttp", "--no-dep", "-t", "20", via + "/answered", via + "/served"});
    }
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.out == "canned answer/served" || result.out == "/servedcanned answer") << result.out;
    EXPECT_EQ(origin.requests(), (std::multiset<std::string>{"/served 0 "}));
    auto responses = Of<ResponseMessage>();
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0].Key.IsModified + responses[1].Key.IsModified, 1u) << "only the answered stream is modified";
}

constexpr char kWebSocketEcho[] = R"PY(
import asyncio, sys, websockets

async def echo(ws, path=None):
    async for msg in ws:
        await ws.send(msg)

async def main():
    if sys.argv[1] == "serve":
        server = await websockets.serve(echo, "127.0.0.1", 0)
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.sleep(3600)
    async with websockets.connect("ws://127.0.0.1:%s/chat" % sys.argv[1]) as ws:
        await ws.send("hello")
        print(await ws.recv(), flush=True)

asyncio.run(main())
)PY";

TEST_F(KitRoadTest, WebSocketFramesAfterTheUpgradeAreReported) {
    if (kit::test::RunProgram({"/usr/bin/python3", "-c", "import websockets"}).exitCode != 0)
        GTEST_SKIP() << "python3-websockets is not installed (scripts/setup installs it)";
    std::string script = dir_ / "ws.py";
    WriteFile(script, kWebSocketEcho);
    kit::test::BackgroundProgram server({"/usr/bin/python3", script, "serve"});
    uint16_t port = static_cast<uint16_t>(std::atoi(server.firstLine().c_str()));
    ASSERT_NE(port, 0);
    kit::test::ProgramResult client;
    {
        kit::test::ConnectShim shim(kit_->boundPort(), "127.0.0.1:" + std::to_string(port));
        client = kit::test::RunProgram({"/usr/bin/python3", script, std::to_string(shim.port())});
    }
    EXPECT_EQ(client.out, "hello\n");
    auto responses = Of<ResponseMessage>();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].StatusCode, "101");
    EXPECT_EQ(responses[0].IsWebsocket, 1u);
    std::vector<std::string> frames;
    for (const auto& f : Of<WebSocketFramePartMessage>())
        if (f.OpCode == 1) frames.push_back(std::to_string(f.Direction) + " " + f.Data);
    EXPECT_EQ(frames, (std::vector<std::string>{"0 hello", "1 hello"}));
}

}  // namespace
}  // namespace corvane::test
