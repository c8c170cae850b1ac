#include "platform/capturekit/InflatedKeepAllowance.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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
        // Whoever decodes stops at the room: it must be exactly what would be kept.
        EXPECT_EQ(s.bytes <= connections[s.connection]->Room(), s.kept);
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

// Connections one after another, each ended before the next opens: the
// server's bound is not given back when they end, so its connections stop
// being kept at it while another server's are kept.
struct SequentialCase {
    const char* name;
    uint64_t perConnection, perServer;
    std::vector<std::pair<std::string, uint64_t>> connections;  // server, bytes each tries to keep
    std::vector<bool> kept;
};

const SequentialCase kSequentialCases[] = {
    {"EachConnectionUnderItsBoundUntilTheServersIsReached",
     100,
     250,
     {{"10.0.0.1:443", 100}, {"10.0.0.1:443", 100}, {"10.0.0.1:443", 100}, {"10.0.0.1:443", 50}},
     {true, true, false, true}},
    {"AnotherServerKeepsItsOwnBound",
     100,
     150,
     {{"10.0.0.1:443", 100}, {"10.0.0.1:443", 100}, {"10.0.0.2:443", 100}, {"10.0.0.1:8443", 100}},
     {true, false, true, true}},
    {"APortIsAServerOfItsOwn", 100, 100, {{"10.0.0.1:80", 100}, {"10.0.0.1:81", 100}, {"10.0.0.1:80", 1}},
     {true, true, false}},
    {"TheConnectionBoundStillHolds", 100, 1000, {{"10.0.0.1:443", 101}, {"10.0.0.1:443", 100}}, {false, true}},
};

class InflatedKeptByServerTest : public ::testing::TestWithParam<SequentialCase> {};

TEST_P(InflatedKeptByServerTest, SequentialConnectionsStopAtTheServersBound) {
    const SequentialCase& c = GetParam();
    ASSERT_EQ(c.connections.size(), c.kept.size());
    ByteBudget all(UINT64_MAX);
    InflatedKeptByServer servers(c.perServer);
    for (size_t i = 0; i < c.connections.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& [server, bytes] = c.connections[i];
        const uint64_t before = servers.kept(server);
        {
            InflatedKeepAllowance connection(&all, c.perConnection, &servers, server);
            EXPECT_EQ(bytes <= connection.Room(), c.kept[i]);
            EXPECT_EQ(connection.TryKeep(bytes), c.kept[i]);
            EXPECT_EQ(connection.kept(), c.kept[i] ? bytes : 0);
        }
        EXPECT_EQ(servers.kept(server), before + (c.kept[i] ? bytes : 0));
        EXPECT_EQ(all.held(), 0u) << "the shared bound is given back when the connection ends";
    }
}

INSTANTIATE_TEST_SUITE_P(Connections, InflatedKeptByServerTest, ::testing::ValuesIn(kSequentialCases),
                         [](const ::testing::TestParamInfo<SequentialCase>& p) { return p.param.name; });

// Refused by the shared bound: the server is not charged for what was not kept.
TEST(InflatedKeptByServerTest, BytesRefusedInAllAreNotChargedToTheServer) {
    ByteBudget all(50);
    InflatedKeptByServer servers(1000);
    InflatedKeepAllowance connection(&all, 1000, &servers, "10.0.0.1:443");
    EXPECT_EQ(connection.Room(), 50u);
    EXPECT_FALSE(connection.TryKeep(60));
    EXPECT_EQ(servers.kept("10.0.0.1:443"), 0u);
    EXPECT_TRUE(connection.TryKeep(50));
    EXPECT_EQ(servers.kept("10.0.0.1:443"), 50u);
}

// A peer naming ever new servers: past the ones counted on their own they
// share one count, so the table stays bounded and the bound still holds.
TEST(InflatedKeptByServerTest, ServersPastTheTableShareOneBound) {
    InflatedKeptByServer servers(100);
    for (size_t i = 0; i < InflatedKeptByServer::kServersCounted; ++i)
        ASSERT_TRUE(servers.TryKeep("10.0." + std::to_string(i) + ":80", 1));
    EXPECT_TRUE(servers.TryKeep("late-a:80", 60));
    EXPECT_FALSE(servers.TryKeep("late-b:80", 60));
    EXPECT_TRUE(servers.TryKeep("late-b:80", 40));
    EXPECT_EQ(servers.kept("late-c:80"), 100u);
}

}  // namespace
}  // namespace corvane::kit
