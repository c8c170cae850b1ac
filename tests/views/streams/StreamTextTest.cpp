#include "ui/views/streams/StreamText.h"

#include <gtest/gtest.h>

#include "ui/model/TransactionRecord.h"
#include "views/streams/WebSocketFixtures.h"

namespace corvane {
namespace {

TEST(StreamTextTest, FormatByteSize) {
    struct Case {
        int64_t n;
        const char* text;
    } cases[] = {{-5, "-5 B"}, {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"},
                 {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {int64_t{5} << 30, "5120.0 MB"}};
    for (const Case& c : cases) EXPECT_EQ(FormatByteSize(c.n), c.text) << c.n;
}

TEST(StreamTextTest, OneLinePreview) {
    struct Case {
        const char* name;
        std::string text;
        std::string preview;
    } cases[] = {
        {"breaks_and_tabs", "  a\r\n\tb   c\n", "a b c"},
        {"only_blanks", " \r\n\t ", ""},
        {"other_white_space_kept_inside", "a\vb \v", "a\vb"},
        {"exactly_160", std::string(160, 'x'), std::string(160, 'x')},
        {"161_cut", std::string(161, 'x'), std::string(160, 'x') + "..."},
        {"blank_is_the_160th", std::string(159, 'x') + "   y", std::string(159, 'x') + " ..."},
        {"trailing_blanks_not_counted", std::string(160, 'x') + "  \r\n", std::string(160, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MakeOneLinePreview(c.text), c.preview);
    }
}

TEST(StreamTextTest, PreviewOfTenMegabytesCutsAtCodePointsWithoutSplittingOne) {
    // "é" is two bytes and "€" three: 160 of them are cut whole.
    std::string text;
    text.reserve(10 << 20);
    while (text.size() < (10u << 20)) text += "é€ \n ";
    std::string preview = MakeOneLinePreview(text);
    std::string expected;
    for (int i = 0; i < 160; ++i) expected += i % 3 == 0 ? "é" : i % 3 == 1 ? "€" : " ";
    EXPECT_EQ(preview, expected + "...");
    // Stray continuation bytes count as characters, so they cannot stretch the cut.
    std::string stray(1000, '\x80');
    EXPECT_EQ(MakeOneLinePreview(stray), std::string(160, '\x80') + "...");
}

TEST(StreamTextTest, HexDumps) {
    EXPECT_EQ(HexDumpText(""), "No data");
    EXPECT_EQ(HexDumpText(std::string("A\x00~\x7F", 4)),
              "41 00 7E 7F " + std::string(12 * 3, ' ') + "| A.~.\r\n");
    const std::string large(70000, 'z');
    std::string dump = HexDumpText(large);
    EXPECT_EQ(dump.size(), 65536 / 16 * 68 + std::string(kTooLargeNote).size());
    EXPECT_TRUE(dump.ends_with(std::string("| ") + std::string(16, 'z') + "\r\n" + kTooLargeNote));
    EXPECT_EQ(HexDumpText(std::string(65536, 'z')).find("too large"), std::string::npos);

    // SSE data: rows are added while the text is under 65536 characters.
    EXPECT_EQ(SseHexDumpText(""), "");
    const size_t rowsFit = (65536 + 67) / 68;  // the row that passes the mark is still added
    EXPECT_EQ(SseHexDumpText(std::string(rowsFit * 16, 'q')).find("too large"), std::string::npos);
    std::string sse = SseHexDumpText(std::string(rowsFit * 16 + 1, 'q'));
    EXPECT_EQ(sse.size(), rowsFit * 68 + std::string(kTooLargeNote).size());
}

TEST(StreamTextTest, WebSocketHexTextDumpsOnlyWhatItShows) {
    for (size_t length : {size_t{16}, size_t{15407}, size_t{15408}, size_t{15424}, size_t{20000}, size_t{1} << 24}) {
        SCOPED_TRACE(length);
        std::string payload(length, '\0');
        for (size_t i = 0; i < length; ++i) payload[i] = static_cast<char>(i * 7);
        ContentBlock frame = test::MakeFrame({.OpCode = 2, .Payload = payload});
        std::string full = frame.HexDump(true);
        std::string expected = full.size() > 65536 ? full.substr(0, 65536) + kTooLargeNote : full;
        EXPECT_EQ(WebSocketFrameHexText(frame), expected);
    }
    EXPECT_EQ(WebSocketFrameHexText(ContentBlock()), "No data");
}

TEST(StreamTextTest, WebSocketOpcodes) {
    struct Case {
        int op;
        const char* name;
    } cases[] = {{0, "Continuation"}, {1, "Text"}, {2, "Binary"}, {3, "Unknown"},
                 {8, "Close"},        {9, "Ping"}, {10, "Pong"},    {15, "Unknown"}};
    for (const Case& c : cases) EXPECT_EQ(GetWebSocketOpcodeName(c.op), c.name);
    EXPECT_EQ(FormatWebSocketOpcode(1), "Text (1)");
}

TEST(StreamTextTest, WebSocketPayloadText) {
    struct Case {
        const char* name;
        int op;
        std::string bytes;
        bool compressed;
        bool available;
        const char* text;
        const char* note;
    } cases[] = {
        {"text", 1, "hi\tthere\r\n", false, true, "hi\tthere\r\n", "Available"},
        {"empty", 1, "", false, false, "", "No payload"},
        {"binary_opcode", 2, "abc", false, false, "", ""},
        {"ping", 9, "abc", false, false, "", ""},
        {"close_code_only", 8, "\x03\xE8", false, false, "", "No text payload"},
        {"close_reason", 8, "\x03\xE8" "bye", false, true, "bye", "Available"},
        {"close_one_byte", 8, "x", false, true, "x", "Available"},
        {"invalid_utf8", 1, "\xC3\x28", false, false, "", "Invalid UTF-8 text"},
        // Valid UTF-8 with control characters is text: they show as \x and
        // two hex digits, plain ASCII that every font draws.
        {"control_byte", 1, std::string("a\x01", 2), false, true, "a\\x01",
         "Available; control characters are shown as \\xHH"},
        {"nul_and_del", 1, std::string("\0caf\xC3\xA9\x7f\t\r\n", 10), false, true,
         "\\x00caf\xC3\xA9\\x7F\t\r\n", "Available; control characters are shown as \\xHH"},
        {"escape_and_unit_separator", 1, std::string("\x1b[0m\x1f", 5), false, true, "\\x1B[0m\\x1F",
         "Available; control characters are shown as \\xHH"},
        {"nul_in_invalid_utf8", 1, std::string("\0\xFF", 2), false, false, "", "Invalid UTF-8 text"},
        {"compressed", 1, "\xF2\x48\xCD", true, false, "", kWebSocketKeptNote},
        // Compressed bytes that look like text are still not the text.
        {"compressed_textlike", 1, "abc", true, false, "", kWebSocketKeptNote},
        // A binary message kept compressed says why before it is opened, as a text one does.
        {"compressed_binary", 2, "\xF2\x48\xCD", true, false, "", kWebSocketKeptNote},
        {"continuation", 0, "more", false, true, "more", "Available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketPayloadText t = GetWebSocketPayloadText(c.op, c.bytes, c.compressed);
        EXPECT_EQ(t.Available, c.available);
        EXPECT_EQ(t.Text, c.text);
        EXPECT_EQ(t.Note, c.note);
    }
}

TEST(StreamTextTest, Offsets) {
    EXPECT_EQ(FormatStreamOffset(0, 1000), "");
    EXPECT_EQ(FormatStreamOffset(1500, 0), "1500");
    EXPECT_EQ(FormatStreamOffset(900, 1000), "900");
    EXPECT_EQ(FormatStreamOffset(3250, 1000), "2.250");
    EXPECT_EQ(FormatGrpcMessageOffset(1500, 0), "");
    EXPECT_EQ(FormatGrpcMessageOffset(900, 1000), "");
    EXPECT_EQ(FormatGrpcMessageOffset(1200, 1000), "0.200");
    TransactionRecord r;
    r.Timings.sendStart = 500;
    EXPECT_EQ(StreamReferenceTime(r), 500);
    r.Timings.value8 = 700;
    EXPECT_EQ(StreamReferenceTime(r), 700);
}

TEST(StreamTextTest, GrpcStatus) {
    struct Case {
        const char* name;
        const char* status;
        const char* trailers;
        const char* text;
    } cases[] = {
        {"ok", "0", "", "0 OK"},
        {"unavailable", " 14 ", "", "14 UNAVAILABLE"},
        {"unauthenticated", "16", "", "16 UNAUTHENTICATED"},
        {"past_the_names", "20", "", "20 STATUS_20"},
        {"letter_then_trailers", "1a", "content-type: x\r\nGRPC-Status: 5\r\n", "5 NOT_FOUND"},
        {"empty_then_trailers", "", "grpc-status:14", "14 UNAVAILABLE"},
        {"nothing_usable", "x", "grpc-status: 1b\r\n", ""},
        {"too_large", "99999999999", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransactionRecord r;
        r.GrpcStatus = c.status;
        r.TrailersRaw = c.trailers;
        EXPECT_EQ(FormatGrpcStatus(r), c.text);
    }
}

TEST(StreamTextTest, MetadataLines) {
    struct Case {
        const char* name;
        const char* text;
        int category;
        bool skipStatus;
        bool collect;
        std::vector<PropertyLine> lines;
    } cases[] = {
        {"pseudo_headers_dropped_and_request_copies_kept",
         ":method: POST\r\nx-exhdr-path: /svc/Do\r\nX-Exhdr-Method: POST\r\nx-exhdr-other: 1\r\nuser-agent: t\r\n", 1,
         false, false,
         {{":path", "/svc/Do", 1}, {":method", "POST", 1}, {"user-agent", "t", 1}}},
        {"request_copies_hidden_in_response", "x-exhdr-path: /svc/Do\nserver: s\n", 2, true, true,
         {{"server", "s", 2}}},
        {"declared_trailers", "trailer: grpc-status\r\nTrailers: grpc-message\r\ncontent-type: application/grpc", 2,
         true, true,
         {{"content-type", "application/grpc", 2}, {"Declared Trailers", "grpc-status, grpc-message", 3}}},
        {"status_lines_skipped", "grpc-status: 0\r\nGRPC-MESSAGE: fine\r\nx: y", 3, true, false, {{"x", "y", 3}}},
        {"status_lines_kept", "grpc-status: 0", 1, false, false, {{"grpc-status", "0", 1}}},
        {"lines_without_colon", "first\r\n\r\n  second  \r\n", 2, true, true,
         {{"Metadata 1", "first", 2}, {"Metadata 2", "second", 2}}},
        {"empty_name", ": x\r\n  :y\r\n z : w", 1, false, false, {{"z", "w", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PropertyLine> lines;
        AddMetadataLines(lines, c.text, c.category, c.skipStatus, c.collect);
        EXPECT_EQ(lines, c.lines);
    }
}

}  // namespace
}  // namespace corvane
