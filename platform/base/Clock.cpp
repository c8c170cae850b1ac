#include "platform/base/Clock.h"

#include <time.h>

namespace corvane {

namespace {
int64_t MonotonicMs(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
}  // namespace

uint32_t GetTickCount() { return static_cast<uint32_t>(MonotonicMs(CLOCK_MONOTONIC)); }

int64_t PerformanceCounterMs() {
    // CLOCK_MONOTONIC starts at boot; add one so a fresh boot never yields the
    // "not set" value 0.
    return MonotonicMs(CLOCK_MONOTONIC) + 1;
}

const SystemClock& SystemClock::Instance() {
    static const SystemClock clock;
    return clock;
}

}  // namespace corvane
