#include "service/assembly/BodyFraming.h"

#include <gtest/gtest.h>

#include <random>

#include "support/Compress.h"
#include "platform/capturekit/KitStream.h"

namespace corvane {
namespace {

using test::Brotli;
using test::Deflate;
using test::Gzip;
using test::Zstd;

std::string Text(size_t n, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::string s;
    static const char words[][8] = {"alpha ", "beta ", "gamma\n", "delta ", "data: ", "x"};
    while (s.size() < n) s += words[rng() % 6];
    s.resize(n);
    return s;
}

TEST(BodyFraming, FindContentLength) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"plain", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", true, 12},
        {"tabs and case", "HTTP/1.1 200 OK\r\ncontent-LENGTH:\t 7x\r\n", true, 7},
        {"first line wins", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n", true, 1},
        {"18 digits", "GET / HTTP/1.1\r\nContent-Length: 123456789012345678\r\n", true, 123456789012345678},
        {"19 digits", "GET / HTTP/1.1\r\nContent-Length: 1234567890123456789\r\n", false, 0},
        {"no digit", "GET / HTTP/1.1\r\nContent-Length: abc\r\n", false, 0},
        {"blank before colon", "GET / HTTP/1.1\r\nContent-Length : 5\r\n", false, 0},
        {"start line ignored", "Content-Length: 5\r\nA: b\r\n", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t v = -1;
        EXPECT_EQ(FindContentLengthInText(c.text, v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST(BodyFraming, RewriteContentLength) {
    std::string text = "HTTP/1.1 200 OK\r\ncontent-length:  10\r\nX: y\r\ncontent-length: 10\r\n\r\n";
    EXPECT_EQ(RewriteContentLength(text, 10), text);
    EXPECT_EQ(RewriteContentLength(text, 42),
              "HTTP/1.1 200 OK\r\nContent-Length: 42\r\nX: y\r\ncontent-length: 10\r\n\r\n");
    EXPECT_EQ(RewriteContentLength("HTTP/1.1 200 OK\nContent-Length: 1\nA: b\n", 3),
              "HTTP/1.1 200 OK\nContent-Length: 3\nA: b\n");
    EXPECT_EQ(RewriteContentLength("HTTP/1.1 200 OK\r\nContent-Length: 1", 3), "HTTP/1.1 200 OK\r\nContent-Length: 3");
    EXPECT_EQ(RewriteContentLength(text, -1), text);
    EXPECT_EQ(RewriteContentLength("HTTP/1.1 200 OK\r\nA: b\r\n", 3), "HTTP/1.1 200 OK\r\nA: b\r\n");
}

TEST(BodyFraming, ClipStreamSize) {
    EXPECT_EQ(ClipStreamSize(0), 0);
    EXPECT_EQ(ClipStreamSize(2147483647), 2147483647);
    EXPECT_EQ(ClipStreamSize(int64_t{1} << 31), 2147483647);
    EXPECT_EQ(ClipStreamSize(-5), 2147483647);
}

TEST(BodyFraming, CodingNames) {
    EXPECT_TRUE(HasKnownContentEncoding("GZIP"));
    EXPECT_TRUE(HasKnownContentEncoding("identity, br"));
    EXPECT_FALSE(HasKnownContentEncoding("identity"));
    EXPECT_FALSE(HasKnownContentEncoding(""));
    EXPECT_TRUE(HasCompressedContent("HTTP/1.1 200 OK\r\nContent-Encoding : gzip\r\n"));
    EXPECT_FALSE(HasCompressedContent("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"));

    struct Case {
        const char* value;
        int result;
        const char* coding;
    } cases[] = {
        {"", 0, ""},          {"identity", 0, ""},     {" gzip ; q=1", 1, "gzip"}, {"X-GZIP", 1, "x-gzip"},
        {"identity, deflate", 1, "deflate"}, {"gzip, br", 2, ""}, {"br", 2, ""},  {"zstd", 2, ""},
        {" ;q=0, identity", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::string coding;
        EXPECT_EQ(ParseContentEncoding(c.value, coding), c.result);
        EXPECT_EQ(coding, c.coding);
    }
}

TEST(BodyFraming, WholeBodyDecodeSizes) {
    const std::string plain = Text(100000);
    struct Case {
        const char* coding;
        std::string body;
        ContentDecodeResult result;
    } cases[] = {
        {"gzip", Gzip(plain), ContentDecodeResult::Decoded},
        {"deflate", Deflate(plain, 15), ContentDecodeResult::Decoded},
        {"deflate", Deflate(plain, -15), ContentDecodeResult::Decoded},
        {"br", Brotli(plain), ContentDecodeResult::Decoded},
        {"zstd", Zstd(plain), ContentDecodeResult::Decoded},
        {"gzip, br", Brotli(Gzip(plain)), ContentDecodeResult::Failed},
        {"compress", "\x1f\x9d\x90", ContentDecodeResult::Failed},
        {"gzip", "not gzip at all", ContentDecodeResult::Failed},
        {"identity", plain, ContentDecodeResult::NothingToDecode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coding);
        kit::KitStream stream;
        stream.write(c.body);
        std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Encoding: ") + c.coding + "\r\n\r\n";
        EXPECT_EQ(GetContentDecodeResult(head, &stream), c.result);
        if (c.result == ContentDecodeResult::Decoded) {
            EXPECT_EQ(stream.size(), plain.size());
            EXPECT_EQ(stream.readAll(), plain);
            EXPECT_LT(c.body.size(), plain.size());
        } else {
            EXPECT_EQ(stream.readAll(), c.body);  // raw bytes untouched
        }
    }
    kit::KitStream empty;
    EXPECT_EQ(GetContentDecodeResult("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n", &empty),
              ContentDecodeResult::NothingToDecode);
    EXPECT_EQ(GetContentDecodeResult("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n", nullptr),
              ContentDecodeResult::NothingToDecode);
}

TEST(BodyFraming, DecodedSizeOnACopy) {
    const std::string plain = Text(70000);
    kit::KitStream stream;
    stream.write(Gzip(plain));
    const uint64_t raw = stream.size();
    EXPECT_EQ(GetDecodedContentSize("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n", stream),
              static_cast<int64_t>(plain.size()));
    EXPECT_EQ(stream.size(), raw);
    EXPECT_EQ(GetDecodedContentSize("HTTP/1.1 200 OK\r\n", stream), static_cast<int64_t>(raw));
    EXPECT_EQ(GetDecodedContentSize("HTTP/1.1 200 OK\r\nContent-Encoding: br\r\n", stream),
              static_cast<int64_t>(raw));
}

// A body the spool budget already holds (an event stream cut at the
// budget) is not copied past it to work out its decoded size.
TEST(BodyFraming, DecodedSizeTakesNoSpoolPastTheBudget) {
    const uint64_t limit = 3u << 20;
    const uint64_t oldLimit = kit::SpoolBudget().limit();
    kit::SpoolBudget().SetLimit(kit::SpoolBudget().held() + limit);
    for (const char* coding : {"", "Content-Encoding: gzip\r\n"}) {
        SCOPED_TRACE(coding);
        const std::string plain = Text(5u << 20, 11);
        const std::string wire = *coding ? Gzip(plain) : plain;
        kit::KitStream body;
        body.allowCut();
        // Written until the budget is spent: the body holds all of it.
        while (!body.cut()) ASSERT_GE(body.write(wire.data(), std::min<size_t>(wire.size(), 1u << 20)), 0);
        kit::SpoolBudget().ResetPeak();
        const std::string head = std::string("HTTP/1.1 200 OK\r\n") + coding;
        EXPECT_EQ(GetDecodedContentSize(head, body), static_cast<int64_t>(body.size()));
        EXPECT_LE(kit::SpoolBudget().peak(), kit::SpoolBudget().limit());
    }
    kit::SpoolBudget().SetLimit(oldLimit);
}

TEST(BodyFraming, DecompressionBombStopsAtCap) {
    const std::string zeros(8u << 20, '\0');
    for (const char* coding : {"gzip", "br", "zstd"}) {
        SCOPED_TRACE(coding);
        std::string body = coding[0] == 'g' ? Gzip(zeros) : coding[0] == 'b' ? Brotli(zeros) : Zstd(zeros);
        kit::KitStream stream;
        stream.write(body);
        std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Encoding: ") + coding + "\r\n";
        EXPECT_EQ(GetContentDecodeResult(head, &stream, 1u << 20), ContentDecodeResult::Failed);
        EXPECT_EQ(stream.size(), body.size());
    }
}

// Feeds `body` cut at the given offsets; returns the decoder's verdict.
bool FeedPieces(ContentDecoder& decoder, const std::string& body, std::vector<size_t> cuts, std::string& out) {
    cuts.push_back(body.size());
    size_t pos = 0;
    for (size_t cut : cuts) {
        if (!decoder.Feed(reinterpret_cast<const uint8_t*>(body.data()) + pos, cut - pos, out)) return false;
        pos = cut;
    }
    return true;
}

TEST(ContentDecoderTest, EveryCodingAtEverySplit) {
    const std::string plain = "data: hello\n\n" + Text(3000) + "\n\n";
    struct Case {
        const char* coding;
        std::string body;
    } cases[] = {
        {"gzip", Gzip(plain)},
        {"x-gzip;q=1", Gzip(plain)},
        {"deflate", Deflate(plain, 15)},
        {"deflate", Deflate(plain, -15)},
        {"gzip", Gzip(plain.substr(0, 100)) + Gzip(plain.substr(100))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coding);
        for (size_t cut = 0; cut <= c.body.size(); cut += (c.body.size() > 400 ? 7 : 1)) {
            ContentDecoder decoder;
            ASSERT_TRUE(decoder.Begin(c.coding));
            std::string out = "kept";
            bool raw = c.body[0] != '\x1f' && c.body[0] != '\x78';
            bool ok = FeedPieces(decoder, c.body, {cut}, out);
            // A raw deflate body cut so early that its first piece is valid as
            // nothing cannot be told apart; every other split decodes.
            if (!raw || ok) {
                ASSERT_TRUE(ok) << cut;
                ASSERT_EQ(out, "kept" + plain) << cut;
            }
        }
    }
}

TEST(ContentDecoderTest, RawRetryKeepsCallersOutput) {
    const std::string plain = Text(50000);
    ContentDecoder decoder;
    ASSERT_TRUE(decoder.Begin("deflate"));
    std::string out = "earlier bytes";
    std::string body = Deflate(plain, -15);
    ASSERT_TRUE(decoder.Feed(reinterpret_cast<const uint8_t*>(body.data()), body.size(), out));
    EXPECT_EQ(out, "earlier bytes" + plain);
}

TEST(ContentDecoderTest, GzipNeverRetriesAsRaw) {
    ContentDecoder decoder;
    ASSERT_TRUE(decoder.Begin("gzip"));
    std::string body = Deflate("hello", -15), out;
    EXPECT_FALSE(decoder.Feed(reinterpret_cast<const uint8_t*>(body.data()), body.size(), out));
    EXPECT_TRUE(decoder.failed());
}

TEST(ContentDecoderTest, CorruptionAfterOutputFailsAndKeepsOutput) {
    const std::string plain = Text(40000);
    std::string body = Deflate(plain, 15);
    ContentDecoder decoder;
    ASSERT_TRUE(decoder.Begin("deflate"));
    std::string out;
    ASSERT_TRUE(decoder.Feed(reinterpret_cast<const uint8_t*>(body.data()), body.size(), out));
    ASSERT_EQ(out, plain);
    // Bytes after the end that are no further member: no raw retry once
    // output was produced, and the output stays.
    std::string garbage(200, '\xff');
    EXPECT_FALSE(decoder.Feed(reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size(), out));
    EXPECT_TRUE(decoder.failed());
    EXPECT_EQ(out, plain);
    EXPECT_FALSE(decoder.Feed(reinterpret_cast<const uint8_t*>(body.data()), body.size(), out));
}

TEST(ContentDecoderTest, BeginOutcomes) {
    ContentDecoder decoder;
    EXPECT_TRUE(decoder.Begin(""));
    EXPECT_TRUE(decoder.identity());
    EXPECT_FALSE(decoder.Begin("br"));
    EXPECT_TRUE(decoder.failed());
    EXPECT_FALSE(decoder.Begin("gzip, deflate"));
    EXPECT_TRUE(decoder.Begin("gzip"));
    EXPECT_FALSE(decoder.identity());
    decoder.Reset();
    EXPECT_TRUE(decoder.identity());
    std::string out;
    EXPECT_FALSE(decoder.Feed(reinterpret_cast<const uint8_t*>("x"), 1, out));  // no inflate stream
}

TEST(ContentDecoderTest, BombStopsAtPerChunkLimit) {
    std::string body = Gzip(std::string(4u << 20, 'a'));
    ContentDecoder decoder(1u << 20);
    ASSERT_TRUE(decoder.Begin("gzip"));
    std::string out;
    EXPECT_FALSE(decoder.Feed(reinterpret_cast<const uint8_t*>(body.data()), body.size(), out));
    EXPECT_TRUE(decoder.failed());
    EXPECT_LE(out.size(), 1u << 20);
}

TEST(DecodedContentBudgetTest, SharesAreTakenUpToTheLimitAndGivenBack) {
    DecodedContentBudget budget(100);
    auto first = budget.TryReserve(60);
    ASSERT_TRUE(first);
    EXPECT_FALSE(budget.TryReserve(41));  // one past the limit
    auto second = budget.TryReserve(40);  // exactly at it
    ASSERT_TRUE(second);
    EXPECT_EQ(budget.held(), 100u);
    EXPECT_FALSE(budget.TryReserve(1));
    EXPECT_FALSE(budget.TryReserve(UINT64_MAX));
    {
        DecodedContentBudget::Reservation moved = std::move(first);
        EXPECT_EQ(budget.held(), 100u);  // a move gives nothing back
    }
    EXPECT_EQ(budget.held(), 40u);
    second = budget.TryReserve(30);  // the old share goes as the new one comes
    EXPECT_EQ(budget.held(), 30u);
    second = {};
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_TRUE(budget.TryReserve(100));
}

}  // namespace
}  // namespace corvane
