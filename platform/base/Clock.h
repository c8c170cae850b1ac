#pragma once

#include <cstdint>

namespace corvane {

// Milliseconds since boot, 32-bit and wrapping after ~49.7 days, as local
// time-outs and log throttles count them. Compare with (now - then), never <.
uint32_t GetTickCount();

// Milliseconds of the monotonic high-resolution counter: every time stamp the
// engine puts in a message. Signed 64-bit; 0 means "not set", so it is never 0.
int64_t PerformanceCounterMs();

// Time behind an interface so waits and throttles are tested without sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint32_t TickCount() const = 0;
    virtual int64_t CounterMs() const = 0;
};

class SystemClock final : public Clock {
public:
    uint32_t TickCount() const override { return GetTickCount(); }
    int64_t CounterMs() const override { return PerformanceCounterMs(); }
    static const SystemClock& Instance();
};

// Test clock: moves only when told to.
class FakeClock final : public Clock {
public:
    explicit FakeClock(uint32_t tick = 1000, int64_t counter = 1000) : tick_(tick), counter_(counter) {}
    uint32_t TickCount() const override { return tick_; }
    int64_t CounterMs() const override { return counter_; }
    void Advance(uint32_t ms) {
        tick_ += ms;
        counter_ += ms;
    }

private:
    uint32_t tick_;
    int64_t counter_;
};

}  // namespace corvane
