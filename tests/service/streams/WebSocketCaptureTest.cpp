#include "StreamFixture.h"
#include "model/DiagnosticLogCapture.h"

namespace corvane::testing {
namespace {

using kit::PartVerdict;

std::unique_ptr<kit::KitObject> KitFrame(int type, std::string_view lines, std::string_view payload) {
    auto frame = kit::CreateObject(type, 2);
    frame->stream(0)->write(payload);
    frame->stream(1)->write(lines);
    return frame;
}

// The wire size is judged before the opcode: a dropped frame still logs a
// size the kit got wrong, and the missing-size line comes once per run.
TEST_F(StreamRoadTest, KitFrameWithReservedOpcodeLogsItsWireSizeFirst) {
    test::DiagnosticLogCapture log;
    const char* missing = "Missing WebSocket SDK wire size.";
    const char* invalidSize = "Invalid WebSocket SDK wire size. sessionId=21";
    const char* invalidOpcode = "Invalid WebSocket SDK opcode. sessionId=21, opcode=3";
    auto noSize = KitFrame(kit::kObjectWebSocketServer, "OPCODE: 3\r\nMASK: 0\r\nCOMPRESS: 0\r\nFINAL: 1\r\n", "x");
    EXPECT_FALSE(roads.webSocket().ReportKitFrame(*noSize, 20, 21));
    std::string text = log.Text();
    ASSERT_NE(text.find(missing), std::string::npos) << text;
    ASSERT_NE(text.find(invalidOpcode), std::string::npos) << text;
    EXPECT_LT(text.find(missing), text.find(invalidOpcode));

    auto badSize = KitFrame(kit::kObjectWebSocketServer,
                            "OPCODE: 3\r\nMASK: 0\r\nCOMPRESS: 0\r\nFINAL: 1\r\nWIRE_SIZE: 9x\r\n", "x");
    EXPECT_FALSE(roads.webSocket().ReportKitFrame(*badSize, 20, 21));
    auto again = KitFrame(kit::kObjectWebSocketServer, "OPCODE: 1\r\nMASK: 0\r\nCOMPRESS: 0\r\nFINAL: 1\r\n", "x");
    EXPECT_TRUE(roads.webSocket().ReportKitFrame(*again, 20, 21));
    text = log.Text();
    const size_t firstOpcode = text.find(invalidOpcode);
    const size_t sizeLine = text.find(invalidSize, firstOpcode);
    ASSERT_NE(sizeLine, std::string::npos) << text;
    EXPECT_LT(sizeLine, text.find(invalidOpcode, firstOpcode + 1));
    EXPECT_EQ(log.Count(missing), 1u);
    EXPECT_EQ(log.Count(invalidOpcode), 2u);
    EXPECT_EQ(channel.All<WebSocketFramePartMessage>().size(), 1u);
}

TEST_F(StreamRoadTest, KitFramesBecomeKind8UnderTheirDirectionsTransaction) {
    struct Case {
        const char* name;
        int type;
        std::string lines;
        bool reported;
        uint32_t direction, id, masked, compressed, wireSize;
    } cases[] = {
        {"client text frame", kit::kObjectWebSocketClient, "OPCODE: 1\r\nMASK: 1\r\nCOMPRESS: 0\r\nFINAL: 1\r\nWIRE_SIZE: 11\r\n",
         true, 0, 20, 1, 0, 11},
        {"compressed server frame", kit::kObjectWebSocketServer,
         "OPCODE: 2\r\nMASK: 0\r\nCOMPRESS: 1\r\nFINAL: 0\r\nWIRE_SIZE: 9\r\n", true, 1, 21, 0, 1, 9},
        {"wire size missing", kit::kObjectWebSocketServer, "OPCODE: 1\r\nMASK: 0\r\nCOMPRESS: 0\r\nFINAL: 1\r\n", true, 1, 21,
         0, 0, 0},
        {"wire size not digits", kit::kObjectWebSocketServer,
         "OPCODE: 1\r\nMASK: 0\r\nCOMPRESS: 0\r\nFINAL: 1\r\nWIRE_SIZE: 9x\r\n", true, 1, 21, 0, 0, 0},
        {"opcode 3", kit::kObjectWebSocketServer, "OPCODE: 3\r\nMASK: 0\r\nCOMPRESS: 0\r\nFINAL: 1\r\nWIRE_SIZE: 7\r\n", false, 0, 0, 0, 0, 0},
        {"mask not digits", kit::kObjectWebSocketClient, "OPCODE: 1\r\nMASK: -1\r\nCOMPRESS: 0\r\nFINAL: 1\r\n", false, 0, 0, 0, 0, 0},
        {"opcode line missing", kit::kObjectWebSocketClient, "MASK: 1\r\nCOMPRESS: 0\r\nFINAL: 1\r\n", false, 0, 0, 0, 0, 0},
    };
    uint32_t expectedPacket = 2;  // the first number the counter hands out
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        channel.messages.clear();
        auto frame = KitFrame(c.type, c.lines, "hello");
        EXPECT_EQ(roads.webSocket().ReportKitFrame(*frame, 20, 21), c.reported);
        if (!c.reported) {
            EXPECT_TRUE(channel.messages.empty());
            continue;
        }
        auto sent = channel.All<WebSocketFramePartMessage>();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].Key.Id, c.id);
        EXPECT_EQ(sent[0].Direction, c.direction);
        EXPECT_EQ(sent[0].PacketId, expectedPacket++);
        EXPECT_EQ(sent[0].Masked, c.masked);
        EXPECT_EQ(sent[0].Compress, c.compressed);
        EXPECT_EQ(sent[0].PayloadDecoded, c.compressed);
        EXPECT_EQ(sent[0].WireSize, c.wireSize);
        EXPECT_EQ(sent[0].Data, "hello");
    }
    // No transaction for the direction: nothing is sent.
    auto frame = KitFrame(kit::kObjectWebSocketServer, "OPCODE: 1\r\nMASK: 0\r\nCOMPRESS: 0\r\nFINAL: 1\r\n", "x");
    EXPECT_FALSE(roads.webSocket().ReportKitFrame(*frame, 20, 0));
}

