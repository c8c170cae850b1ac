#pragma once
// Events as futex words. A named event is a 4-byte shared object, so a signal
// in one process wakes a waiter in another; a local event lives in process
// memory (the controller's stop event). Word 1 = signalled, 0 = not.
//   auto-reset:   a wait that sees the signal consumes it; Set wakes one waiter.
//   manual-reset: stays signalled until Reset; Set wakes every waiter.
// Waits recheck their condition, so a spurious wake-up is harmless.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "platform/base/Result.h"
#include "platform/ipc/IpcPlace.h"
#include "platform/ipc/SharedMemory.h"

namespace corvane {

enum class EventReset { Auto, Manual };

// What a wait looks at: one futex word and how to treat it.
struct EventRef {
    uint32_t* word = nullptr;
    bool shared = false;  // between processes (no FUTEX_PRIVATE_FLAG)
    EventReset reset = EventReset::Auto;
};

class NamedEvent {
public:
    NamedEvent() = default;
    // Creates the event or takes over an existing one, unsignalled.
    static Result<NamedEvent> Create(const IpcPlace& place, std::string_view name, EventReset reset);
    // Opens the event, creating it (unsignalled) when absent.
    static Result<NamedEvent> Open(const IpcPlace& place, std::string_view name, EventReset reset);

    bool valid() const { return memory_.valid(); }
    void Set();
    void Reset();
    bool IsSignalled() const;
    EventRef ref() const;
    void Close() { memory_.Reset(); }

private:
    SharedMemory memory_;
    EventReset reset_ = EventReset::Auto;
};

// Process-local manual-reset event.
class LocalEvent {
public:
    LocalEvent() = default;
    LocalEvent(const LocalEvent&) = delete;
    LocalEvent& operator=(const LocalEvent&) = delete;

    void Set();
    void Reset();
    bool IsSignalled() const;
    EventRef ref() const { return EventRef{&word_, false, EventReset::Manual}; }

private:
    mutable uint32_t word_ = 0;
};

// Waits until one of the events is signalled (consuming an auto-reset one) or
// the time-out passes. Returns the index of the event, or -1 on time-out.
// A negative time-out waits without limit. Null words are skipped; at most
// four events are watched.
int WaitForAnyEvent(std::initializer_list<EventRef> events, int64_t timeoutMs);

}  // namespace corvane
