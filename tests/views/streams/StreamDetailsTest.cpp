#include "ui/views/streams/StreamDetails.h"

#include <gtest/gtest.h>

#include "support/Compress.h"
#include "ui/model/TransactionRecord.h"
#include "ui/views/core/JsonPrettyPrint.h"
#include "ui/views/streams/StreamText.h"
#include "ui/views/streams/WebSocketDecoding.h"
#include "views/streams/WebSocketFixtures.h"

namespace corvane {
namespace {

const PropertyLine* FindLine(const std::vector<PropertyLine>& lines, const std::string& name) {
    for (const PropertyLine& l : lines)
        if (l.Name == name) return &l;
    return nullptr;
}

TEST(GrpcCallLinesTest, CallWithMetadataTrailersAndStatus) {
    TransactionRecord r;
    r.IsGrpc = 1;
    r.ProtocolVersion = 20;
    r.ConnectionId = 7;
    r.StreamId = 3;
    r.GrpcService = "echo.Echo";
    r.GrpcMethod = "Say";
    r.GrpcStatus = "14";
    r.GrpcStatusMessage = "  backend down ";
    r.RequestGrpcMessageCount = 1;
    r.RequestGrpcMessages.resize(2);
    r.ResponseGrpcMessageCount = 0;
    r.RequestMetadataRaw = ":path: /echo.Echo/Say\r\nx-exhdr-path: /echo.Echo/Say\r\nauthorization-hint: a\r\n";
    r.ResponseMetadataRaw = "content-type: application/grpc\r\ntrailer: grpc-status\r\ntrailer: grpc-message\r\n";
    r.TrailersRaw = "grpc-status: 14\r\ngrpc-message: backend down\r\nx-debug: 1\r\n";
    std::vector<PropertyLine> expected = {
        {"Protocol", "HTTP/2", 0},
        {"Connection ID", "7", 0},
        {"Stream ID", "3", 0},
        {"RPC", "echo.Echo/Say", 0},
        {"Request Messages", "2", 1},
        {"Request Captured Payloads", "2", 1},
        {":path", "/echo.Echo/Say", 1},
        {"authorization-hint", "a", 1},
        {"gRPC Status", "14 UNAVAILABLE", 2},
        {"gRPC Message", "backend down", 2},
        {"content-type", "application/grpc", 2},
        {"Declared Trailers", "grpc-status, grpc-message", 3},
        {"x-debug", "1", 3},
    };
    EXPECT_EQ(BuildGrpcCallLines(r), expected);
}

TEST(GrpcCallLinesTest, WithoutMetadataShowsEncodingsAndRawStatus) {
    TransactionRecord r;
    r.GrpcStatus = "1a";
    r.GrpcEncoding = "gzip";
    r.GrpcAcceptEncoding = "identity,gzip";
    std::vector<PropertyLine> lines = BuildGrpcCallLines(r);
    EXPECT_EQ(*FindLine(lines, "Encoding"), (PropertyLine{"Encoding", "gzip", 1}));
    EXPECT_EQ(*FindLine(lines, "Accept-Encoding"), (PropertyLine{"Accept-Encoding", "identity,gzip", 1}));
    EXPECT_EQ(*FindLine(lines, "gRPC Status"), (PropertyLine{"gRPC Status", "1a", 2}));
    EXPECT_EQ(FindLine(lines, "Connection ID"), nullptr);
    EXPECT_EQ(FindLine(lines, "Request Messages"), nullptr);
}

StreamRow RowFor(bool request) {
    StreamRow row;
    row.Number = 1;
    row.ClientSide = request ? 1 : 0;
    row.Direction = request ? 1 : 2;
    row.DirectionText = request ? "Sent" : "Received";
    row.TypeText = request ? "Request" : "Response";
    row.BytesText = "5";
    return row;
}

TEST(GrpcMessageDetailsTest, TextsByPayload) {
    struct Case {
        const char* name;
        std::string payload;
        int size;
        int compressed;
        int parsed;
        std::string preview;
        std::string formatted;
        bool raw;  // the raw text is the payload
        bool hex;  // the hex text is the payload's dump
        int json;
        int tab;
    } cases[] = {
        {"protobuf", std::string("\x00\x0a\x03" "abc", 6), 6, 0, 0, "(protobuf 6 B)", "(protobuf 6 B)", false, true, 0, 2},
        {"compressed_unparsed", "\x1f\x8b", 2048, 1, 0, "(compressed 2.0 KB)", "(compressed 2.0 KB)", false, true, 0, 2},
        {"empty", "", 0, 0, 0, "(empty)", "(empty)", false, false, 0, 0},
        {"json", "{\"a\":\n1}", 8, 0, 0, "{\"a\": 1}", PrettyPrintJson("{\"a\":1}").Text, true, true, 1, 0},
        {"high_bytes_are_text", "caf\xC3\xA9\x0b", 6, 0, 0, "caf\xC3\xA9", "caf\xC3\xA9\x0b", true, true, 0, 0},
        {"compressed_parsed", "plain", 5, 1, 1, "plain", "plain", true, true, 0, 0},
    };
    TransactionRecord r;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrpcMessage m;
        m.Payload = c.payload;
        m.Size = c.size;
        m.Compressed = c.compressed;
        m.ParseSucceeded = c.parsed;
        EXPECT_EQ(GrpcPayloadPreview(m), c.preview);
        RowDetails d = BuildGrpcMessageDetails(r, m, RowFor(false));
        EXPECT_EQ(d.Texts.Formatted, c.formatted);
        EXPECT_EQ(d.Texts.Raw, c.raw ? c.payload : "");
        EXPECT_EQ(d.Texts.Hex, c.hex ? HexDumpText(c.payload) : "");
        EXPECT_EQ(d.Texts.Json, c.json);
        EXPECT_EQ(d.PreferredTab, c.tab);
    }
}

TEST(GrpcMessageDetailsTest, LargePayloadAndLines) {
    TransactionRecord r;
    GrpcMessage m;
    m.Number = 4;
    m.Payload = std::string(70000, '\x00');
    m.Size = 70000;
    m.Encoding = "gzip";
    StreamRow row = RowFor(true);
    row.OffsetText = "0.200";
    RowDetails d = BuildGrpcMessageDetails(r, m, row);
    EXPECT_EQ(d.Texts.Formatted, "(protobuf 68.4 KB)");
    EXPECT_EQ(d.Texts.Hex.size(), 65536 / 16 * 68 + std::string(kTooLargeNote).size());
    EXPECT_TRUE(d.Texts.Hex.ends_with(kTooLargeNote));
    std::vector<PropertyLine> expected = {{"Direction", "Sent", 1},   {"Type", "Request", 0},
                                          {"Offset", "0.200", 0},     {"Bytes", "5", 1},
                                          {"Compressed", "No", 1},    {"Encoding", "gzip", 1},
                                          {"Message index", "4", 1}};
    EXPECT_EQ(d.Lines, expected);
    // With metadata of its side the message's own encoding is not repeated.
    r.RequestMetadataRaw = "grpc-encoding: gzip\r\n";
    EXPECT_EQ(FindLine(BuildGrpcMessageDetails(r, m, row).Lines, "Encoding"), nullptr);
}

// A message capture kept compressed opens decoded, with the reason it was
// kept; one that cannot be decoded shows its bytes and says why.
TEST(GrpcMessageDetailsTest, AMessageKeptCompressedOpensDecodedWithItsReason) {
    const std::string json = "{\"zeros\":\"" + std::string(200000, '0') + "\"}";
    const std::string big(64u << 10, 'z');
    struct Case {
        const char* name;
        std::string payload;
        const char* encoding;
        size_t maxDecoded;
        bool decoded;
        std::string shown;  // the raw text shown
        const char* noteHas;
    } cases[] = {
        {"past the allowance", test::Gzip(json), "gzip", kMaxKeptBodyDecodedBytes, true, json, "and is shown decoded"},
        {"past what is decoded to show", test::Gzip(big), "gzip", 1000, true, big.substr(0, 1000),
         "only its first 1000 B are shown decoded"},
        {"damaged", std::string("\x1f\x8b\x08\x00garbage", 11), "gzip", kMaxKeptBodyDecodedBytes, false, "",
         "damaged or cut short"},
        {"unknown encoding", "abc", "snappy", kMaxKeptBodyDecodedBytes, false, "", "names no encoding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrpcMessage m;
        m.Compressed = 1;
        m.ParseSucceeded = 0;
        m.Encoding = c.encoding;
        m.Payload = c.payload;
        m.Size = static_cast<int>(c.payload.size());
        KeptGrpcMessage kept = ReadKeptGrpcMessage(m, c.maxDecoded);
        EXPECT_TRUE(kept.Kept);
        EXPECT_EQ(kept.Decoded, c.decoded);
        EXPECT_NE(kept.Note.find(c.noteHas), std::string::npos) << kept.Note;
        if (c.decoded) {
            EXPECT_EQ(kept.Payload, c.shown);
            EXPECT_NE(kept.Note.find("more than 32 times its size as received"), std::string::npos) << kept.Note;
        }
        if (c.maxDecoded != kMaxKeptBodyDecodedBytes) continue;
        RowDetails d = BuildGrpcMessageDetails(TransactionRecord{}, m, RowFor(false));
        EXPECT_EQ(d.Texts.Raw, c.shown);
        EXPECT_EQ(d.PreferredTab, c.decoded ? kTabPretty : kTabHex);
        const PropertyLine* capture = FindLine(d.Lines, "Capture");
        ASSERT_NE(capture, nullptr);
        EXPECT_EQ(capture->Value, kept.Note);
    }
    // A message decoded by capture opens as it is, with no such line.
    GrpcMessage plain;
    plain.Compressed = 1;
    plain.ParseSucceeded = 1;
    plain.Payload = "plain";
    EXPECT_FALSE(ReadKeptGrpcMessage(plain).Kept);
    EXPECT_EQ(FindLine(BuildGrpcMessageDetails(TransactionRecord{}, plain, RowFor(false)).Lines, "Capture"), nullptr);
}

TEST(SseEventDetailsTest, TextsAndLines) {
    struct Case {
        const char* name;
        std::string data;
        std::string formatted;
        int json;
        int tab;
    } cases[] = {
        {"json", "[1,2]", PrettyPrintJson("[1,2]").Text, 1, 0},
        {"text", "hello", "hello", 0, 0},
        {"empty", "", "(no data)", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SseEvent e;
        e.Data = c.data;
        StreamRow row = RowFor(false);
        row.TypeText = "Message";
        RowDetails d = BuildSseEventDetails(e, row);
        EXPECT_EQ(d.Texts.Formatted, c.formatted);
        EXPECT_EQ(d.Texts.Raw, c.data);
        EXPECT_EQ(d.Texts.Hex, SseHexDumpText(c.data));
        EXPECT_EQ(d.Texts.Json, c.json);
        EXPECT_EQ(d.PreferredTab, c.tab);
    }
    SseEvent e;
    e.Data = "x";
    e.HasEventType = 1;
    e.EventType = "tick";
    e.HasEventId = 1;
    e.EventId = "";
    StreamRow row = RowFor(false);
    row.TypeText = "tick";
    std::vector<PropertyLine> expected = {
        {"Direction", "Received", 2}, {"Type", "tick", 0}, {"Bytes", "5", 2}, {"Event", "tick", 2}};
    EXPECT_EQ(BuildSseEventDetails(e, row).Lines, expected);
}

StreamRow WebSocketRow(int direction) {
    StreamRow row;
    row.Number = 3;
    row.Direction = direction;
    row.DirectionText = direction == 1 ? "Sent" : "Received";
    row.OffsetText = "1.500";
    row.BytesText = "9";
    return row;
}

TEST(WebSocketFrameDetailsTest, TextsByFrame) {
    DecodedWebSocketPayload none;
    DecodedWebSocketPayload decoded{.Applicable = true, .Decoded = true, .Payload = "{\"k\":[1]}",
                                    .Note = kWebSocketKeptDecodedNote, .ExtensionName = "permessage-deflate"};
    DecodedWebSocketPayload failed{.Applicable = true, .Note = kWebSocketKeptUndecodableNote,
                                   .ExtensionName = "permessage-deflate"};
    DecodedWebSocketPayload binary{.Applicable = true, .Decoded = true, .Payload = "\x00\xFFpng", .DecodedLength = 5,
                                   .Note = kWebSocketKeptDecodedNote, .ExtensionName = "permessage-deflate"};
    struct Case {
        const char* name;
        test::FrameSpec frame;
        const DecodedWebSocketPayload* decoded;
        std::string preview;
        std::string formatted;
        std::string raw;
        int json;
        int tab;
        std::string note;
    } cases[] = {
        {"json_text", {.OpCode = 1, .Payload = "{\"a\":1}"}, &none, "{\"a\":1}", PrettyPrintJson("{\"a\":1}").Text, "{\"a\":1}", 1, 0,
         "Available"},
        {"invalid_utf8", {.OpCode = 1, .Payload = "\xFF\xFE"}, &none, "", "Invalid UTF-8 text", "No text payload", 0, 2,
         "Invalid UTF-8 text"},
        {"close_reason_not_reformatted", {.OpCode = 8, .Payload = "\x03\xE8{\"a\":1}"}, &none, "{\"a\":1}", "{\"a\":1}",
         "{\"a\":1}", 0, 0, "Available"},
        {"close_code_only", {.OpCode = 8, .Payload = "\x03\xE9"}, &none, "", "No text payload", "No text payload", 0, 2,
         "No text payload"},
        {"empty_text", {.OpCode = 1}, &none, "", "No payload", "", 0, 0, "No payload"},
        {"binary", {.OpCode = 2, .Payload = "\x01\x02"}, &none, "", "", "", 0, 2, ""},
        {"pong_empty", {.OpCode = 10}, &none, "", "", "", 0, 0, ""},
        {"decoded", {.OpCode = 1, .Compress = true, .Payload = "\x01\x02"}, &decoded, "{\"k\":[1]}",
         PrettyPrintJson("{\"k\":[1]}").Text, "{\"k\":[1]}", 1, 0, kWebSocketKeptDecodedNote},
        {"decode_failed", {.OpCode = 1, .Compress = true, .Payload = "\x01\x02"}, &failed, "",
         kWebSocketKeptUndecodableNote, "No text payload", 0, 2, kWebSocketKeptUndecodableNote},
        {"compressed_no_decoder_answer", {.OpCode = 1, .Compress = true, .Payload = "abc"}, &none, "",
         kWebSocketKeptNote, "No text payload", 0, 2, kWebSocketKeptNote},
        {"service_decoded", {.OpCode = 1, .Compress = true, .Payload = "plain", .PayloadDecoded = true}, &none, "plain",
         "plain", "plain", 0, 0, "Available"},
        // A binary message kept compressed: why, before it is decoded; then
        // decoded with the same note as a text one.
        {"binary_kept", {.OpCode = 2, .Compress = true, .Payload = "\x01\x02"}, &none, "", "", "", 0, 2,
         kWebSocketKeptNote},
        {"binary_decoded", {.OpCode = 2, .Compress = true, .Payload = "\x01\x02"}, &binary, "", "", "", 0, 2,
         kWebSocketKeptDecodedNote},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentBlock frame = test::MakeFrame(c.frame);
        WebSocketFrameDetails d = BuildWebSocketFrameDetails(WebSocketRow(2), frame, *c.decoded);
        EXPECT_EQ(d.Preview, c.preview);
        EXPECT_EQ(d.Texts.Formatted, c.formatted);
        EXPECT_EQ(d.Texts.Raw, c.raw);
        EXPECT_EQ(d.Texts.Json, c.json);
        EXPECT_EQ(d.PreferredTab, c.tab);
        // A message decoded here dumps as a frame capture decoded would:
        // its decoded bytes.
        const ContentBlock dumped =
            c.decoded->Decoded ? test::MakeFrame({.OpCode = c.frame.OpCode, .Payload = c.decoded->Payload}) : test::MakeFrame(c.frame);
        EXPECT_EQ(d.Texts.Hex, WebSocketFrameHexText(dumped));
        const PropertyLine* note = FindLine(d.Lines, "Payload text");
        EXPECT_EQ(note ? note->Value : "", c.note);
        // Only a text that can be shown counts as decoded.
        const bool shown = c.note == "Available" || c.note == kWebSocketKeptDecodedNote;
        EXPECT_EQ(FindLine(d.Lines, "Decoded")->Value, shown ? "Yes" : "No");
    }
}

TEST(WebSocketFrameDetailsTest, LinesOfACloseFrameWithReason) {
    ContentBlock frame = test::MakeFrame({.OpCode = 8, .Final = true, .Payload = "\x03\xE8going away"});
    frame.Masked = true;
    DecodedWebSocketPayload none;
    WebSocketFrameDetails d = BuildWebSocketFrameDetails(WebSocketRow(1), frame, none);
    std::vector<PropertyLine> expected = {
        {"Direction", "Sent", 1},       {"Type", "Close", 0},           {"Offset", "1.500", 0},
        {"Bytes", "9", 1},              {"Opcode", "Close (8)", 0},     {"Final", "Yes", 0},
        {"Masked", "Yes", 1},           {"Compressed", "No", 1},        {"Payload decoded", "No", 1},
        {"Fragmented", "No", 0},        {"Decoded", "Yes", 1},          {"Payload text", "Available", 1},
        {"Close code", "1000", 1},      {"Close reason", "going away", 1},
    };
    EXPECT_EQ(d.Lines, expected);

    ContentBlock codeOnly = test::MakeFrame({.OpCode = 8, .Payload = "\x0F\xA0"});
    WebSocketFrameDetails c = BuildWebSocketFrameDetails(WebSocketRow(7), codeOnly, none);
    EXPECT_EQ(*FindLine(c.Lines, "Close code"), (PropertyLine{"Close code", "4000", 0}));
    EXPECT_EQ(FindLine(c.Lines, "Close reason"), nullptr);
    EXPECT_EQ(*FindLine(c.Lines, "Payload text"), (PropertyLine{"Payload text", "No text payload", 0}));

    DecodedWebSocketPayload decoded{.Applicable = true, .Decoded = true, .Payload = "x",
                                    .ExtensionName = "permessage-deflate"};
    ContentBlock fragment = test::MakeFrame({.OpCode = 0, .Final = true, .Payload = "z"});
    WebSocketFrameDetails f = BuildWebSocketFrameDetails(WebSocketRow(2), fragment, decoded);
    EXPECT_EQ(*FindLine(f.Lines, "Compression"), (PropertyLine{"Compression", "permessage-deflate", 2}));
    EXPECT_EQ(FindLine(f.Lines, "Fragmented")->Value, "Yes");
}

}  // namespace
}  // namespace corvane
