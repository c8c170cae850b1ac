#pragma once
// One side of one channel: a ring of fixed-size slots in shared memory that
// carries chunks in one direction. The service creates the objects; every
// other user opens them by name. Slots are claimed strictly in ring order with
// compare-exchange on shared words, so any number of writers and readers in
// any processes may share a channel.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/ipc/IpcEvent.h"
#include "platform/ipc/IpcPlace.h"
#include "platform/ipc/ReadyMarker.h"
#include "platform/ipc/SharedMemory.h"

namespace corvane {

inline constexpr uint32_t kIpcSlotSize = 24576;
inline constexpr uint32_t kIpcMaxCapacity = 128;
inline constexpr uint32_t kIpcHeaderSize = 48;
// How long an opener waits for each of "_sig" and "_mem" to appear.
inline constexpr uint32_t kIpcOpenWaitMs = 500;
inline constexpr uint32_t kIpcHeaderFlagStop = 1u << 0;
inline constexpr uint32_t kIpcHeaderFlagPreallocated = 1u << 1;

enum class IpcSlotState : uint32_t { Free = 0, Writing = 1, Filled = 2, Reading = 3 };

// The shared header, every field a little-endian u32.
struct IpcChannelHeader {
    uint32_t Capacity;
    uint32_t WriteIndex;
    uint32_t ReadIndex;
    uint32_t WaitingWriters;
    uint32_t WaitingReaders;
    uint32_t SlotsPerSegment;
    uint32_t SlotSize;
    uint32_t RingBytes;
    uint32_t MaxSegments;
    uint32_t GrowthReadLimit;
    uint32_t Flags;
    uint32_t Reserved;
};
static_assert(sizeof(IpcChannelHeader) == kIpcHeaderSize);

// A slot held by this process between a claim and its release.
struct IpcSlot {
    uint32_t index = 0;
    uint8_t* data = nullptr;
    uint32_t* state = nullptr;
};

class IpcChannel {
public:
    IpcChannel() = default;
    ~IpcChannel() { Close(); }
    IpcChannel(const IpcChannel&) = delete;
    IpcChannel& operator=(const IpcChannel&) = delete;

    // Creator side. Takes over the objects of an earlier run (a crashed
    // service leaves them behind): the header is rewritten and every slot
    // becomes Free, so a slot left Writing or Reading by a dead process cannot
    // block the ring. The ready marker is created and held last.
    bool Create(const IpcPlace& place, const std::string& name, uint32_t capacity);
    // Opener side: waits up to `waitMs` each for a live ready marker and for
    // the header, then checks the header before mapping the slots.
    bool Open(const IpcPlace& place, const std::string& name, uint32_t waitMs = kIpcOpenWaitMs);
    bool Close();

    bool IsOpen() const { return open_; }
    const std::string& name() const { return name_; }
    const IpcPlace& place() const { return place_; }
    uint32_t capacity() const { return capacity_; }
    // True while the creator of the objects still holds them.
    bool IsCreatorLive() const;
    // Which start of the creator made the objects (ReadyMarker::StartOf).
    uint64_t CreatorStart() const;

    // Slot of the ring by index; null data when the index is outside the ring.
    IpcSlot LocateSlot(uint32_t index) const;

    // One attempt to claim the slot at WriteIndex. `timeoutMs` (in/out, -1
    // without limit) bounds the wait for that slot to become Free.
    bool AcquireWriteSlot(int64_t& timeoutMs, const LocalEvent* extra, IpcSlot& slot);
    // Waits without limit for the slot at ReadIndex; false when stop-all or
    // `extra` ends the wait first.
    bool AcquireReadSlot(const LocalEvent* extra, IpcSlot& slot);

    // Frees, without waiting, every filled slot from ReadIndex on, as a
    // reader that drops what it reads; returns how many. For a reader that
    // must not take what was written before it came.
    uint32_t DiscardFilled();

    // Hands a written slot to the readers.
    void ReleaseWrittenSlot(const IpcSlot& slot);
    // Hands a read slot back to the writers. A waiting writer is woken once a
    // quarter of the ring is free, or at once when this reader has no filled
    // slot ahead of it (it would wait next): a writer woken for every slot
    // of a full ring pays a wake-up per message and writes one slot each time,
    // and a long upload through the capture is hundreds of messages in a row.
    void ReleaseReadSlot(const IpcSlot& slot);
    // Wake-ups this side has sent to waiting writers (tests).
    uint64_t writerWakeups() const { return writerWakeups_; }

    bool IsStopAllSignalled() const { return stopAll_.IsSignalled(); }
    uint32_t HeaderFlags() const;
    // The slot writers claim next, and its state, as one value: a writer that
    // finds no room sees it change as soon as a reader takes or frees that
    // slot, even when the ring is still full.
    uint64_t WritePosition() const;
    IpcChannelHeader* header() const { return header_; }
    // Test access: the stop-all event nobody in the system sets.
    NamedEvent& stopAllEvent() { return stopAll_; }

private:
    bool OpenEvents(bool create);
    bool MapSegment(bool create);
    // Takes a slot found Filled at ReadIndex for reading and moves the index
    // on; false when another reader was first.
    bool ClaimReadSlot(const IpcSlot& slot);
    bool WaitSlotState(uint32_t* indexField, uint32_t* waitersField, IpcSlotState wanted, NamedEvent& event,
                       int64_t& timeoutMs, const LocalEvent* extra, IpcSlot& slot);

    IpcPlace place_;
    std::string name_;
    SharedMemory headerMemory_;
    SharedMemory segment_;
    ReadyMarker marker_;
    NamedEvent filled_;
    NamedEvent available_;
    NamedEvent stopAll_;
    IpcChannelHeader* header_ = nullptr;
    uint32_t capacity_ = 0;
    bool open_ = false;
    uint64_t writerWakeups_ = 0;
};

}  // namespace corvane
