#pragma once
// The cancellation and work-budget token of one import. The UI thread polls it
// at every loop head; another thread may only ask it to stop.

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

namespace corvane {

class ImportBudget {
public:
    // A negative budget is unlimited: only a stop request ends the work.
    explicit ImportBudget(int32_t budget = -1) : budget_(budget) {}

    // True: stop. While the budget lasts each poll takes one unit; the poll
    // that finds it at 0 turns into a stop request.
    bool Poll() {
        if (StopRequested()) return true;
        int32_t current = budget_.load(std::memory_order_relaxed);
        while (current >= 0) {
            if (current == 0) {
                stop_.store(true, std::memory_order_release);
                return true;
            }
            if (budget_.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel)) return false;
        }
        return false;
    }

    void RequestStop() { stop_.store(true, std::memory_order_release); }
    bool StopRequested() const {
        return stop_.load(std::memory_order_acquire) || (outside_ && outside_());
    }
    // A stop from outside the import (the program is ending), asked at every
    // poll alongside the budget's own, from whichever thread polls: it must
    // be cheap and safe to call from any thread. Set before the work starts.
    void StopWhen(std::function<bool()> outside) { outside_ = std::move(outside); }

private:
    std::atomic<bool> stop_{false};
    std::function<bool()> outside_;
    std::atomic<int32_t> budget_;
};

}  // namespace corvane
