#include "service/assembly/GrpcMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/Compress.h"
#include "support/GrpcWebText.h"
#include "support/OrdinaryText.h"
#include "ipc/HttpTransactionSender.h"
#include "ipc/IpcCodec.h"
#include "support/SteppingClock.h"

namespace corvane {

void PrintTo(const GrpcMessageEntry& e, std::ostream* os) {
    *os << "{#" << e.Number << " c=" << e.Compressed << " ok=" << e.ParseSucceeded << " enc=" << e.Encoding
        << " payload(" << e.Payload.size() << ")=\"" << e.Payload.substr(0, 40) << "\"}";
}

namespace {

std::string Frame(std::string_view payload, uint8_t flag = 0) {
    std::string out(1, static_cast<char>(flag));
    uint32_t n = static_cast<uint32_t>(payload.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xff));
    out += payload;
    return out;
}

GrpcMessageEntry Msg(uint32_t n, std::string payload, bool ok = true, bool compressed = false, std::string enc = "") {
    return {n, compressed, ok, std::move(enc), std::move(payload)};
}
GrpcMessageEntry Raw(uint32_t n, std::string bytes, std::string enc = "") {
    return {n, false, false, std::move(enc), std::move(bytes)};
}

// A budget for decoded content no test here reaches.
constexpr uint64_t kAmpleBudget = uint64_t{1} << 32;

std::vector<GrpcMessageEntry> Whole(const std::string& body, std::string_view enc = "") {
    kit::ByteBudget budget(kAmpleBudget);
    GrpcDecodedShare share(budget);
    return ParseGrpcMessages(reinterpret_cast<const uint8_t*>(body.data()), body.size(), enc, share);
}

TEST(GrpcMessagesTest, WholeBodySplit) {
    const std::string hello = "hello";
    struct Case {
        const char* name;
        std::string body;
        const char* encoding;
        std::vector<GrpcMessageEntry> entries;
    } cases[] = {
        {"three bytes", "abc", "", {Raw(1, "abc")}},
        {"two and stray bytes", Frame("a") + Frame("bc") + "xy", "", {Msg(1, "a"), Msg(2, "bc"), Raw(3, "xy")}},
        {"flag byte above 1", Frame("a") + Frame("b", 2), "", {Msg(1, "a"), Raw(2, Frame("b", 2))}},
        {"length past the end", Frame("a") + Frame("bcd").substr(0, 7), "", {Msg(1, "a"), Raw(2, Frame("bcd").substr(0, 7))}},
        {"empty message", Frame(""), "", {Msg(1, "")}},
        {"gzip", Frame(test::Gzip(hello), 1) + Frame("plain"), "gzip",
         {Msg(1, hello, true, true, "gzip"), Msg(2, "plain")}},
        {"deflate", Frame(test::Deflate(hello, 15), 1), "deflate", {Msg(1, hello, true, true, "deflate")}},
        {"identity", Frame(hello, 1), "Identity", {Msg(1, hello, true, true, "Identity")}},
        {"unknown coding", Frame("zzz", 1), "snappy", {Msg(1, "zzz", false, true, "snappy")}},
        {"corrupt gzip", Frame("zzz", 1), "gzip", {Msg(1, "zzz", false, true, "gzip")}},
        {"raw keeps encoding label", "ab", "gzip", {Raw(1, "ab", "gzip")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Whole(c.body, c.encoding), c.entries);
    }
    EXPECT_TRUE(Whole("").empty());
}

TEST(GrpcMessagesTest, CompressedBombIsReportedRaw) {
    std::string bomb = test::Gzip(std::string(kGrpcMaxDecodedPayload + 1, 'a'));
    auto entries = Whole(Frame(bomb, 1), "gzip");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].ParseSucceeded);
    EXPECT_EQ(entries[0].Payload, bomb);
}

