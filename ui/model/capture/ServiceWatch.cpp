#include "ui/model/capture/ServiceWatch.h"

namespace corvane {

ServiceWatchStep ServiceWatch::Poll(int driverState) {
    ServiceWatchStep step;
    const bool live = live_ && live_();
    if (!gone_ && !live) {
        gone_ = true;
        asksLeft_ = 0;
        step.change = ServiceChange::Gone;
        return step;
    }
    const uint64_t start = live ? StartNow() : 0;
    // Another run than the one followed, never seen gone: it started from
    // its files as any return does, and is followed the same way.
    const bool restarted = !gone_ && live && start != 0 && followed_ != 0 && start != followed_;
    if (live && start != 0) followed_ = start;
    if ((gone_ && live) || restarted) {
        gone_ = false;
        asksLeft_ = kStatusAsks - 1;
        step.change = ServiceChange::Back;
        step.askStatus = true;
        return step;
    }
    // Once answered, the returned service is not asked again.
    if (driverState != -1) asksLeft_ = 0;
    if (!gone_ && asksLeft_ > 0) {
        --asksLeft_;
        step.askStatus = true;
    }
    return step;
}

bool ServiceWatch::ReturnPending() const {
    if (!live_ || !live_()) return false;
    if (gone_) return true;
    const uint64_t start = StartNow();
    return start != 0 && followed_ != 0 && start != followed_;
}

}  // namespace corvane
