#pragma once
// A test clock that another thread may read while the test moves it.

#include <atomic>
#include <cstdint>

#include "platform/base/Clock.h"

namespace corvane::test {

class SharedClock final : public Clock {
public:
    uint32_t TickCount() const override {
        ++reads_;
        return tick_.load();
    }
    int64_t CounterMs() const override {
        ++reads_;
        return tick_.load();
    }
    void Advance(uint32_t ms) { tick_ += ms; }
    // How often the time was read: a thread that reads it on its way into a
    // wait shows the test it got there.
    uint64_t reads() const { return reads_.load(); }

private:
    std::atomic<uint32_t> tick_{1000};
    mutable std::atomic<uint64_t> reads_{0};
};

}  // namespace corvane::test
