#include "service/assembly/WebSocketFrames.h"

#include <gtest/gtest.h>

#include "ipc/HttpTransactionSender.h"
#include "ipc/IpcCodec.h"

namespace corvane {
namespace {

std::string Frame(uint8_t opcode, std::string_view payload, bool fin = true, const char* maskKey = nullptr,
                  int lengthForm = 0) {
    std::string out;
    out.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
    uint8_t maskBit = maskKey ? 0x80 : 0;
    uint64_t n = payload.size();
    int form = lengthForm ? lengthForm : (n <= 125 ? 7 : n <= 65535 ? 16 : 64);
    if (form == 7) {
        out.push_back(static_cast<char>(maskBit | n));
    } else if (form == 16) {
        out.push_back(static_cast<char>(maskBit | 126));
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(n));
    } else {
        out.push_back(static_cast<char>(maskBit | 127));
        for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<char>(n >> s));
    }
    if (maskKey) {
        out.append(maskKey, 4);
        for (size_t i = 0; i < payload.size(); ++i) out.push_back(static_cast<char>(payload[i] ^ maskKey[i % 4]));
    } else {
        out += payload;
    }
    return out;
}

struct Seen {
    uint32_t opcode;
    bool fin;
    bool mask;
    std::string payload;
    uint32_t wire;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{op=" << s.opcode << " fin=" << s.fin << " mask=" << s.mask << " payload(" << s.payload.size()
        << ") wire=" << s.wire << "}";
}

class RecordingSink : public WebSocketFrameSink {
public:
    bool SendFrame(const WebSocketFrame& f) override {
        if (failNext) {
            failNext = false;
            return false;
        }
        frames.push_back({f.info.opcode, f.info.fin, f.info.mask, f.payload, f.wireSize});
        return true;
    }
    bool failNext = false;
    std::vector<Seen> frames;
};

TEST(WebSocketFramesTest, FramesAtEverySplit) {
    const std::string big(300, 'B');
    // Reserved opcodes (3 for data, 11 for control) are frames like any other.
    std::string stream = Frame(1, "hello", true, "abcd") + Frame(2, big, false) + Frame(0, "", true, "wxyz") +
                         Frame(3, "r", true, "rrrr") + Frame(9, "p") + Frame(11, "c") +
                         Frame(8, "\x03\xe8", true, "kkkk");
    std::vector<Seen> expected = {{1, true, true, "hello", 11},
                                  {2, false, false, big, 304},
                                  {0, true, true, "", 6},
                                  {3, true, true, "r", 7},
                                  {9, true, false, "p", 3},
                                  {11, true, false, "c", 3},
                                  {8, true, true, "\x03\xe8", 8}};
    for (size_t i = 0; i <= stream.size(); ++i) {
        for (size_t j = i; j <= stream.size(); j += 3) {
            WebSocketStreamParser parser;
            RecordingSink sink;
            const uint8_t* p = reinterpret_cast<const uint8_t*>(stream.data());
            ASSERT_TRUE(parser.Parse(p, i, sink));
            ASSERT_TRUE(parser.Parse(p + i, j - i, sink));
            ASSERT_TRUE(parser.Parse(p + j, stream.size() - j, sink));
            ASSERT_EQ(sink.frames, expected) << i << "," << j;
            EXPECT_TRUE(parser.closeSeen());
            EXPECT_EQ(parser.pendingBytes(), 0u);
        }
    }
}

TEST(WebSocketFramesTest, ProtocolErrors) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"16-bit form for 100 bytes", Frame(2, std::string(100, 'x'), true, nullptr, 16),
         "The minimal number of bytes MUST be used to encode the length"},
        {"64-bit form for 1000 bytes", Frame(2, std::string(1000, 'x'), true, nullptr, 64),
         "The minimal number of bytes MUST be used to encode the length"},
        {"top length bit", std::string("\x82\x7f\x80\x00\x00\x00\x00\x01\x00\x00", 10), "WebSocket frame length too large "},
        {"over 32 bits", std::string("\x82\x7f\x00\x00\x00\x01\x00\x00\x00\x00", 10), "WebSocket frame length too large "},
        {"over the frame cap", std::string("\x82\x7f\x00\x00\x00\x00\x01\x00\x00\x01", 10), "WebSocket frame length too large "},
    };
    EXPECT_EQ(std::string_view(cases[0].error).size(), 61u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketStreamParser parser;
        RecordingSink sink;
        std::string error;
        EXPECT_FALSE(parser.Parse(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), sink, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(sink.frames.empty());
        EXPECT_EQ(parser.pendingBytes(), 0u);
        // The next piece is read as if a frame started there.
        std::string next = Frame(1, "ok");
        EXPECT_TRUE(parser.Parse(reinterpret_cast<const uint8_t*>(next.data()), next.size(), sink));
        EXPECT_EQ(sink.frames.size(), 1u);
    }
}

TEST(WebSocketFramesTest, FailedSendKeepsTheFrameAsReceived) {
    std::string stream = Frame(1, "one", true, "abcd") + Frame(1, "two", true, "efgh");
    WebSocketStreamParser parser;
    RecordingSink sink;
    std::string first = Frame(1, "one", true, "abcd");
    ASSERT_TRUE(parser.Parse(reinterpret_cast<const uint8_t*>(first.data()), first.size(), sink));
    sink.failNext = true;
    std::string second = Frame(1, "two", true, "efgh");
    EXPECT_FALSE(parser.Parse(reinterpret_cast<const uint8_t*>(second.data()), second.size(), sink));
    EXPECT_EQ(parser.pendingBytes(), second.size());
    // Met again with the next piece, unmasked once only.
    std::string third = Frame(1, "three");
    EXPECT_TRUE(parser.Parse(reinterpret_cast<const uint8_t*>(third.data()), third.size(), sink));
    ASSERT_EQ(sink.frames.size(), 3u);
    EXPECT_EQ(sink.frames[1].payload, "two");
    EXPECT_EQ(sink.frames[2].payload, "three");
}

