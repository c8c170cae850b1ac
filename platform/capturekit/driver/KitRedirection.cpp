#include "platform/capturekit/driver/KitRedirection.h"

#include "platform/capturekit/driver/DriverInstance.h"

namespace corvane::kit {

namespace {
constexpr int kNothingToApplyTo = 1;
}

int KitRedirection::ApplyLocked() {
    if (!current_ || !available_ || port_ == 0 || !rules_) return kNothingToApplyTo;
    return driver_.SetRules(*current_, port_, *rules_);
}

int KitRedirection::SetListenerPort(uint16_t port) {
    std::lock_guard lock(mutex_);
    port_ = port;
    return rules_ ? ApplyLocked() : kDriverOk;
}

int KitRedirection::Register(const std::string& name) {
    std::lock_guard lock(mutex_);
    int status = driver_.Register(name);
    if (status == kDriverBadName) return status;
    current_ = name;
    available_ = status == kDriverOk;
    if (available_ && rules_ && port_ != 0) return ApplyLocked();
    return status;
}

int KitRedirection::Unregister(const std::string& name) {
    std::lock_guard lock(mutex_);
    int status = driver_.Unregister(name);
    if (status == kDriverOk && current_ && *current_ == name) {
        current_.reset();
        available_ = false;
    }
    return status;
}

int KitRedirection::ApplyRules(const KitRuleList& rules) {
    std::lock_guard lock(mutex_);
    rules_ = rules;
    return ApplyLocked();
}

int KitRedirection::ClearRules() {
    std::lock_guard lock(mutex_);
    rules_.reset();
    if (!current_ || !available_) return kDriverOk;
    return driver_.ClearRules(*current_);
}

bool KitRedirection::Available() const {
    std::lock_guard lock(mutex_);
    return available_;
}

}  // namespace corvane::kit
