#pragma once
// The main frame's timers: one-shot timers guarded by armed flags, so a
// pending timer is never set twice, and what a timer that fires may do while
// the window is being moved or sized (its work is owed until that ends).

#include <cstdint>
#include <map>

#include "ui/model/capture/CaptureShell.h"
#include "ui/model/capture/TransactionStore.h"

namespace corvane {

inline constexpr int kTimerStartup = 6;
inline constexpr int kTimerPublishTimeout = 9;
inline constexpr int kTimerFreezeWatch = 11;
inline constexpr uint32_t kStartupTimerMs = 300;

// Sets and kills the window timers; the frame's implementation uses one-shot
// toolkit timers, tests a recording fake.
class TimerBackend {
public:
    virtual ~TimerBackend() = default;
    virtual bool SetTimer(int id, uint32_t ms) = 0;
    virtual void KillTimer(int id) = 0;
};

class FrameTimers {
public:
    explicit FrameTimers(TimerBackend& backend) : backend_(backend) {}

    // Timers 1, 2, 3, 4 and 10 have a flag; every other id answers null.
    int* GetTimerArmedFlag(int id);
    bool IsArmed(int id) const;
    // Sets a flagged timer unless it is armed; the flag is set only when the
    // timer was set.
    void StartTimerOnce(int id, uint32_t ms);
    void StopTimer(int id);
    // Any timer, flag or not (the start-up timer, the undecrypted check).
    bool SetTimer(int id, uint32_t ms) { return backend_.SetTimer(id, ms); }
    void KillTimer(int id) { backend_.KillTimer(id); }

    // A timer fired: true when its work is to run now. Flagged timers stop
    // themselves first. While sizing, the detail, grid, status and hit
    // timers stop and their work is written into `owed` instead.
    bool OnFired(int id, bool sizing, DeferredUpdates& owed);

    // Sizing began: the detail, grid and status timers stop, and the work of
    // each one that was pending is written into `owed`, so a refresh asked
    // for just before the move or size is done when it ends, not lost.
    void Suspend(DeferredUpdates& owed);

private:
    // Stops a flagged timer and writes its work into `owed`.
    void StopOwing(int id, DeferredUpdates& owed);

    TimerBackend& backend_;
    std::map<int, int> armed_{{kTimerDetailRefresh, 0}, {kTimerGridFlush, 0}, {kTimerDetailRefresh2, 0},
                              {kTimerStatusBar, 0}, {kTimerFilterHits, 0}};
};

}  // namespace corvane