// Both splits decode through a share of one budget: the messages it can
// take are kept inflated and hold their size until the share goes, the rest
// go on as received and not parsed, and every byte is given back after.
TEST(GrpcMessagesTest, InflatedPayloadsHoldTheirSizeFromTheBudget) {
    const std::string a = test::OrdinaryJson(3000, 1), b = test::OrdinaryJson(3000, 2), c = test::OrdinaryJson(1000, 3);
    const std::string body = Frame(test::Gzip(a), 1) + Frame(test::Gzip(b), 1) + Frame("plain") +
                             Frame(test::Gzip(c), 1);
    const std::vector<GrpcMessageEntry> expected = {
        Msg(1, a, true, true, "gzip"), Msg(2, test::Gzip(b), false, true, "gzip"), Msg(3, "plain"),
        Msg(4, c, true, true, "gzip")};
    kit::ByteBudget budget(a.size() + c.size() + 500);  // the first and the last, not the second
    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "whole");
        {
            GrpcDecodedShare share(budget);
            std::vector<GrpcMessageEntry> out;
            if (streamed) {
                GrpcRequestSplitter splitter("gzip");
                const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
                for (size_t at = 0; at < body.size(); at += 7)
                    splitter.Feed(bytes + at, std::min<size_t>(7, body.size() - at), out, share);
            } else {
                out = ParseGrpcMessages(reinterpret_cast<const uint8_t*>(body.data()), body.size(), "gzip", share);
            }
            EXPECT_EQ(out, expected);
            EXPECT_EQ(budget.held(), a.size() + c.size()) << "uncompressed ones take nothing";
            EXPECT_EQ(share.refused(), 1u);
        }
        EXPECT_EQ(budget.held(), 0u);
    }
}

std::vector<GrpcMessageEntry> WholeWeb(const std::string& body, GrpcFraming framing, std::string_view enc,
                                       std::string& trailers) {
    kit::ByteBudget budget(kAmpleBudget);
    GrpcDecodedShare share(budget);
    trailers.clear();
    return ParseGrpcMessages(reinterpret_cast<const uint8_t*>(body.data()), body.size(), enc, share, framing,
                             &trailers);
}

TEST(GrpcMessagesTest, FramingFollowsTheContentType) {
    struct Case {
        const char* type;
        GrpcFraming framing;
    } cases[] = {
        {"application/grpc", GrpcFraming::Grpc},
        {"application/grpc+proto", GrpcFraming::Grpc},
        {"application/grpc-web", GrpcFraming::Web},
        {"application/grpc-web+proto", GrpcFraming::Web},
        {"Application/gRPC-Web-Text", GrpcFraming::WebText},
        {"application/grpc-web-text+proto", GrpcFraming::WebText},
    };
    for (const Case& c : cases) EXPECT_EQ(GetGrpcFraming(c.type), c.framing) << c.type;
    EXPECT_EQ(GetResponseGrpcFraming("POST /a/b HTTP/1.1\r\ncontent-type: application/grpc-web-text\r\n",
                                     "HTTP/1.1 200 OK\r\n"),
              GrpcFraming::WebText)
        << "a response that names no content type is framed as its request";
}

