#pragma once
// A UiDispatcher without a toolkit: a queue of posted tasks and a list of
// timers that the thread calling Run* treats as its user-interface thread.
// Time comes from the injected clock, so tests move it by hand and fire the
// timers that fall due without sleeping.

#include <deque>
#include <map>
#include <utility>

#include "platform/base/Clock.h"
#include "ui/model/capture/UiDispatcher.h"

namespace corvane {

class QueueUiDispatcher final : public UiDispatcher {
public:
    explicit QueueUiDispatcher(const Clock& clock) : clock_(clock) {}

    bool Post(std::function<void()> task) override;
    UiTimerId StartTimer(uint32_t ms, std::function<void()> task) override;
    void CancelTimer(UiTimerId id) override;

    // Runs the posted tasks (also those they post) and the timers due by now;
    // returns how many ran.
    size_t RunPending();
    // Waits up to `maxWaitMs` (real time) for a posted task or the next timer,
    // then runs what is due. For a loop over a real clock.
    size_t RunOnce(uint32_t maxWaitMs);
    // Ends RunOnce waits at once and refuses further posts and timers.
    void Shut();

    size_t PendingTasks() const;
    size_t PendingTimers() const;
    // Milliseconds until the earliest timer is due (0 when due), -1 with none.
    int64_t NextTimerInMs() const;
    // Tests: make the next posts fail, as a full message queue would.
    void SetPostFails(bool fails);
    void SetTimerFails(bool fails);

private:
    struct Timer {
        int64_t due;
        std::function<void()> task;
    };
    size_t RunDueTimers();

    const Clock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::map<UiTimerId, Timer> timers_;
    UiTimerId nextId_ = 1;
    bool shut_ = false;
    bool postFails_ = false;
    bool timerFails_ = false;
};

}  // namespace corvane
