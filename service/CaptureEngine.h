#pragma once
// What the service host needs of the capture engine: start it, stop it.

namespace corvane {

class CaptureEngine {
public:
    virtual ~CaptureEngine() = default;
    // False when the engine cannot run; the reason is already in the diagnostic log.
    virtual bool Start() = 0;
    virtual void Stop() = 0;
};

}  // namespace corvane