// gRPC-Web's text form carries the binary form's frames in Base64, one chunk
// after another as a streaming server writes them: its messages read as the
// binary form's, compressed ones inflated, and the trailer frame that ends a
// response (in both forms) gives the trailers, never a message.
TEST(GrpcMessagesTest, GrpcWebBodiesGiveTheirMessagesAndTrailers) {
    const std::string a = test::OrdinaryJson(2000, 1), b = test::OrdinaryJson(3000, 2);
    const std::string trailerLines = "grpc-status:0\r\ngrpc-message:all%20good\r\n";
    const std::string unary = Frame(test::Gzip(a), 1) + test::GrpcWebTrailerFrame(trailerLines);
    struct Case {
        const char* name;
        std::string body;
        GrpcFraming framing;
        std::vector<GrpcMessageEntry> entries;
        std::string trailers;
    } cases[] = {
        {"binary unary", unary, GrpcFraming::Web, {Msg(1, a, true, true, "gzip")}, trailerLines},
        {"text unary, one chunk", test::Base64(unary), GrpcFraming::WebText, {Msg(1, a, true, true, "gzip")},
         trailerLines},
        {"text stream, a padded chunk a message",
         test::GrpcWebTextBody({Frame(test::Gzip(a), 1), Frame("x"), Frame(test::Gzip(b), 1),
                                test::GrpcWebTrailerFrame(trailerLines)}),
         GrpcFraming::WebText,
         {Msg(1, a, true, true, "gzip"), Msg(2, "x"), Msg(3, b, true, true, "gzip")}, trailerLines},
        {"text with line ends between chunks", test::Base64(Frame("one")) + "\r\n" + test::Base64(Frame("two")),
         GrpcFraming::WebText, {Msg(1, "one"), Msg(2, "two")}, ""},
        {"compressed trailer frame", Frame("m") + test::GrpcWebFrame(test::Gzip(trailerLines), 0x81),
         GrpcFraming::Web, {Msg(1, "m")}, trailerLines},
        {"text that stops being Base64 keeps the rest raw", test::Base64(Frame("one")) + "#not base64",
         GrpcFraming::WebText, {Msg(1, "one"), Raw(2, "#not base64", "gzip")}, ""},
        {"a chunk cut inside a quad keeps the quad raw", test::Base64(Frame("one")) + "QU!=",
         GrpcFraming::WebText, {Msg(1, "one"), Raw(2, "QU!=", "gzip")}, ""},
        {"plain gRPC has no trailer frame", Frame("m") + test::GrpcWebTrailerFrame(trailerLines), GrpcFraming::Grpc,
         {Msg(1, "m"), Raw(2, test::GrpcWebTrailerFrame(trailerLines), "gzip")}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string trailers;
        EXPECT_EQ(WholeWeb(c.body, c.framing, "gzip", trailers), c.entries);
        EXPECT_EQ(trailers, c.trailers);
    }
}

// The frame's trailers stand for the response's when HTTP carried none.
TEST(GrpcMessagesTest, TrailerFrameGivesTheStatusWhenHttpGaveNone) {
    std::string trailersRaw, status, message;
    TakeGrpcWebTrailers("grpc-status: 5\r\ngrpc-message: not found\r\n", trailersRaw, status, message);
    EXPECT_EQ(trailersRaw, "grpc-status: 5\r\ngrpc-message: not found\r\n");
    EXPECT_EQ(status, "5");
    EXPECT_EQ(message, "not found");
    std::string fromHeaders = "grpc-status: 0\r\n", headStatus = "0", headMessage;
    TakeGrpcWebTrailers("grpc-status: 5\r\n", fromHeaders, headStatus, headMessage);
    EXPECT_EQ(fromHeaders, "grpc-status: 0\r\n");
    EXPECT_EQ(headStatus, "0");
}

std::vector<GrpcMessageEntry> Streamed(const std::string& body, std::vector<size_t> cuts, size_t maxPending,
                                       std::string enc = "", GrpcFraming framing = GrpcFraming::Grpc) {
    GrpcRequestSplitter splitter(enc, maxPending, kGrpcStreamFromBytes, framing);
    kit::ByteBudget budget(kAmpleBudget);
    GrpcDecodedShare share(budget);
    std::vector<GrpcMessageEntry> out;
    cuts.push_back(body.size());
    size_t pos = 0;
    for (size_t cut : cuts) {
        splitter.Feed(reinterpret_cast<const uint8_t*>(body.data()) + pos, cut - pos, out, share);
        pos = cut;
    }
    splitter.Flush(out);
    return out;
}

TEST(GrpcRequestSplitterTest, SameMessagesAtEverySplit) {
    std::string gz = test::Gzip("zipped");
    struct Case {
        const char* name;
        std::string body;
        const char* encoding;
        size_t maxPending;
        std::vector<GrpcMessageEntry> entries;
    } cases[] = {
        {"messages", Frame("one") + Frame("two words") + Frame(gz, 1), "gzip", 1000,
         {Msg(1, "one"), Msg(2, "two words"), Msg(3, "zipped", true, true, "gzip")}},
        {"trailing partial flushed raw", Frame("one") + std::string("\0\0\0", 3), "", 1000,
         {Msg(1, "one"), Raw(4 - 2, std::string("\0\0\0", 3))}},
        {"empty message reads as not parsed", Frame("") + Frame("x"), "", 1000, {Msg(1, "", false), Msg(2, "x")}},
        {"oversized message skipped past", Frame(std::string(40, 'L')) + Frame("after"), "", 16,
         {Raw(1, Frame(std::string(40, 'L')).substr(0, 16)), Msg(2, "after")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Streamed(c.body, {}, c.maxPending, c.encoding), c.entries);
        for (size_t i = 0; i <= c.body.size(); ++i)
            for (size_t j = i; j <= c.body.size(); ++j)
                ASSERT_EQ(Streamed(c.body, {i, j}, c.maxPending, c.encoding), c.entries) << i << "," << j;
    }
}

// A text request streamed in may be cut anywhere, inside a quad or between
// two padded chunks: the same messages come out as from the whole body.
TEST(GrpcRequestSplitterTest, TextFormGivesTheSameMessagesAtEverySplit) {
    const std::string gz = test::Gzip("zipped");
    struct Case {
        const char* name;
        std::string body;
        std::vector<GrpcMessageEntry> entries;
    } cases[] = {
        {"padded chunks", test::GrpcWebTextBody({Frame("one"), Frame("two words"), Frame(gz, 1)}),
         {Msg(1, "one"), Msg(2, "two words"), Msg(3, "zipped", true, true, "gzip")}},
        {"one chunk", test::Base64(Frame("one") + Frame("xy")), {Msg(1, "one"), Msg(2, "xy")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Streamed(c.body, {}, 1000, "gzip", GrpcFraming::WebText), c.entries);
        for (size_t i = 0; i <= c.body.size(); ++i)
            for (size_t j = i; j <= c.body.size(); ++j)
                ASSERT_EQ(Streamed(c.body, {i, j}, 1000, "gzip", GrpcFraming::WebText), c.entries) << i << "," << j;
    }
    // Past what is not Base64 the rest goes on raw, as it came.
    EXPECT_EQ(Streamed(test::Base64(Frame("one")) + "*zz", {}, 1000, "gzip", GrpcFraming::WebText),
              (std::vector<GrpcMessageEntry>{Msg(1, "one"), Raw(2, "*zz", "gzip")}));
}

TEST(GrpcRequestSplitterTest, PrefixSplitAcrossChunksAndBadPrefix) {
    GrpcRequestSplitter splitter;
    kit::ByteBudget budget(kAmpleBudget);
    GrpcDecodedShare share(budget);
    std::vector<GrpcMessageEntry> out;
    std::string body = Frame("abc");
    splitter.Feed(reinterpret_cast<const uint8_t*>(body.data()), 2, out, share);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(splitter.pendingBytes(), 2u);
    splitter.Feed(reinterpret_cast<const uint8_t*>(body.data()) + 2, body.size() - 2, out, share);
    EXPECT_EQ(out, std::vector<GrpcMessageEntry>{Msg(1, "abc")});

    std::string bad = Frame("x", 7) + Frame("y");
    splitter.Feed(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), out, share);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1], Raw(2, bad));
    EXPECT_EQ(splitter.pendingBytes(), 0u);
    // A length with its top bit set cannot be a message either.
    std::string top("\x00\x80\x00\x00\x01zz", 7);
    splitter.Feed(reinterpret_cast<const uint8_t*>(top.data()), 7, out, share);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2].Number, 3u);
    EXPECT_EQ(out[2].Payload.size(), 7u);
}