TEST(WebSocketUpgradeTest, RequestsAndResponses) {
    EXPECT_TRUE(HasUpgradeToken("keep-alive, Upgrade"));
    EXPECT_TRUE(HasUpgradeToken("UPGRADE\t"));
    EXPECT_FALSE(HasUpgradeToken("keep-alive"));
    EXPECT_FALSE(HasUpgradeToken("upgrade-insecure"));
    EXPECT_TRUE(IsGrpcOrWebSocketUpgrade("GET / HTTP/1.1\r\nUpgrade: WebSocket\r\nConnection: keep-alive, Upgrade\r\n\r\n"));
    EXPECT_FALSE(IsGrpcOrWebSocketUpgrade("GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: keep-alive\r\n\r\n"));
    EXPECT_TRUE(IsGrpcOrWebSocketUpgrade("POST / HTTP/1.1\r\nContent-Type: application/grpc\r\n\r\n"));
    EXPECT_TRUE(IsWebSocketUpgradeResponse("101", "HTTP/1.1 101 Switching\r\nUpgrade: WebSocket\r\n\r\n"));
    EXPECT_FALSE(IsWebSocketUpgradeResponse("200", "HTTP/1.1 200 OK\r\nUpgrade: websocket\r\n\r\n"));
    EXPECT_TRUE(IsWebSocketConnectBlock(":method: connect\r\n:protocol: WebSocket\r\n:path: /chat\r\n\r\n"));
    EXPECT_FALSE(IsWebSocketConnectBlock(":method: CONNECT\r\n:authority: a:443\r\n"));
    EXPECT_FALSE(IsWebSocketConnectBlock(""));
    EXPECT_TRUE(IsStatus200Block(":status: 200\r\n\r\ngrpc-status: 0\r\n"));
    EXPECT_FALSE(IsStatus200Block(":status: 2000\r\n"));
}

TEST(WebSocketKitFrameTest, HeaderLines) {
    struct Case {
        const char* name;
        const char* lines;
        KitFrameHeaderStatus status;
        uint32_t opcode;
        uint32_t wire;
        bool missing;
        bool invalid;
    } cases[] = {
        {"complete", "OPCODE: 1\r\nMASK: 1\r\nCOMPRESS: 0\r\nFINAL: 1\r\nWIRE_SIZE: 11\r\n", KitFrameHeaderStatus::Ok, 1,
         11, false, false},
        {"wire size missing", "OPCODE: 2\r\nMASK: 0\r\nCOMPRESS: 1\r\nFINAL: 1\r\n", KitFrameHeaderStatus::Ok, 2, 0, true,
         false},
        {"wire size not digits", "OPCODE: 2\r\nMASK: 0\r\nCOMPRESS: 1\r\nFINAL: 1\r\nWIRE_SIZE: -4\r\n",
         KitFrameHeaderStatus::Ok, 2, 0, false, true},
        {"opcode 3", "OPCODE: 3\r\nMASK: 0\r\nCOMPRESS: 0\r\nFINAL: 1\r\nWIRE_SIZE: 2\r\n",
         KitFrameHeaderStatus::InvalidOpcode, 3, 2, false, false},
        {"mask not digits", "OPCODE: 1\r\nMASK: yes\r\nCOMPRESS: 0\r\nFINAL: 1\r\n", KitFrameHeaderStatus::InvalidHeader,
         0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KitFrameHeader h;
        EXPECT_EQ(ParseKitFrameHeader(c.lines, h), c.status);
        EXPECT_EQ(h.opcode, c.opcode);
        EXPECT_EQ(h.wireSize, c.wire);
        EXPECT_EQ(h.wireSizeMissing, c.missing);
        EXPECT_EQ(h.wireSizeInvalid, c.invalid);
    }
}

class CollectingSink : public IpcMessageSink {
public:
    bool Send(int, const uint8_t* message, size_t size, IpcWriteMode, uint32_t) override {
        auto decoded = DecodeHttpTransactionMessage(message, size);
        if (!decoded.ok()) return false;
        messages.push_back(decoded.value);
        return true;
    }
    std::vector<HttpTransactionMessage> messages;
};

TEST(WebSocketKitFrameTest, ChannelFramesNumberedFromTwo) {
    CollectingSink channel;
    HttpTransactionSender sender(channel);
    std::atomic<uint32_t> counter{1};
    HttpTransactionWebSocketSink sink(sender, 21, 1, counter, 99);
    WebSocketStreamParser parser;
    std::string bytes = Frame(1, "hi", true, "abcd");
    ASSERT_TRUE(parser.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), sink));
    ASSERT_EQ(channel.messages.size(), 1u);
    const auto& m = std::get<WebSocketFramePartMessage>(channel.messages[0]);
    EXPECT_EQ(m.Key.Id, 21u);
    EXPECT_EQ(m.PacketId, 2u);
    EXPECT_EQ(m.Direction, 1u);
    EXPECT_EQ(m.Masked, 1u);
    EXPECT_EQ(m.PayloadDecoded, 0u);
    EXPECT_EQ(m.Data, "hi");
    EXPECT_EQ(m.WireSize, 8u);
}

}  // namespace
}  // namespace corvane
