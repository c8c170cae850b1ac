#pragma once
// How the C library's heap serves the programs that move captured bodies.
//
// The desktop side keeps every captured body in memory, so it takes fresh
// memory as fast as bodies arrive. The C library grows its heap in 4 KiB
// pages, each of which costs a fault when first touched; on a virtual machine
// with shadow page tables that is about 12 us a page, which made storing a
// 16 MiB upload take longer than sending it. With transparent huge pages the
// heap is touched in 2 MiB steps. The C library reads that choice only as a
// process starts (GLIBC_TUNABLES), so the program starts itself once more
// with it, before anything else has happened; the free top of such a heap is
// kept up to 64 MiB, since giving it back costs a zeroed 2 MiB page each time
// the top grows again.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace corvane {

// The GLIBC_TUNABLES value that asks for the huge-page heap on top of
// `current` (empty when unset); empty when `current` already decides it
// either way, so a user's own choice stands.
std::string TunablesWithHugePageHeap(std::string_view current);

// The system's transparent huge page mode allows a program to ask for them
// ("always" or "madvise"), from the text of
// /sys/kernel/mm/transparent_hugepage/enabled.
bool HugePagesOnRequest(std::string_view enabledSetting);

// Runs the program again, in place, with the huge-page heap, unless it was
// already asked for, the system does not offer huge pages, or the sanitizers'
// allocator replaces the C library's. The restarted program gets back the
// environment it was first given, so the programs it starts see no change.
// Returns when no restart happened (or it failed: the program goes on as it is).
void RestartWithHugePageHeap(char** argv);

// The service moves bodies through buffers that live as long as one message
// or one stream and are then freed; by default the C library gives the top of
// the heap back to the system past 128 KiB and maps buffers of 128 KiB and
// more on their own, so the next body's buffers are fresh pages, each with
// its fault. Freed memory is kept for reuse instead, up to `keepBytes` at
// the top of each heap, and buffers below `ownMappingFrom` come from the heap.
// At most `heaps` heaps are made, threads past them share: a heap's free top
// goes back only once it passes `keepBytes`, so what the tops keep after a
// burst of connections is bounded by `heaps` times that, not by the machine's
// cores (the C library's default makes eight heaps a core).
void KeepFreedHeapForReuse(size_t keepBytes, size_t ownMappingFrom, size_t heaps);

// Gives every free page of every heap back to the system, whatever the
// settings above keep. For the moments when much was freed at once and will
// not be taken again soon (a session cleared, the connections that held
// bodies ended): the memory the program's own guards read falls to what it
// really holds. Costs a walk over the free memory; never per message.
void GiveFreedHeapBack();

// Gives freed heap back after pieces of work (the service's connections)
// end: once no piece has begun or ended for `quiet`, or at the latest
// `atMost` after the first end not yet followed by a give-back, so a steady
// stream of work keeps what it frees for the next piece, and what a burst
// held is given back when it is over. The per-thread heaps keep their free
// memory whatever the trim threshold (each is trimmed only at its own top),
// so without this the service kept every burst's peak. Runs `giveBack` on a
// thread of its own, never on the thread that ends a piece of work.
class QuietHeapReturn {
public:
    explicit QuietHeapReturn(std::chrono::milliseconds quiet, std::chrono::milliseconds atMost,
                             std::function<void()> giveBack = GiveFreedHeapBack);
    ~QuietHeapReturn();
    QuietHeapReturn(const QuietHeapReturn&) = delete;
    QuietHeapReturn& operator=(const QuietHeapReturn&) = delete;

    void WorkBegan();
    // After what the piece held was freed.
    void WorkEnded();
    // How often memory was given back so far.
    uint64_t GiveBacks() const;

private:
    void Run();

    const std::chrono::milliseconds quiet_;
    const std::chrono::milliseconds atMost_;
    const std::function<void()> giveBack_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool due_ = false;
    std::chrono::steady_clock::time_point dueSince_;
    std::chrono::steady_clock::time_point lastChange_;
    uint64_t changes_ = 0;
    uint64_t giveBacks_ = 0;
    std::thread thread_;
};

// What the service keeps: 16 MiB at the top of each of its four heaps, well
// past the 1 MiB buffers a body moves through, buffers under 4 MiB from the
// heap (benchmarks of its code run with the same). Together the tops hold at
// most 64 MiB once 256 connections at once have ended.
inline constexpr size_t kServiceKeptHeapBytes = size_t{16} << 20;
inline constexpr size_t kServiceOwnMappingFrom = size_t{4} << 20;
inline constexpr size_t kServiceHeaps = 4;

}  // namespace corvane
