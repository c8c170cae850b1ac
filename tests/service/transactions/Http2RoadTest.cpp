#include <set>

#include "RoadFixture.h"
#include "service/streams/Http2StreamText.h"
#include "service/transactions/CaptureDecision.h"

namespace corvane::test {
namespace {

constexpr char kGetLines[] = ":method: GET\r\n:path: /x\r\n:authority: example.com\r\n:scheme: https\r\naccept: */*\r\n";

class Http2RoadTest : public RoadTest {
public:
    kit::PartVerdict Stream(kit::EndpointId id, int type, int32_t streamId, std::string_view lines,
                            std::string_view body = {}) {
        auto part = H2(type, streamId, lines);
        kit::PartVerdict verdict = kit.DeliverPart(id, *part);
        if (verdict == kit::PartVerdict::Pass) return verdict;
        auto whole = H2(type, streamId, lines, body);
        kit.DeliverComplete(id, *whole);
        return verdict;
    }
};

TEST(Http2StreamText, RequestAndResponseForms) {
    auto request = H2(kit::kObjectHttp2Request, 1,
                      ":method: POST\r\n:scheme: https\r\n:path: /a?b=1\r\n:authority: h.example\r\n"
                      "x-exhdr-path: /a\r\ncontent-type: text/plain\r\n\r\ntrailer: 1\r\n");
    EXPECT_EQ(BuildHttp2StreamText(request.get(), Http2TextForm::Request),
              "POST /a?b=1 HTTP/2\r\nhost: h.example\r\ncontent-type: text/plain\r\ntrailer: 1\r\n");
    auto noAuthority = H2(kit::kObjectHttp2Request, 1, ":method: GET\r\n:path: /\r\n");
    EXPECT_EQ(BuildHttp2StreamText(noAuthority.get(), Http2TextForm::Request), "GET / HTTP/2\r\n");
    auto response = H2(kit::kObjectHttp2Response, 1, ":status: 404\r\nserver: x\r\n");
    EXPECT_EQ(BuildHttp2StreamText(response.get(), Http2TextForm::Response), "HTTP/2 404\r\nserver: x\r\n");
    EXPECT_EQ(BuildHttp2StreamText(nullptr, Http2TextForm::Request), "");
}

TEST_F(Http2RoadTest, InterleavedStreamsAreEachTheirOwnTransaction) {
    Open(1);
    EXPECT_EQ(Stream(1, kit::kObjectHttp2Request, 1, kGetLines), kit::PartVerdict::FlowAndDeliver);
    Stream(1, kit::kObjectHttp2Request, 3, ":method: POST\r\n:path: /y\r\n:authority: example.com\r\n", "payload");
    Stream(1, kit::kObjectHttp2Response, 3, ":status: 201\r\n", "made");
    Stream(1, kit::kObjectHttp2Response, 1, ":status: 200\r\ncontent-type: text/plain\r\n", "hello");

    auto requests = MessagesOf<NewRequestMessage>();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Key.Id, 2u);
    EXPECT_EQ(requests[0].StreamId, 1u);
    EXPECT_EQ(requests[0].ProtocolVersion, 20u);
    EXPECT_EQ(requests[0].HeaderText, "GET /x HTTP/2\r\nhost: example.com\r\naccept: */*\r\n");
    EXPECT_EQ(requests[0].RequestMetadataRaw, kGetLines);
    EXPECT_EQ(requests[0].Url, "http://example.com/x");
    EXPECT_EQ(requests[1].StreamId, 3u);

    auto body = MessagesOf<RequestDataMessage>();
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(body[0].Data, "payload");
    EXPECT_EQ(body[0].PacketId, 2u);  // a stream's parts are numbered by the packet counter

