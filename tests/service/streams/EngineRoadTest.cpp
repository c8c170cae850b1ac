// The streaming roads behind the real engine dispatch on the fake kit: the
// engine tests the gate, finds the session, marks it HTTP/2 and hands the
// objects to a transaction assembly that delegates its HTTP/2, WebSocket and
// partial-object calls to StreamCapture, as the HTTP/1 assembly is to do.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "StreamFixture.h"
#include "service/EngineFakes.h"
#include "service/NetFilterHelper.h"
#include "support/TestSupport.h"

namespace corvane::testing {
namespace {

kit::ConnectionInfo Outgoing(uint32_t pid) {
    kit::ConnectionInfo info;
    info.processId = pid;
    info.direction = kit::kDirectionOutgoing;
    info.ipFamily = kit::kFamilyIPv4;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(443);
    inet_pton(AF_INET, "93.184.216.34", &in.sin_addr);
    std::memcpy(info.remoteAddress.data(), &in, sizeof(in));
    return info;
}

// The engine's gate and counters behind the recording reports.
class EngineHooks final : public FakeHooks {
public:
    EngineHooks(HttpTransactionSender& sender, const Clock& clock, EngineIpc& ipc) : FakeHooks(sender, clock), ipc_(ipc) {}
    bool IsUiRunning() override { return ipc_.IsUiRunning(); }
    uint32_t NextTransactionId() override { return engine->NextTransactionId(); }
    uint32_t NextPacketId() override { return engine->NextPacketId(); }
    NetFilterHelper* engine = nullptr;

private:
    EngineIpc& ipc_;
};

class StreamOnlyAssembly final : public TransactionAssembly {
public:
    StreamOnlyAssembly(kit::CaptureKit& kit, HttpTransactionSender& sender, FakeHooks& hooks, const Clock& clock)
        : kit_(kit), streams_(kit, sender, hooks, clock, hooks.decodedBudget) {}
    kit::KitStatus OnHttpRequest(kit::EndpointId id, kit::KitObject& o, ConnectionSession&) override {
        return kit_.PostObject(id, o);
    }
    kit::KitStatus OnHttpResponse(kit::EndpointId id, kit::KitObject& o, ConnectionSession&) override {
        return kit_.PostObject(id, o);
    }
    kit::KitStatus OnHttp2Request(kit::EndpointId id, kit::KitObject& o, ConnectionSession& s) override {
        return streams_.http2().OnHttp2RequestComplete(id, o, s);
    }
    kit::KitStatus OnHttp2Response(kit::EndpointId id, kit::KitObject& o, ConnectionSession& s) override {
        return streams_.http2().OnHttp2ResponseComplete(id, o, s);
    }
    void RecordWebSocketFrame(kit::EndpointId, kit::KitObject& o, ConnectionSession& s) override {
        streams_.webSocket().ReportKitFrame(o, s.request.Id, s.response.Id);
    }
    kit::PartVerdict OnDataPartAvailable(kit::EndpointId id, kit::KitObject& o, ConnectionSession* s) override {
        return streams_.http2().OnDataPartAvailable(id, o, s);
    }
    void OnConnectionClosing(kit::EndpointId, ConnectionSession& s) override { streams_.OnConnectionClosing(s); }

private:
    kit::CaptureKit& kit_;
    StreamCapture streams_;
};

class EngineStreamRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        hooks.engine = engine.get();
        ipc.gate = true;
        ASSERT_TRUE(engine->StartCaptureEngine());
        kit.Connected(kConnection, Outgoing(100));
        ASSERT_NE(engine->FindSession(kConnection), nullptr);
    }
    size_t Streams() {
        ConnectionSession* s = engine->FindSession(kConnection);
        return s && s->streamState ? s->streamState->streams.size() : 0;
    }

