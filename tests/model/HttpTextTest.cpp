#include "ui/model/HttpText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/text/WindowText.h"
#include "support/Compress.h"
#include "support/TestSupport.h"
#include "ui/model/TransactionRecord.h"
#include "ui/model/UrlParts.h"

namespace corvane {
namespace {

TEST(HttpText, LowerHeaderValue) {
    std::string block = "HTTP/1.1 200 OK\r\nContent-Type: Text/HTML\r\nX-Last: tail";
    EXPECT_EQ(GetLowerHeaderValue(block, "content-type"), "text/html");
    EXPECT_EQ(GetLowerHeaderValue(block, "Content-Type:"), "text/html");
    EXPECT_EQ(GetLowerHeaderValue(block, "type:"), "text/html");
    EXPECT_EQ(GetLowerHeaderValue(block, "x-last"), "");
    EXPECT_EQ(GetLowerHeaderValue(block, "missing"), "");
}

TEST(HttpText, MethodAndVersionTokens) {
    EXPECT_EQ(GetRequestMethod("  GET / HTTP/1.1\r\n"), "GET");
    EXPECT_EQ(GetRequestMethod("GET"), "");
    EXPECT_EQ(GetStatusLineVersion("HTTP/1.1 200 OK\r\nA: b\r\n"), "HTTP/1.1");
    EXPECT_EQ(GetStatusLineVersion("200 OK"), "");
}

TEST(HttpText, SplitFirstLine) {
    std::string block = "A\r\n\r\nB", line;
    EXPECT_TRUE(SplitFirstLine(block, line));
    EXPECT_EQ(line, "A");
    EXPECT_EQ(block, "B");
    block = "  A  ";
    EXPECT_TRUE(SplitFirstLine(block, line));
    EXPECT_EQ(line, "A");
    EXPECT_EQ(block, "");
    EXPECT_FALSE(SplitFirstLine(block, line));
    block = "x\ny";
    EXPECT_TRUE(SplitFirstLine(block, line));
    EXPECT_EQ(line, "x");
    EXPECT_EQ(block, "y");
}

TEST(HttpText, SplitHeaderLine) {
    std::string name, value;
    EXPECT_TRUE(SplitHeaderLine("Host : example.com ", name, value));
    EXPECT_EQ(name, "Host");
    EXPECT_EQ(value, "example.com");
    EXPECT_TRUE(SplitHeaderLine(":authority: x", name, value));
    EXPECT_EQ(name, "");
    EXPECT_EQ(value, "authority: x");
    EXPECT_FALSE(SplitHeaderLine("", name, value));
    EXPECT_FALSE(SplitHeaderLine("no colon", name, value));
}

TEST(HttpText, NormalizeHeaderBlocks) {
    EXPECT_EQ(NormalizeHeaderBlocks(":status: 200\r\ncontent-type: a\r\n\r\n\r\ngrpc-status: 0\r\n"),
              "content-type: a\r\n\r\ngrpc-status: 0");
    EXPECT_EQ(NormalizeHeaderBlocks(" \r\n "), "");
    HttpTransaction t;
    t.RequestMetadataRaw = ":path: /x\r\n";
    EXPECT_FALSE(HasRequestMetadata(&t));
    t.ResponseMetadataRaw = "a: b";
    EXPECT_TRUE(HasResponseMetadata(&t));
    EXPECT_FALSE(HasResponseMetadata(nullptr));
}

TEST(UrlParts, SplitsLikeTheCaptureShowsIt) {
    struct Case {
        const char* url;
        bool ok;
        const char *scheme, *host;
        int port;
        const char *path, *extra;
    } cases[] = {
        {"https://example.com/a/b?x=1#f", true, "https", "example.com", 443, "/a/b", "?x=1#f"},
        {"http://user:pw@host:8080", true, "http", "host", 8080, "", ""},
        {"http://[::1]:81/p", true, "http", "[::1]", 81, "/p", ""},
        {"ws://h#frag", true, "ws", "h", 80, "", "#frag"},
        {"gopher://h/", true, "gopher", "h", 0, "/", ""},
        {"example.com/path", false, "", "", 0, "", ""},
        {"http://:80/", false, "", "", 0, "", ""},
        {"http://h:99999/", false, "", "", 0, "", ""},
        {"http://h:8x/", false, "", "", 0, "", ""},
        {"http://a b/", false, "", "", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto parts = SplitUrl(c.url);
        ASSERT_EQ(parts.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(parts->Scheme, c.scheme);
        EXPECT_EQ(parts->Host, c.host);
        EXPECT_EQ(parts->Port, c.port);
        EXPECT_EQ(parts->Path, c.path);
        EXPECT_EQ(parts->Extra, c.extra);
    }
}

TEST(HttpText, UrlSchemeHostAndPath) {
    HttpTransaction t;
    t.Url = "https://user@example.com:8443/a/b/index.html?x=1";
    EXPECT_EQ(GetUrlSchemeHost(&t), "https://example.com");
    // The folder prefix keeps the port, so that it starts its own URL.
    EXPECT_EQ(GetUrlPath(&t), "https://example.com:8443/a/b/");
    t.Url = "http://[::1]:8080?q=1";
    EXPECT_EQ(GetUrlSchemeHost(&t), "http://[::1]");
    EXPECT_EQ(GetUrlPath(&t), "http://[::1]:8080/");
    t.Url = "http://h/a/b";
    EXPECT_EQ(GetUrlPath(&t), "http://h/a/b");
    t.Url = "http://h";
    EXPECT_EQ(GetUrlPath(&t), "http://h/");
    t.Url = "not a url";
    EXPECT_EQ(GetUrlSchemeHost(&t), "not a url");
    EXPECT_EQ(GetUrlPath(&t), "not a url");
    EXPECT_EQ(GetUrlPath(nullptr), "");
}

TEST(HttpText, BodyTextAndLimits) {
    TransactionMessage m;
    std::string mib(1u << 20, 'a');
    for (int i = 0; i < 3; ++i) m.AddBlockCopy(i, mib.data(), static_cast<int>(mib.size()), 0);
    bool truncated = false;
    std::string body = GetMessageBody(m, &truncated);
    EXPECT_TRUE(truncated);
    ASSERT_GT(body.size(), kMaxBodyTextBytes);
    EXPECT_EQ(body.substr(0, kMaxBodyTextBytes), std::string(kMaxBodyTextBytes, 'a'));
    EXPECT_EQ(body.substr(kMaxBodyTextBytes, 4), "\r\n\r\n");

    // The cap falls inside a two-byte character: the kept text ends before
    // it, still UTF-8 as the body is.
    TransactionMessage accented;
    const std::string letters = "x" + [] {
        std::string e;
        for (size_t i = 0; i < kMaxBodyTextBytes / 2 + 8; ++i) e += "\xC3\xA9";
        return e;
    }();
    accented.AddBlockCopy(0, letters.data(), static_cast<int>(letters.size()), 0);
    const std::string cut = GetMessageBody(accented, &truncated);
    EXPECT_TRUE(truncated);
    const size_t notice = cut.find("\r\n\r\n");
    ASSERT_NE(notice, std::string::npos);
    EXPECT_EQ(notice, kMaxBodyTextBytes - 1);
    EXPECT_TRUE(IsValidUtf8(cut.substr(0, notice)));

    std::string hex = GetMessageHexDump(m, true);
    EXPECT_GT(hex.size(), kMaxHexViewChars);
    EXPECT_LT(hex.size(), (1u << 20) / 16 * 68 + 68 + 400);  // one block's dump and the notice
    EXPECT_EQ(GetMessageText(m).size(), 3u << 20);

    TransactionMessage bin;
    bin.AddBlockCopy(1, "\x01\x02", 2, 0);
    EXPECT_EQ(GetMessageText(bin), "");
    EXPECT_EQ(GetMessageHexDump(TransactionMessage{}, true), "");
}

TEST(HttpText, SaveMessageBodyAndWriters) {
    test::TempDir dir;
    HttpTransaction t;
    t.Request.HeaderText = "POST / HTTP/1.1\r\n\r\n";
    t.Request.AddBlockCopy(1, "ab", 2, 0);
    t.Request.AddBlockCopy(2, "cd", 2, 0);
    t.Response.HeaderText = "HTTP/1.1 204 No Content\r\n\r\n";
    EXPECT_TRUE(SaveMessageBody(&t, dir / "req.bin", 0));
    EXPECT_EQ(test::ReadFile(dir / "req.bin"), "abcd");
    EXPECT_FALSE(SaveMessageBody(&t, dir / "resp.bin", 1));
    EXPECT_FALSE(std::filesystem::exists(dir / "resp.bin"));
    EXPECT_FALSE(SaveMessageBody(&t, dir / "x.bin", 2));
    EXPECT_FALSE(SaveMessageBody(&t, dir / "missing/req.bin", 0));

    std::FILE* f = std::fopen((dir / "all.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(WriteTransactionHeaders(f, &t, true, true));
    std::fclose(f);
    EXPECT_EQ(test::ReadFile(dir / "all.txt"), t.Request.HeaderText + "abcd\r\n" + t.Response.HeaderText);
}

TEST(HttpText, WritersReportAFullDisk) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "/dev/full is not available here";
    std::setvbuf(full, nullptr, _IONBF, 0);
    HttpTransaction t;
    t.Request.HeaderText = "GET / HTTP/1.1\r\n\r\n";
    EXPECT_FALSE(WriteMessageToFile(full, t.Request.HeaderText, t.Request, true));
    EXPECT_FALSE(WriteTransactionHeaders(full, &t, true, false));
    std::fclose(full);
}

TEST(HttpText, DurationAndSpeed) {
    HttpTransaction t;
    t.Timings.sendStart = 1000;
    t.Timings.recvEnd = 3500;
    EXPECT_DOUBLE_EQ(GetTransactionDuration(&t), 2.5);
    t.Response.ContentSizeRaw = 2147483647;
    t.Request.ContentSizeRaw = 3;
    EXPECT_DOUBLE_EQ(GetTransactionSpeed(&t), 2147483650.0 / 2.5);
    t.Timings.sendStart = 0;
    EXPECT_EQ(GetTransactionDuration(&t), 0);
    EXPECT_EQ(GetTransactionSpeed(&t), 0);
}

TEST(HttpText, StreamStateSeesCloseFrames) {
    TransactionRecord r;
    r.IsWebsocket = 1;
    r.Response.AddWebSocketFrame(1, 1, true, false, false, false, "x", 1, 0, 0);
    EXPECT_FALSE(GetStreamState(&r, r.Response, true).WebSocketCloseSeen);
    r.Response.AddWebSocketFrame(2, 8, true, false, false, false, nullptr, 0, 0, 0);
    StreamState s = GetStreamState(&r, r.Response, true);
    EXPECT_TRUE(s.WebSocketCloseSeen);
    EXPECT_TRUE(s.IsResponseSide);
    EXPECT_EQ(s.PayloadBytes, 1);
    EXPECT_FALSE(GetStreamState(nullptr, r.Response, true).IsWebsocket);
}

TEST(HttpText, ProblemText) {
    TransactionRecord r;
    EXPECT_EQ(GetTransactionProblemText(&r), "");
    r.ProblemKind = kProblemTruncated;
    r.Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
    r.Response.ContentSizeRaw = 400;
    EXPECT_EQ(GetTransactionProblemText(&r), "Response truncated: declared 1000 bytes, received 400");
    r.ProblemKind = kProblemNone;
    r.ResponseDecodingFailed = 1;
    r.Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Encoding: br\r\n\r\n";
    EXPECT_EQ(GetTransactionProblemText(&r), GetRowCaptureNote(r)) << "a body kept as received is no failure";
    EXPECT_NE(GetTransactionProblemText(&r).find("opens decoded when you look"), std::string::npos);
    EXPECT_EQ(GetTransactionProblemText(nullptr), "");
}

// A body capture kept as received (still compressed) is decoded when read,
// within the limit, and its note says why it was kept and how it is shown.
TEST(HttpText, KeptBodyReadsDecodedAndSaysWhy) {
    std::string plain;
    while (plain.size() < 100000) plain += "{\"line\": " + std::to_string(plain.size()) + "}\n";
    std::string corrupt = test::Gzip(plain);
    corrupt[corrupt.size() / 2] ^= 0x55;
    struct Case {
        const char* name;
        const char* coding;
        std::string wire;
        size_t limit;
        bool decoded, cut;
        std::vector<const char*> noteHas;
    } cases[] = {
        {"gzip", "gzip", test::Gzip(plain), kMaxKeptBodyDecodedBytes, true, false,
         {"response body was not decoded when captured", "(gzip, ", "inflates more than 32 times its size as received, past what it decodes as it goes",
          "inflates to 100", "times its size as received", "shown decoded"}},
        {"brotli past the limit", "br", test::Brotli(plain), 4096, true, true,
         {"(br, ", "inflates past 4096 bytes", "only its first 4096 bytes are shown decoded"}},
        {"zstd", "zstd", test::Zstd(plain), kMaxKeptBodyDecodedBytes, true, false, {"(zstd, ", "shown decoded"}},
        {"damaged", "gzip", corrupt, kMaxKeptBodyDecodedBytes, false, false,
         {"could not be decoded either", "gzip data is damaged or cut short", "shown as received"}},
        {"a coding nobody decodes", "compress", test::Gzip(plain), kMaxKeptBodyDecodedBytes, false, false,
         {"(compress, ", "\"compress\" is not a content coding it decodes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransactionRecord r;
        r.Response.HeaderText = std::string("HTTP/1.1 200 OK\r\nContent-Encoding: ") + c.coding + "\r\n\r\n";
        // In two blocks, as a body arrives.
        const size_t half = c.wire.size() / 2;
        r.Response.AddBlockCopy(1, c.wire.data(), static_cast<int>(half), 0);
        r.Response.AddBlockCopy(2, c.wire.data() + half, static_cast<int>(c.wire.size() - half), 0);
        EXPECT_FALSE(ReadKeptBody(r, true, c.limit).Kept) << "without the mark the body is as it came";
        r.ResponseDecodingFailed = 1;
        const KeptBodyReading k = ReadKeptBody(r, true, c.limit);
        EXPECT_TRUE(k.Kept);
        EXPECT_EQ(k.Decoded, c.decoded);
        EXPECT_EQ(k.Cut, c.cut);
        EXPECT_TRUE(k.Body == (c.decoded ? plain.substr(0, c.cut ? c.limit : plain.size()) : std::string()));
        for (const char* part : c.noteHas) EXPECT_NE(k.Note.find(part), std::string::npos) << part << " in " << k.Note;
        // The row says the same reason without decoding, and what opening it gives.
        const std::string row = GetBodyCaptureNote(r, true);
        EXPECT_EQ(row.substr(0, row.find('.')), k.Note.substr(0, k.Note.find('.')));
        EXPECT_EQ(row.find("opens decoded when you look") != std::string::npos, std::string(c.coding) != "compress");
        // The views decode only the first 16 MiB of it: the row says so before it is opened.
        EXPECT_EQ(row.find("up to its first 16 MiB decoded") != std::string::npos, std::string(c.coding) != "compress");
        EXPECT_FALSE(ReadKeptBody(r, false, c.limit).Kept) << "the request side has no mark";
    }
}

// Whatever reads a body kept as received (the content views, Find, Save
// Body, compare, copy) takes it decoded, as a body decoded at capture reads;
// past the most Corvane decodes, it takes the first bytes and knows it.
TEST(HttpText, AKeptBodyIsReadAndSavedDecodedWithinTheLimit) {
    test::TempDir dir;
    // The word is in the decoded text only: the gzip bytes never hold it.
    const std::string plain = std::string(5000, 'x') + " needle-only-when-decoded " + std::string(5000, 'y');
    const std::string bomb(kMaxKeptBodyDecodedBytes + 4096, 'z');
    const std::string whole = test::Gzip(plain);
    const std::string damaged = whole.substr(0, whole.size() / 2);  // cut short
    struct Case {
        const char* name;
        std::string wire;
        bool kept;
        std::string reads;  // what Message() holds and Save Body writes
        bool cut;
    } cases[] = {
        {"kept gzip", test::Gzip(plain), true, plain, false},
        {"past the limit", test::Gzip(bomb), true, bomb.substr(0, kMaxKeptBodyDecodedBytes), true},
        {"not kept: as it came", test::Gzip(plain), false, test::Gzip(plain), false},
        {"kept but damaged: as it came", damaged, true, damaged, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransactionRecord r;
        r.Request.HeaderText = "GET /bundle.js HTTP/1.1\r\n\r\n";
        r.Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: gzip\r\n\r\n";
        const size_t half = c.wire.size() / 2;
        r.Response.AddBlockCopy(1, c.wire.data(), static_cast<int>(half), 0);
        r.Response.AddBlockCopy(2, c.wire.data() + half, static_cast<int>(c.wire.size() - half), 0);
        r.ResponseDecodingFailed = c.kept ? 1 : 0;

        const ReadableBody body(r, true);
        EXPECT_EQ(body.Message().HeaderText, r.Response.HeaderText);
        std::string read;
        for (const ContentBlock& b : body.Message().Blocks) read += b.View();
        EXPECT_TRUE(read == c.reads) << read.size() << " bytes read";
        EXPECT_EQ(body.Message().PayloadBytes, static_cast<int>(c.reads.size()));
        EXPECT_EQ(body.Kept().Cut, c.cut);
        EXPECT_EQ(&ReadableBody(r, false).Message(), &r.Request) << "the side without the mark is itself";

        bool cut = !c.cut;
        ASSERT_TRUE(SaveMessageBody(&r, dir / "body.bin", 1, &cut));
        EXPECT_TRUE(test::ReadFile(dir / "body.bin") == c.reads) << "Save Body wrote the bytes as received";
        EXPECT_EQ(cut, c.cut);

        if (c.cut) continue;
        std::FILE* f = std::fopen((dir / "compare.txt").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(WriteTransactionHeaders(f, &r, false, true));
        std::fclose(f);
        EXPECT_TRUE(test::ReadFile(dir / "compare.txt") == "\r\n" + c.reads) << "compared as received";
    }
}

// A WebSocket's messages kept compressed are counted as they come, through a
// copy and a clear, and said on the row with the side that sent them.
TEST(HttpText, WebSocketMessagesKeptCompressedAreCountedAndSaid) {
    TransactionRecord r;
    r.IsWebsocket = 1;
    struct Frame {
        bool response;
        int opCode;
        bool final, compress, decoded;
    } frames[] = {
        {true, 1, true, true, true},     // inflated by capture
        {true, 1, false, true, false},   // kept: a compressed first frame
        {true, 0, true, false, false},   // its continuation
        {true, 9, true, false, false},   // a ping between
        {false, 2, true, true, false},   // kept, from the client
        {true, 1, true, false, false},   // never compressed
        // A message kept compressed over three frames, as capture reports
        // one: every frame marked compressed; it counts once.
        {true, 1, false, true, false},
        {true, 0, false, true, false},
        {true, 10, true, false, false},  // a pong between its frames
        {true, 0, true, true, false},
    };
    int packet = 0;
    for (const Frame& f : frames)
        (f.response ? r.Response : r.Request)
            .AddWebSocketFrame(++packet, f.opCode, f.final, f.compress, false, f.decoded, "x", 1, 0, 3);
    EXPECT_EQ(r.Response.KeptCompressedMessages, 2);
    EXPECT_EQ(r.Request.KeptCompressedMessages, 1);
    EXPECT_TRUE(HasBodyKeptAsReceived(r));
    EXPECT_EQ(GetBodyCaptureNote(r, true).rfind("2 messages sent by the server were not decoded when captured", 0), 0u)
        << GetBodyCaptureNote(r, true);
    EXPECT_NE(GetBodyCaptureNote(r, false).find("sent by the client"), std::string::npos);
    EXPECT_NE(GetTransactionProblemText(&r).find("The messages view decodes them when you look"), std::string::npos);
    const TransactionMessage copy = r.Response;
    EXPECT_EQ(copy.KeptCompressedMessages, 2);
    r.Response.ClearBlocks();
    r.Request.ClearBlocks();
    EXPECT_FALSE(HasBodyKeptAsReceived(r));
    EXPECT_EQ(GetRowCaptureNote(r), "");
}

// gRPC messages capture kept compressed mark the row as kept bodies and
// WebSocket messages do, and the tip says how many, of which side, and why.
TEST(HttpText, GrpcMessagesKeptCompressedMarkTheRowAndSayWhy) {
    TransactionRecord r;
    r.IsGrpc = 1;
    auto add = [](std::vector<GrpcMessage>& list, int number, bool compressed, bool decoded) {
        GrpcMessage& m = list.emplace_back();
        m.Number = number;
        m.Compressed = compressed ? 1 : 0;
        m.ParseSucceeded = decoded ? 1 : 0;
        m.Encoding = compressed ? "gzip" : "";
        m.Payload = "x";
    };
    add(r.RequestGrpcMessages, 1, false, false);  // a raw entry: no message kept compressed
    add(r.ResponseGrpcMessages, 1, true, true);
    EXPECT_FALSE(HasBodyKeptAsReceived(r));
    EXPECT_EQ(GetRowCaptureNote(r), "");
    add(r.ResponseGrpcMessages, 2, true, false);
    add(r.ResponseGrpcMessages, 3, true, false);
    EXPECT_TRUE(HasBodyKeptAsReceived(r));
    const std::string response = GetBodyCaptureNote(r, true);
    EXPECT_EQ(response.rfind("2 gRPC messages sent by the server were not decoded when captured: kept compressed as "
                             "received, as capture keeps a message that inflates more than 32 times its size as "
                             "received",
                             0),
              0u)
        << response;
    EXPECT_NE(response.find("The messages pane decodes them when you look."), std::string::npos) << response;
    EXPECT_EQ(GetBodyCaptureNote(r, false), "");
    EXPECT_EQ(GetTransactionProblemText(&r), response);
    add(r.RequestGrpcMessages, 2, true, false);
    EXPECT_EQ(GetRowCaptureNote(r).rfind(response + "\n1 gRPC message sent by the client was not decoded", 0), 0u)
        << GetRowCaptureNote(r);
}

}  // namespace
}  // namespace corvane
