// The program's UiDispatcher on the toolkit's event loop.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/GuiTestSupport.h"
#include "ui/shell/WxUiDispatcher.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        gui::ProcessPendingEvents();
        if (done()) return true;
        wxMilliSleep(2);
    }
    return done();
}

TEST(WxUiDispatcher, PostsFromAnyThreadRunOnTheLoopInOrder) {
    CORVANE_REQUIRE_DISPLAY();
    WxUiDispatcher dispatcher;
    std::vector<int> ran;
    const std::thread::id ui = std::this_thread::get_id();
    std::atomic<bool> offThread{false};
    std::thread([&] {
        for (int i = 0; i < 5; ++i)
            dispatcher.Post([&, i] {
                if (std::this_thread::get_id() != ui) offThread = true;
                ran.push_back(i);
            });
    }).join();
    ASSERT_TRUE(PumpUntil([&] { return ran.size() == 5; }));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(offThread.load());
}

TEST(WxUiDispatcher, TimersFireOnceAndACancelledOneNever) {
    CORVANE_REQUIRE_DISPLAY();
    WxUiDispatcher dispatcher;
    int fired = 0, cancelled = 0;
    ASSERT_NE(dispatcher.StartTimer(10, [&] { ++fired; }), 0u);
    UiTimerId doomed = dispatcher.StartTimer(10, [&] { ++cancelled; });
    dispatcher.CancelTimer(doomed);
    // One made off the loop's thread, and one made there and cancelled there.
    std::atomic<UiTimerId> fromThread{0};
    int threadFired = 0, threadCancelled = 0;
    std::thread([&] {
        fromThread = dispatcher.StartTimer(10, [&] { ++threadFired; });
        UiTimerId gone = dispatcher.StartTimer(10, [&] { ++threadCancelled; });
        dispatcher.CancelTimer(gone);
    }).join();
    ASSERT_TRUE(PumpUntil([&] { return fired == 1 && threadFired == 1; }));
    // A timer due after all the others has fired: a cancelled one would have by now.
    bool later = false;
    ASSERT_NE(dispatcher.StartTimer(30, [&] { later = true; }), 0u);
    ASSERT_TRUE(PumpUntil([&] { return later; }));
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(threadFired, 1);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(threadCancelled, 0);
}

TEST(WxUiDispatcher, AbortedSyncCallReturnsWithoutWaitingForTheLoop) {
    CORVANE_REQUIRE_DISPLAY();
    WxUiDispatcher dispatcher;
    AbortSignal stop;
    std::atomic<int> result{-1};
    bool ran = false;
    std::thread caller([&] { result = dispatcher.Call([&] { ran = true; }, stop) ? 1 : 0; });
    // The loop is not turning: once its task is queued, the call waits until the stop comes.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!wxTheApp->HasPendingEvents() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_TRUE(wxTheApp->HasPendingEvents()) << "the call queued no task";
    EXPECT_EQ(result.load(), -1) << "the call returned without the loop";
    stop.Signal();
    caller.join();
    EXPECT_EQ(result.load(), 0);
    // A task posted after the dropped one has run: the dropped one would have before it.
    bool after = false;
    dispatcher.Post([&] { after = true; });
    ASSERT_TRUE(PumpUntil([&] { return after; }));
    EXPECT_FALSE(ran) << "a dropped task never runs";

    AbortSignal open;
    std::thread second([&] { result = dispatcher.Call([&] { ran = true; }, open) ? 1 : 0; });
    ASSERT_TRUE(PumpUntil([&] { return result.load() == 1; }));
    second.join();
    EXPECT_TRUE(ran);
}

TEST(WxUiDispatcher, AfterShutNothingRuns) {
    CORVANE_REQUIRE_DISPLAY();
    WxUiDispatcher dispatcher;
    int ran = 0;
    dispatcher.Post([&] { ++ran; });
    dispatcher.StartTimer(5, [&] { ++ran; });
    dispatcher.Shut();
    EXPECT_FALSE(dispatcher.Post([&] { ++ran; }));
    EXPECT_EQ(dispatcher.StartTimer(5, [&] { ++ran; }), 0u);
    // Work of an open dispatcher, queued and due after the shut one's, has run.
    WxUiDispatcher open;
    bool posted = false, timed = false;
    open.Post([&] { posted = true; });
    open.StartTimer(30, [&] { timed = true; });
    ASSERT_TRUE(PumpUntil([&] { return posted && timed; }));
    EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace corvane