// One RFC 6455 frame; `lengthForm` 0 picks the shortest, 16 or 64 forces a form.
std::string Frame(uint8_t opcode, std::string_view payload, bool masked, int lengthForm = 0) {
    std::string f(1, static_cast<char>(0x80 | opcode));
    const uint8_t maskBit = masked ? 0x80 : 0;
    const uint64_t n = payload.size();
    if (lengthForm == 0 && n < 126) {
        f += static_cast<char>(maskBit | n);
    } else if (lengthForm == 16 || (lengthForm == 0 && n <= 0xFFFF)) {
        f += static_cast<char>(maskBit | 126);
        f += static_cast<char>(n >> 8);
        f += static_cast<char>(n);
    } else {
        f += static_cast<char>(maskBit | 127);
        for (int i = 7; i >= 0; --i) f += static_cast<char>(n >> (8 * i));
    }
    const char key[4] = {0x11, 0x22, 0x33, 0x44};
    if (masked) f.append(key, 4);
    for (size_t i = 0; i < payload.size(); ++i) f += masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i];
    return f;
}

constexpr const char* kConnectLines =
    ":method: CONNECT\r\n:protocol: websocket\r\n:scheme: https\r\n:path: /chat\r\n:authority: ws.test\r\n";

class WebSocketRoadTest : public StreamRoadTest {
protected:
    void Open() {
        request = H2Object(kit::kObjectHttp2Request, 5, kConnectLines);
        EXPECT_EQ(Part(*request), PartVerdict::ForwardAndReportNext);
        response = H2Object(kit::kObjectHttp2Response, 5, ":status: 200\r\nsec-websocket-protocol: chat\r\n");
        EXPECT_EQ(Part(*response), PartVerdict::ForwardAndReportNext);
    }
    std::vector<std::string> Payloads(uint32_t direction) const {
        std::vector<std::string> out;
        for (const auto& f : channel.All<WebSocketFramePartMessage>())
            if (f.Direction == direction) out.push_back(f.Data);
        return out;
    }
    std::unique_ptr<kit::KitObject> request, response;
};

TEST_F(WebSocketRoadTest, ExtendedConnectReportsItsHeadsAndEveryFrameOnce) {
    Open();
    ASSERT_EQ(channel.Kinds(), (std::vector<uint32_t>{0, 2}));
    auto head = channel.All<NewRequestMessage>().at(0);
    EXPECT_EQ(head.IsWebsocket, 1u);
    EXPECT_EQ(head.IsGrpc, 0u);
    EXPECT_EQ(head.StreamId, 5u);
    EXPECT_EQ(head.ProtocolVersion, 20u);  // reported from a part, before any complete object
    auto responseHead = channel.All<ResponseMessage>().at(0);
    EXPECT_EQ(responseHead.IsWebsocket, 1u);
    EXPECT_EQ(responseHead.StatusCode, "200");
    EXPECT_EQ(responseHead.Key.Id, head.Key.Id);

    // A server frame split over two parts is reported once, when its last byte is there.
    const std::string serverFrame = Frame(1, "hi there", false);
    Append(*response, serverFrame.substr(0, 3));
    EXPECT_EQ(Part(*response), PartVerdict::ForwardAndReportNext);
    EXPECT_TRUE(Payloads(1).empty());
    Append(*response, serverFrame.substr(3));
    Part(*response);
    EXPECT_EQ(Payloads(1), (std::vector<std::string>{"hi there"}));
    auto frames = channel.All<WebSocketFramePartMessage>();
    EXPECT_EQ(frames[0].WireSize, serverFrame.size());
    EXPECT_EQ(frames[0].Final, 1u);
    EXPECT_EQ(frames[0].PayloadDecoded, 0u);

    // Client frames are masked on the wire and reported unmasked.
    Append(*request, Frame(2, "abcdef", true) + Frame(9, "", true));
    EXPECT_EQ(Part(*request), PartVerdict::ForwardAndReportNext);
    EXPECT_EQ(Payloads(0), (std::vector<std::string>{"abcdef", ""}));
    EXPECT_EQ(channel.All<WebSocketFramePartMessage>()[1].Masked, 1u);

    // The close from the server ends the record once both objects are complete.
    Append(*response, Frame(8, "\x03\xE8", false));
    Part(*response);
    ASSERT_NE(StreamsOf(session).streams.Find(5), nullptr);
    EXPECT_TRUE(StreamsOf(session).streams.Find(5)->wsServer.closeSeen());
    // The client answers the close on the same stream, under the same transaction.
    Append(*request, Frame(8, "\x03\xE8", true));
    EXPECT_EQ(Part(*request), PartVerdict::ForwardAndReportNext);
    ResponseComplete(*response);
    RequestComplete(*request);
    EXPECT_EQ(StreamCount(), 0u);
    auto all = channel.All<WebSocketFramePartMessage>();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all.back().OpCode, 8u);
    EXPECT_EQ(all.back().Direction, 0u);
    EXPECT_EQ(all.back().Key.Id, head.Key.Id);
    EXPECT_EQ(channel.All<NewRequestMessage>().size(), 1u);  // no second transaction for the late request object
}

