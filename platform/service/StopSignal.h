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
    // starts later: construct it before any other thread exists. A SIGINT
    // the process was started ignoring (a background job of a script, whose
    // shell keeps the terminal's Ctrl+C from its jobs) stays ignored: a
    // blocked signal is queued even when ignored, and taking it would end
    // this process while the shell that started it goes on.
    ProcessStopSignal();
    ~ProcessStopSignal() override;
    bool WaitForStop(uint32_t timeoutMs) override;

private:
    bool requested_ = false;
    bool interruptIgnored_ = false;
};

}  // namespace corvane
