#pragma once
// A test clock that moves only when told to or, with a step set, also by
// itself each time it is read, so that stamps taken one after another differ
// as they do on a real machine.

#include <cstdint>

#include "platform/base/Clock.h"

namespace corvane::test {

class SteppingClock final : public Clock {
public:
    explicit SteppingClock(uint32_t tick = 1000, int64_t counter = 1000) : tick_(tick), counter_(counter) {}
    uint32_t TickCount() const override { return tick_; }
    int64_t CounterMs() const override {
        const int64_t now = counter_;
        counter_ += stepPerReading;
        return now;
    }
    void Advance(uint32_t ms) {
        tick_ += ms;
        counter_ += ms;
    }

    // Milliseconds the counter moves on after every reading.
    int64_t stepPerReading = 0;

private:
    uint32_t tick_;
    mutable int64_t counter_;
};

}  // namespace corvane::test
