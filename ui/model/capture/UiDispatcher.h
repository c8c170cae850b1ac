#pragma once
// How work reaches the user-interface thread: posted calls, a synchronous call
// that a stop can abort, and one-shot timers. The desktop program implements
// it over its toolkit's event loop; tests and the headless harness use
// QueueUiDispatcher.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace corvane {

// A stop that ends every synchronous call waiting on it. Copies share the
// same signal.
class AbortSignal {
public:
    AbortSignal() : core_(std::make_shared<Core>()) {}
    void Signal();
    void Reset();
    bool IsSignalled() const;

private:
    friend class UiDispatcher;
    struct Core {
        std::mutex mutex;
        std::condition_variable changed;
        bool signalled = false;
    };
    std::shared_ptr<Core> core_;
};

using UiTimerId = uint64_t;

class UiDispatcher {
public:
    virtual ~UiDispatcher() = default;

    // Runs `task` on the user-interface thread later, in posting order.
    // False when the dispatcher takes no more work.
    virtual bool Post(std::function<void()> task) = 0;
    // Runs `task` once on the user-interface thread after `ms`; 0 on failure.
    virtual UiTimerId StartTimer(uint32_t ms, std::function<void()> task) = 0;
    // A timer that has not fired yet never fires.
    virtual void CancelTimer(UiTimerId id) = 0;

    // What an abort does to a task that has not started yet.
    enum class OnAbort {
        Drop,      // it never runs
        RunLater,  // it stays queued and runs in its turn; only the wait ends
    };

    // From any other thread: runs `task` on the user-interface thread and
    // waits for it. When `abort` is signalled before the task started, the
    // call returns false at once and `onAbort` says what becomes of the task;
    // a task already running is waited for. Never call it from the
    // user-interface thread.
    bool Call(std::function<void()> task, const AbortSignal& abort, OnAbort onAbort = OnAbort::Drop);
};

}  // namespace corvane
