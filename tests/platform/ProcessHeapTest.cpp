#include "platform/base/ProcessHeap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/TestSupport.h"

namespace corvane {
namespace {

using test::ScopedEnv;

TEST(HugePageHeap, TheChoiceJoinsOtherTunablesAndNeverOverridesTheUsers) {
    struct Case {
        const char* current;
        const char* expected;
    } cases[] = {
        {"", "glibc.malloc.hugetlb=1:glibc.malloc.trim_threshold=67108864"},
        {"glibc.malloc.arena_max=2",
         "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1:glibc.malloc.trim_threshold=67108864"},
        // The user's own trim threshold stands.
        {"glibc.malloc.trim_threshold=4096", "glibc.malloc.trim_threshold=4096:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", ""},
        {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", ""},
        // A longer name that merely begins the same is another tunable.
        {"glibc.malloc.hugetlbx=1",
         "glibc.malloc.hugetlbx=1:glibc.malloc.hugetlb=1:glibc.malloc.trim_threshold=67108864"},
    };
    for (const Case& c : cases) EXPECT_EQ(TunablesWithHugePageHeap(c.current), c.expected) << c.current;
}

TEST(HugePageHeap, OnlyTheModesThatLetAProgramAskOfferHugePages) {
    EXPECT_TRUE(HugePagesOnRequest("always [madvise] never\n"));
    EXPECT_TRUE(HugePagesOnRequest("[always] madvise never\n"));
    EXPECT_FALSE(HugePagesOnRequest("always madvise [never]\n"));
    EXPECT_FALSE(HugePagesOnRequest(""));  // no such setting: a kernel without them
}

TEST(HugePageHeap, TheRestartedProgramGetsBackTheEnvironmentItWasGiven) {
    struct Case {
        const char* restartedWith;  // what the first start left for the restarted one
        const char* tunables;       // as the restarted program finds them
        const char* given;          // what the program was first given; null: unset
    } cases[] = {
        {"-", "glibc.malloc.hugetlb=1", nullptr},
        {"=glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1", "glibc.malloc.arena_max=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.restartedWith);
        ScopedEnv tunables("GLIBC_TUNABLES", c.tunables);
        ScopedEnv restarted("CORVANE_HEAP_RESTARTED", c.restartedWith);
        char name[] = "program";
        char* argv[] = {name, nullptr};
        RestartWithHugePageHeap(argv);
        const char* now = std::getenv("GLIBC_TUNABLES");
        if (c.given == nullptr)
            EXPECT_EQ(now, nullptr);
        else
            EXPECT_STREQ(now, c.given);
        EXPECT_EQ(std::getenv("CORVANE_HEAP_RESTARTED"), nullptr);
    }
}

// Freed heap goes back once work has been quiet for a while, and under work
// that never pauses at the latest after the longest wait allowed; each case's
// other wait is far longer than any run, so only the one it names can act.
TEST(QuietHeapReturn, GivesBackWhenWorkIsQuietOrAtTheLatestUnderSteadyWork) {
    using namespace std::chrono_literals;
    const struct {
        const char* name;
        std::chrono::milliseconds quiet;
        std::chrono::milliseconds atMost;
        bool steady;
    } cases[] = {
        {"quiet after the last end", 20ms, 1h, false},
        {"steady work, at the latest", 1h, 50ms, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> given{0};
        QuietHeapReturn heap(c.quiet, c.atMost, [&] { ++given; });
        heap.WorkBegan();
        std::atomic<bool> stop{false};
        std::thread work;
        if (c.steady) {
            work = std::thread([&] {
                while (!stop) {
                    heap.WorkEnded();
                    heap.WorkBegan();
                    std::this_thread::sleep_for(1ms);
                }
            });
        } else {
            heap.WorkEnded();
        }
        EXPECT_TRUE(test::WaitUntil([&] { return given.load() >= 1; }, 20s)) << "nothing was given back";
        stop = true;
        if (work.joinable()) work.join();
    }
}

}  // namespace
}  // namespace corvane
