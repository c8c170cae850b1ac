#include "ui/model/HttpTransaction.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "DiagnosticLogCapture.h"
#include "ui/model/Base64.h"

namespace corvane {
namespace {

ContentBlock MakeBlock(const std::string& bytes) {
    TransactionMessage m;
    m.AddBlockCopy(1, bytes.data(), static_cast<int>(bytes.size()), 0);
    return m.Blocks.front();
}

TEST(HttpTransaction, NewTransactionIsEmptyButClient) {
    HttpTransaction t;
    EXPECT_EQ(t.IsClient, 1);
    EXPECT_EQ(t.Id, 0u);
    EXPECT_TRUE(t.Url.empty());
    EXPECT_EQ(t.Request.PendingFrame.OpCode, kBodyChunkOpCode);
    EXPECT_EQ(t.Response.PendingFrame.OpCode, kBodyChunkOpCode);
    EXPECT_EQ(t.Timings, TransactionTimings{});
}

TEST(ContentBlock, TextTestLooksAtFirst1024BytesOnly) {
    std::string late(2100, 'a');
    late[2000] = '\x01';
    EXPECT_TRUE(MakeBlock(late).IsText());
    EXPECT_FALSE(MakeBlock("\x01" "abc").IsText());
    EXPECT_TRUE(MakeBlock(std::string(10, '\0')).IsText());
    EXPECT_TRUE(MakeBlock("\t\r\n\x0b\x0c \xc3\xa9").IsText());
    EXPECT_FALSE(MakeBlock("ab\x7f").IsText());
    EXPECT_TRUE(ContentBlock{}.IsText());
}

TEST(TransactionMessage, TextBodyOfEmptyMessageIsFalse) {
    TransactionMessage m;
    EXPECT_FALSE(m.IsTextBody());
    m.AddBlockCopy(1, "hello", 5, 0);
    EXPECT_TRUE(m.IsTextBody());
    m.AddBlockCopy(2, "\x02", 1, 0);
    EXPECT_FALSE(m.IsTextBody());
}

TEST(TransactionMessage, TextBodyStopsAfter1024ExaminedBytes) {
    TransactionMessage m;
    std::string text(1024, 'x');
    m.AddBlockCopy(1, text.data(), 1024, 0);
    m.AddBlockCopy(2, "\x01", 1, 0);
    EXPECT_TRUE(m.IsTextBody());
}

TEST(ContentBlock, HexDumpRows) {
    std::string sixteen = "0123456789ABCDEF";
    std::string dump = MakeBlock(sixteen).HexDump(true);
    ASSERT_EQ(dump.size(), 2u * 68);
    EXPECT_EQ(dump.substr(0, 6), "30 31 ");
    EXPECT_EQ(dump[48], '|');
    EXPECT_EQ(dump.substr(50, 16), sixteen);
    std::string emptyRow(66, ' ');
    emptyRow[48] = '|';
    EXPECT_EQ(dump.substr(68), emptyRow + "\r\n");

    std::string dump17 = MakeBlock(sixteen + "\x01").HexDump(true);
    ASSERT_EQ(dump17.size(), 2u * 68);
    EXPECT_EQ(dump17.substr(68, 3), "01 ");
    EXPECT_EQ(dump17[68 + 50], ' ');  // not printable
    EXPECT_EQ(ContentBlock{}.HexDump(true), "");
}

TEST(ContentBlock, TextDumpRows) {
    std::string d64 = MakeBlock(std::string(64, 'a')).HexDump(false);
    EXPECT_EQ(d64, std::string(64, 'a') + "\r\n");
    std::string d65 = MakeBlock(std::string(64, 'a') + "\x05").HexDump(false);
    EXPECT_EQ(d65, std::string(64, 'a') + "\r\n" + std::string(64, ' ') + "\r\n");
}

TEST(TransactionMessage, BlockOperationsCountBytesAndRevisions) {
    TransactionMessage m;
    EXPECT_EQ(m.AddBlockCopy(1, "abc", 3, 7), 0);
    std::unique_ptr<uint8_t[]> owned(new uint8_t[2]{'x', 'y'});
    EXPECT_EQ(m.AddDataBlock(2, std::move(owned), 2, 8), 1);
    EXPECT_EQ(m.AddDataBlock(3, nullptr, 5, 9), -1);
    EXPECT_EQ(m.AddBlockCopy(3, nullptr, -1, 9), -1);
    EXPECT_EQ(m.AppendBlock(m.Blocks[0]), 2);
    EXPECT_EQ(m.PayloadBytes, 8);
    EXPECT_EQ(m.Revision, 3u);
    EXPECT_EQ(m.Blocks[2].View(), "abc");
    EXPECT_NE(m.Blocks[2].Payload.get(), m.Blocks[0].Payload.get());
    m.ClearBlocks();
    EXPECT_EQ(m.PayloadBytes, 0);
    EXPECT_EQ(m.Revision, 4u);
    EXPECT_TRUE(m.Blocks.empty());
}

TEST(TransactionMessage, WebSocketWireCounterSaturates) {
    test::DiagnosticLogCapture log;
    TransactionMessage m;
    m.WebSocketBytesOnWire = INT_MAX - 10;
    int counted = -1;
    EXPECT_EQ(m.AddWebSocketFrame(1, 1, true, false, false, false, "hi", 2, 0, 100, &counted), 0);
    EXPECT_EQ(m.WebSocketBytesOnWire, INT_MAX);
    EXPECT_EQ(counted, 10);
    m.AddWebSocketFrame(2, 1, true, false, false, false, "hi", 2, 0, 100, &counted);
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(log.Count("WebSocket transfer byte counter reached INT_MAX"), 1u);

    TransactionMessage n;
    n.AddWebSocketFrame(1, 2, true, false, false, false, nullptr, 0, 0, -1, &counted);
    EXPECT_EQ(n.WebSocketBytesOnWire, INT_MAX);
    EXPECT_EQ(counted, INT_MAX);
    n.AddWebSocketFrame(1, 2, true, false, false, false, nullptr, 0, 0, 0, &counted);
    EXPECT_EQ(counted, 0);
}

TEST(TransactionMessage, FramePiecesReassemble) {
    TransactionMessage m;
    EXPECT_EQ(m.AddWebSocketFramePiece(9, 1, true, false, true, false, 0, 10, false, "abcd", 4, 111, 0), -1);
    EXPECT_EQ(m.AddWebSocketFramePiece(9, 1, true, false, true, false, 4, 10, true, "efghij", 6, 222, 12), 0);
    ASSERT_EQ(m.Blocks.size(), 1u);
    EXPECT_EQ(m.Blocks[0].View(), "abcdefghij");
    EXPECT_EQ(m.Blocks[0].Timing, 111);
    EXPECT_TRUE(m.Blocks[0].Masked);
    EXPECT_TRUE(m.Blocks[0].IsWebSocket);
    EXPECT_EQ(m.WebSocketBytesOnWire, 12);
    EXPECT_EQ(m.PendingFrame.Buffer, nullptr);
}

TEST(TransactionMessage, FramePiecesThatDoNotFitAreDropped) {
    struct Case {
        const char* name;
        int packetId, offset, total, count;
    } cases[] = {
        {"other packet id", 8, 4, 10, 6},
        {"beyond the total", 9, 8, 10, 4},
        {"negative offset", 9, -1, 10, 1},
        {"negative total", 9, 4, -10, 1},
        {"huge total", 9, 4, INT_MAX, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransactionMessage m;
        m.AddWebSocketFramePiece(9, 1, true, false, false, false, 0, 10, false, "abcd", 4, 0, 0);
        std::string data(static_cast<size_t>(c.count), 'z');
        EXPECT_EQ(m.AddWebSocketFramePiece(c.packetId, 1, true, false, false, false, c.offset, c.total,
                                           true, data.data(), c.count, 0, 0),
                  -1);
        EXPECT_TRUE(m.Blocks.empty());
        EXPECT_EQ(m.PendingFrame.Buffer, nullptr);
        EXPECT_EQ(m.PendingFrame.OpCode, kBodyChunkOpCode);
    }
}

TEST(TransactionMessage, EmptyFrameAddedAtOnceAndHugeFrameRefusedBeforeAllocation) {
    TransactionMessage m;
    EXPECT_EQ(m.AddWebSocketFramePiece(3, 9, true, false, false, false, 0, 0, true, nullptr, 0, 5, 2), 0);
    EXPECT_EQ(m.Blocks[0].Length, 0);
    EXPECT_EQ(m.AddWebSocketFramePiece(4, 2, true, false, false, false, 0, INT_MAX, false, "a", 1, 0, 0), -1);
    EXPECT_EQ(m.PendingFrame.Buffer, nullptr);
}

TEST(TransactionMessage, NewFrameDiscardsUnfinishedOne) {
    TransactionMessage m;
    m.AddWebSocketFramePiece(1, 1, true, false, false, false, 0, 10, false, "abcd", 4, 0, 0);
    m.AddWebSocketFramePiece(2, 2, true, false, false, false, 0, 3, false, "x", 1, 0, 0);
    EXPECT_EQ(m.AddWebSocketFramePiece(2, 2, true, false, false, false, 1, 3, true, "yz", 2, 0, 0), 0);
    EXPECT_EQ(m.Blocks[0].View(), "xyz");
    EXPECT_EQ(m.Blocks[0].OpCode, 2);
}

TEST(HttpTransaction, FindOrAddGrpcMessageByDirection) {
    HttpTransaction t;
    GrpcMessage& a = t.FindOrAddGrpcMessage(1, 5);
    a.Size = 42;
    EXPECT_EQ(&t.FindOrAddGrpcMessage(1, 5), &t.ResponseGrpcMessages[0]);
    EXPECT_EQ(t.ResponseGrpcMessages.size(), 1u);
    GrpcMessage& b = t.FindOrAddGrpcMessage(0, 5);
    EXPECT_EQ(b.Direction, 0);
    EXPECT_EQ(b.Size, 0);
    EXPECT_EQ(t.RequestGrpcMessages.size(), 1u);
}

TEST(GrpcMessage, PayloadRanges) {
    GrpcMessage m;
    EXPECT_FALSE(m.SetPayloadRange(8, "abcd", 4, 10));
    EXPECT_FALSE(m.SetPayloadRange(-1, "abcd", 1, 10));
    EXPECT_FALSE(m.SetPayloadRange(0, "abcd", -1, 10));
    EXPECT_FALSE(m.SetPayloadRange(0, nullptr, 0, INT_MAX));
    EXPECT_TRUE(m.Payload.empty());
    EXPECT_TRUE(m.SetPayloadRange(6, "wxyz", 4, 10));
    EXPECT_EQ(m.Payload, std::string("\0\0\0\0\0\0wxyz", 10));
    EXPECT_EQ(m.Size, 10);
    EXPECT_TRUE(m.SetPayloadRange(0, "ab", 2, 10));
    EXPECT_EQ(m.Payload.substr(0, 2), "ab");
    EXPECT_EQ(m.GetPayloadBase64(), EncodeBase64(m.Payload));
}

TEST(Base64, RoundTripsAndSkipsForeignCharacters) {
    struct Case {
        std::string in, out;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                 {std::string("\xff\x00\xfe", 3), "/wD+"}};
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeBase64(c.in), c.out);
        EXPECT_EQ(DecodeBase64(c.out).value(), c.in);
    }
    EXPECT_EQ(DecodeBase64("Zm9v\r\nYg").value(), "foob");
    EXPECT_FALSE(DecodeBase64("Zm9vY").has_value());
}

TEST(HttpTransaction, InferProtocolVersion) {
    struct Case {
        const char* name;
        int version;
        uint32_t streamId;
        const char* alpn;
        int isGrpc;
        int expected;
    } cases[] = {
        {"stream id wins over alpn", 0, 7, "http/1.1", 0, 20},
        {"h3 draft", 0, 0, "H3-29", 0, 30},
        {"h2", 0, 0, "h2", 0, 20},
        {"http/1.0", 0, 0, "http/1.0", 0, 10},
        {"grpc", 0, 0, "", 1, 20},
        {"nothing", 0, 0, "", 0, 0},
        {"already set", 11, 7, "h2", 1, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTransaction t;
        t.ProtocolVersion = c.version;
        t.StreamId = c.streamId;
        t.NegotiatedAlpn = c.alpn;
        t.IsGrpc = c.isGrpc;
        t.InferProtocolVersion();
        EXPECT_EQ(t.ProtocolVersion, c.expected);
    }
}

}  // namespace
}  // namespace corvane
