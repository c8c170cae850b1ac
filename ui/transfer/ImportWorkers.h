#pragma once
// Work done ahead on a few threads while an import stays sequential where it
// can be observed: entries are inflated and sessions parsed in parallel, but
// every result, diagnostic, limit, poll of the budget and guarded allocation
// is taken on the importing thread, in the order a single thread takes it.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "ui/transfer/ImportDiagnostics.h"

namespace corvane {

// Threads of one import: a handful already hides the inflate and parse time,
// and more would only hold more buffers at once.
inline constexpr uint32_t kMaxImportWorkers = 8;

// The threads an import may use. `context.Workers` when set (tests);
// otherwise one per processor this process may run on, at most
// kMaxImportWorkers. Always 1 while the allocation countdown runs: it counts
// allocations in the one order of a single thread.
uint32_t ImportWorkerCount(const ImporterContext& context);

// Converting a HAR entry costs a few microseconds beside the one-thread JSON
// parse before it (a tenth of the import for ordinary entries, most of it
// only for large base64 bodies), while each worker costs its start, the
// hand-over of its sessions to the importing thread and a processor taken
// from whatever else runs. Measured on 8 processors, workers did not win on
// documents of under 16 MiB (50,000 entries as five 6 MiB files were slower
// on 8 workers than on one), so each worker needs this many bytes of
// document to pay for itself.
inline constexpr uint64_t kHarBytesPerWorker = uint64_t{8} << 20;

// The threads converting the entries of a HAR document of `documentBytes`
// bytes holding `entries` entries: `context.Workers` when set (tests compare
// one thread with several on small files); otherwise one per
// kHarBytesPerWorker of the document, at least 1, at most ImportWorkerCount
// and at most one per entry.
uint32_t HarEntryWorkerCount(const ImporterContext& context, size_t entries, uint64_t documentBytes);

// Calls commit(i) for i = 0 .. count - 1 on the calling thread, in order.
// With more than one worker, produce(worker, i) first does item i's work on
// one of up to `workers` threads (the calling thread is worker 0 and helps
// while it waits), and commit(i) runs only after produce(worker, i) has
// returned. With one worker produce is never called: commit does the work
// itself. produce must not throw and may skip an item, leaving its work to
// commit. A commit that returns false or throws ends the run: no produce
// starts after that, and every other thread has finished before RunAhead
// returns false or rethrows.
bool RunAhead(size_t count, uint32_t workers, const std::function<void(uint32_t, size_t)>& produce,
              const std::function<bool(size_t)>& commit);

}  // namespace corvane
