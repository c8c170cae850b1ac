// The composer's send thread: its texts and its end reach the pane through
// the dispatcher, the captured transaction is looked for 200 ms after a
// success, and a runner destroyed during a large download stops the
// transfer and lets nothing run against it afterwards.

#include <gtest/gtest.h>

#include <chrono>

#include "e2e/HttpPeers.h"
#include "ui/model/capture/QueueUiDispatcher.h"
#include "ui/tools/composer/ComposerSendRunner.h"

namespace corvane::e2e {
namespace {

class ComposerSendRunnerTest : public LoopbackPeersTest {
protected:
    void SetUp() override {
        LoopbackPeersTest::SetUp();
        if (IsSkipped()) return;
        options.Settings.ProxyMode = 1;
        events.Status = [this](const std::string& s) { seen.push_back("status: " + s); };
        events.Done = [this](bool ok) { seen.push_back(ok ? "done: ok" : "done: failed"); };
        events.Sent = [this] { seen.push_back("sent"); };
        events.ClearStatus = [this] { seen.push_back("clear"); };
    }
    static ComposerSendJob Job(std::string url) {
        ComposerSendJob job;
        job.Url = std::move(url);
        job.Method = "GET";
        return job;
    }
    bool RunUntilSeen(const std::string& entry) {
        return WaitUntil([&] {
            dispatcher.RunOnce(20);
            return std::find(seen.begin(), seen.end(), entry) != seen.end();
        }, 60s);
    }

    FakeClock clock;
    QueueUiDispatcher dispatcher{clock};
    ComposerSendOptions options;
    ComposerSendRunner::Events events;
    std::vector<std::string> seen;
};

TEST_F(ComposerSendRunnerTest, TextsAndTheEndArriveOnTheDispatcherThenTheTimersFire) {
    ComposerSendRunner runner(dispatcher, events);
    ASSERT_TRUE(runner.Start(Job(LocalUrl("http", peers_->plain.port, "/r")), options));
    EXPECT_TRUE(runner.Busy());
    EXPECT_FALSE(runner.Start(Job(LocalUrl("http", peers_->plain.port, "/second")), options));
    ASSERT_TRUE(RunUntilSeen("done: ok"));
    EXPECT_FALSE(runner.Busy());
    EXPECT_EQ(seen, (std::vector<std::string>{"status: Connecting 127.0.0.1 ...", "status: Sending request headers...",
                                              "status: Sending request content...",
                                              "status: Receiving response headers...",
                                              "status: Receiving response content...",
                                              "status: Finished receiving response. Sent via HTTP/1.1.",
                                              "done: ok"}));
    clock.Advance(kSubmitterSentDelayMs - 1);
    dispatcher.RunPending();
    EXPECT_EQ(seen.back(), "done: ok");
    clock.Advance(1);
    dispatcher.RunPending();
    EXPECT_EQ(seen.back(), "sent");
    clock.Advance(kStatusClearDelayMs);
    dispatcher.RunPending();
    EXPECT_EQ(seen.back(), "clear");
    EXPECT_EQ(peers_->plain.Log().size(), 1u);
}

TEST_F(ComposerSendRunnerTest, AFailureShowsItsTextAndSelectsNothing) {
    ComposerSendRunner runner(dispatcher, events);
    ASSERT_TRUE(runner.Start(Job("ftp://127.0.0.1/"), options));
    ASSERT_TRUE(RunUntilSeen("done: failed"));
    EXPECT_EQ(seen, (std::vector<std::string>{"status: Only http:// and https:// addresses can be sent, not ftp://.",
                                              "done: failed"}));
    clock.Advance(kStatusClearDelayMs);
    dispatcher.RunPending();
    EXPECT_EQ(seen.back(), "clear");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "sent"), 0);
    // The next send may start.
    ASSERT_TRUE(runner.Start(Job(LocalUrl("http", peers_->plain.port, "/again")), options));
    ASSERT_TRUE(RunUntilSeen("done: ok"));
}

TEST_F(ComposerSendRunnerTest, DestroyingTheRunnerDuringALargeDownloadEndsIt) {
    auto runner = std::make_unique<ComposerSendRunner>(dispatcher, events);
    ASSERT_TRUE(runner->Start(Job(LocalUrl("http", peers_->plain.port, "/big/1073741824")), options));
    ASSERT_TRUE(RunUntilSeen("status: Receiving response content..."));
    const auto start = std::chrono::steady_clock::now();
    runner.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const size_t before = seen.size();
    dispatcher.RunPending();
    clock.Advance(kStatusClearDelayMs * 2);
    dispatcher.RunPending();
    EXPECT_EQ(seen.size(), before) << "something ran against the destroyed runner: " << seen.back();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "done: ok"), 0);
}

}  // namespace
}  // namespace corvane::e2e