    auto responses = MessagesOf<ResponseMessage>();
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0].Key.Id, 3u);
    EXPECT_EQ(responses[0].StatusCode, "201");
    EXPECT_EQ(responses[0].StreamId, 3u);
    EXPECT_EQ(responses[1].Key.Id, 2u);
    EXPECT_EQ(responses[1].HeaderText, "HTTP/2 200\r\ncontent-type: text/plain\r\n");
    auto data = MessagesOf<ResponseDataMessage>();
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].Key.Id, 3u);
    EXPECT_EQ(data[1].Data, "hello");

    // The stream's record is gone: a second response for it passes unreported.
    auto again = H2(kit::kObjectHttp2Response, 1, ":status: 200\r\n");
    kit.DeliverComplete(1, *again);
    EXPECT_EQ(MessagesOf<ResponseMessage>().size(), 2u);
}

TEST_F(Http2RoadTest, ObjectsWithoutStreamOrRecordPassUntouched) {
    Open(1);
    auto noId = kit::CreateObject(kit::kObjectHttp2Request, 3);
    noId->stream(1)->write(kGetLines);
    EXPECT_EQ(kit.DeliverPart(1, *noId), kit::PartVerdict::Pass);
    EXPECT_EQ(Stream(1, kit::kObjectHttp2Response, 5, ":status: 200\r\n"), kit::PartVerdict::Pass);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(Http2RoadTest, AutoResponderAnswersTheStream) {
    RulesProfile profile("profile-1", "Default");
    AutoResponderRule rule;
    rule.Id = 12;
    rule.UrlMatch = 1;
    rule.Url = "example.com/x";
    rule.ResponseHeader = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n";
    rule.ResponseContent = "twelve bytes";
    profile.AutoResponderRules.push_back(rule);
    Publish(profile, 2);
    Open(1);
    EXPECT_EQ(Stream(1, kit::kObjectHttp2Request, 7, kGetLines), kit::PartVerdict::Hold);

    ASSERT_EQ(kit.posted.size(), 1u);
    EXPECT_TRUE(kit.posted[0].inPlaceOfDelivered);
    EXPECT_EQ(kit.posted[0].type, kit::kObjectHttp2Response);
    EXPECT_EQ(kit.posted[0].streams[0], "x-exhdr-streamid: 7\r\n");
    EXPECT_EQ(kit.posted[0].streams[1], ":status: 200\r\ncontent-length: 12\r\n");
    auto responses = MessagesOf<ResponseMessage>();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].Key.IsModified, 1u);
    EXPECT_EQ(responses[0].StatusCode, "200");
    EXPECT_EQ(responses[0].StreamId, 7u);
    EXPECT_EQ(NoticesOf(kNoticeAutoResponderHit).at(0).Value2, 12u);
    // The stream is over: the server's late answer passes unreported.
    Stream(1, kit::kObjectHttp2Response, 7, ":status: 500\r\n");
    EXPECT_EQ(MessagesOf<ResponseMessage>().size(), 1u);
}

TEST_F(Http2RoadTest, ExtendedConnectIsNeverHeldEditedOrAnswered) {
    RulesProfile profile("profile-1", "Default");
    AutoResponderRule rule;
    rule.Id = 12;
    rule.UrlMatch = 1;
    rule.Url = "example.com";
    rule.ResponseHeader = "HTTP/1.1 200 OK\r\n";
    profile.AutoResponderRules.push_back(rule);
    Publish(profile, 2);
    Open(1);
    const char* connect = ":method: CONNECT\r\n:protocol: websocket\r\n:path: /chat\r\n:authority: example.com\r\n";
    EXPECT_EQ(Stream(1, kit::kObjectHttp2Request, 9, connect), kit::PartVerdict::ForwardAndReportNext);
    EXPECT_TRUE(NoticesOf(kNoticeAutoResponderHit).empty());
    auto requests = MessagesOf<NewRequestMessage>();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].IsWebsocket, 1u);
    EXPECT_FALSE(kit.posted.back().inPlaceOfDelivered);
}