    static constexpr kit::EndpointId kConnection = 31;
    test::TempDir dir;
    test::ScopedEnv user{"CORVANE_REGISTRY_USER_DIR", dir / "user"};
    test::ScopedEnv machine{"CORVANE_REGISTRY_MACHINE_DIR", dir / "machine"};
    test::ScopedEnv logs{"CORVANE_LOG_DIR", dir / "logs"};
    test::ScopedEnv data{"CORVANE_DATA_DIR", dir / "data"};
    test::ScopedEnv mode{"CORVANE_MODE", std::nullopt};
    kit::FakeKit kit;
    test::FakeEngineIpc ipc;
    test::FakeDrivers drivers;
    test::FakeRuleSetPort rules;
    FakeClock clock{1000, 5000};
    RecordingChannel channel;
    HttpTransactionSender sender{channel, clock};
    EngineHooks hooks{sender, clock, ipc};
    StreamOnlyAssembly assembly{kit, sender, hooks, clock};
    std::unique_ptr<NetFilterHelper> engine = std::make_unique<NetFilterHelper>(
        EngineParts{kit, ipc, drivers, rules, nullptr, &assembly, clock, RunMode::Embedded, nullptr});
};

TEST_F(EngineStreamRoadTest, StreamsThroughTheEngineShareItsTransactionCounter) {
    auto first = H2Object(kit::kObjectHttp2Request, 1, kGetLines);
    auto second = H2Object(kit::kObjectHttp2Request, 3, kGetLines);
    EXPECT_EQ(kit.DeliverPart(kConnection, *first), kit::PartVerdict::FlowAndDeliver);
    EXPECT_EQ(kit.DeliverPart(kConnection, *second), kit::PartVerdict::FlowAndDeliver);
    EXPECT_EQ(Streams(), 2u);
    kit.DeliverComplete(kConnection, *first);
    kit.DeliverComplete(kConnection, *second);
    auto heads = channel.All<NewRequestMessage>();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0].Key.Id, 2u);
    EXPECT_EQ(heads[1].Key.Id, 3u);
    EXPECT_EQ(heads[1].ProtocolVersion, 20u);

    auto response = H2Object(kit::kObjectHttp2Response, 3, kOkLines, "b");
    EXPECT_EQ(kit.DeliverPart(kConnection, *response), kit::PartVerdict::FlowAndDeliver);
    kit.DeliverComplete(kConnection, *response);
    EXPECT_EQ(Streams(), 1u);
    EXPECT_EQ(channel.All<ResponseMessage>().at(0).Key.Id, 3u);
    EXPECT_EQ(kit.posted.size(), 3u);
}

TEST_F(EngineStreamRoadTest, ConnectionCloseEndsARunningEventStream) {
    auto request = H2Object(kit::kObjectHttp2Request, 1, kGetLines);
    kit.DeliverComplete(kConnection, *request);
    auto response = H2Object(kit::kObjectHttp2Response, 1, ":status: 200\r\ncontent-type: text/event-stream\r\n",
                             "data: x\n\n");
    EXPECT_EQ(kit.DeliverPart(kConnection, *response), kit::PartVerdict::ForwardAndReportNext);
    kit.Closed(kConnection, Outgoing(100));
    auto summary = channel.All<SseSummaryMessage>();
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].SseCompletionReason, 2u);
    EXPECT_EQ(summary[0].SseIssueFlags, kSseFlagConnectionClosed);
    EXPECT_EQ(channel.All<SseEventMessage>().size(), 1u);
}

TEST_F(EngineStreamRoadTest, GateClosingMidStreamLetsGoOfTheRecord) {
    auto request = H2Object(kit::kObjectHttp2Request, 1, kGetLines);
    kit.DeliverComplete(kConnection, *request);
    auto other = H2Object(kit::kObjectHttp2Request, 3, kGetLines);
    kit.DeliverComplete(kConnection, *other);
    ASSERT_EQ(Streams(), 2u);
    ipc.gate = false;
    auto part = H2Object(kit::kObjectHttp2Response, 1, kOkLines);
    EXPECT_EQ(kit.DeliverPart(kConnection, *part), kit::PartVerdict::Pass);
    auto whole = H2Object(kit::kObjectHttp2Response, 3, kOkLines, "x");
    EXPECT_EQ(kit.DeliverComplete(kConnection, *whole), kit::KitStatus::Success);
    EXPECT_EQ(Streams(), 0u);
    EXPECT_EQ(channel.All<ResponseMessage>().size(), 0u);
    EXPECT_EQ(kit.posted.size(), 3u);
}

}  // namespace
}  // namespace corvane::testing
