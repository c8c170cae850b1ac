#include "bench/support/Paired.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::bench {
namespace {

TEST(PairedTest, RatioIsTheMedianOfThePairsNotOfTheMedians) {
    // The second pair ran while the machine was busy: both of its sides took
    // ten times as long. Its ratio still says "as fast"; the medians of the
    // sides taken apart would say the subject is twice as fast.
    const std::vector<double> subject = {10, 100, 10};
    const std::vector<double> peer = {10, 100, 20};
    EXPECT_DOUBLE_EQ(PairedRatio(subject, peer), 1.0);
    EXPECT_DOUBLE_EQ(MedianOf(subject) / MedianOf(peer), 0.5);
}

TEST(PairedTest, TheMedianOfAnEvenCountLeansNeitherWay) {
    EXPECT_DOUBLE_EQ(MedianOf({0.9, 1.2, 1.0, 1.1}), 1.05);
    EXPECT_DOUBLE_EQ(MedianOf({3, 1, 2}), 2.0);
    EXPECT_DOUBLE_EQ(MedianOf({}), 0.0);
}

TEST(PairedTest, RatioLeavesOutPairsWithoutAPeerTime) {
    EXPECT_DOUBLE_EQ(PairedRatio({3, 8, 6}, {1, 0, 2}), 3.0);
    EXPECT_DOUBLE_EQ(PairedRatio({3, 8}, {0, -1}), 0.0);
    EXPECT_DOUBLE_EQ(PairedRatio({}, {}), 0.0);
    // A subject side with more runs than the peer counts only its pairs.
    EXPECT_DOUBLE_EQ(PairedRatio({4, 4, 100}, {2, 1}), 3.0);
}

TEST(PairedTest, WorstPairIsTheLargestRatioWithinOnePair) {
    // The subject's longest run came beside a peer run as long; its worst
    // pair is the third, where it took four times its peer.
    EXPECT_DOUBLE_EQ(WorstPairRatio({10, 40, 12}, {10, 100, 3}), 4.0);
    // Pairs without a peer time count as in the median; none is no pair.
    EXPECT_DOUBLE_EQ(WorstPairRatio({3, 80, 6}, {1, 0, 3}), 3.0);
    EXPECT_DOUBLE_EQ(WorstPairRatio({3, 8}, {0, -1}), 0.0);
    EXPECT_DOUBLE_EQ(WorstPairRatio({}, {}), 0.0);
    EXPECT_DOUBLE_EQ(WorstPairRatio({1, 1, 100}, {2, 1}), 1.0);
    const PairedTimes times{{2, 9, 4}, {1, 3, 4}};
    EXPECT_DOUBLE_EQ(times.WorstRatio(), 3.0);
}

TEST(PairedTest, PairsAlternateWhichSideRunsFirstAndStopAtAFailure) {
    std::string order;
    PairedTimes times;
    int subjectRuns = 0;
    ASSERT_TRUE(RunPairs(
        4, [&] { order += 'S'; return 2.0 + subjectRuns++; }, [&] { order += 'P'; return 1.0; }, times));
    EXPECT_EQ(order, "SPPSSPPS");
    EXPECT_EQ(times.Subject, (std::vector<double>{2, 3, 4, 5}));
    EXPECT_EQ(times.Peer, (std::vector<double>{1, 1, 1, 1}));

    order.clear();
    PairedTimes failed;
    int peerRuns = 0;
    EXPECT_FALSE(RunPairs(
        5, [&] { order += 'S'; return 1.0; }, [&] { order += 'P'; return ++peerRuns == 2 ? -1.0 : 1.0; }, failed));
    // The failing peer ran first in the second pair: its subject never ran,
    // and the failed pair is not kept.
    EXPECT_EQ(order, "SPP");
    EXPECT_EQ(failed.Subject.size(), 1u);
    EXPECT_EQ(failed.Peer.size(), 1u);

    // Pairs run by hand, with more than their two sides around them, keep
    // the same order.
    order.clear();
    for (int round = 0; round < 4; ++round) RunInTurn(round, [&] { order += 'A'; }, [&] { order += 'B'; });
    EXPECT_EQ(order, "ABBAABBA");
}

TEST(PairedTest, ProcStatTotalsCountIdleAndIoWaitAsNotBusy) {
    uint64_t busy = 0, total = 0;
    ASSERT_TRUE(ParseProcStatTotals("cpu  100 5 50 800 20 3 2 0 0 0\ncpu0 50 2 25 400 10 1 1 0 0 0\n", busy, total));
    EXPECT_EQ(total, 980u);
    EXPECT_EQ(busy, 160u);
    // An old kernel's four fields.
    ASSERT_TRUE(ParseProcStatTotals("cpu 10 0 5 85", busy, total));
    EXPECT_EQ(total, 100u);
    EXPECT_EQ(busy, 15u);
    for (const char* wrong : {"", "cpu0 1 2 3 4", "intr 1 2 3 4 5", "cpu 1 2 3"})
        EXPECT_FALSE(ParseProcStatTotals(wrong, busy, total)) << wrong;
}

TEST(PairedTest, OtherWorkIsTheBusyTimeThisProcessDidNotUse) {
    // Two seconds on eight processors at 100 ticks a second: 1600 ticks.
    CpuSample start{1000, 10000, 5.0, true};
    struct Case {
        uint64_t busyTicks;
        double ownSeconds;
        double others;
        bool loaded;
    };
    const Case cases[] = {
        {200, 2.0, 0.0, false},   // all the busy time was this process's
        {300, 2.0, 0.5, false},   // half a processor of other work
        {200 + 800, 2.0, 4.0, true},  // four processors kept busy beside the run
        {100, 6.0, 0.0, false},   // children counted late never make it negative
    };
    for (const Case& c : cases) {
        CpuSample end{start.BusyTicks + c.busyTicks, start.TotalTicks + 1600, start.OwnSeconds + c.ownSeconds, true};
        const MachineLoad load = LoadBetween(start, end, 100, 8);
        ASSERT_TRUE(load.Measured);
        EXPECT_NEAR(load.OtherBusyProcessors, c.others, 1e-9) << c.busyTicks;
        EXPECT_EQ(load.Loaded(), c.loaded) << c.busyTicks;
    }
    CpuSample unreadable;
    EXPECT_FALSE(LoadBetween(unreadable, start, 100, 8).Measured);
    EXPECT_FALSE(LoadBetween(start, start, 100, 8).Measured);
}

TEST(PairedTest, AMissWhileLoadedSaysSo) {
    MachineLoad quiet{0.2, 8, true}, loaded{4.0, 8, true}, unknown{};
    EXPECT_STREQ(Verdict(true, quiet), "met");
    EXPECT_STREQ(Verdict(true, loaded), "met");
    EXPECT_STREQ(Verdict(false, quiet), "missed");
    EXPECT_STREQ(Verdict(false, loaded), "missed_loaded");
    EXPECT_STREQ(Verdict(false, unknown), "missed");
    EXPECT_EQ(LoadFigures(loaded), " other_busy_cpus=4.00 cpus=8 machine=loaded");
    EXPECT_EQ(LoadFigures(quiet), " other_busy_cpus=0.20 cpus=8 machine=quiet");
    EXPECT_EQ(LoadFigures(unknown), " other_busy_cpus=unknown cpus=0 machine=unknown");
}

}  // namespace
}  // namespace corvane::bench
