#include "ui/model/capture/QueueUiDispatcher.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "support/TestSupport.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

TEST(QueueUiDispatcher, RunsPostsInOrderAndTimersWhenDue) {
    FakeClock clock;
    QueueUiDispatcher d(clock);
    std::string log;
    d.StartTimer(20, [&] { log += "t20 "; });
    UiTimerId cancelled = d.StartTimer(10, [&] { log += "cancelled "; });
    d.StartTimer(10, [&] { log += "t10 "; });
    d.Post([&] {
        log += "a ";
        d.Post([&] { log += "c "; });
    });
    d.Post([&] { log += "b "; });
    d.CancelTimer(cancelled);
    EXPECT_EQ(d.RunPending(), 3u);
    EXPECT_EQ(log, "a b c ");
    EXPECT_EQ(d.NextTimerInMs(), 10);
    clock.Advance(15);
    d.RunPending();
    EXPECT_EQ(log, "a b c t10 ");
    clock.Advance(5);
    d.RunPending();
    EXPECT_EQ(log, "a b c t10 t20 ");
    EXPECT_EQ(d.NextTimerInMs(), -1);
    d.Shut();
    EXPECT_FALSE(d.Post([] {}));
    EXPECT_EQ(d.StartTimer(1, [] {}), 0u);
}

TEST(UiDispatcherCall, WaitsForTheTaskOrEndsWhenAbortedBeforeItStarts) {
    FakeClock clock;
    QueueUiDispatcher d(clock);
    AbortSignal abort;
    bool ran = false;
    std::atomic<pid_t> callerTid{0};
    auto call = std::async(std::launch::async, [&] {
        callerTid = gettid();
        return d.Call([&] { ran = true; }, abort);
    });
    while (d.PendingTasks() == 0) std::this_thread::yield();
    // Once the caller has finished or sits blocked in a futex wait, it has
    // come as far as it can without the loop.
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            return call.wait_for(0ms) == std::future_status::ready ||
                   (callerTid != 0 && test::ThreadIsInSyscall(callerTid, {SYS_futex}));
        },
        60s));
    EXPECT_EQ(call.wait_for(0ms), std::future_status::timeout) << "the caller waits for the loop";
    d.RunPending();
    EXPECT_TRUE(call.get());
    EXPECT_TRUE(ran);

    ran = false;
    auto aborted = std::async(std::launch::async, [&] { return d.Call([&] { ran = true; }, abort); });
    while (d.PendingTasks() == 0) std::this_thread::yield();
    abort.Signal();
    EXPECT_FALSE(aborted.get());
    d.RunPending();
    EXPECT_FALSE(ran) << "an abandoned task never runs";
    EXPECT_FALSE(d.Call([&] { ran = true; }, abort)) << "a signalled stop refuses new calls";
}

TEST(UiDispatcherCall, AnAbortThatKeepsTheTaskOnlyEndsTheWait) {
    FakeClock clock;
    QueueUiDispatcher d(clock);
    AbortSignal abort;
    std::string log;
    auto keep = UiDispatcher::OnAbort::RunLater;
    auto waiting = std::async(std::launch::async, [&] { return d.Call([&] { log += "first "; }, abort, keep); });
    while (d.PendingTasks() == 0) std::this_thread::yield();
    abort.Signal();
    EXPECT_FALSE(waiting.get());
    EXPECT_FALSE(d.Call([&] { log += "second "; }, abort, keep)) << "a signalled stop does not wait";
    EXPECT_EQ(log, "");
    d.RunPending();
    EXPECT_EQ(log, "first second ") << "both still run, in their order";
}

}  // namespace
}  // namespace corvane
