#include "service/SettingsGate.h"

namespace corvane {

SettingsGate::~SettingsGate() {
    std::unique_lock lock(inner_);
    noSharedHolder_.wait(lock, [this] { return sharedHolders_ == 0; });
}

void SettingsGate::Enter(bool shared) {
    ++waiting_;
    outer_.lock();
    if (shared) {
        {
            std::lock_guard lock(inner_);
            ++sharedHolders_;
        }
        outer_.unlock();
        --waiting_;
        return;
    }
    // Exclusive: keep the outer section so no new shared holder comes in,
    // and wait for the ones inside to leave.
    std::unique_lock lock(inner_);
    noSharedHolder_.wait(lock, [this] { return sharedHolders_ == 0; });
    heldExclusively_ = true;
    --waiting_;
}

void SettingsGate::Leave(bool shared) {
    if (!shared) {
        {
            std::lock_guard lock(inner_);
            heldExclusively_ = false;
        }
        outer_.unlock();
        return;
    }
    std::lock_guard lock(inner_);
    if (sharedHolders_ > 0 && --sharedHolders_ == 0) noSharedHolder_.notify_all();
}

bool SettingsGate::HeldExclusively() {
    std::lock_guard lock(inner_);
    return heldExclusively_;
}

uint32_t SettingsGate::SharedHolders() {
    std::lock_guard lock(inner_);
    return sharedHolders_;
}

}  // namespace corvane