TEST_F(Http2RoadTest, ResponseEditsMatchTheRequestUrl) {
    RulesProfile profile("profile-1", "Default");
    HttpModifierRule rule;
    rule.Id = 21;
    rule.UrlMatch = 1;
    rule.Url = "example.com/x";
    rule.ResponseHeaders.push_back({"x-added", "1", "APPEND"});
    profile.HttpModifierRules.push_back(rule);
    Publish(profile, 2);
    Open(1);
    Stream(1, kit::kObjectHttp2Request, 1, kGetLines);
    EXPECT_EQ(Stream(1, kit::kObjectHttp2Response, 1, ":status: 200\r\n"), kit::PartVerdict::Hold);
    auto response = MessagesOf<ResponseMessage>().at(0);
    EXPECT_EQ(response.Key.IsModified, 1u);
    EXPECT_NE(response.HeaderText.find("x-added: 1\r\n"), std::string::npos);
    EXPECT_EQ(NoticesOf(kNoticeHeaderEditHit).size(), 1u);
}

std::string GrpcFrame(std::string_view payload) {
    std::string frame(5, '\0');
    frame[4] = static_cast<char>(payload.size());
    return frame + std::string(payload);
}

TEST_F(Http2RoadTest, GrpcCallWithMessagesAndStatus) {
    Open(1);
    const char* request =
        ":method: POST\r\n:path: /pkg.Greeter/SayHello\r\n:authority: example.com\r\n"
        "content-type: application/grpc\r\ngrpc-accept-encoding: gzip\r\n";
    // Delivered whole, without parts: the body is split at once.
    auto whole = H2(kit::kObjectHttp2Request, 1, request, GrpcFrame("hi") + GrpcFrame("there"));
    kit.DeliverComplete(1, *whole);
    Stream(1, kit::kObjectHttp2Response, 1,
           ":status: 200\r\ncontent-type: application/grpc\r\n\r\ngrpc-status: 5\r\ngrpc-message: not found\r\n",
           GrpcFrame("reply"));

    auto head = MessagesOf<NewRequestMessage>().at(0);
    EXPECT_EQ(head.IsGrpc, 1u);
    EXPECT_EQ(head.GrpcService, "pkg.Greeter");
    EXPECT_EQ(head.GrpcMethod, "SayHello");
    EXPECT_EQ(head.GrpcAcceptEncoding, "gzip");
    EXPECT_EQ(head.RequestGrpcMessageCount, 2u);
    auto response = MessagesOf<ResponseMessage>().at(0);
    EXPECT_EQ(response.GrpcStatus, "5");
    EXPECT_EQ(response.GrpcStatusMessage, "not found");
    EXPECT_EQ(response.ResponseGrpcMessageCount, 1u);
    EXPECT_NE(response.TrailersRaw.find("grpc-status: 5"), std::string::npos);

    auto messages = MessagesOf<GrpcMessagePartMessage>();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].Direction, 0u);
    EXPECT_EQ(messages[0].Data, "hi");
    EXPECT_EQ(messages[1].Number, 2u);
    EXPECT_EQ(messages[1].Data, "there");
    EXPECT_EQ(messages[2].Direction, 1u);
    EXPECT_EQ(messages[2].Data, "reply");
}

TEST_F(Http2RoadTest, EventStreamOnAStream) {
    Open(1);
    Stream(1, kit::kObjectHttp2Request, 5, kGetLines);
    const char* head = ":status: 200\r\ncontent-type: text/event-stream\r\n";
    auto part = H2(kit::kObjectHttp2Response, 5, head, "data: a\n\n");
    EXPECT_EQ(kit.DeliverPart(1, *part), kit::PartVerdict::ForwardAndReportNext);
    auto response = MessagesOf<ResponseMessage>();
    ASSERT_EQ(response.size(), 1u);
    EXPECT_EQ(response[0].IsSse, 1u);
    EXPECT_EQ(response[0].StreamId, 5u);
    auto complete = H2(kit::kObjectHttp2Response, 5, std::string(head) + "\r\nx-trailer: 1\r\n", "data: a\n\ndata: b\n\n");
    kit.DeliverComplete(1, *complete);
    auto events = MessagesOf<SseEventMessage>();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].StreamId, 5u);
    EXPECT_EQ(events[1].Data, "b");
    auto final = MessagesOf<SseFinalStateMessage>();
    ASSERT_EQ(final.size(), 1u);
    EXPECT_EQ(final[0].TrailersRaw, "x-trailer: 1\r\n");
    EXPECT_EQ(MessagesOf<SseSummaryMessage>().at(0).SseCompletionReason, 1u);
    // The stream record is gone with its response.
    Stream(1, kit::kObjectHttp2Response, 5, ":status: 200\r\n");
    EXPECT_EQ(MessagesOf<ResponseMessage>().size(), 1u);
}

