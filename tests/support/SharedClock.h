#pragma once
// A test clock that another thread may read while the test moves it.

#include <atomic>
#include <cstdint>

#include "platform/base/Clock.h"

namespace corvane::test {

class SharedClock final : public Clock {
public:
    uint32_t TickCount() const override { return tick_.load(); }
    int64_t CounterMs() const override { return tick_.load(); }
    void Advance(uint32_t ms) { tick_ += ms; }

private:
    std::atomic<uint32_t> tick_{1000};
};

}  // namespace corvane::test
