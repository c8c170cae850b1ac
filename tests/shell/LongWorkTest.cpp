// The long-work runner: when the window's loop is owed a turn, and what the
// status bar says of the work.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/shell/core/CommandRouter.h"
#include "ui/shell/core/LongWork.h"

namespace corvane {
namespace {

TEST(LongWork, TheLoopIsOwedATurnOncePerStretchHoweverManyStepsCome) {
    LongWork work;
    work.Begin("Saving", "transactions", 1000, 10'000);
    std::vector<int64_t> turns;
    // A step every 7 ms for a second: a turn every 50 ms or so, never two
    // within one stretch, never a stretch missed.
    for (int64_t now = 10'000; now <= 11'000; now += 7)
        if (work.Step(now)) turns.push_back(now);
    ASSERT_GE(turns.size(), 17u);
    ASSERT_LE(turns.size(), 20u);
    EXPECT_GE(turns.front() - 10'000, kLongWorkTurnMs);
    for (size_t i = 1; i < turns.size(); ++i) {
        EXPECT_GE(turns[i] - turns[i - 1], kLongWorkTurnMs);
        EXPECT_LT(turns[i] - turns[i - 1], kLongWorkTurnMs + 7);
    }
}

TEST(LongWork, ASlowStepOwesATurnAtOnceAndAClockThatWentBackDoesNotSilenceTheLoop) {
    LongWork work;
    work.Begin("Loading", "transactions", 3, 5'000);
    EXPECT_TRUE(work.Step(5'400));  // one step took 400 ms
    EXPECT_FALSE(work.Step(5'410));
    EXPECT_TRUE(work.Step(1'000));  // the clock went back
    EXPECT_FALSE(work.Step(1'010));
}

TEST(LongWork, NoWorkOwesNoTurnAndSaysNothing) {
    LongWork work;
    EXPECT_FALSE(work.Running());
    EXPECT_FALSE(work.Step(1'000'000));
    EXPECT_EQ(work.Text(), "");
}

TEST(LongWork, TheProgressTextCountsTheInnermostPartAndNeverPassesItsTotal) {
    struct Case {
        const char* verb;
        const char* unit;
        uint64_t total;
        int steps;
        const char* text;
    };
    const Case cases[] = {
        {"Saving", "transactions", 20000, 1234, "Saving 1,234 of 20,000 transactions..."},
        {"Saving", "transactions", 2, 3, "Saving 2 of 2 transactions..."},
        {"Importing logs", "file sets", 0, 1234567, "Importing logs: 1,234,567 file sets..."},
        {"Importing big.har", "", 0, 40, "Importing big.har..."},
        {"Loading", "transactions", 0, 0, "Loading: 0 transactions..."},
    };
    for (const Case& c : cases) {
        LongWork work;
        work.Begin(c.verb, c.unit, c.total, 0);
        for (int i = 0; i < c.steps; ++i) (void)work.Step(0);
        EXPECT_EQ(work.Text(), c.text);
    }
}

// Work beside the window reports its steps in batches, and its waits count
// nothing: the text follows the batches, the turns come as for single steps.
TEST(LongWork, BatchesOfStepsAreCountedAndAWaitCountsNoneButStillOwesItsTurn) {
    LongWork work;
    work.Begin("Looking for logs in /logs", "entries", 0, 0);
    EXPECT_FALSE(work.Step(10, 2'500));
    EXPECT_FALSE(work.Step(20, 0));
    EXPECT_EQ(work.Text(), "Looking for logs in /logs: 2,500 entries...");
    EXPECT_TRUE(work.Step(60, 0));
    EXPECT_FALSE(work.Step(70, 1));
    EXPECT_EQ(work.Done(), 2'501u);
}

TEST(LongWork, WorkInsideWorkRunsUntilTheOutermostPartEnds) {
    LongWork work;
    work.Begin("Reading big.xml", "transactions", 0, 0);
    (void)work.Step(1);
    work.Begin("Loading", "transactions", 5, 2);
    (void)work.Step(3);
    EXPECT_EQ(work.Text(), "Loading 1 of 5 transactions...");
    work.End();
    EXPECT_TRUE(work.Running());
    EXPECT_EQ(work.Text(), "Reading big.xml: 1 transactions...");
    work.End();
    EXPECT_FALSE(work.Running());
    work.End();  // one End too many changes nothing
    EXPECT_FALSE(work.Running());
}

TEST(GroupedCount, GroupsThreeDigitsAtATime) {
    EXPECT_EQ(GroupedCount(0), "0");
    EXPECT_EQ(GroupedCount(999), "999");
    EXPECT_EQ(GroupedCount(1000), "1,000");
    EXPECT_EQ(GroupedCount(18446744073709551615ull), "18,446,744,073,709,551,615");
}

TEST(CommandRouter, WhileHeldEveryCommandReadsDisabledAndDoesNothing) {
    CommandRouter router;
    int runs = 0;
    router.Register(1, [&runs] { ++runs; }, [] { return CommandState{true, true}; });
    bool held = true;
    router.HoldWhile([&held] { return held; });
    EXPECT_EQ(router.StateOf(1), (CommandState{false, true}));
    EXPECT_FALSE(router.Execute(1));
    EXPECT_EQ(runs, 0);
    held = false;
    EXPECT_EQ(router.StateOf(1), (CommandState{true, true}));
    EXPECT_TRUE(router.Execute(1));
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace corvane