TEST_F(Http2RoadTest, StreamedGrpcRequestIsSplitWhileItArrives) {
    RulesProfile profile("profile-1", "Default");
    AutoResponderRule rule;
    rule.Id = 12;
    rule.UrlMatch = 1;
    rule.Url = "example.com";
    rule.ResponseHeader = "HTTP/1.1 200 OK\r\n";
    profile.AutoResponderRules.push_back(rule);
    Publish(profile, 2);  // a streamed gRPC request is never held nor answered
    Open(1);
    const char* lines = ":method: POST\r\n:path: /chat.Room/Talk\r\n:authority: example.com\r\n"
                        "content-type: application/grpc+proto\r\n";
    const std::string all = GrpcFrame("first") + GrpcFrame("second") + std::string("\x00\x00", 2);
    const size_t cut = GrpcFrame("first").size() + 3;  // the second prefix arrives in two pieces

    auto part = H2(kit::kObjectHttp2Request, 3, lines, all.substr(0, cut));
    EXPECT_EQ(kit.DeliverPart(1, *part), kit::PartVerdict::ForwardAndReportNext);
    auto heads = MessagesOf<NewRequestMessage>();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].IsGrpc, 1u);
    EXPECT_EQ(heads[0].GrpcService, "chat.Room");
    ASSERT_EQ(MessagesOf<GrpcMessagePartMessage>().size(), 1u);
    EXPECT_EQ(MessagesOf<GrpcMessagePartMessage>()[0].Data, "first");

    auto more = H2(kit::kObjectHttp2Request, 3, lines, all.substr(0, all.size() - 2));
    EXPECT_EQ(kit.DeliverPart(1, *more), kit::PartVerdict::ForwardAndReportNext);
    ASSERT_EQ(MessagesOf<GrpcMessagePartMessage>().size(), 2u);
    EXPECT_EQ(MessagesOf<GrpcMessagePartMessage>()[1].Data, "second");
    EXPECT_EQ(MessagesOf<GrpcMessagePartMessage>()[1].Number, 2u);

    auto complete = H2(kit::kObjectHttp2Request, 3, lines, all);
    kit.DeliverComplete(1, *complete);
    // The two stray bytes are flushed as a raw entry; no second head is sent.
    EXPECT_EQ(MessagesOf<NewRequestMessage>().size(), 1u);
    auto messages = MessagesOf<GrpcMessagePartMessage>();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2].ParseSucceeded, 0u);
    std::string sent;
    for (auto& d : MessagesOf<RequestDataMessage>()) sent += d.Data;
    EXPECT_EQ(sent, all);
    EXPECT_FALSE(kit.posted.back().inPlaceOfDelivered);
    EXPECT_TRUE(NoticesOf(kNoticeAutoResponderHit).empty());

    Stream(1, kit::kObjectHttp2Response, 3,
           ":status: 200\r\ncontent-type: application/grpc\r\n\r\ngrpc-status: 0\r\n", GrpcFrame("ok"));
    auto response = MessagesOf<ResponseMessage>().at(0);
    EXPECT_EQ(response.Key.Id, heads[0].Key.Id);
    EXPECT_EQ(response.GrpcStatus, "0");
}

std::string ServerFrame(uint8_t opcode, std::string_view payload) {
    std::string f;
    f += static_cast<char>(0x80 | opcode);
    f += static_cast<char>(payload.size());
    return f + std::string(payload);
}

std::string ClientFrame(std::string_view payload) {
    const uint8_t mask[4] = {1, 2, 3, 4};
    std::string f = "\x81";
    f += static_cast<char>(0x80 | payload.size());
    f.append(reinterpret_cast<const char*>(mask), 4);
    for (size_t i = 0; i < payload.size(); ++i) f += static_cast<char>(payload[i] ^ mask[i % 4]);
    return f;
}

