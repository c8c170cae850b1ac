#include "platform/capturekit/InflatedKeepAllowance.h"

namespace corvane::kit {

InflatedKeepAllowance::InflatedKeepAllowance(ByteBudget* all, uint64_t perConnection) : limit_(perConnection) {
    if (all != nullptr) share_ = all->TryReserve(0);
}

bool InflatedKeepAllowance::TryKeep(uint64_t bytes) {
    std::scoped_lock lock(mutex_);
    if (bytes > limit_ || kept_ > limit_ - bytes) return false;
    if (share_ && !share_.TryGrow(bytes)) return false;
    kept_ += bytes;
    return true;
}

uint64_t InflatedKeepAllowance::kept() const {
    std::scoped_lock lock(mutex_);
    return kept_;
}

}  // namespace corvane::kit
