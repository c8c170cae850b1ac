#include "platform/capturekit/InflatedKeepAllowance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/capturekit/ContentDecoding.h"
#include "support/Compress.h"
#include "support/OrdinaryText.h"

namespace corvane::kit {
namespace {

using test::OrdinaryJson;

// Minified code: identifiers and numbers with little repetition in a row.
std::string MinifiedCode(size_t n) {
    uint32_t x = 777;
    std::string s;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        s += "function f" + std::to_string(x % 997) + "(a,b){return a*" + std::to_string((x >> 10) % 89) + "+b[" +
             std::to_string((x >> 20) % 31) + "]};";
    }
    s.resize(n);
    return s;
}

std::string Compressed(const std::string& plain, const std::string& coding) {
    if (coding == "br") return test::Brotli(plain);
    if (coding == "zstd") return test::Zstd(plain);
    return test::Gzip(plain);
}

struct KeepCase {
    const char* name;
    const char* coding;
    std::string plain;
    bool keptDecoded;
};

// Whoever decodes stops at the allowance of the body's wire size: ordinary
// bodies come out whole, a bomb fails there and stays exactly as received.
class InflatedKeepAllowanceTest : public ::testing::TestWithParam<KeepCase> {};

TEST_P(InflatedKeepAllowanceTest, OrdinaryBodiesFitAndBombsStopAtTheAllowance) {
    const KeepCase& c = GetParam();
    const std::string wire = Compressed(c.plain, c.coding);
    KitStream stream;
    ASSERT_GE(stream.write(wire), 0);
    const ContentDecodeResult result = DecodeContent(stream, c.coding, InflatedKeepAllowance(wire.size()));
    EXPECT_EQ(result == ContentDecodeResult::Decoded, c.keptDecoded)
        << c.plain.size() << " bytes from " << wire.size();
    stream.seek(0);
    EXPECT_TRUE(stream.readAll() == (c.keptDecoded ? c.plain : wire));
}

const KeepCase kKeepCases[] = {
    {"OrdinaryJsonGzip", "gzip", OrdinaryJson(1 << 20), true},
    {"OrdinaryJsonBrotli", "br", OrdinaryJson(1 << 20), true},
    {"OrdinaryJsonZstd", "zstd", OrdinaryJson(1 << 20), true},
    {"MinifiedCodeGzip", "gzip", MinifiedCode(3 << 20), true},
    {"SmallJsonGzip", "gzip", OrdinaryJson(300), true},
    {"ZerosGzip", "gzip", std::string(2 << 20, '\0'), false},
    {"ZerosBrotli", "br", std::string(2 << 20, '\0'), false},
    {"ZerosZstd", "zstd", std::string(2 << 20, '\0'), false},
    {"OneLetterRepeatedGzip", "gzip", std::string(64 << 10, 'a'), false},
};

INSTANTIATE_TEST_SUITE_P(Bodies, InflatedKeepAllowanceTest, ::testing::ValuesIn(kKeepCases),
                         [](const ::testing::TestParamInfo<KeepCase>& p) { return p.param.name; });

// A wire size so large that its allowance would wrap is allowed everything,
// never a small wrapped-around count.
TEST(InflatedKeepAllowanceBoundsTest, AHugeWireSizeSaturates) {
    EXPECT_EQ(InflatedKeepAllowance(UINT64_MAX), UINT64_MAX);
    EXPECT_EQ(InflatedKeepAllowance(UINT64_MAX / kInflatedKeptRatio + 1), UINT64_MAX);
    EXPECT_EQ(InflatedKeepAllowance(0), 0u);
}

}  // namespace
}  // namespace corvane::kit