// After a bad prefix nothing can be told apart as a message: a stream of
// zeros behind it goes on as raw chunks, not as a message per five bytes.
TEST(GrpcRequestSplitterTest, StreamAfterABadPrefixStaysRaw) {
    GrpcRequestSplitter splitter;
    kit::ByteBudget budget(kAmpleBudget);
    GrpcDecodedShare share(budget);
    std::vector<GrpcMessageEntry> out;
    const std::string announced("\x00\xff\xff\xff\xff", 5);  // a length with its top bit set
    const std::string zeros(24000, '\0');
    splitter.Feed(reinterpret_cast<const uint8_t*>(announced.data()), announced.size(), out, share);
    for (int i = 0; i < 3; ++i) splitter.Feed(reinterpret_cast<const uint8_t*>(zeros.data()), zeros.size(), out, share);
    splitter.Flush(out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].Payload, announced);
    for (size_t i = 1; i < out.size(); ++i) {
        EXPECT_FALSE(out[i].ParseSucceeded);
        EXPECT_EQ(out[i].Payload.size(), zeros.size());
    }
    // A stream cut back starts over with its framing.
    splitter.DropPending();
    const std::string good = Frame("ok");
    out.clear();
    splitter.Feed(reinterpret_cast<const uint8_t*>(good.data()), good.size(), out, share);
    EXPECT_EQ(out, std::vector<GrpcMessageEntry>{Msg(5, "ok")});
}

