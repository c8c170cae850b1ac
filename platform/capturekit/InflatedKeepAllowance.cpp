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

uint64_t InflatedKeptByServer::Room(std::string_view server) const {
    const uint64_t sent = kept(server);
    return limit_ - std::min(limit_, sent);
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
    : limit_(perConnection), all_(all), servers_(servers), server_(std::move(server)) {
    if (all != nullptr) share_ = all->TryReserve(0);
}

uint64_t InflatedKeepAllowance::Room() const {
    std::scoped_lock lock(mutex_);
    uint64_t room = limit_ - std::min(limit_, kept_);
    if (servers_) room = std::min(room, servers_->Room(server_));
    if (all_ && share_) room = std::min(room, all_->limit() - std::min(all_->limit(), all_->held()));
    return room;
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
