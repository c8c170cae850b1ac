#pragma once
// The "_sig" object of a channel: created last by the service and held with a
// shared record lock (open file description lock) for as long as the service
// keeps the channel. The kernel drops
// the lock when the service dies, so a marker left by a crashed service reads
// as "not ready" and its objects as stale.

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

    bool valid() const { return fd_.valid(); }
    void Close() { fd_.reset(); }

private:
    UniqueFd fd_;
};

}  // namespace corvane
