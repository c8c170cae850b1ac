#include "platform/capturekit/ConnectionThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "support/TestSupport.h"

namespace corvane::kit {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

TEST(ConnectionThreads, AJobThatBlocksHoldsUpNoOtherJob) {
    ConnectionThreads threads;
    std::promise<void> released;
    std::shared_future<void> release = released.get_future().share();
    std::atomic<bool> firstDone{false};
    ASSERT_TRUE(threads.Run([&] {
        release.wait();
        firstDone = true;
    }));
    // The second job frees the first: with one shared thread neither would end.
    ASSERT_TRUE(threads.Run([&] { released.set_value(); }));
    EXPECT_TRUE(WaitUntil([&] { return firstDone.load(); }, 10s));
    threads.JoinAll();
}

// The heap a connection's job freed is given back once the job has ended.
TEST(ConnectionThreads, TheHeapAJobFreedIsGivenBackAfterItEnds) {
    std::atomic<int> given{0};
    QuietHeapReturn heap(10ms, 1h, [&] { ++given; });
    ConnectionThreads threads(ConnectionThreads::Limits{.heapReturn = &heap});
    std::atomic<bool> ran{false};
    ASSERT_TRUE(threads.Run([&] { ran = true; }));
    EXPECT_TRUE(WaitUntil([&] { return ran.load() && given.load() >= 1; }, 10s))
        << "ran " << ran.load() << ", given back " << given.load();
    threads.JoinAll();
}

TEST(ConnectionThreads, AThreadWhoseJobEndedServesTheNextJob) {
    ConnectionThreads threads;
    std::mutex mutex;
    std::set<std::thread::id> seen;
    for (int i = 0; i < 20; ++i) {
        std::promise<void> done;
        ASSERT_TRUE(threads.Run([&] {
            {
                std::scoped_lock lock(mutex);
                seen.insert(std::this_thread::get_id());
            }
            done.set_value();
        }));
        done.get_future().wait();
        // The thread counts as idle only once it is back waiting.
        ASSERT_TRUE(WaitUntil([&] { return threads.IdleCount() == 1; }, 10s));
    }
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(threads.ThreadCount(), 1u);
    threads.JoinAll();
    EXPECT_EQ(threads.ThreadCount(), 0u);
}

TEST(ConnectionThreads, IdleThreadsEndAfterTheirLimitAndBeyondTheCap) {
    ConnectionThreads threads({std::chrono::milliseconds(50), /*maxIdle=*/2});
    std::promise<void> released;
    std::shared_future<void> release = released.get_future().share();
    std::atomic<int> started{0};
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(threads.Run([&] {
        ++started;
        release.wait();
    }));
    ASSERT_TRUE(WaitUntil([&] { return started.load() == 5; }, 10s));
    EXPECT_EQ(threads.ThreadCount(), 5u);
    released.set_value();
    // Three leave at once (two may wait), and those two after the idle limit.
    EXPECT_TRUE(WaitUntil([&] { return threads.ThreadCount() == 0; }, 10s));
    EXPECT_EQ(threads.IdleCount(), 0u);
    // A later job starts a thread anew.
    std::promise<void> ran;
    ASSERT_TRUE(threads.Run([&] { ran.set_value(); }));
    EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
    threads.JoinAll();
}

TEST(ConnectionThreads, JoinAllWaitsForRunningJobsAndLeavesThePoolUsable) {
    ConnectionThreads threads;
    std::atomic<bool> finished{false};
    ASSERT_TRUE(threads.Run([&] {
        // A job still running when JoinAll is called; JoinAll must wait
        // however long it takes, so no check depends on this length.
        std::this_thread::sleep_for(100ms);
        finished = true;
    }));
    threads.JoinAll();
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(threads.ThreadCount(), 0u);
    std::promise<void> ran;
    ASSERT_TRUE(threads.Run([&] { ran.set_value(); }));
    EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace corvane::kit
