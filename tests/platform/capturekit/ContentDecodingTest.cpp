#include "platform/capturekit/ContentDecoding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/Compress.h"

namespace corvane::kit {
namespace {

std::string Text(size_t n) {
    std::string s;
    while (s.size() < n) s += "The quick brown fox jumps over the lazy dog " + std::to_string(s.size()) + "\n";
    s.resize(n);
    return s;
}

using test::Brotli;
using test::Deflate;
using test::Zstd;

void Fill(KitStream& s, const std::string& bytes) {
    s.reset();
    ASSERT_GE(s.write(bytes), 0);
}

struct Case {
    const char* name;
    const char* coding;
    std::string encoded;
};

TEST(ContentDecodingTest, EveryKnownCodingDecodesInPlace) {
    const std::string plain = Text(300000);  // past the memory limit: the file path is used
    const Case cases[] = {
        {"gzip", "gzip", Deflate(plain, 16 + 15)},
        {"x-gzip with parameter", "x-gzip; q=1", Deflate(plain, 16 + 15)},
        {"two gzip members", "GZIP", Deflate(plain.substr(0, 1000), 31) + Deflate(plain.substr(1000), 31)},
        {"deflate with zlib wrapper", "deflate", Deflate(plain, 15)},
        {"raw deflate labelled deflate", "deflate", Deflate(plain, -15)},
        {"brotli", "br", Brotli(plain)},
        {"zstd", "zstd", Zstd(plain)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KitStream s;
        Fill(s, c.encoded);
        ASSERT_EQ(DecodeContent(s, c.coding), ContentDecodeResult::Decoded);
        EXPECT_EQ(s.size(), plain.size());
        EXPECT_TRUE(s.readAll() == plain);
    }
}

TEST(ContentDecodingTest, FailuresLeaveTheBytesUnchanged) {
    const std::string plain = Text(50000);
    std::string gz = Deflate(plain, 31);
    std::string corrupt = gz;
    corrupt[gz.size() / 2] ^= 0x55;
    const Case cases[] = {
        {"corrupt gzip", "gzip", corrupt},
        {"truncated gzip", "gzip", gz.substr(0, gz.size() - 10)},
        {"truncated brotli", "br", Brotli(plain).substr(0, 100)},
        {"garbage zstd", "zstd", std::string("not zstd at all")},
        {"layered codings", "gzip, br", gz},
        {"compress is not supported", "compress", gz},
        {"trailing garbage after gzip", "gzip", gz + "junk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KitStream s;
        Fill(s, c.encoded);
        EXPECT_EQ(DecodeContent(s, c.coding), ContentDecodeResult::Failed);
        EXPECT_TRUE(s.readAll() == c.encoded);
    }
}

TEST(ContentDecodingTest, OutputCapStopsABombAndKeepsTheInput) {
    std::string bomb = Deflate(std::string(10 << 20, 'A'), 31);
    KitStream s;
    Fill(s, bomb);
    EXPECT_EQ(DecodeContent(s, "gzip", /*maxOutput=*/1 << 20), ContentDecodeResult::Failed);
    EXPECT_TRUE(s.readAll() == bomb);
    EXPECT_EQ(DecodeContent(s, "gzip", /*maxOutput=*/10 << 20), ContentDecodeResult::Decoded);
    EXPECT_EQ(s.size(), uint64_t{10} << 20);
}

// A brotli decoder fills the ring buffer the stream declares (up to its
// window) before it writes anything out: one asked for no more than a cap
// refuses a ring buffer larger than a stream within that cap can need, so a
// bomb of a few hundred bytes costs no window's worth of memory and work,
// while a body that fits the cap, however tightly, still decodes.
TEST(ContentDecodingTest, ABrotliBombIsRefusedBeforeItFillsItsWindow) {
    const std::string bomb = Brotli(std::string(64u << 20, '\0'));  // a 4 MiB window
    ASSERT_LT(bomb.size(), 4096u);
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    auto peakKiB = [] {
        std::ifstream in("/proc/self/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
        return -1LL;
    };
    const long long before = peakKiB();
    KitStream s;
    Fill(s, bomb);
    EXPECT_EQ(DecodeContent(s, "br", 32 * bomb.size()), ContentDecodeResult::Failed);
    EXPECT_TRUE(s.readAll() == bomb);
    const long long after = peakKiB();
    if (before > 0 && after > 0) EXPECT_LT(after - before, 3 * 1024) << "KiB for a bomb of " << bomb.size() << " bytes";

    std::string plain;
    while (plain.size() < (3u << 20)) plain += "{\"id\":" + std::to_string(plain.size()) + ",\"name\":\"row\"}\n";
    KitStream body;
    Fill(body, Brotli(plain));
    EXPECT_EQ(DecodeContent(body, "br", plain.size()), ContentDecodeResult::Decoded);
    EXPECT_TRUE(body.readAll() == plain);
}

TEST(ContentDecodingTest, NothingToDecodeForIdentityOrEmpty) {
    KitStream s;
    EXPECT_EQ(DecodeContent(s, "gzip"), ContentDecodeResult::NothingToDecode);
    Fill(s, "plain");
    EXPECT_EQ(DecodeContent(s, "identity"), ContentDecodeResult::NothingToDecode);
    EXPECT_EQ(DecodeContent(s, ""), ContentDecodeResult::NothingToDecode);
    EXPECT_EQ(s.readAll(), "plain");
}

TEST(ContentDecodingTest, DecompressBytesHonoursCodingAndCap) {
    std::string plain = Text(5000);
    EXPECT_EQ(DecompressBytes(Deflate(plain, 31), "gzip", 1 << 20).value_or(""), plain);
    EXPECT_EQ(DecompressBytes(Deflate(plain, 15), "deflate", 1 << 20).value_or(""), plain);
    EXPECT_FALSE(DecompressBytes(Deflate(plain, 31), "gzip", 100).has_value());
    EXPECT_FALSE(DecompressBytes(Brotli(plain), "br", 1 << 20).has_value());
}

// A body read on demand: whatever pieces it came in, every coding gives its
// first bytes up to the limit and says whether that was all of it.
TEST(ContentDecodingTest, BodyPrefixStopsAtTheLimitAndTellsCutFromFailure) {
    const std::string plain = Text(200000);
    std::string corrupt = Deflate(plain, 31);
    corrupt[corrupt.size() / 2] ^= 0x55;
    using O = DecodedPrefix::Outcome;
    struct PrefixCase {
        const char* name;
        const char* coding;
        std::string encoded;
        size_t limit;
        O outcome;
        size_t shown;
    } cases[] = {
        {"gzip whole", "gzip", Deflate(plain, 31), plain.size(), O::Whole, plain.size()},
        {"gzip cut", "gzip", Deflate(plain, 31), 70000, O::Cut, 70000},
        {"raw deflate cut", "deflate", Deflate(plain, -15), 1000, O::Cut, 1000},
        {"raw deflate whole", "deflate", Deflate(plain, -15), plain.size(), O::Whole, plain.size()},
        {"zlib deflate whole", "deflate", Deflate(plain, 15), plain.size(), O::Whole, plain.size()},
        {"brotli cut", "br", Brotli(plain), 5, O::Cut, 5},
        {"zstd whole", "zstd", Zstd(plain), plain.size() + 1, O::Whole, plain.size()},
        {"zstd cut", "zstd", Zstd(plain), plain.size() - 1, O::Cut, plain.size() - 1},
        {"corrupt gzip", "gzip", corrupt, plain.size(), O::Failed, 0},
        {"cut short", "gzip", Deflate(plain, 31).substr(0, 500), plain.size(), O::Failed, 0},
        {"unknown coding", "compress", Deflate(plain, 31), plain.size(), O::Unsupported, 0},
        {"layered codings", "gzip, br", Deflate(plain, 31), plain.size(), O::Unsupported, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Three uneven pieces, one of them empty, as blocks of a body come.
        const std::string_view e = c.encoded;
        const std::vector<std::string_view> pieces = {e.substr(0, 7), e.substr(7, 0), e.substr(7)};
        const DecodedPrefix d = DecodeBodyPrefix(pieces, c.coding, c.limit);
        EXPECT_EQ(d.Result, c.outcome);
        ASSERT_EQ(d.Bytes.size(), c.shown);
        EXPECT_TRUE(d.Bytes == plain.substr(0, c.shown));
        // Handed on as they come, the same bytes and outcome (a body that
        // fails part way may have had bytes handed on before it failed).
        std::string given;
        const DecodedPieces p = DecodeBodyPieces(pieces, c.coding, c.limit, [&](std::string_view bytes) {
            given.append(bytes);
            return true;
        });
        EXPECT_EQ(p.Result, c.outcome);
        EXPECT_FALSE(p.Refused);
        if (c.outcome != O::Failed) {
            EXPECT_EQ(p.Size, c.shown);
            EXPECT_TRUE(given == plain.substr(0, c.shown));
        }
        // Refused after its first piece: it stops there, and says so.
        size_t asked = 0;
        const DecodedPieces refused =
            DecodeBodyPieces(pieces, c.coding, c.limit, [&](std::string_view) { return ++asked < 2; });
        if (given.size() > 0 && asked >= 2) {
            EXPECT_TRUE(refused.Refused);
            EXPECT_EQ(refused.Result, O::Failed);
            EXPECT_EQ(asked, 2u);
        }
    }
}

}  // namespace
}  // namespace corvane::kit
