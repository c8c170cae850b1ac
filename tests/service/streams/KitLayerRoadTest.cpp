// The streaming roads behind the capture kit's own HTTP/2 layer, with real
// nghttp2 sessions as client and server: the objects the roads see are the
// ones the kit really builds (stream markers, trailer blocks, growing parts,
// final objects of reset streams), and every answer goes back to the layer.

#include <algorithm>

#include "StreamFixture.h"
#include "platform/capturekit/h2ws/Http2Layer.h"
#include "platform/h2ws/Http2TestPeer.h"

namespace corvane::testing {
namespace {

using kit::Find;
using kit::Headers;
using kit::Http2Side;
using kit::TestPeer;

constexpr kit::EndpointId kConnection = 9;

// Objects posted back go to the layer, as the real kit routes them.
class LayerKit final : public kit::FakeKit {
public:
    kit::KitStatus PostObject(kit::EndpointId id, kit::KitObject& object) override {
        (void)FakeKit::PostObject(id, object);
        return layer->Post(object);
    }
    kit::Http2Layer* layer = nullptr;
};

class RoadEvents final : public kit::Http2Events {
public:
    RoadEvents(StreamCapture& roads, ConnectionSession& session) : roads_(roads), session_(session) {}
    kit::PartVerdict OnPart(kit::KitObject& object) override {
        return roads_.http2().OnDataPartAvailable(kConnection, object, &session_);
    }
    void OnComplete(kit::KitObject& object) override {
        if (object.type() == kit::kObjectHttp2Request)
            (void)roads_.http2().OnHttp2RequestComplete(kConnection, object, session_);
        else
            (void)roads_.http2().OnHttp2ResponseComplete(kConnection, object, session_);
    }

private:
    StreamCapture& roads_;
    ConnectionSession& session_;
};

std::string GrpcMessage(std::string_view payload) {
    std::string m(1, '\0');
    const uint32_t n = static_cast<uint32_t>(payload.size());
    for (int shift : {24, 16, 8, 0}) m += static_cast<char>(n >> shift);
    return m + std::string(payload);
}

class KitLayerRoadTest : public ::testing::Test {
protected:
    explicit KitLayerRoadTest(std::vector<nghttp2_settings_entry> serverSettings = {})
        : server(TestPeer::Role::Server, serverSettings) {
        auto made = kit::Http2Layer::Create(roadEvents);
        EXPECT_TRUE(made.ok());
        layer = std::move(made).value();
        kit.layer = layer.get();
        session.endpointId = kConnection;
        session.request.App = "curl";
    }

    // Moves bytes between the peers and the layer until nobody has more to say.
    void Pump() {
        for (int round = 0; round < 10000; ++round) {
            bool progress = false;
            if (std::string out = client.Drain(); !out.empty()) {
                (void)layer->Receive(Http2Side::Client, out);
                progress = true;
            }
            for (Http2Side side : {Http2Side::Client, Http2Side::Server}) {
                std::string pending(layer->Pending(side));
                if (pending.empty()) continue;
                layer->Sent(side, pending.size());
                (side == Http2Side::Client ? client : server).Feed(pending);
                progress = true;
            }
            if (std::string out = server.Drain(); !out.empty()) {
                (void)layer->Receive(Http2Side::Server, out);
                progress = true;
            }
            if (!progress) return;
        }
        ADD_FAILURE() << "the peers did not settle";
    }
    size_t Streams() { return session.streamState ? session.streamState->streams.size() : 0; }

