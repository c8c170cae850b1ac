#pragma once
// Reports the service's state to the service manager that started it.

#include <cstdint>
#include <string>

namespace corvane {

class ServiceNotifier {
public:
    virtual ~ServiceNotifier() = default;
    virtual void StartPending(uint32_t waitHintMs) = 0;
    virtual void Running() = 0;
    virtual void StopPending(uint32_t waitHintMs) = 0;
    virtual void Stopped(int exitCode) = 0;
};

// True when systemd started this process as a notify service (NOTIFY_SOCKET).
bool StartedByServiceManager();

// sd_notify messages: EXTEND_TIMEOUT_USEC while pending, READY=1, STOPPING=1, STATUS=.
class SystemdNotifier final : public ServiceNotifier {
public:
    void StartPending(uint32_t waitHintMs) override;
    void Running() override;
    void StopPending(uint32_t waitHintMs) override;
    void Stopped(int exitCode) override;
};

}  // namespace corvane
