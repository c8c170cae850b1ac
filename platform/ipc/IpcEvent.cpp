#include "platform/ipc/IpcEvent.h"

#include <errno.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <array>

namespace corvane {

namespace {

static_assert(std::atomic_ref<uint32_t>::is_always_lock_free);

std::atomic_ref<uint32_t> Word(uint32_t* w) { return std::atomic_ref<uint32_t>(*w); }

void Wake(uint32_t* word, bool shared, int count) {
    syscall(SYS_futex, word, shared ? FUTEX_WAKE : FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

bool TryConsume(const EventRef& e) {
    auto w = Word(e.word);
    if (e.reset == EventReset::Manual) return w.load() != 0;
    uint32_t expected = 1;
    return w.compare_exchange_strong(expected, 0);
}

int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

#ifndef SYS_futex_waitv
#define SYS_futex_waitv 449
#endif

std::atomic<bool> g_waitvMissing{false};

// Sleeps until any word leaves 0, the deadline passes, or a spurious wake-up.
constexpr size_t kMaxWaitEvents = 4;

void SleepOnWords(const EventRef* events, size_t count, int64_t deadlineNs) {
    if (!g_waitvMissing.load(std::memory_order_relaxed)) {
        std::array<futex_waitv, kMaxWaitEvents> waiters{};
        for (size_t i = 0; i < count; ++i) {
            waiters[i] = futex_waitv{};
            waiters[i].val = 0;
            waiters[i].uaddr = reinterpret_cast<uintptr_t>(events[i].word);
            waiters[i].flags = FUTEX_32 | (events[i].shared ? 0 : FUTEX_PRIVATE_FLAG);
        }
        timespec abs{};
        timespec* absp = nullptr;
        if (deadlineNs >= 0) {
            abs.tv_sec = deadlineNs / 1000000000;
            abs.tv_nsec = deadlineNs % 1000000000;
            absp = &abs;
        }
        long r = syscall(SYS_futex_waitv, waiters.data(), static_cast<unsigned>(count), 0, absp,
                         CLOCK_MONOTONIC);
        if (r >= 0 || errno != ENOSYS) return;
        g_waitvMissing.store(true, std::memory_order_relaxed);
    }
    // Older kernels: wait on the first word in short slices and look at the
    // others between them.
    constexpr int64_t kSliceNs = 5000000;
    int64_t wait = kSliceNs;
    if (deadlineNs >= 0) wait = std::clamp<int64_t>(deadlineNs - NowNs(), 0, kSliceNs);
    timespec rel{0, static_cast<long>(wait)};
    const EventRef& first = events[0];
    syscall(SYS_futex, first.word, first.shared ? FUTEX_WAIT : FUTEX_WAIT_PRIVATE, 0, &rel, nullptr, 0);
}

}  // namespace

Result<NamedEvent> NamedEvent::Create(const IpcPlace& place, std::string_view name, EventReset reset) {
    auto m = SharedMemory::Create(place, name, sizeof(uint32_t));
    if (!m) return Fail(m.error());
    NamedEvent e;
    e.memory_ = std::move(m).value();
    e.reset_ = reset;
    e.Reset();
    return e;
}

Result<NamedEvent> NamedEvent::Open(const IpcPlace& place, std::string_view name, EventReset reset) {
    auto m = SharedMemory::OpenOrCreate(place, name, sizeof(uint32_t));
    if (!m) return Fail(m.error());
    NamedEvent e;
    e.memory_ = std::move(m).value();
    e.reset_ = reset;
    return e;
}

EventRef NamedEvent::ref() const {
    return EventRef{reinterpret_cast<uint32_t*>(memory_.data()), true, reset_};
}

void NamedEvent::Set() {
    if (!valid()) return;
    uint32_t* w = ref().word;
    Word(w).store(1);
    Wake(w, true, reset_ == EventReset::Auto ? 1 : INT_MAX);
}

void NamedEvent::Reset() {
    if (valid()) Word(ref().word).store(0);
}

bool NamedEvent::IsSignalled() const { return valid() && Word(ref().word).load() != 0; }

void LocalEvent::Set() {
    Word(&word_).store(1);
    Wake(&word_, false, INT_MAX);
}

void LocalEvent::Reset() { Word(&word_).store(0); }

bool LocalEvent::IsSignalled() const { return Word(&word_).load() != 0; }

int WaitForAnyEvent(std::initializer_list<EventRef> list, int64_t timeoutMs) {
    std::array<EventRef, kMaxWaitEvents> events{};
    std::array<int, kMaxWaitEvents> indexOf{};
    size_t count = 0;
    int i = 0;
    for (const EventRef& e : list) {
        if (e.word && count < kMaxWaitEvents) {
            events[count] = e;
            indexOf[count++] = i;
        }
        ++i;
    }
    int64_t deadline = timeoutMs < 0 ? -1 : NowNs() + timeoutMs * 1000000;
    for (;;) {
        for (size_t k = 0; k < count; ++k)
            if (TryConsume(events[k])) return indexOf[k];
        if (count == 0 || (deadline >= 0 && NowNs() >= deadline)) return -1;
        SleepOnWords(events.data(), count, deadline);
    }
}

}  // namespace corvane
