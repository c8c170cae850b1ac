// The harness's reading of what a user sees: a body or message reads as its
// peer sent it only when the Content tab, the messages pane or MCP
// get_transaction shows it decoded; a body kept gzipped without a word, as
// a dump of its bytes, does not.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "tests/harness/HarnessReadings.h"
#include "views/streams/WebSocketFixtures.h"

namespace corvane {
namespace {

uint32_t Crc(std::string_view text) {
    return static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

std::string Gzip(const std::string& plain) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(plain.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// Code-like text that never repeats: a piece read from the wrong place shows.
std::string Code(size_t size) {
    std::string s;
    for (size_t i = 0; s.size() < size; ++i) s += "render_" + std::to_string(i * 7919 % 100003) + "(props);";
    s.resize(size);
    return s;
}

// A reading is of `plain` when it is all of it, or, cut by the view, its
// first bytes.
bool ReadsAs(const Reading& r, const std::string& plain) {
    if (!r.Cut) return r.Bytes == plain.size() && r.Crc == Crc(plain);
    return r.Bytes > 0 && r.Bytes < plain.size() && r.Crc == Crc(std::string_view(plain).substr(0, r.Bytes));
}

const Reading* Find(const std::vector<Reading>& readings, const std::string& road) {
    for (const Reading& r : readings)
        if (r.Road == road) return &r;
    return nullptr;
}

struct BodyCase {
    const char* name;
    size_t plainBytes;
    bool gzipped;         // the record holds the body in its gzip coding
    bool markedKept;      // ... with capture's mark that it kept it so
    bool readsAsSent;     // on both roads
    bool contentCut;      // the Content tab shows its first bytes only
};

class BodyReadings : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyReadings, ReadAsSentOnlyWhenShownDecoded) {
    const BodyCase& c = GetParam();
    const std::string plain = Code(c.plainBytes);
    const std::string stored = c.gzipped ? Gzip(plain) : plain;
    std::vector<std::unique_ptr<TransactionRecord>> records;
    auto& r = *records.emplace_back(std::make_unique<TransactionRecord>());
    r.Id = 7;
    r.Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: application/javascript\r\n";
    if (c.gzipped) r.Response.HeaderText += "Content-Encoding: gzip\r\n";
    r.Response.HeaderText += "\r\n";
    r.Response.AddBlockCopy(1, stored.data(), static_cast<int>(stored.size()), 1);
    r.ResponseDecodingFailed = c.markedKept ? 1 : 0;

    const std::vector<Reading> readings = ReadEveryResponse(records);
    ASSERT_EQ(readings.size(), 2u);
    const Reading* content = Find(readings, "content");
    const Reading* mcp = Find(readings, "mcp");
    ASSERT_TRUE(content && mcp);
    EXPECT_EQ(content->Id, 7u);
    EXPECT_EQ(content->Cut, c.contentCut);
    EXPECT_FALSE(mcp->Cut);
    EXPECT_EQ(ReadsAs(*content, plain), c.readsAsSent);
    EXPECT_EQ(ReadsAs(*mcp, plain), c.readsAsSent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BodyReadings,
    ::testing::Values(BodyCase{"Decoded", 5000, false, false, true, false},
                      // The text views show 2 MiB; MCP gives the rest in slices.
                      BodyCase{"DecodedPastTheTextView", (3u << 20) + 11, false, false, true, true},
                      BodyCase{"KeptAsReceivedAndMarked", 300000, true, true, true, false},
                      // Shown as a hex dump and given as its gzip bytes.
                      BodyCase{"GzipUnmarked", 300000, true, false, false, false}),
    [](const ::testing::TestParamInfo<BodyCase>& p) { return std::string(p.param.name); });

TEST(WebSocketReadings, EachServerMessageIsReadOnBothRoads) {
    // The first message capture inflated; the second it kept compressed,
    // which the pane and MCP decode (the window holds the first).
    const std::string first = "{\"seq\":0,\"code\":\"" + Code(3000) + "\"}";
    const std::string second = "{\"seq\":1,\"code\":\"" + Code(2900) + "\"}";
    test::MessageDeflater deflater;
    (void)deflater.Compress(first);
    const std::string secondWire = deflater.Compress(second);
    std::vector<std::unique_ptr<TransactionRecord>> records;
    records.push_back(test::MakeWebSocketRecord("permessage-deflate"));
    TransactionRecord& r = *records.back();
    r.Id = 9;
    test::AddFrame(r, true, {.OpCode = 1, .Payload = "hello"});
    test::AddFrame(r, false, {.OpCode = 1, .Compress = true, .Payload = first, .PayloadDecoded = true});
    test::AddFrame(r, false, {.OpCode = 9, .Payload = "ping"});
    test::AddFrame(r, false, {.OpCode = 1, .Compress = true, .Payload = secondWire});

    const std::vector<Reading> readings = ReadEveryResponse(records);
    std::vector<Reading> pane, mcp;
    for (const Reading& reading : readings) (reading.Road == "pane" ? pane : mcp).push_back(reading);
    ASSERT_EQ(pane.size(), 2u);
    ASSERT_EQ(mcp.size(), 2u);
    EXPECT_TRUE(ReadsAs(pane[0], first));
    EXPECT_TRUE(ReadsAs(pane[1], second));
    EXPECT_TRUE(ReadsAs(mcp[0], first));
    EXPECT_TRUE(ReadsAs(mcp[1], second));
}

}  // namespace
}  // namespace corvane
