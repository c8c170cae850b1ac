#include "platform/service/StopSignal.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

namespace corvane {

namespace {
sigset_t StopSet(bool interruptIgnored) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    if (!interruptIgnored) sigaddset(&set, SIGINT);
    return set;
}

bool StartedIgnoringInterrupt() {
    struct sigaction current {};
    return sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}
}  // namespace

ProcessStopSignal::ProcessStopSignal() : interruptIgnored_(StartedIgnoringInterrupt()) {
    sigset_t set = StopSet(interruptIgnored_);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

ProcessStopSignal::~ProcessStopSignal() = default;

bool ProcessStopSignal::WaitForStop(uint32_t timeoutMs) {
    if (requested_) return true;
    sigset_t set = StopSet(interruptIgnored_);
    timespec timeout{static_cast<time_t>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000000L};
    for (;;) {
        int sig = sigtimedwait(&set, nullptr, &timeout);
        if (sig == SIGTERM || sig == SIGINT) {
            requested_ = true;
            return true;
        }
        // EINTR: another signal; the remaining time is not tracked so precisely
        // that a retry with the full bound would matter for a stop wait.
        if (sig < 0 && errno == EINTR) continue;
        return false;
    }
}

}  // namespace corvane
