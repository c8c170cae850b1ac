#include "platform/base/ProcessHeap.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/TestSupport.h"

namespace corvane {
namespace {

using test::ScopedEnv;

TEST(HugePageHeap, TheChoiceJoinsOtherTunablesAndNeverOverridesTheUsers) {
    struct Case {
        const char* current;
        const char* expected;
    } cases[] = {
        {"", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", ""},
        {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", ""},
        // A longer name that merely begins the same is another tunable.
        {"glibc.malloc.hugetlbx=1", "glibc.malloc.hugetlbx=1:glibc.malloc.hugetlb=1"},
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
    {
        ScopedEnv tunables("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1");
        ScopedEnv restarted("CORVANE_HEAP_RESTARTED", "-");
        char name[] = "program";
        char* argv[] = {name, nullptr};
        RestartWithHugePageHeap(argv);
        EXPECT_EQ(std::getenv("GLIBC_TUNABLES"), nullptr);
        EXPECT_EQ(std::getenv("CORVANE_HEAP_RESTARTED"), nullptr);
    }
    {
        ScopedEnv tunables("GLIBC_TUNABLES", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1");
        ScopedEnv restarted("CORVANE_HEAP_RESTARTED", "=glibc.malloc.arena_max=2");
        char name[] = "program";
        char* argv[] = {name, nullptr};
        RestartWithHugePageHeap(argv);
        ASSERT_NE(std::getenv("GLIBC_TUNABLES"), nullptr);
        EXPECT_STREQ(std::getenv("GLIBC_TUNABLES"), "glibc.malloc.arena_max=2");
        EXPECT_EQ(std::getenv("CORVANE_HEAP_RESTARTED"), nullptr);
    }
}

}  // namespace
}  // namespace corvane
