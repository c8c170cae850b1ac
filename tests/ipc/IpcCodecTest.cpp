#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "ipc/IpcCodec.h"

namespace corvane {
namespace {

// Golden bytes are written as hex; spaces only group the fields.
std::string Hex(const std::string& text) {
    std::string out;
    int hi = -1;
    for (char ch : text) {
        if (std::isspace(static_cast<unsigned char>(ch))) continue;
        int v = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : std::tolower(ch) - 'a' + 10;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<char>(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

std::string Bytes(const IpcBuffer& b) { return std::string(b.view()); }
const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TransactionKey SampleKey() {
    TransactionKey k;
    k.Id = 0x11;
    k.IsModified = 1;
    k.Timings = {1, 2, 3, 4, 5, 6, 7, -1};
    k.Timestamp = 9;
    return k;
}
// Id, IsModified, eight timings, Timestamp.
const char kKeyHex[] =
    "11000000 01000000 0100000000000000 0200000000000000 0300000000000000 0400000000000000"
    " 0500000000000000 0600000000000000 0700000000000000 ffffffffffffffff 0900000000000000";

struct Golden {
    const char* name;
    std::string bytes;
    HttpTransactionMessage message;
};

std::vector<Golden> TransactionGoldens() {
    std::vector<Golden> g;
    {
        NewRequestMessage m;
        m.Key = SampleKey();
        m.ProcessId = 0x2a;
        m.User = "u";
        m.App = "ap";
        m.Is64bit = 1;
        m.IsClient = 1;
        m.IpAddr = "1.2";
        m.Url = "/x";
        m.HeaderText = "H";
        m.ContentSizeRaw = 5;
        m.ContentSizeUnzip = 6;
        m.ConnectionId = 7;
        m.ProtocolVersion = 20;
        m.StreamId = 3;
        m.NegotiatedAlpn = "h2";
        m.IsGrpc = 1;
        m.GrpcService = "S";
        m.GrpcMethod = "M";
        m.GrpcEncoding = "gz";
        m.GrpcAcceptEncoding = "id";
        m.RequestMetadataRaw = "md";
        m.RequestGrpcMessageCount = 4;
        m.IsWebsocket = 1;
        g.push_back({"new request",
                     Hex(std::string("00000000") + kKeyHex +
                         "2a000000 01000000 75 02000000 6170 01000000 01000000 03000000 312e32"
                         " 02000000 2f78 01000000 48 05000000 06000000 07000000 14000000 03000000"
                         " 02000000 6832 01000000 01000000 53 01000000 4d 02000000 677a 02000000 6964"
                         " 02000000 6d64 04000000 00000000 01000000"),
                     m});
    }
    {
        RequestDataMessage m;
        m.Key.Id = 5;
        m.Key.Timestamp = 0x100;
        m.PacketId = 8;
        m.Data = "ab";
        g.push_back({"request data",
                     Hex("01000000 05000000 00000000" + std::string(128, '0') +
                         "0001000000000000 08000000 02000000 6162"),
                     m});
    }
    {
        ResponseMessage m;
        m.Key = SampleKey();
        m.StatusCode = "200";
        m.HeaderText = "h";
        m.ContentSizeRaw = 1;
        m.ContentSizeUnzip = 2;
        m.IsWebsocket = 1;
        m.StreamId = 5;
        m.GrpcStatus = "0";
        m.GrpcStatusMessage = "ok";
        m.ResponseMetadataRaw = "m";
        m.TrailersRaw = "t";
        m.ResponseGrpcMessageCount = 3;
        m.IsSse = 1;
        g.push_back({"response",
                     Hex(std::string("02000000") + kKeyHex +
                         "03000000 323030 01000000 68 01000000 02000000 01000000 05000000 01000000 30"
                         " 02000000 6f6b 01000000 6d 01000000 74 03000000 01000000"),
                     m});
    }
    {
        ResponseDataMessage m;
        m.Key.Id = 6;
        m.Data = "z";
        g.push_back({"response data",
                     Hex("03000000 06000000 00000000" + std::string(128, '0') +
                         "0000000000000000 00000000 01000000 7a"),
                     m});
    }
    {
        GrpcMessagePartMessage m;
        m.Key.Id = 7;
        m.Direction = 1;
        m.Number = 2;
        m.Size = 12033;
        m.Compressed = 1;
        m.ParseSucceeded = 1;
        m.Encoding = "gzip";
        m.Offset = 12032;
        m.IsLastPart = 1;
        m.Data = "q";
        g.push_back({"grpc part",
                     Hex("04000000 07000000 00000000" + std::string(144, '0') +
                         "01000000 02000000 012f0000 01000000 01000000 04000000 677a6970 002f0000"
                         " 01000000 01000000 71"),
                     m});
    }
    {
        SseEventMessage m;
        m.Key = SampleKey();
        m.Number = 3;
        m.StreamId = 1;
        m.EventId = "e";
        m.EventType = "t";
        m.HasEventId = 1;
        m.HasEventType = 1;
        m.Offset = 0;
        m.IsLastPart = 1;
        m.Data = "dd";
        m.SseCapturedBytes = 0x1122334455;
        g.push_back({"sse event",
                     Hex(std::string("05000000") + kKeyHex +
                         "03000000 01000000 01000000 65 01000000 74 01000000 01000000 00000000 02000000"
                         " 01000000 6464 5544332211000000"),
                     m});
    }
    {
        SseSummaryMessage m;
        m.Key = SampleKey();
        m.SseTotalEvents = 4;
        m.SseFirstEventNumber = 1;
        m.SseLastEventNumber = 4;
        m.StreamId = 0;
        m.SseCapturedBytes = 100;
        m.SseLastEventId = "x";
        m.SseEndedCleanly = 1;
        m.SseWasTruncated = 0;
        m.SseCompletionReason = 1;
        m.SseIssueFlags = 6;
        m.SseEventsGivenUp = 2;
        g.push_back({"sse summary",
                     Hex(std::string("06000000") + kKeyHex +
                         "04000000 01000000 04000000 00000000 6400000000000000 01000000 78 01000000"
                         " 00000000 01000000 06000000 02000000"),
                     m});
    }
    {
        SseFinalStateMessage m;
        m.Key = SampleKey();
        m.StreamId = 9;
        m.ContentSizeRaw = 10;
        m.ContentSizeUnzip = 11;
        m.ResponseMetadataRaw = "";
        m.TrailersRaw = "tr";
        g.push_back({"sse final state",
                     Hex(std::string("07000000") + kKeyHex +
                         "09000000 0a000000 0b000000 00000000 02000000 7472"),
                     m});
    }
    {
        WebSocketFramePartMessage m;
        m.Key.Id = 12;
        m.Key.Timestamp = 1;
        m.Direction = 1;
        m.PacketId = 2;
        m.OpCode = 1;
        m.Final = 1;
        m.Compress = 1;
        m.Masked = 0;
        m.PayloadDecoded = 1;
        m.PayloadLength = 3;
        m.Offset = 0;
        m.IsLastPart = 1;
        m.Data = "abc";
        m.WireSize = 9;
        g.push_back({"websocket part",
                     Hex("08000000 0c000000 00000000" + std::string(128, '0') +
                         "0100000000000000 01000000 02000000 01000000 01000000 01000000 00000000 01000000"
                         " 03000000 00000000 03000000 01000000 616263 09000000"),
                     m});
    }
    return g;
}

TEST(IpcCodecTest, TransactionMessagesMatchTheirGoldenBytes) {
    for (Golden& g : TransactionGoldens()) {
        SCOPED_TRACE(g.name);
        IpcBuffer b;
        EncodeHttpTransactionMessage(g.message, b);
        EXPECT_EQ(Bytes(b), g.bytes);
        auto d = DecodeHttpTransactionMessage(U8(g.bytes), g.bytes.size());
        ASSERT_EQ(d.status, IpcDecodeStatus::Ok);
        EXPECT_TRUE(d.value == g.message);
        EXPECT_EQ(KindOf(d.value), KindOf(g.message));
    }
}

TEST(IpcCodecTest, EveryTransactionMessageStartsWithThe84BytePrefix) {
    IpcBuffer b;
    EncodeHttpTransactionMessage(SseFinalStateMessage{}, b);
    EXPECT_EQ(b.size(), kHttpTransactionPrefixSize + 4 * 3 + 4 * 2);
}

TEST(IpcCodecTest, TransactionDecoderRefusesEveryCutTrailingAndOversizedInput) {
    for (Golden& g : TransactionGoldens()) {
        SCOPED_TRACE(g.name);
        for (size_t n = 0; n < g.bytes.size(); ++n) {
            auto d = DecodeHttpTransactionMessage(U8(g.bytes), n);
            EXPECT_EQ(d.status, IpcDecodeStatus::Truncated) << "cut at " << n;
        }
        std::string longer = g.bytes + "!";
        EXPECT_EQ(DecodeHttpTransactionMessage(U8(longer), longer.size()).status, IpcDecodeStatus::TrailingBytes);
    }
    std::string big(kHttpTransactionMessageMax + 1, '\0');
    EXPECT_EQ(DecodeHttpTransactionMessage(U8(big), big.size()).status, IpcDecodeStatus::Oversized);
    std::string badKind = Hex("09000000") + std::string(80, '\0');
    EXPECT_EQ(DecodeHttpTransactionMessage(U8(badKind), badKind.size()).status, IpcDecodeStatus::BadValue);
    // A part length far beyond the message.
    std::string hugePart = Hex("01000000") + std::string(80, '\0') + Hex("00000000 ffffffff");
    EXPECT_EQ(DecodeHttpTransactionMessage(U8(hugePart), hugePart.size()).status, IpcDecodeStatus::Truncated);
}

// A part cut short keeps its length as zero bytes, so the body keeps its
// size and the following parts their place; an event's data keeps what did
// arrive. A length no part can have gives an empty part, allocating nothing.
TEST(IpcCodecTest, CutShortPartsArriveAsZeroBytesOfTheirLength) {
    const std::string data = "0123456789abcdefghij" + std::string(80, 'z');
    auto withData = [&](HttpTransactionMessage m) {
        std::visit(
            [&](auto& v) {
                if constexpr (requires { v.Data; }) v.Data = data;
            },
            m);
        return m;
    };
    struct Case {
        const char* name;
        HttpTransactionMessage message;
        size_t lengthBack;  // from the part's bytes back to PartLength
        bool keepsWhatArrived;
    } cases[] = {
        {"request data", withData(RequestDataMessage{}), 4, false},
        {"response data", withData(ResponseDataMessage{}), 4, false},
        {"grpc part", withData(GrpcMessagePartMessage{}), 8, false},
        {"sse event", withData(SseEventMessage{}), 8, true},
        {"websocket part", withData(WebSocketFramePartMessage{}), 8, false},
    };
    auto partOf = [](const HttpTransactionMessage& m) {
        return std::visit(
            [](const auto& v) -> std::string {
                if constexpr (requires { v.Data; })
                    return v.Data;
                else
                    return "not a part";
            },
            m);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IpcBuffer b;
        EncodeHttpTransactionMessage(c.message, b);
        const std::string whole = Bytes(b);
        const size_t at = whole.find(data);
        ASSERT_NE(at, std::string::npos);
        const std::string cut = whole.substr(0, at + 20);
        auto d = DecodeHttpTransactionMessage(U8(cut), cut.size());
        EXPECT_EQ(d.status, IpcDecodeStatus::Truncated);
        EXPECT_EQ(KindOf(d.value), KindOf(c.message));
        const std::string expected =
            c.keepsWhatArrived ? data.substr(0, 20) + std::string(80, '\0') : std::string(data.size(), '\0');
        EXPECT_EQ(partOf(d.value), expected);

        for (uint32_t length : {static_cast<uint32_t>(kHttpBodyPartMax + 1), 0xffffffffu}) {
            std::string lying = cut;
            for (int i = 0; i < 4; ++i) lying[at - c.lengthBack + i] = static_cast<char>(length >> (8 * i));
            auto l = DecodeHttpTransactionMessage(U8(lying), lying.size());
            EXPECT_EQ(l.status, IpcDecodeStatus::Truncated) << length;
            EXPECT_EQ(partOf(l.value), "") << length;
        }
    }
}

TEST(IpcCodecTest, SmallRecordsMatchTheirGoldenBytes) {
    CaptureNotification n{7, 1, 1, "t1", 42, "t2", "profile-1", 3};
    IpcBuffer b;
    EncodeCaptureNotification(n, b);
    EXPECT_EQ(Bytes(b), Hex("07000000 01000000 01000000 02000000 7431 2a000000 02000000 7432"
                            " 09000000 70726f66696c652d31 0300000000000000"));

    ConnectionInfoMessage c;
    c.Key = SampleKey();
    c.ProcessId = 100;
    c.User = "me";
    c.App = "a";
    c.Is64bit = 1;
    c.IsClient = 1;
    c.IpAddr = "::1";
    c.ConnectFailed = 1;
    c.ConnectionId = 2;
    c.ProtocolVersion = 11;
    b.Clear();
    EncodeConnectionInfo(c, b);
    EXPECT_EQ(Bytes(b), Hex(std::string(kKeyHex) +
                            "64000000 02000000 6d65 01000000 61 01000000 01000000 03000000 3a3a31"
                            " 01000000 02000000 0b000000"));

    EngineCommand e{2, 0, 1, "user", ""};
    b.Clear();
    EncodeEngineCommand(e, b);
    EXPECT_EQ(Bytes(b), Hex("02000000 00000000 01000000 04000000 75736572 00000000"));

    SettingsDocument doc{"<C/>", 1, {true, 2, 0x0102030405060708ull, 5}};
    b.Clear();
    EncodeSettingsDocument(doc, b);
    EXPECT_EQ(Bytes(b), Hex("04000000 3c432f3e 01000000 48535051 01000000 02000000 0807060504030201"
                            " 0500000000000000"));
    EXPECT_EQ(b.view().substr(12, 4), "HSPQ");

    SettingsApplyResult r{2, 3, 9, 5, 6, 7};
    b.Clear();
    EncodeSettingsApplyResult(r, b);
    EXPECT_EQ(Bytes(b), Hex("48535052 01000000 02000000 03000000 0900000000000000 0500000000000000"
                            " 0600000000000000 0700000000000000"));
    EXPECT_EQ(b.size(), kSettingsApplyResultSize);
}

TEST(IpcCodecTest, SmallRecordsRoundTrip) {
    CaptureNotification n{7, 1, 1, "t1", 42, "t2", "profile-1", 3};
    ConnectionInfoMessage c;
    c.Key = SampleKey();
    c.User = "me";
    c.ConnectionId = 9;
    EngineCommand e{1, 1, 0, "/tmp/x", "y"};
    SettingsDocument doc{"<Corvane/>", 0, {true, 1, 77, 5}};
    SettingsApplyResult r{1, 0, 77, 5, 5, 2};
    IpcBuffer b;
    EncodeCaptureNotification(n, b);
    EXPECT_EQ(Decode(b, DecodeCaptureNotification).value, n);
    b.Clear();
    EncodeConnectionInfo(c, b);
    EXPECT_EQ(Decode(b, DecodeConnectionInfo).value, c);
    b.Clear();
    EncodeEngineCommand(e, b);
    EXPECT_EQ(Decode(b, DecodeEngineCommand).value, e);
    b.Clear();
    EncodeSettingsDocument(doc, b);
    auto dd = Decode(b, DecodeSettingsDocument);
    EXPECT_TRUE(dd.ok());
    EXPECT_EQ(dd.value, doc);
    b.Clear();
    EncodeSettingsApplyResult(r, b);
    auto dr = Decode(b, DecodeSettingsApplyResult);
    EXPECT_TRUE(dr.ok());
    EXPECT_EQ(dr.value, r);
}

// Cut every record at every length: a clear status, never a crash, and the
// documented short forms stay readable.
TEST(IpcCodecTest, SmallRecordDecodersRefuseCutAndTrailingInput) {
    struct Case {
        const char* name;
        std::string bytes;
        IpcDecodeStatus (*decode)(const std::string&);
        std::vector<size_t> okPrefixes;  // lengths the record may legally end at
    };
    IpcBuffer b;
    std::vector<Case> cases;
    EncodeCaptureNotification(CaptureNotification{7, 1, 1, "t1", 42, "t2", "p", 3}, b);
    cases.push_back({"notification", Bytes(b), +[](const std::string& s) { return DecodeCaptureNotification(U8(s), s.size()).status; },
                     {4 * 3 + 6 + 4 + 6}});
    b.Clear();
    ConnectionInfoMessage c;
    c.User = "me";
    EncodeConnectionInfo(c, b);
    cases.push_back({"connection info", Bytes(b), +[](const std::string& s) { return DecodeConnectionInfo(U8(s), s.size()).status; }, {}});
    b.Clear();
    EncodeEngineCommand(EngineCommand{2, 0, 0, "u", "v"}, b);
    cases.push_back({"engine command", Bytes(b), +[](const std::string& s) { return DecodeEngineCommand(U8(s), s.size()).status; }, {}});
    b.Clear();
    EncodeSettingsDocument(SettingsDocument{"<x/>", 1, {true, 1, 3, 4}}, b);
    cases.push_back({"settings document", Bytes(b), +[](const std::string& s) { return DecodeSettingsDocument(U8(s), s.size()).status; },
                     {4 + 4 + 4}});
    b.Clear();
    EncodeSettingsApplyResult(SettingsApplyResult{1, 1, 3, 4, 5, 6}, b);
    cases.push_back({"settings result", Bytes(b), +[](const std::string& s) { return DecodeSettingsApplyResult(U8(s), s.size()).status; }, {}});

    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.decode(k.bytes), IpcDecodeStatus::Ok);
        for (size_t n = 0; n < k.bytes.size(); ++n) {
            bool legal = std::find(k.okPrefixes.begin(), k.okPrefixes.end(), n) != k.okPrefixes.end();
            IpcDecodeStatus s = k.decode(k.bytes.substr(0, n));
            if (legal)
                EXPECT_EQ(s, IpcDecodeStatus::Ok) << "cut at " << n;
            else
                EXPECT_NE(s, IpcDecodeStatus::Ok) << "cut at " << n;
        }
        IpcDecodeStatus trailing = k.decode(k.bytes + "!");
        EXPECT_TRUE(trailing == IpcDecodeStatus::TrailingBytes || trailing == IpcDecodeStatus::BadValue)
            << IpcDecodeStatusText(trailing);
    }
}

TEST(IpcCodecTest, NotificationShortFormsFollowTheReadersRules) {
    IpcBuffer b;
    EncodeCaptureNotification(CaptureNotification{0, 9, 0, "a", 5, "b", "profile-2", 8}, b);
    std::string full = Bytes(b);
    // Ends after Text2: accepted with Text3 empty and Value3 0.
    std::string shortForm = full.substr(0, 4 * 3 + 5 + 4 + 5);
    auto d = DecodeCaptureNotification(U8(shortForm), shortForm.size());
    EXPECT_TRUE(d.ok());
    EXPECT_EQ(d.value.Text2, "b");
    EXPECT_EQ(d.value.Text3, "");
    EXPECT_EQ(d.value.Value3, 0u);
    // Text3 without all of Value3: refused, and the pair is not taken.
    std::string cut = full.substr(0, full.size() - 3);
    d = DecodeCaptureNotification(U8(cut), cut.size());
    EXPECT_EQ(d.status, IpcDecodeStatus::Truncated);
    EXPECT_EQ(d.value.Text3, "");
    EXPECT_EQ(d.value.Value2, 5u);
    // Extra bytes after Value3: the pair is not taken either.
    std::string extra = full + "xx";
    d = DecodeCaptureNotification(U8(extra), extra.size());
    EXPECT_EQ(d.status, IpcDecodeStatus::TrailingBytes);
    EXPECT_EQ(d.value.Text3, "");
}

TEST(IpcCodecTest, EngineCommandWithOnlyACommandReadsDefaults) {
    std::string bytes = Hex("0b000000");
    auto d = DecodeEngineCommand(U8(bytes), bytes.size());
    EXPECT_EQ(d.status, IpcDecodeStatus::Truncated);
    EXPECT_EQ(d.value, (EngineCommand{11, 0, 0, "", ""}));
}

TEST(IpcCodecTest, SettingsRecordsRefuseValuesOutsideTheirRules) {
    struct Case {
        const char* name;
        std::string hex;
        IpcDecodeStatus expected;
    } results[] = {
        {"kind 1 status 2", "48535052 01000000 01000000 02000000" + std::string(64, '1'), IpcDecodeStatus::BadValue},
        {"kind 2 status 6", "48535052 01000000 02000000 06000000" + std::string(64, '1'), IpcDecodeStatus::BadValue},
        {"kind 2 status 5", "48535052 01000000 02000000 05000000" + std::string(64, '1'), IpcDecodeStatus::Ok},
        {"authoritative 0",
         "48535052 01000000 01000000 00000000 0100000000000000 0100000000000000 0000000000000000 0100000000000000",
         IpcDecodeStatus::BadValue},
        {"generation 0",
         "48535052 01000000 01000000 00000000 0100000000000000 0100000000000000 0100000000000000 0000000000000000",
         IpcDecodeStatus::BadValue},
        {"bad magic", "48535051 01000000 01000000 00000000" + std::string(64, '1'), IpcDecodeStatus::BadValue},
        {"version 2", "48535052 02000000 01000000 00000000" + std::string(64, '1'), IpcDecodeStatus::BadValue},
        {"four extra bytes", "48535052 01000000 01000000 00000000" + std::string(64, '1') + "00000000",
         IpcDecodeStatus::TrailingBytes},
    };
    for (const Case& c : results) {
        SCOPED_TRACE(c.name);
        std::string bytes = Hex(c.hex);
        EXPECT_EQ(DecodeSettingsApplyResult(U8(bytes), bytes.size()).status, c.expected);
    }
    Case documents[] = {
        {"no block", "01000000 78 00000000", IpcDecodeStatus::Ok},
        {"persist 2", "01000000 78 02000000", IpcDecodeStatus::BadValue},
        {"xml longer than message", "05000000 78 00000000", IpcDecodeStatus::Truncated},
        {"block kind 3", "01000000 78 01000000 48535051 01000000 03000000 0100000000000000 0100000000000000",
         IpcDecodeStatus::BadValue},
        {"block sequence 0", "01000000 78 01000000 48535051 01000000 01000000 0000000000000000 0100000000000000",
         IpcDecodeStatus::BadValue},
        {"block magic HSPR", "01000000 78 01000000 48535052 01000000 01000000 0100000000000000 0100000000000000",
         IpcDecodeStatus::BadValue},
        {"block then one byte",
         "01000000 78 01000000 48535051 01000000 01000000 0100000000000000 0100000000000000 00",
         IpcDecodeStatus::TrailingBytes},
        {"partial block", "01000000 78 01000000 48535051", IpcDecodeStatus::Truncated},
    };
    for (const Case& c : documents) {
        SCOPED_TRACE(c.name);
        std::string bytes = Hex(c.hex);
        auto d = DecodeSettingsDocument(U8(bytes), bytes.size());
        EXPECT_EQ(d.status, c.expected);
        EXPECT_EQ(d.value.Block.Present, d.ok() && bytes.size() > 9);
    }
}

TEST(IpcCodecTest, RecordsAboveTheMessageLimitAreOversized) {
    std::string big(kIpcMaxMessage + 1, '\0');
    EXPECT_EQ(DecodeSettingsDocument(U8(big), big.size()).status, IpcDecodeStatus::Oversized);
    EXPECT_EQ(DecodeCaptureNotification(U8(big), big.size()).status, IpcDecodeStatus::Oversized);
    EXPECT_EQ(DecodeConnectionInfo(U8(big), big.size()).status, IpcDecodeStatus::Oversized);
    EXPECT_EQ(DecodeEngineCommand(U8(big), big.size()).status, IpcDecodeStatus::Oversized);
}

}  // namespace
}  // namespace corvane
