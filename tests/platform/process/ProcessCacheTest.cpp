#include "platform/process/ProcessCache.h"

#include <gtest/gtest.h>

#include <map>

namespace corvane {
namespace {

class ProcessCacheTest : public ::testing::Test {
protected:
    FakeClock clock{1000};
    std::map<uint32_t, int> calls;
    ProcessCache cache{clock, [this](uint32_t pid, uint32_t now) {
                           ++calls[pid];
                           ProcessInfo info = DefaultProcessInfo(pid, now);
                           info.processFileName = "app" + std::to_string(calls[pid]);
                           return info;
                       }};
};

TEST_F(ProcessCacheTest, SameProcessWithinAMinuteIsIdentifiedOnce) {
    EXPECT_EQ(cache.GetProcessInfo(42).processFileName, "app1");
    clock.Advance(59999);
    EXPECT_EQ(cache.GetProcessInfo(42).processFileName, "app1");
    EXPECT_EQ(calls[42], 1);
}

TEST_F(ProcessCacheTest, EntryIsRebuiltAfterItsLifetime) {
    cache.GetProcessInfo(42);
    clock.Advance(61000);
    ProcessInfo again = cache.GetProcessInfo(42);
    EXPECT_EQ(again.processFileName, "app2");
    EXPECT_EQ(again.creationTick, clock.TickCount());
    EXPECT_EQ(calls[42], 2);
}

TEST_F(ProcessCacheTest, ExpiredEntriesOfOtherProcessesAreSwept) {
    for (uint32_t pid = 1; pid <= 100; ++pid) cache.GetProcessInfo(pid);
    clock.Advance(30000);
    cache.GetProcessInfo(500);  // young enough to survive the next sweep
    EXPECT_EQ(cache.size(), 101u);
    clock.Advance(30000);
    cache.GetProcessInfo(7);  // the sweep runs first: the 100 old ones go, 7 comes back
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(calls[7], 2);
    EXPECT_EQ(calls[500], 1);
}

TEST_F(ProcessCacheTest, AgeIsMeasuredAcrossTheTickWrap) {
    FakeClock wrapping(0xFFFFFF00u);
    int identified = 0;
    ProcessCache c(wrapping, [&](uint32_t pid, uint32_t now) {
        ++identified;
        return DefaultProcessInfo(pid, now);
    });
    c.GetProcessInfo(9);
    wrapping.Advance(0x200);  // wrapped past zero, 512 ms later
    c.GetProcessInfo(9);
    EXPECT_EQ(identified, 1);
    wrapping.Advance(60000);
    c.GetProcessInfo(9);
    EXPECT_EQ(identified, 2);
}

TEST_F(ProcessCacheTest, ClearForgetsEverything) {
    cache.GetProcessInfo(1);
    cache.Clear();
    EXPECT_EQ(cache.size(), 0u);
    cache.GetProcessInfo(1);
    EXPECT_EQ(calls[1], 2);
}

TEST(ProcessCacheRealTest, DefaultIdentifiesFromProc) {
    FakeClock clock;
    ProcessCache cache(clock);
    EXPECT_EQ(cache.GetProcessInfo(static_cast<uint32_t>(getpid())).processId, static_cast<uint32_t>(getpid()));
}

}  // namespace
}  // namespace corvane
