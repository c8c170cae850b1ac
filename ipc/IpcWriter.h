#pragma once
// Writes one message as a sequence of chunks, one slot each, waiting for
// reader space as the write mode says.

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

struct IpcWriteOptions {
    IpcWriteMode mode = IpcWriteMode::NoWait;
    uint32_t noProgressLimitMs = 0;  // 0: wait as long as the reader lives
    const LocalEvent* stop = nullptr;
    IpcPeerLiveness peerAlive;  // empty: never wait past one slot wait
    const Clock* clock = nullptr;  // null: the system clock
    uint32_t slotWaitMs = kIpcSlotWaitMs;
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

// False for a size outside 1..16 MiB, a stop, a gone reader, a give-up or a
// full ring in no-wait mode. Chunks already written stay in the ring.
bool WriteIpcMessage(IpcChannel& channel, const uint8_t* message, size_t size, const IpcWriteOptions& options);

}  // namespace corvane
