#pragma once
// Writes one message as a sequence of chunks, one slot each, waiting for
// reader space as the write mode says.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "ipc/IpcChannel.h"
#include "platform/base/Clock.h"
#include "platform/ipc/IpcEvent.h"

namespace corvane {

enum class IpcWriteMode : uint32_t {
    NoWait = 0,  // one slot wait, then give up
    Wait = 1,    // keep waiting while the reader's process lives
};

// Whether the process that reads the channel still runs. A writer toward the
// desktop program asks the capture gate; a writer toward the service asks the
// service's ready marker (the gate is the desktop program's own).
using IpcPeerLiveness = std::function<bool()>;

inline constexpr uint32_t kIpcSlotWaitMs = 500;
// How often a writer that keeps waiting says so.
inline constexpr uint32_t kIpcStillWaitingLogMs = 30000;

// Shared by the writers of one channel. A reader that stops reading while it
// still holds the capture gate (a hung desktop program) would otherwise make
// every writer wait out its own slot wait and no-progress limit, one after
// another, and with them every proxied connection. Once one write has given
// up, later writes only try for a slot without waiting, and writers already
// waiting stop at their next slot wait. The reader is back as soon as it
// takes or frees the slot the writers wait for, whether or not a writer has
// found room yet: from then on writes wait for it as usual, and what could not
// be written meanwhile is logged.
class IpcReaderStall {
public:
    bool IsStalled() const { return stalled_.load(); }
    // `writePosition`: the channel's write position when the write gave up.
    void GaveUp(uint64_t writePosition) {
        positionAtGiveUp_.store(writePosition);
        stalled_.store(true);
    }
    void Skipped() { skipped_.fetch_add(1); }
    // True when this ends a stall: a slot was claimed, or the write position
    // has moved since the give-up. `skipped`: the messages not written during
    // it (the count starts again).
    bool Recovered(bool claimed, uint64_t writePosition, uint64_t& skipped);
    uint64_t skipped() const { return skipped_.load(); }

private:
    std::atomic<bool> stalled_{false};
    std::atomic<uint64_t> positionAtGiveUp_{0};
    std::atomic<uint64_t> skipped_{0};
};

struct IpcWriteOptions {
    IpcWriteMode mode = IpcWriteMode::NoWait;
    uint32_t noProgressLimitMs = 0;  // 0: wait as long as the reader lives
    const LocalEvent* stop = nullptr;
    IpcPeerLiveness peerAlive;  // empty: never wait past one slot wait
    const Clock* clock = nullptr;  // null: the system clock
    uint32_t slotWaitMs = kIpcSlotWaitMs;
    IpcReaderStall* stall = nullptr;  // null: every write waits on its own
};

// The waiting writer's bookkeeping: when it last moved and when it last said
// it was waiting. Measured on the injected clock.
class IpcWriteProgress {
public:
    IpcWriteProgress(const Clock& clock, uint32_t noProgressLimitMs);
    void Progressed();
    // After a slot wait that found no space: false (and the give-up line) once
    // the limit has passed since the last progress; logs the still-waiting
    // line every 30 s.
    bool MayKeepWaiting(uint32_t packetSize, size_t writtenBytes, size_t messageSize);

private:
    const Clock& clock_;
    uint32_t limitMs_;
    uint32_t lastProgress_;
    uint32_t lastLog_;
};

// False for a size outside 1..16 MiB, a stop, a gone reader, a give-up, a
// full ring in no-wait mode or a stalled reader. Chunks already written stay
// in the ring.
bool WriteIpcMessage(IpcChannel& channel, const uint8_t* message, size_t size, const IpcWriteOptions& options);

}  // namespace corvane
