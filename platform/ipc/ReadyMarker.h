#pragma once
// The "_sig" object of a channel: created last by the service and held with a
// shared record lock (open file description lock) for as long as the service
// keeps the channel. The kernel drops
// the lock when the service dies, so a marker left by a crashed service reads
// as "not ready" and its objects as stale.

#include <cstdint>
#include <string_view>

#include "platform/base/Result.h"
#include "platform/base/UniqueFd.h"
#include "platform/ipc/IpcPlace.h"

namespace corvane {

class ReadyMarker {
public:
    ReadyMarker() = default;
    static Result<ReadyMarker> Create(const IpcPlace& place, std::string_view name);

    // True while a creator holds the marker. Each test opens the file anew
    // (the holder's own description never conflicts with its lock) and takes
    // no lock, so any number of tests run beside a creator's start.
    static bool IsLive(const IpcPlace& place, std::string_view name);

    // Which start of its creator the marker belongs to: one number per
    // process, written into every marker it creates before it holds it. The
    // files outlive their creator and an opener keeps its mappings across a
    // restart, so an opener that looks now and then cannot tell a restart
    // between two looks from no restart by the lock alone; the number tells
    // it. 0 when the marker holds none (missing, unreadable, or made by a
    // program that wrote none).
    static uint64_t StartOf(const IpcPlace& place, std::string_view name);
    static uint64_t ProcessStart();

    bool valid() const { return fd_.valid(); }
    void Close() { fd_.reset(); }

private:
    UniqueFd fd_;
};

}  // namespace corvane
