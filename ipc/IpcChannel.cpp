#include "ipc/IpcChannel.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/base/DiagnosticSink.h"

namespace corvane {

namespace {

// A slot wait spins this many times, yielding, before it sleeps on an event:
// under load the other side usually frees the slot within that window.
constexpr int kSlotSpinCount = 12;

std::atomic_ref<uint32_t> Shared(uint32_t& w) { return std::atomic_ref<uint32_t>(w); }
std::atomic_ref<uint32_t> Shared(uint32_t* w) { return std::atomic_ref<uint32_t>(*w); }

size_t SegmentSize(uint32_t slots) {
    size_t dataBytes = (static_cast<size_t>(slots) * kIpcSlotSize + 3) & ~size_t{3};
    return dataBytes + sizeof(uint32_t) * slots;
}

uint32_t NextIndex(uint32_t index, uint32_t capacity) { return index + 1 == capacity ? 0 : index + 1; }

}  // namespace

bool IpcChannel::OpenEvents(bool create) {
    auto make = [&](const char* suffix, EventReset reset) {
        return create ? NamedEvent::Create(place_, name_ + suffix, reset)
                      : NamedEvent::Open(place_, name_ + suffix, reset);
    };
    auto filled = make("_evt_filled", EventReset::Auto);
    auto available = make("_evt_avai", EventReset::Auto);
    auto stopAll = make("_evt_stopal", EventReset::Manual);
    if (!filled || !available || !stopAll) return false;
    filled_ = std::move(filled).value();
    available_ = std::move(available).value();
    stopAll_ = std::move(stopAll).value();
    return true;
}

bool IpcChannel::MapSegment(bool create) {
    std::string segName = name_ + "_data_0";
    size_t size = SegmentSize(capacity_);
    auto seg = create ? SharedMemory::Create(place_, segName, size) : SharedMemory::Open(place_, segName, size);
    if (!seg) return false;
    segment_ = std::move(seg).value();
    return true;
}

bool IpcChannel::Create(const IpcPlace& place, const std::string& name, uint32_t capacity) {
    Close();
    place_ = place;
    name_ = name;
    // The service cannot run without its channels: each refusal says why.
    auto refuse = [&](const std::string& reason) {
        LogDiagnostic("IPC channel %s cannot be created in %s: %s", name_.c_str(), place_.folder().c_str(),
                      reason.c_str());
        return false;
    };
    if (capacity < 1 || capacity > kIpcMaxCapacity) return refuse("capacity out of range");
    if (Status prepared = place_.Prepare(); !prepared) return refuse(prepared.error());
    // Two creators of one channel would reset each other's ring.
    if (ReadyMarker::IsLive(place_, name_ + "_sig")) return refuse("a live service holds it");
    auto mem = SharedMemory::Create(place_, name_ + "_mem", kIpcHeaderSize);
    if (!mem) return refuse(mem.error());
    headerMemory_ = std::move(mem).value();
    header_ = reinterpret_cast<IpcChannelHeader*>(headerMemory_.data());
    if (!OpenEvents(true)) return refuse("its events cannot be made");
    capacity_ = capacity;
    Shared(header_->Capacity).store(capacity);
    Shared(header_->WriteIndex).store(0);
    Shared(header_->ReadIndex).store(0);
    // The waiter counts stay: a desktop program that survives a service
    // restart may be registered right now, and must still be signalled.
    Shared(header_->SlotsPerSegment).store(capacity);
    Shared(header_->SlotSize).store(kIpcSlotSize);
    Shared(header_->RingBytes).store(capacity * kIpcSlotSize);
    Shared(header_->MaxSegments).store(0);
    Shared(header_->GrowthReadLimit).store(0);
    Shared(header_->Flags).store(0);
    if (!MapSegment(true)) return refuse("its ring cannot be mapped");
    // Every slot Free, whatever a crashed run left in it.
    std::memset(segment_.data(), 0, segment_.size());
    std::atomic_thread_fence(std::memory_order_seq_cst);
    auto marker = ReadyMarker::Create(place_, name_ + "_sig");
    if (!marker) return refuse(marker.error());
    marker_ = std::move(marker).value();
    open_ = true;
    // Waiters of the earlier run wait on slots of the old indices: wake them
    // so they look again.
    if (Shared(header_->WaitingReaders).load() != 0) filled_.Set();
    if (Shared(header_->WaitingWriters).load() != 0) available_.Set();
    return true;
}

bool IpcChannel::Open(const IpcPlace& place, const std::string& name, uint32_t waitMs) {
    Close();
    place_ = place;
    name_ = name;
    auto waitFor = [&](auto&& attempt) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            if (attempt()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    // A marker nobody holds belongs to a service that died: not ready.
    if (!waitFor([&] { return ReadyMarker::IsLive(place_, name_ + "_sig"); })) return false;
    if (!waitFor([&] {
            auto mem = SharedMemory::Open(place_, name_ + "_mem", kIpcHeaderSize);
            if (!mem) return false;
            headerMemory_ = std::move(mem).value();
            return true;
        }))
        return false;
    header_ = reinterpret_cast<IpcChannelHeader*>(headerMemory_.data());
    // The header decides how much is mapped: only the ring this system
    // creates is accepted, and the capacity is kept privately from here on.
    uint32_t capacity = Shared(header_->Capacity).load();
    if (capacity < 1 || capacity > kIpcMaxCapacity || Shared(header_->SlotsPerSegment).load() != capacity ||
        Shared(header_->SlotSize).load() != kIpcSlotSize) {
        Close();
        return false;
    }
    capacity_ = capacity;
    if (!OpenEvents(false) || !MapSegment(false)) {
        Close();
        return false;
    }
    open_ = true;
    return true;
}

bool IpcChannel::Close() {
    segment_.Reset();
    filled_.Close();
    available_.Close();
    stopAll_.Close();
    marker_.Close();
    headerMemory_.Reset();
    header_ = nullptr;
    capacity_ = 0;
    open_ = false;
    return true;
}

bool IpcChannel::IsCreatorLive() const { return !name_.empty() && ReadyMarker::IsLive(place_, name_ + "_sig"); }

uint64_t IpcChannel::CreatorStart() const {
    return name_.empty() ? 0 : ReadyMarker::StartOf(place_, name_ + "_sig");
}

uint32_t IpcChannel::HeaderFlags() const { return header_ ? Shared(header_->Flags).load() : 0; }

uint64_t IpcChannel::WritePosition() const {
    if (!header_) return 0;
    uint32_t index = Shared(header_->WriteIndex).load();
    IpcSlot slot = LocateSlot(index);
    uint32_t state = slot.state ? Shared(slot.state).load() : 0;
    return (static_cast<uint64_t>(index) << 32) | state;
}

IpcSlot IpcChannel::LocateSlot(uint32_t index) const {
    // One segment holds the whole ring; an index past it is corrupt.
    if (!segment_.valid() || index >= capacity_) return {};
    size_t stateOffset = (static_cast<size_t>(capacity_) * kIpcSlotSize + 3) & ~size_t{3};
    IpcSlot slot;
    slot.index = index;
    slot.data = segment_.data() + static_cast<size_t>(index) * kIpcSlotSize;
    slot.state = reinterpret_cast<uint32_t*>(segment_.data() + stateOffset) + index;
    return slot;
}

bool IpcChannel::WaitSlotState(uint32_t* indexField, uint32_t* waitersField, IpcSlotState wanted, NamedEvent& event,
                               int64_t& timeoutMs, const LocalEvent* extra, IpcSlot& slot) {
    const uint32_t want = static_cast<uint32_t>(wanted);
    for (;;) {
        uint32_t index = Shared(indexField).load();
        slot = LocateSlot(index);
        if (!slot.data) return false;
        bool moved = false;
        for (int spin = 0;; ++spin) {
            if (Shared(slot.state).load() == want) return true;
            if (Shared(indexField).load() != index) {
                moved = true;
                break;
            }
            if (spin >= kSlotSpinCount) break;
            sched_yield();
        }
        if (moved) continue;
        // Registering before the re-check means a releaser either sees this
        // waiter and signals, or this waiter sees the new state.
        Shared(waitersField).fetch_add(1);
        if (Shared(slot.state).load() != want && Shared(indexField).load() == index && timeoutMs != 0) {
            auto start = std::chrono::steady_clock::now();
            WaitForAnyEvent({event.ref(), stopAll_.ref(), extra ? extra->ref() : EventRef{}}, timeoutMs);
            if (timeoutMs > 0) {
                // Rounded up, so that wake-ups without progress still use up the time.
                auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
                timeoutMs = std::max<int64_t>(0, timeoutMs - (us.count() + 999) / 1000);
            }
        }
        Shared(waitersField).fetch_sub(1);
        return Shared(slot.state).load() == want;
    }
}

bool IpcChannel::AcquireWriteSlot(int64_t& timeoutMs, const LocalEvent* extra, IpcSlot& slot) {
    if (!open_) return false;
    if (!WaitSlotState(&header_->WriteIndex, &header_->WaitingWriters, IpcSlotState::Free, available_, timeoutMs,
                       extra, slot))
        return false;
    uint32_t expected = static_cast<uint32_t>(IpcSlotState::Free);
    if (!Shared(slot.state).compare_exchange_strong(expected, static_cast<uint32_t>(IpcSlotState::Writing)))
        return false;
    uint32_t index = slot.index;
    if (!Shared(header_->WriteIndex).compare_exchange_strong(index, NextIndex(slot.index, capacity_))) {
        Shared(slot.state).store(static_cast<uint32_t>(IpcSlotState::Free));
        return false;
    }
    return true;
}

bool IpcChannel::AcquireReadSlot(const LocalEvent* extra, IpcSlot& slot) {
    if (!open_) return false;
    for (;;) {
        int64_t infinite = -1;
        if (WaitSlotState(&header_->ReadIndex, &header_->WaitingReaders, IpcSlotState::Filled, filled_, infinite,
                          extra, slot)) {
            if (ClaimReadSlot(slot)) return true;
        } else if (!slot.data) {
            return false;  // the header holds an index outside the ring
        }
        if (stopAll_.IsSignalled() || (extra && extra->IsSignalled())) return false;
    }
}

bool IpcChannel::ClaimReadSlot(const IpcSlot& slot) {
    uint32_t expected = static_cast<uint32_t>(IpcSlotState::Filled);
    if (!Shared(slot.state).compare_exchange_strong(expected, static_cast<uint32_t>(IpcSlotState::Reading)))
        return false;
    uint32_t index = slot.index;
    if (Shared(header_->ReadIndex).compare_exchange_strong(index, NextIndex(slot.index, capacity_))) return true;
    Shared(slot.state).store(static_cast<uint32_t>(IpcSlotState::Filled));
    return false;
}

uint32_t IpcChannel::DiscardFilled() {
    if (!open_) return 0;
    uint32_t dropped = 0;
    // At most one ring's worth: a writer filling slots as fast as they are
    // freed would otherwise keep this going.
    while (dropped < capacity_) {
        int64_t noWait = 0;
        IpcSlot slot;
        if (!WaitSlotState(&header_->ReadIndex, &header_->WaitingReaders, IpcSlotState::Filled, filled_, noWait,
                           nullptr, slot) ||
            !ClaimReadSlot(slot))
            break;
        ReleaseReadSlot(slot);
        ++dropped;
    }
    return dropped;
}

void IpcChannel::ReleaseWrittenSlot(const IpcSlot& slot) {
    Shared(slot.state).store(static_cast<uint32_t>(IpcSlotState::Filled));
    if (Shared(header_->WaitingReaders).load() != 0) filled_.Set();
}

void IpcChannel::ReleaseReadSlot(const IpcSlot& slot) {
    Shared(slot.state).store(static_cast<uint32_t>(IpcSlotState::Free));
    if (Shared(header_->WaitingWriters).load() == 0) return;
    // Free slots from the writers' index up to this reader's. 0 means the
    // reader has caught up (every slot free), and then nothing is filled ahead.
    const uint32_t read = Shared(header_->ReadIndex).load();
    const uint32_t write = Shared(header_->WriteIndex).load();
    const uint32_t free = (read + capacity_ - write % capacity_) % capacity_;
    const IpcSlot next = LocateSlot(read);
    const bool readingOn = next.data && Shared(next.state).load() == static_cast<uint32_t>(IpcSlotState::Filled);
    if (readingOn && free != 0 && free < std::max<uint32_t>(1, capacity_ / 4)) return;
    ++writerWakeups_;
    available_.Set();
}

}  // namespace corvane
