#include "platform/process/ProcessCache.h"

#include <algorithm>

#include "platform/process/ProcessIdentity.h"

namespace corvane {

ProcessCache::ProcessCache(const Clock& clock, Identify identify)
    : clock_(clock), identify_(identify ? std::move(identify) : Identify(&IdentifyProcess)),
      lastSweepTick_(clock.TickCount()) {}

ProcessInfo ProcessCache::GetProcessInfo(uint32_t processId) {
    const uint32_t now = clock_.TickCount();
    SweepExpired(now);
    auto it = entries_.find(processId);
    // The tick count wraps; the distance either way is what ages an entry.
    if (it != entries_.end()) {
        uint32_t forward = now - it->second.creationTick;
        uint32_t backward = it->second.creationTick - now;
        if (std::min(forward, backward) < kEntryLifetimeMs) return it->second;
        entries_.erase(it);
    }
    ProcessInfo info = identify_(processId, now);
    entries_[processId] = info;
    return info;
}

void ProcessCache::Clear() { entries_.clear(); }

void ProcessCache::SweepExpired(uint32_t now) {
    if (now - lastSweepTick_ < kEntryLifetimeMs) return;
    lastSweepTick_ = now;
    for (auto it = entries_.begin(); it != entries_.end();) {
        uint32_t age = now - it->second.creationTick;
        if (age >= kEntryLifetimeMs)
            it = entries_.erase(it);
        else
            ++it;
    }
}

}  // namespace corvane