TEST(GrpcDetectTest, RequestFieldsAndPath) {
    GrpcRequestFields f = DetectGrpcRequest(
        "POST /ignored/Path HTTP/2\r\ncontent-type: application/grpc+proto\r\ngrpc-encoding: gzip\r\n"
        "grpc-accept-encoding: gzip,deflate\r\n\r\n",
        ":method: POST\r\n:path: /pkg.Svc/Call?x=1\r\n\r\n");
    EXPECT_EQ(f.IsGrpc, 1u);
    EXPECT_EQ(f.GrpcService, "pkg.Svc");
    EXPECT_EQ(f.GrpcMethod, "Call");
    EXPECT_EQ(f.GrpcEncoding, "gzip");
    EXPECT_EQ(f.GrpcAcceptEncoding, "gzip,deflate");
    GrpcRequestFields g = DetectGrpcRequest("POST /a/b/c HTTP/2\r\nContent-Type: APPLICATION/GRPC-web\r\n", "");
    EXPECT_EQ(g.IsGrpc, 1u);
    EXPECT_EQ(g.GrpcService, "a/b");
    EXPECT_EQ(g.GrpcMethod, "c");
    EXPECT_EQ(DetectGrpcRequest("POST /x HTTP/2\r\nContent-Type: application/json\r\n", "").IsGrpc, 0u);
    std::string s, m;
    for (const char* path : {"/Svc/", "//Call", "/NoSlash", ""}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(SplitGrpcPath(path, s, m));
        EXPECT_EQ(s + m, "");
    }
    EXPECT_FALSE(IsGrpcContentType("application/grp"));
}

