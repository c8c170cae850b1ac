#pragma once
// Serialises the settings observer: many shared holders (state requests,
// answers to unreadable documents) or one exclusive holder (a document being
// applied). A waiting exclusive holder keeps new shared holders out, so a
// stream of state requests cannot starve an apply.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace corvane {

class SettingsGate {
public:
    SettingsGate() = default;
    // Waits until no holder is left, so nothing is inside when the gate goes.
    ~SettingsGate();
    SettingsGate(const SettingsGate&) = delete;
    SettingsGate& operator=(const SettingsGate&) = delete;

    void Enter(bool shared);
    void Leave(bool shared);

    uint32_t SharedHolders();
    // Whether an exclusive holder is inside now.
    bool HeldExclusively();
    // How many callers are in Enter and not yet inside: those kept waiting.
    uint32_t Waiting() const { return waiting_.load(); }

private:
    std::mutex outer_;
    std::mutex inner_;
    std::condition_variable noSharedHolder_;
    uint32_t sharedHolders_ = 0;
    bool heldExclusively_ = false;
    std::atomic<uint32_t> waiting_{0};
};

// Enters in the constructor, leaves in the destructor: a gate is never left
// that was not entered, and never kept after an exception.
class SettingsGateGuard {
public:
    SettingsGateGuard(SettingsGate& gate, bool shared) : gate_(gate), shared_(shared) { gate_.Enter(shared_); }
    ~SettingsGateGuard() { gate_.Leave(shared_); }
    SettingsGateGuard(const SettingsGateGuard&) = delete;
    SettingsGateGuard& operator=(const SettingsGateGuard&) = delete;

private:
    SettingsGate& gate_;
    bool shared_;
};

}  // namespace corvane
