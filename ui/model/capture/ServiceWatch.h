#pragma once
// Whether the capture service the desktop program attached to is still
// there. The channels' readers only wait for messages, so a service that
// crashed, was stopped for good, or ended its console run would otherwise go
// unnoticed: the window kept saying capture was on while clients could no
// longer reach the proxy. The user-interface thread looks once a tick; the
// watch says when the service went and when it came back, and asks for the
// driver status again after a return until the service has answered. A
// service restarted between two looks (a service manager's quick restart)
// holds its objects at both; the number of its start tells the watch it is
// another run all the same, which it reports as a return.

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

    // `live` is true while the service holds its objects; `start` names the
    // run that holds them (0: not known).
    explicit ServiceWatch(std::function<bool()> live, std::function<uint64_t()> start = {})
        : live_(std::move(live)), start_(std::move(start)) {}

    // One look. `driverState` is what the service last reported (-1: nothing
    // since it came back).
    ServiceWatchStep Poll(int driverState);
    bool Gone() const { return gone_; }
    // The next look reports a return (the service seen gone holds its
    // objects again, or another run than the one followed holds them):
    // anything built on the run before, the rules it ran, is out of date
    // already before that look comes.
    bool ReturnPending() const;

private:
    uint64_t StartNow() const { return start_ ? start_() : 0; }

    std::function<bool()> live_;
    std::function<uint64_t()> start_;
    // The run of the service the window last followed; 0 until one is known.
    uint64_t followed_ = 0;
    bool gone_ = false;
    int asksLeft_ = 0;
};

}  // namespace corvane
