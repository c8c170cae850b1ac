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
    if (gone_ && live) {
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

}  // namespace corvane
