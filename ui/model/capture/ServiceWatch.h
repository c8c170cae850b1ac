#pragma once
// Whether the capture service the desktop program attached to is still
// there. The channels' readers only wait for messages, so a service that
// crashed, was stopped for good, or ended its console run would otherwise go
// unnoticed: the window kept saying capture was on while clients could no
// longer reach the proxy. The user-interface thread looks once a tick; the
// watch says when the service went and when it came back, and asks for the
// driver status again after a return until the service has answered.

#include <cstdint>
#include <functional>

namespace corvane {

enum class ServiceChange { None, Gone, Back };

struct ServiceWatchStep {
    ServiceChange change = ServiceChange::None;
    // Send the status query (again): the service answers it only once its
    // engine runs, which may be a moment after its channels are back.
    bool askStatus = false;
};

class ServiceWatch {
public:
    // How often the window looks, and how many times a returned service is
    // asked for its driver status before the watch stops asking.
    static constexpr uint32_t kPollMs = 1000;
    static constexpr int kStatusAsks = 30;

    // `live` is true while the service holds its objects.
    explicit ServiceWatch(std::function<bool()> live) : live_(std::move(live)) {}

    // One look. `driverState` is what the service last reported (-1: nothing
    // since it came back).
    ServiceWatchStep Poll(int driverState);
    bool Gone() const { return gone_; }

private:
    std::function<bool()> live_;
    bool gone_ = false;
    int asksLeft_ = 0;
};

}  // namespace corvane
