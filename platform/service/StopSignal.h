#pragma once
// The stop request of a daemon is SIGTERM (the service manager) or SIGINT (a
// console). Both are blocked in every thread and taken synchronously by the
// one thread that waits for them, so no handler runs at an awkward moment.

#include <cstdint>

namespace corvane {

class StopSignal {
public:
    virtual ~StopSignal() = default;
    // True when a stop was requested within timeoutMs.
    virtual bool WaitForStop(uint32_t timeoutMs) = 0;
};

class ProcessStopSignal final : public StopSignal {
public:
    // Blocks SIGTERM and SIGINT for the calling thread and the threads it
    // starts later: construct it before any other thread exists.
    ProcessStopSignal();
    ~ProcessStopSignal() override;
    bool WaitForStop(uint32_t timeoutMs) override;

private:
    bool requested_ = false;
};

}  // namespace corvane