// Service and method name a gRPC call only: a REST path of the same shape
// stays a plain request, whatever its method or query.
TEST(GrpcDetectTest, OnlyAGrpcRequestNamesAServiceAndMethod) {
    struct Case {
        const char* name;
        const char* headerText;
        const char* metadataRaw;
        uint32_t isGrpc;
        const char* service;
        const char* method;
    };
    const Case cases[] = {
        {"rest get", "GET /api/users HTTP/1.1\r\nhost: a\r\naccept: application/json\r\n", "", 0, "", ""},
        {"rest post json", "POST /orders/create HTTP/1.1\r\ncontent-type: application/json\r\n", "", 0, "", ""},
        {"rest with query", "GET /api/items?page=2&x=/a/b HTTP/1.1\r\nhost: a\r\n", "", 0, "", ""},
        {"rest over h2", "GET /api/users HTTP/2\r\nhost: a\r\n",
         ":method: GET\r\n:path: /api/users\r\n:authority: a\r\n\r\n", 0, "", ""},
        {"grpc over h2", "POST /pkg.Svc/Call HTTP/2\r\ncontent-type: application/grpc\r\nte: trailers\r\n",
         ":method: POST\r\n:path: /pkg.Svc/Call\r\ncontent-type: application/grpc\r\n\r\n", 1, "pkg.Svc", "Call"},
        {"grpc-web over http1", "POST /pkg.Web/Get HTTP/1.1\r\nContent-Type: application/grpc-web+proto\r\n", "", 1,
         "pkg.Web", "Get"},
        {"grpc with query", "POST /pkg.Svc/Call?trace=1 HTTP/2\r\ncontent-type: application/grpc+proto\r\n", "", 1,
         "pkg.Svc", "Call"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrpcRequestFields f = DetectGrpcRequest(c.headerText, c.metadataRaw);
        EXPECT_EQ(f.IsGrpc, c.isGrpc);
        EXPECT_EQ(f.GrpcService, c.service);
        EXPECT_EQ(f.GrpcMethod, c.method);
    }
}

TEST(GrpcDetectTest, TrailersAndStatus) {
    struct Case {
        const char* name;
        bool requestIsGrpc;
        const char* headerText;
        const char* metadata;
        const char* metadataAfter;
        const char* trailers;
        bool grpc;
        const char* status;
        const char* message;
    } cases[] = {
        {"trailers", true, "HTTP/2 200\r\n", ":status: 200\r\ncontent-type: application/grpc\r\n\r\ngrpc-status: 5\r\ngrpc-message: not found\r\n",
         ":status: 200\r\ncontent-type: application/grpc", "grpc-status: 5\r\ngrpc-message: not found\r\n", true, "5", "not found"},
        {"status only in the head", true, "HTTP/2 200\r\n", ":status: 200\r\ngrpc-status: 0\r\n",
         ":status: 200\r\ngrpc-status: 0\r\n", "", true, "0", ""},
        {"further head stays", false, "HTTP/2 200\r\ncontent-type: application/grpc\r\n",
         ":status: 100\r\n\r\n:status: 200\r\ngrpc-status: 2\r\n",
         ":status: 100\r\n\r\n:status: 200\r\ngrpc-status: 2\r\n", "", true, "", ""},
        {"header text as last source", false, "HTTP/2 200\r\ncontent-type: application/grpc\r\ngrpc-status: 3\r\n", "", "", "",
         true, "", ""},
        {"not grpc", false, "HTTP/2 200\r\ncontent-type: text/html\r\n", "a: 1\r\n\r\nb: 2\r\n", "a: 1", "b: 2\r\n", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string metadata = c.metadata, trailers = "stale";
        GrpcStatusFields status;
        EXPECT_EQ(ReadGrpcStatus(c.requestIsGrpc, c.headerText, metadata, trailers, status), c.grpc);
        EXPECT_EQ(metadata, c.metadataAfter);
        EXPECT_EQ(trailers, c.trailers);
        EXPECT_EQ(status.GrpcStatus, c.status);
        EXPECT_EQ(status.GrpcStatusMessage, c.message);
    }
    EXPECT_EQ(GetResponseGrpcEncoding("HTTP/2 200\r\n", ":status: 200\r\n", "grpc-encoding: gzip\r\n"), "gzip");
    EXPECT_EQ(GetResponseGrpcEncoding("HTTP/2 200\r\ngrpc-encoding: deflate\r\n", "", "grpc-encoding: gzip\r\n"),
              "deflate");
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

TEST(GrpcSendTest, PartsOf12032Bytes) {
    CollectingSink sink;
    HttpTransactionSender sender(sink);
    std::vector<GrpcMessageEntry> entries = {Msg(1, std::string(12033, 'p')), Msg(2, "")};
    test::SteppingClock clock(1000, 77);
    EXPECT_TRUE(SendGrpcEntries(sender, 9, 1, entries, clock));
    ASSERT_EQ(sink.messages.size(), 3u);
    const auto& first = std::get<GrpcMessagePartMessage>(sink.messages[0]);
    const auto& second = std::get<GrpcMessagePartMessage>(sink.messages[1]);
    const auto& empty = std::get<GrpcMessagePartMessage>(sink.messages[2]);
    EXPECT_EQ(first.Key.Id, 9u);
    EXPECT_EQ(first.Direction, 1u);
    EXPECT_EQ(first.Data.size(), 12032u);
    EXPECT_EQ(first.IsLastPart, 0u);
    EXPECT_EQ(second.Offset, 12032u);
    EXPECT_EQ(second.Data.size(), 1u);
    EXPECT_EQ(second.IsLastPart, 1u);
    EXPECT_EQ(empty.Number, 2u);
    EXPECT_EQ(empty.Data.size(), 0u);
    EXPECT_EQ(empty.IsLastPart, 1u);
    EXPECT_EQ(first.Key.Timestamp, 77);
}

TEST(GrpcSendTest, EachMessageStampedWhenItGoesOut) {
    CollectingSink sink;
    HttpTransactionSender sender(sink);
    std::vector<GrpcMessageEntry> entries = {Msg(1, std::string(12033, 'p')), Msg(2, "b"), Raw(3, "zz")};
    test::SteppingClock clock(1000, 500);
    clock.stepPerReading = 10;
    EXPECT_TRUE(SendGrpcEntries(sender, 9, 0, entries, clock));
    ASSERT_EQ(sink.messages.size(), 4u);
    std::vector<std::pair<uint32_t, int64_t>> stamps;
    for (const auto& m : sink.messages) {
        const auto& part = std::get<GrpcMessagePartMessage>(m);
        stamps.emplace_back(part.Number, part.Key.Timestamp);
    }
    // Both parts of the first message share its stamp; the later messages' stamps move on.
    EXPECT_EQ(stamps, (std::vector<std::pair<uint32_t, int64_t>>{{1, 500}, {1, 500}, {2, 510}, {3, 520}}));
}

// What the desktop side makes of a message's parts: its payload put
// together at the offsets, the size the parts announce, the parse flag of the
// last part, and how many parts claimed to end it.
struct Received {
    std::string payload;
    uint32_t size = 0;
    uint32_t parsed = 0;
    int ends = 0;
    size_t parts = 0;
};
std::map<uint32_t, Received> Assemble(const std::vector<HttpTransactionMessage>& messages) {
    std::map<uint32_t, Received> out;
    for (const auto& m : messages) {
        const auto& part = std::get<GrpcMessagePartMessage>(m);
        Received& r = out[part.Number];
        r.size = part.Size;
        r.parsed = part.ParseSucceeded;
        r.payload.resize(part.Size);
        if (part.Offset + part.Data.size() <= r.payload.size())
            r.payload.replace(part.Offset, part.Data.size(), part.Data);
        r.ends += part.IsLastPart ? 1 : 0;
        ++r.parts;
    }
    return out;
}

TEST(GrpcSendTest, LongUploadGoesOutWhileItArrivesWithoutBeingHeld) {
    // One message of a 16 MiB upload, read in the pieces a stream is read in.
    const size_t piece = 24064;
    std::string payload(16 * 1024 * 1024 - kGrpcPrefixBytes, '\0');
    for (size_t i = 0; i < payload.size(); i += 4093) payload[i] = static_cast<char>(i / 4093);
    const std::string body = Frame(payload) + Frame("tail");
    CollectingSink sink;
    HttpTransactionSender sender(sink);
    test::SteppingClock clock(1000, 5);
    GrpcRequestSplitter splitter;
    kit::ByteBudget budget(kAmpleBudget);
    GrpcDecodedShare share(budget);
    size_t maxHeld = 0, sentAtHalf = 0;
    for (size_t pos = 0; pos < body.size(); pos += piece) {
        std::vector<GrpcMessageEntry> entries;
        splitter.Feed(reinterpret_cast<const uint8_t*>(body.data()) + pos, std::min(piece, body.size() - pos), entries,
                      share);
        ASSERT_TRUE(SendGrpcEntries(sender, 4, 0, entries, clock));
        maxHeld = std::max(maxHeld, splitter.pendingBytes());
        if (pos < body.size() / 2) sentAtHalf = sink.messages.size();
    }
    std::vector<GrpcMessageEntry> rest;
    splitter.Flush(rest);
    EXPECT_TRUE(rest.empty());
    // Held whole, the message would wait in the service until its last byte
    // and then cross the channel in one burst the upload waits behind.
    EXPECT_LE(maxHeld, piece);
    EXPECT_GE(sentAtHalf * 12032, body.size() / 2 - piece);
    const auto got = Assemble(sink.messages);
    ASSERT_EQ(got.size(), 2u);
    const Received& big = got.at(1);
    EXPECT_EQ(big.size, payload.size());
    EXPECT_TRUE(big.payload == payload);
    EXPECT_EQ(big.parsed, 1u);
    EXPECT_EQ(big.ends, 1);
    // Every byte once, in parts no smaller than the stream's pieces allow.
    EXPECT_LE(big.parts, payload.size() / 12032 + body.size() / piece + 2);
    EXPECT_EQ(got.at(2).payload, "tail");
    EXPECT_EQ(got.at(2).ends, 1);
}

TEST(GrpcSendTest, LongMessageCutShortEndsWithWhatCameNotParsed) {
    struct Case {
        const char* name;
        std::string body;
        std::map<uint32_t, std::pair<std::string, uint32_t>> messages;  // payload, parsed
    } cases[] = {
        {"cut inside a long message", Frame(std::string(40, 'L')).substr(0, 25), {{1, {std::string(20, 'L'), 0}}}},
        {"long compressed one is held and goes raw", Frame(std::string(40, 'Z'), 1).substr(0, 25),
         {{1, {Frame(std::string(40, 'Z'), 1).substr(0, 25), 0}}}},
        {"whole long one", Frame(std::string(40, 'W')) + Frame("s"), {{1, {std::string(40, 'W'), 1}}, {2, {"s", 1}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t cut = 0; cut <= c.body.size(); ++cut) {
            SCOPED_TRACE(cut);
            CollectingSink sink;
            HttpTransactionSender sender(sink);
            test::SteppingClock clock(1000, 5);
            GrpcRequestSplitter splitter("", 1000, 16);
            kit::ByteBudget budget(kAmpleBudget);
            GrpcDecodedShare share(budget);
            std::vector<GrpcMessageEntry> entries;
            splitter.Feed(reinterpret_cast<const uint8_t*>(c.body.data()), cut, entries, share);
            splitter.Feed(reinterpret_cast<const uint8_t*>(c.body.data()) + cut, c.body.size() - cut, entries, share);
            splitter.Flush(entries);
            ASSERT_TRUE(SendGrpcEntries(sender, 4, 0, entries, clock));
            std::map<uint32_t, std::pair<std::string, uint32_t>> seen;
            for (const auto& [number, r] : Assemble(sink.messages)) {
                EXPECT_EQ(r.ends, 1) << number;
                seen[number] = {r.payload, r.parsed};
            }
            EXPECT_EQ(seen, c.messages);
        }
    }
}

}  // namespace
}  // namespace corvane
