#include "platform/capturekit/InflatedKeepAllowance.h"

#include <gtest/gtest.h>

#include <optional>

namespace corvane::kit {
namespace {

// Two connections drawing on one shared bound, each with its own: a step
// keeps bytes on one of them (or ends one) and says whether they were kept.
struct Step {
    int connection;  // 0 or 1; -1 ends connection `bytes` (0 or 1)
    uint64_t bytes;
    bool kept;
};

struct AllowanceCase {
    const char* name;
    uint64_t perConnection, inAll;
    std::vector<Step> steps;
    uint64_t heldAfter;  // in all, after the steps
};

const AllowanceCase kCases[] = {
    {"UnderTheConnectionBound", 100, 1000, {{0, 40, true}, {0, 59, true}}, 99},
    {"AtTheConnectionBound", 100, 1000, {{0, 60, true}, {0, 40, true}, {0, 1, false}}, 100},
    {"PastTheConnectionBoundKeepsNothing", 100, 1000, {{0, 60, true}, {0, 41, false}, {0, 40, true}}, 100},
    {"OneConnectionsBoundLeavesTheOtherFree", 100, 1000, {{0, 100, true}, {0, 1, false}, {1, 100, true}}, 200},
    {"TheSharedBoundStopsEveryConnection", 100, 150, {{0, 100, true}, {1, 50, true}, {1, 1, false}, {0, 0, true}}, 150},
    {"AnEndedConnectionGivesItsShareBack", 100, 150, {{0, 100, true}, {1, 51, false}, {-1, 0, true}, {1, 51, true}}, 51},
    {"AHugeCountIsRefusedWhole", 100, 1000, {{0, UINT64_MAX, false}, {0, 100, true}}, 100},
};

class InflatedKeepAllowanceTest : public ::testing::TestWithParam<AllowanceCase> {};

TEST_P(InflatedKeepAllowanceTest, KeepsWithinEachBound) {
    const AllowanceCase& c = GetParam();
    ByteBudget all(c.inAll);
    std::optional<InflatedKeepAllowance> connections[2];
    connections[0].emplace(&all, c.perConnection);
    connections[1].emplace(&all, c.perConnection);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE(i);
        const Step& s = c.steps[i];
        if (s.connection < 0) {
            connections[s.bytes].reset();
            continue;
        }
        ASSERT_TRUE(connections[s.connection]);
        const uint64_t before = connections[s.connection]->kept();
        EXPECT_EQ(connections[s.connection]->TryKeep(s.bytes), s.kept);
        EXPECT_EQ(connections[s.connection]->kept(), before + (s.kept ? s.bytes : 0));
    }
    EXPECT_EQ(all.held(), c.heldAfter);
    connections[0].reset();
    connections[1].reset();
    EXPECT_EQ(all.held(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Steps, InflatedKeepAllowanceTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AllowanceCase>& p) { return p.param.name; });

TEST(InflatedKeepAllowanceTest, WithoutASharedBoundOnlyTheConnectionsCounts) {
    InflatedKeepAllowance alone(nullptr, 10);
    EXPECT_TRUE(alone.TryKeep(10));
    EXPECT_FALSE(alone.TryKeep(1));
    EXPECT_EQ(alone.kept(), 10u);
}

}  // namespace
}  // namespace corvane::kit
