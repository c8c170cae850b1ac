#include "ui/transfer/ImportWorkers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace corvane {
namespace {

// Each item is taken by exactly one thread. Threads walk the items in order
// through a shared cursor; the importing thread may also take the very item
// it waits for, so an item never waits for a thread that has not started it
// (under load a waiting thread may not run for a whole time slice).
class AheadRun {
public:
    AheadRun(size_t count, const std::function<void(uint32_t, size_t)>& produce)
        : count_(count), produce_(produce), state_(std::make_unique<std::atomic<int>[]>(count)) {}
    AheadRun(const AheadRun&) = delete;
    AheadRun& operator=(const AheadRun&) = delete;
    // Every thread is joined, also when a commit throws.
    ~AheadRun() { Stop(); }

    void Start(uint32_t workers) {
        for (uint32_t w = 1; w < workers; ++w) {
            try {
                threads_.emplace_back([this, w] {
                    while (ProduceNext(w)) {
                    }
                });
            } catch (const std::system_error&) {
                break;  // fewer threads; the calling thread still does the rest
            }
        }
    }

    void AwaitItem(size_t i) {
        if (Take(0, i)) return;
        while (state_[i].load(std::memory_order_acquire) != kDone) {
            if (!ProduceNext(0)) state_[i].wait(kTaken, std::memory_order_acquire);
        }
    }

    void Stop() {
        abandoned_.store(true, std::memory_order_relaxed);
        for (auto& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

private:
    static constexpr int kFree = 0, kTaken = 1, kDone = 2;

    // Produces item i if no thread has taken it yet.
    bool Take(uint32_t worker, size_t i) {
        int expected = kFree;
        if (!state_[i].compare_exchange_strong(expected, kTaken, std::memory_order_acquire)) return false;
        if (!abandoned_.load(std::memory_order_relaxed)) produce_(worker, i);
        state_[i].store(kDone, std::memory_order_release);
        state_[i].notify_one();
        return true;
    }

    // Takes the next free item along the cursor; false once the cursor has
    // passed them all.
    bool ProduceNext(uint32_t worker) {
        while (!abandoned_.load(std::memory_order_relaxed)) {
            const size_t i = next_.fetch_add(1, std::memory_order_relaxed);
            if (i >= count_) return false;
            if (Take(worker, i)) return true;
        }
        return false;
    }

    const size_t count_;
    const std::function<void(uint32_t, size_t)>& produce_;
    std::unique_ptr<std::atomic<int>[]> state_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> abandoned_{false};
    std::vector<std::thread> threads_;
};

uint32_t UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    if (sched_getaffinity(0, sizeof set, &set) != 0) return hardware;
    const int allowed = CPU_COUNT(&set);
    return std::min<uint32_t>(hardware, allowed > 0 ? static_cast<uint32_t>(allowed) : 1u);
}

}  // namespace

uint32_t ImportWorkerCount(const ImporterContext& context) {
    if (context.AllocationCountdown >= 0) return 1;
    const uint32_t wanted = context.Workers != 0 ? context.Workers : UsableProcessors();
    return std::clamp<uint32_t>(wanted, 1, kMaxImportWorkers);
}

uint32_t HarEntryWorkerCount(const ImporterContext& context, size_t entries, uint64_t documentBytes) {
    const uint32_t most = ImportWorkerCount(context);
    if (context.Workers != 0) return most;
    const uint64_t paid = documentBytes / kHarBytesPerWorker;
    return static_cast<uint32_t>(std::max<uint64_t>(1, std::min<uint64_t>({paid, most, entries})));
}

bool RunAhead(size_t count, uint32_t workers, const std::function<void(uint32_t, size_t)>& produce,
              const std::function<bool(size_t)>& commit) {
    if (workers <= 1 || count <= 1) {
        for (size_t i = 0; i < count; ++i)
            if (!commit(i)) return false;
        return true;
    }
    AheadRun run(count, produce);
    run.Start(static_cast<uint32_t>(std::min<size_t>(workers, count)));
    for (size_t i = 0; i < count; ++i) {
        run.AwaitItem(i);
        if (!commit(i)) return false;  // the run's destructor stops and joins the threads
    }
    return true;
}

}  // namespace corvane