    FakeClock clock{1000, 5000};
    LayerKit kit;
    RecordingChannel channel;
    HttpTransactionSender sender{channel, clock};
    FakeHooks hooks{sender, clock};
    StreamCapture roads{kit, sender, hooks, clock, hooks.decodedBudget};
    ConnectionSession session;
    RoadEvents roadEvents{roads, session};
    TestPeer client{TestPeer::Role::Client};
    TestPeer server;
    std::unique_ptr<kit::Http2Layer> layer;
};

TEST_F(KitLayerRoadTest, GrpcCallWithTrailersIsSplitBothWays) {
    server.onEnd = [](TestPeer& s, int32_t id, kit::Exchange&) {
        s.Respond(id, {{":status", "200"}, {"content-type", "application/grpc"}}, GrpcMessage("pong"),
                  {{"grpc-status", "7"}, {"grpc-message", "denied"}});
    };
    const std::string body = GrpcMessage("ping1") + GrpcMessage("ping2");
    int32_t id = client.Request({{":method", "POST"}, {":scheme", "https"}, {":authority", "api.test"},
                                 {":path", "/pkg.Svc/Call"}, {"content-type", "application/grpc"}},
                                body);
    Pump();
    ASSERT_TRUE(client.streams[id].ended);
    EXPECT_EQ(client.streams[id].body, GrpcMessage("pong"));
    EXPECT_EQ(Find(client.streams[id].trailers, "grpc-status"), "7");
    EXPECT_EQ(server.streams.begin()->second.body, body);

    auto head = channel.All<NewRequestMessage>();
    ASSERT_EQ(head.size(), 1u);
    EXPECT_EQ(head[0].IsGrpc, 1u);
    EXPECT_EQ(head[0].GrpcService, "pkg.Svc");
    EXPECT_EQ(head[0].StreamId, static_cast<uint32_t>(id));
    auto response = channel.All<ResponseMessage>();
    ASSERT_EQ(response.size(), 1u);
    EXPECT_EQ(response[0].StatusCode, "200");
    EXPECT_EQ(response[0].GrpcStatus, "7");
    EXPECT_EQ(response[0].GrpcStatusMessage, "denied");
    EXPECT_EQ(response[0].TrailersRaw, "grpc-status: 7\r\ngrpc-message: denied\r\n");
    std::vector<std::string> requestMessages, responseMessages;
    for (const auto& m : channel.All<GrpcMessagePartMessage>())
        (m.Direction == 0 ? requestMessages : responseMessages).push_back(m.Data);
    EXPECT_EQ(requestMessages, (std::vector<std::string>{"ping1", "ping2"}));
    EXPECT_EQ(responseMessages, (std::vector<std::string>{"pong"}));
    EXPECT_EQ(Streams(), 0u);
}

// A long upload: the road lets go of the request bytes it has sent on while
// the layer keeps adding to the same stream, and still the server and the
// channel each get every byte once, in order.
TEST_F(KitLayerRoadTest, LongGrpcUploadReachesTheServerAndTheChannelWhole) {
    server.onEnd = [](TestPeer& s, int32_t id, kit::Exchange&) {
        s.Respond(id, {{":status", "200"}, {"content-type", "application/grpc"}}, "", {{"grpc-status", "0"}});
    };
    std::string payload(3u << 20, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 13 % 253);
    const std::string body = GrpcMessage(payload);
    int32_t id = client.Request({{":method", "POST"}, {":scheme", "https"}, {":authority", "api.test"},
                                 {":path", "/pkg.Svc/Upload"}, {"content-type", "application/grpc"}},
                                body);
    Pump();
    ASSERT_TRUE(client.streams[id].ended);
    EXPECT_TRUE(server.streams.begin()->second.body == body);
    std::string data, message;
    for (const auto& d : channel.All<RequestDataMessage>()) data += d.Data;
    for (const auto& m : channel.All<GrpcMessagePartMessage>())
        if (m.Direction == 0) message += m.Data;
    EXPECT_TRUE(data == body) << data.size() << " of " << body.size() << " bytes as request data";
    EXPECT_TRUE(message == payload) << message.size() << " of " << payload.size() << " payload bytes";
    EXPECT_EQ(Streams(), 0u);
}

// A long plain upload that declares its length is reported from its first
// part: the head with no size, then its body as numbered parts while the
// layer keeps adding to the same stream, which lets go of what was sent; the
// server and the channel each get every byte once, and the answer follows.
TEST_F(KitLayerRoadTest, LongPlainUploadIsReportedWhileItArrivesAndReachesTheServerWhole) {
    server.onEnd = [](TestPeer& s, int32_t id, kit::Exchange&) { s.Respond(id, {{":status", "200"}}, "stored"); };
    std::string body(3u << 20, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 11 % 251);
    int32_t id = client.Request({{":method", "POST"}, {":scheme", "https"}, {":authority", "files.test"},
                                 {":path", "/upload"}, {"content-type", "application/octet-stream"},
                                 {"content-length", std::to_string(body.size())}},
                                body);
    Pump();
    ASSERT_TRUE(client.streams[id].ended);
    EXPECT_EQ(client.streams[id].body, "stored");
    EXPECT_TRUE(server.streams.begin()->second.body == body);
    const auto heads = channel.All<NewRequestMessage>();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].ContentSizeRaw, 0u);
    std::string data;
    uint32_t lastPacket = 0;
    for (const auto& d : channel.All<RequestDataMessage>()) {
        EXPECT_GT(d.PacketId, lastPacket);
        lastPacket = d.PacketId;
        data += d.Data;
    }
    EXPECT_TRUE(data == body) << data.size() << " of " << body.size() << " bytes as request data";
    auto kinds = channel.Kinds();
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), 0u);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 2u), 1);
    EXPECT_EQ(channel.All<ResponseMessage>().at(0).StatusCode, "200");
    EXPECT_EQ(Streams(), 0u);
}

TEST_F(KitLayerRoadTest, EventStreamEventsArriveWhileTheResponseIsOpen) {
    int32_t serverStream = 0;
    server.onEnd = [&](TestPeer& s, int32_t id, kit::Exchange&) {
        serverStream = id;
        s.Respond(id, {{":status", "200"}, {"content-type", "text/event-stream"}}, "", {}, true);
    };
    int32_t id = client.Request({{":method", "GET"}, {":scheme", "https"}, {":authority", "sse.test"}, {":path", "/feed"}});
    Pump();
    ASSERT_NE(serverStream, 0);
    server.Send(serverStream, "id: 1\ndata: first\n\n");
    Pump();
    ASSERT_EQ(channel.All<SseEventMessage>().size(), 1u);  // before the response ends
    server.Send(serverStream, "data: second\n\n", true);
    Pump();
    EXPECT_EQ(client.streams[id].body, "id: 1\ndata: first\n\ndata: second\n\n");
    auto events = channel.All<SseEventMessage>();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].Data, "second");
    EXPECT_EQ(events[1].EventId, "1");
    auto kinds = channel.Kinds();
    EXPECT_EQ(kinds, (std::vector<uint32_t>{0, 2, 5, 5, 7, 6}));
    EXPECT_EQ(channel.All<SseSummaryMessage>().at(0).SseCompletionReason, 1u);
    EXPECT_EQ(Streams(), 0u);
}

