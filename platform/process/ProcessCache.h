#pragma once
// Per process id memo of IdentifyProcess. An entry is trusted for 60 s so a
// reused id is identified afresh; expired entries are swept every 60 s so the
// cache cannot grow with every short-lived process of a long run. Not
// thread-safe: the engine calls it under its own lock.

#include <cstdint>
#include <functional>
#include <map>

#include "platform/base/Clock.h"
#include "platform/process/ProcessInfo.h"

namespace corvane {

class ProcessCache {
public:
    static constexpr uint32_t kEntryLifetimeMs = 60000;

    using Identify = std::function<ProcessInfo(uint32_t pid, uint32_t nowTick)>;

    explicit ProcessCache(const Clock& clock, Identify identify = nullptr);

    // The cached record when it is younger than the lifetime, else a new one.
    ProcessInfo GetProcessInfo(uint32_t processId);

    void Clear();
    size_t size() const { return entries_.size(); }

private:
    void SweepExpired(uint32_t now);

    const Clock& clock_;
    Identify identify_;
    std::map<uint32_t, ProcessInfo> entries_;
    uint32_t lastSweepTick_;
};

}  // namespace corvane
