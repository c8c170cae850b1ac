#include "platform/service/ServiceNotifier.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>

namespace corvane {

bool StartedByServiceManager() {
    const char* socket = std::getenv("NOTIFY_SOCKET");
    return socket != nullptr && *socket != '\0';
}

void SystemdNotifier::StartPending(uint32_t waitHintMs) {
    sd_notifyf(0, "EXTEND_TIMEOUT_USEC=%llu\nSTATUS=Starting the capture engine",
               static_cast<unsigned long long>(waitHintMs) * 1000ull);
}

void SystemdNotifier::Running() { sd_notify(0, "READY=1\nSTATUS=Running"); }

void SystemdNotifier::StopPending(uint32_t waitHintMs) {
    sd_notifyf(0, "STOPPING=1\nEXTEND_TIMEOUT_USEC=%llu\nSTATUS=Stopping the capture engine",
               static_cast<unsigned long long>(waitHintMs) * 1000ull);
}

void SystemdNotifier::Stopped(int exitCode) {
    if (exitCode == 0)
        sd_notify(0, "STATUS=Stopped");
    else
        sd_notifyf(0, "STATUS=The capture engine could not start\nEXIT_STATUS=%d", exitCode);
}

}  // namespace corvane