TEST_F(WebSocketRoadTest, ProtocolErrorsDropThePendingBytesAndParsingGoesOn) {
    struct Case {
        const char* name;
        std::string bad;
    } cases[] = {
        {"16-bit form for 100 bytes", Frame(2, std::string(100, 'a'), false, 16)},
        {"64-bit form for 1000 bytes", Frame(2, std::string(1000, 'a'), false, 64)},
        {"64-bit length with its top bit set", std::string("\x82\x7F\x80\x00\x00\x00\x00\x00\x00\x01", 10)},
        {"frame over the size cap", std::string("\x82\x7F\x00\x00\x00\x00\x01\x10\x00\x00", 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        channel.messages.clear();
        session.streamState.reset();
        Open();
        Append(*response, c.bad);
        Part(*response);
        EXPECT_TRUE(Payloads(1).empty());
        Append(*response, Frame(1, "next", false));
        Part(*response);
        EXPECT_EQ(Payloads(1), (std::vector<std::string>{"next"}));
    }
}

TEST_F(WebSocketRoadTest, ReservedOpcodeIsReportedAndTheFramesBehindItToo) {
    Open();
    Append(*response, Frame(1, "before", false) + Frame(3, "reserved", false) + Frame(1, "after", false));
    Part(*response);
    EXPECT_EQ(Payloads(1), (std::vector<std::string>{"before", "reserved", "after"}));
    auto frames = channel.All<WebSocketFramePartMessage>();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1].OpCode, 3u);
    EXPECT_EQ(frames[1].WireSize, 2u + 8u);
    EXPECT_EQ(StreamsOf(session).streams.Find(5)->wsServer.parser.pendingBytes(), 0u);
}

TEST_F(WebSocketRoadTest, FrameLeftByAFailedSendGoesOutIntactWithTheNextPiece) {
    Open();
    const size_t failAt = channel.attempts;
    channel.failFrom = failAt;
    channel.failUntil = failAt + 1;
    Append(*request, Frame(1, "masked text", true));
    Part(*request);
    EXPECT_TRUE(Payloads(0).empty());
    Append(*request, Frame(1, "second", true));
    Part(*request);
    // The first frame was unmasked once, in a copy: it reads the same on the retry.
    EXPECT_EQ(Payloads(0), (std::vector<std::string>{"masked text", "second"}));
}

TEST_F(WebSocketRoadTest, SameFramesWhereverTheKitCutsTheData) {
    const std::string data = Frame(1, "one", true) + Frame(2, std::string(300, 'z'), true) + Frame(10, "", true);
    for (size_t cut = 0; cut <= data.size(); ++cut) {
        SCOPED_TRACE(cut);
        channel.messages.clear();
        session.streamState.reset();
        Open();
        Append(*request, data.substr(0, cut));
        Part(*request);
        Append(*request, data.substr(cut));
        Part(*request);
        ASSERT_EQ(Payloads(0), (std::vector<std::string>{"one", std::string(300, 'z'), ""}));
        auto frames = channel.All<WebSocketFramePartMessage>();
        EXPECT_EQ(frames[1].WireSize, 2u + 2u + 4u + 300u);
        EXPECT_EQ(frames[2].OpCode, 10u);
    }
}

TEST_F(WebSocketRoadTest, NotCapturedConnectStreamFlowsWithoutReports) {
    hooks.excludeWhen = "ws.test";
    request = H2Object(kit::kObjectHttp2Request, 5, kConnectLines);
    EXPECT_EQ(Part(*request), PartVerdict::FlowAndDeliver);
    response = H2Object(kit::kObjectHttp2Response, 5, ":status: 200\r\n", Frame(1, "x", false));
    EXPECT_EQ(Part(*response), PartVerdict::FlowAndDeliver);
    EXPECT_TRUE(channel.messages.empty());
}

}  // namespace
}  // namespace corvane::testing
