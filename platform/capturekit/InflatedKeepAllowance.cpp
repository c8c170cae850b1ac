#include "platform/capturekit/InflatedKeepAllowance.h"

#include <algorithm>
#include <utility>

namespace corvane::kit {

uint64_t& InflatedKeptByServer::CountOf(std::string_view server) {
    const std::string name(server.substr(0, kServerNameBytes));
    auto it = kept_.find(name);
    if (it != kept_.end()) return it->second;
    if (kept_.size() >= kServersCounted) return keptByOthers_;
    return kept_.emplace(name, 0).first->second;
}

bool InflatedKeptByServer::TryKeep(std::string_view server, uint64_t bytes) {
    std::scoped_lock lock(mutex_);
    if (bytes > limit_) return false;
    uint64_t& kept = CountOf(server);
    if (kept > limit_ - bytes) return false;
    kept += bytes;
    return true;
}

void InflatedKeptByServer::Return(std::string_view server, uint64_t bytes) {
    std::scoped_lock lock(mutex_);
    uint64_t& kept = CountOf(server);
    kept -= std::min(kept, bytes);
}

uint64_t InflatedKeptByServer::kept(std::string_view server) const {
    std::scoped_lock lock(mutex_);
    auto it = kept_.find(std::string(server.substr(0, kServerNameBytes)));
    if (it != kept_.end()) return it->second;
    return kept_.size() >= kServersCounted ? keptByOthers_ : 0;
}

InflatedKeepAllowance::InflatedKeepAllowance(ByteBudget* all, uint64_t perConnection, InflatedKeptByServer* servers,
                                             std::string server)
    : limit_(perConnection), servers_(servers), server_(std::move(server)) {
    if (all != nullptr) share_ = all->TryReserve(0);
}

bool InflatedKeepAllowance::TryKeep(uint64_t bytes) {
    std::scoped_lock lock(mutex_);
    if (bytes > limit_ || kept_ > limit_ - bytes) return false;
    if (servers_ && !servers_->TryKeep(server_, bytes)) return false;
    if (share_ && !share_.TryGrow(bytes)) {
        if (servers_) servers_->Return(server_, bytes);
        return false;
    }
    kept_ += bytes;
    return true;
}

uint64_t InflatedKeepAllowance::kept() const {
    std::scoped_lock lock(mutex_);
    return kept_;
}

}  // namespace corvane::kit