TEST_F(Http2RoadTest, WebSocketOverAStreamReportsFramesBothWays) {
    Open(1);
    const char* connect = ":method: CONNECT\r\n:protocol: websocket\r\n:path: /chat\r\n:authority: example.com\r\n";
    auto request = H2(kit::kObjectHttp2Request, 11, connect, ClientFrame("hello"));
    EXPECT_EQ(kit.DeliverPart(1, *request), kit::PartVerdict::ForwardAndReportNext);
    auto heads = MessagesOf<NewRequestMessage>();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].IsWebsocket, 1u);
    EXPECT_TRUE(MessagesOf<RequestDataMessage>().empty());

    const std::string server = ServerFrame(1, "welcome") + ServerFrame(8, "");
    auto first = H2(kit::kObjectHttp2Response, 11, ":status: 200\r\n", server.substr(0, 4));
    EXPECT_EQ(kit.DeliverPart(1, *first), kit::PartVerdict::ForwardAndReportNext);
    auto responses = MessagesOf<ResponseMessage>();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].IsWebsocket, 1u);
    EXPECT_EQ(responses[0].StreamId, 11u);
    auto rest = H2(kit::kObjectHttp2Response, 11, ":status: 200\r\n", server);
    EXPECT_EQ(kit.DeliverPart(1, *rest), kit::PartVerdict::ForwardAndReportNext);

    auto frames = MessagesOf<WebSocketFramePartMessage>();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].Direction, 0u);
    EXPECT_EQ(frames[0].Data, "hello");
    EXPECT_EQ(frames[0].Masked, 1u);
    EXPECT_EQ(frames[0].Key.Id, heads[0].Key.Id);
    EXPECT_EQ(frames[1].Direction, 1u);
    EXPECT_EQ(frames[1].Data, "welcome");  // split across two parts, reported once
    EXPECT_EQ(frames[1].WireSize, 9u);
    EXPECT_EQ(frames[2].OpCode, 8u);
    EXPECT_EQ(MessagesOf<ResponseMessage>().size(), 1u);  // the head went out once

    // The client answers the close on the same stream, under the same
    // transaction; the record ends with the stream's complete objects.
    const std::string clientClose("\x88\x80\x01\x02\x03\x04", 6);
    auto closing = H2(kit::kObjectHttp2Request, 11, connect, ClientFrame("hello") + clientClose);
    EXPECT_EQ(kit.DeliverPart(1, *closing), kit::PartVerdict::ForwardAndReportNext);
    frames = MessagesOf<WebSocketFramePartMessage>();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[3].OpCode, 8u);
    EXPECT_EQ(frames[3].Direction, 0u);
    EXPECT_EQ(frames[3].Key.Id, heads[0].Key.Id);
    EXPECT_EQ(MessagesOf<NewRequestMessage>().size(), 1u);
    kit.DeliverComplete(1, *rest);
    kit.DeliverComplete(1, *closing);
    auto late = H2(kit::kObjectHttp2Response, 11, ":status: 200\r\n", server + ServerFrame(1, "x"));
    EXPECT_EQ(kit.DeliverPart(1, *late), kit::PartVerdict::Pass);
    EXPECT_EQ(MessagesOf<WebSocketFramePartMessage>().size(), 4u);
}

TEST_F(Http2RoadTest, StreamsLeftOpenAreReportedAtClose) {
    Open(1);
    Stream(1, kit::kObjectHttp2Request, 1, kGetLines);
    kit.Closed(1, OutgoingTo(kCurlPid));
    auto notices = NoticesOf(kNoticeIncomplete);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].Value, 1u);
}