TEST_F(KitLayerRoadTest, ResetStreamLetsGoOfItsRecordAndOthersGoOn) {
    server.onEnd = [](TestPeer& s, int32_t id, kit::Exchange& e) {
        if (Find(e.headers, ":path") == "/reset") {
            nghttp2_submit_rst_stream(s.session(), NGHTTP2_FLAG_NONE, id, NGHTTP2_REFUSED_STREAM);
            return;
        }
        s.Respond(id, {{":status", "200"}}, "ok");
    };
    Headers get = {{":method", "GET"}, {":scheme", "https"}, {":authority", "h.test"}, {":path", "/a"}};
    Headers reset = {{":method", "GET"}, {":scheme", "https"}, {":authority", "h.test"}, {":path", "/reset"}};
    int32_t a = client.Request(get);
    int32_t bad = client.Request(reset);
    Pump();
    EXPECT_EQ(client.streams[a].body, "ok");
    EXPECT_TRUE(client.streams[bad].closed);
    EXPECT_EQ(Streams(), 0u);
    auto heads = channel.All<NewRequestMessage>();
    ASSERT_EQ(heads.size(), 2u);
    // Only the answered stream has a response; the reset one is reported incomplete.
    auto responses = channel.All<ResponseMessage>();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].StreamId, static_cast<uint32_t>(a));
    const uint32_t resetId = heads[0].StreamId == static_cast<uint32_t>(bad) ? heads[0].Key.Id : heads[1].Key.Id;
    EXPECT_NE(std::find(hooks.calls.begin(), hooks.calls.end(), "incomplete " + std::to_string(resetId)),
              hooks.calls.end());
}

class KitLayerWebSocketTest : public KitLayerRoadTest {
protected:
    KitLayerWebSocketTest() : KitLayerRoadTest({{NGHTTP2_SETTINGS_ENABLE_CONNECT_PROTOCOL, 1}}) {}
};

TEST_F(KitLayerWebSocketTest, FramesBothWaysUnderOneTransaction) {
    int32_t serverStream = 0;
    server.onHeaders = [&](TestPeer& s, int32_t id, kit::Exchange& e) {
        if (Find(e.headers, ":protocol") != "websocket") return;
        serverStream = id;
        s.Respond(id, {{":status", "200"}}, "", {}, true);
    };
    Pump();  // settings both ways first, as a real client waits for them
    int32_t id = client.Request({{":method", "CONNECT"}, {":protocol", "websocket"}, {":scheme", "https"},
                                 {":authority", "ws.test"}, {":path", "/chat"}, {"sec-websocket-version", "13"}},
                                "", {}, true);
    Pump();
    ASSERT_NE(serverStream, 0);
    // "hello" masked with 1 2 3 4, sent in two pieces; a text frame and a close from the server.
    const std::string clientFrame = std::string("\x81\x85\x01\x02\x03\x04", 6) + "igohn";
    client.Send(id, clientFrame.substr(0, 4));
    Pump();
    client.Send(id, clientFrame.substr(4));
    server.Send(serverStream, std::string("\x81\x03hi!\x88\x00", 7));
    Pump();
    // Shown while the WebSocket is open: the kit's complete request only comes
    // when the client ends its side, with the WebSocket.
    EXPECT_EQ(channel.All<NewRequestMessage>().size(), 1u);
    EXPECT_EQ(channel.All<WebSocketFramePartMessage>().size(), 3u);
    client.Send(id, std::string("\x88\x80\x01\x02\x03\x04", 6), true);
    server.Send(serverStream, "", true);
    Pump();

    auto heads = channel.All<NewRequestMessage>();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].IsWebsocket, 1u);
    auto responses = channel.All<ResponseMessage>();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].IsWebsocket, 1u);
    std::vector<std::pair<uint32_t, std::string>> frames;
    for (const auto& f : channel.All<WebSocketFramePartMessage>()) {
        EXPECT_EQ(f.Key.Id, heads[0].Key.Id);
        frames.emplace_back(f.Direction * 100 + f.OpCode, f.Data);
    }
    std::sort(frames.begin(), frames.end());
    EXPECT_EQ(frames, (std::vector<std::pair<uint32_t, std::string>>{{1, "hello"}, {8, ""}, {101, "hi!"}, {108, ""}}));
    EXPECT_EQ(Streams(), 0u);
    EXPECT_EQ(layer->openStreams(), 0u);
}

}  // namespace
}  // namespace corvane::testing