// The protocol the kit agreed with the client of a decrypted connection goes
// with every request of it, HTTP/1 and HTTP/2 alike; a plain connection has none.
TEST_F(Http2RoadTest, NegotiatedAlpnComesFromTheKitOnDecryptedConnections) {
    struct Case {
        const char* name;
        bool http2;
        bool tls;
        const char* alpn;
        const char* expected;
    } cases[] = {{"HTTP/1.1 over TLS", false, true, "http/1.1", "http/1.1"},
                 {"HTTP/2 over TLS", true, true, "h2", "h2"},
                 {"plain HTTP/1.1", false, false, "http/1.1", ""},
                 {"TLS without ALPN", false, true, "", ""}};
    kit::EndpointId id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ipc.sent.clear();
        Open(++id);
        kit.SetFilterActive(id, kit::kFilterTls, c.tls);
        kit.SetNegotiatedAlpn(id, c.alpn);
        for (int round = 0; round < 2; ++round) {
            if (c.http2) {
                Stream(id, kit::kObjectHttp2Request, 1 + 2 * round, kGetLines);
                Stream(id, kit::kObjectHttp2Response, 1 + 2 * round, ":status: 200\r\n", "ok");
            } else {
                Request(id, "GET / HTTP/1.1\r\n", "Host: example.com\r\n\r\n");
                Response(id, "HTTP/1.1 200 OK\r\n", "Content-Length: 2\r\n\r\n", "ok");
            }
        }
        auto requests = MessagesOf<NewRequestMessage>();
        ASSERT_EQ(requests.size(), 2u);
        for (const auto& r : requests) EXPECT_EQ(r.NegotiatedAlpn, c.expected);
    }
}

// The heads (kinds 0 and 2) carry no time of their own on any road: the
// desktop program ignores it there. Bodies, messages, events and frames
// carry the time of their part.
TEST_F(Http2RoadTest, HeadsLeaveTheirTimestampAtZeroOnEveryRoad) {
    Open(1);  // HTTP/1
    Request(1, "POST /a HTTP/1.1\r\n", "Host: example.com\r\nContent-Length: 2\r\n\r\n", "up");
    Response(1, "HTTP/1.1 200 OK\r\n", "Content-Length: 4\r\n\r\n", "down");
    Open(2);  // HTTP/2, a gRPC call, an event stream
    Stream(2, kit::kObjectHttp2Request, 1, kGetLines, "body");
    Stream(2, kit::kObjectHttp2Response, 1, ":status: 200\r\n", "answer");
    auto call = H2(kit::kObjectHttp2Request, 3,
                   ":method: POST\r\n:path: /pkg.S/M\r\n:authority: example.com\r\ncontent-type: application/grpc\r\n",
                   GrpcFrame("hi"));
    kit.DeliverPart(2, *call);
    kit.DeliverComplete(2, *call);
    Stream(2, kit::kObjectHttp2Response, 3,
           ":status: 200\r\ncontent-type: application/grpc\r\n\r\ngrpc-status: 0\r\n", GrpcFrame("ok"));
    Stream(2, kit::kObjectHttp2Request, 5, kGetLines);
    auto events = H2(kit::kObjectHttp2Response, 5, ":status: 200\r\ncontent-type: text/event-stream\r\n", "data: a\n\n");
    kit.DeliverPart(2, *events);
    kit.DeliverComplete(2, *events);
    Open(3);  // WebSocket on a stream
    auto connect = H2(kit::kObjectHttp2Request, 7,
                      ":method: CONNECT\r\n:protocol: websocket\r\n:path: /chat\r\n:authority: example.com\r\n",
                      ClientFrame("hello"));
    kit.DeliverPart(3, *connect);
    auto accepted = H2(kit::kObjectHttp2Response, 7, ":status: 200\r\n", ServerFrame(1, "welcome"));
    kit.DeliverPart(3, *accepted);

    std::set<size_t> kinds;
    for (const auto& m : Messages()) {
        kinds.insert(m.index());
        const int64_t stamp = std::visit([](const auto& message) { return message.Key.Timestamp; }, m);
        SCOPED_TRACE(m.index());
        if (std::holds_alternative<NewRequestMessage>(m) || std::holds_alternative<ResponseMessage>(m))
            EXPECT_EQ(stamp, 0);
        else
            EXPECT_EQ(stamp, clock.CounterMs());
    }
    EXPECT_EQ(kinds.size(), 9u) << "every kind of message was sent";
}

}  // namespace
}  // namespace corvane::test
