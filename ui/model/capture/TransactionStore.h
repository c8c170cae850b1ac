#pragma once
// The session's transaction records in arrival order, their numbering, the
// session traffic window, the memory guard and the batching by which new rows
// and size changes reach the grids. User-interface thread only; nothing is
// locked.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/base/Clock.h"
#include "ui/model/SessionTrafficWindow.h"
#include "ui/model/TransactionRecord.h"
#include "ui/model/capture/CaptureShell.h"

namespace corvane {

// Private memory at which capture stops accepting events, and how often it is measured.
inline constexpr uint64_t kMemoryLimitBytes = 1572864000;  // 1500 MiB
inline constexpr uint32_t kMemoryCheckIntervalMs = 500;

// Private bytes of this process; none when they cannot be read.
using PrivateBytesReader = std::function<std::optional<uint64_t>()>;
// RssAnon plus VmSwap of a /proc/<pid>/status text.
std::optional<uint64_t> ParsePrivateBytes(std::string_view statusText);
std::optional<uint64_t> ReadProcessPrivateBytes();

struct PendingSizeChange {
    TransactionRecord* record = nullptr;
    int64_t change = 0;
};

struct DeferredUpdates {
    bool DetailRefresh = false;
    bool DetailRedraw = false;
    bool StatusRefresh = false;
    bool GridRefresh = false;
    bool FilterHits = false;
    bool AutoResponderHits = false;
    bool HttpModifierHits = false;
};

class TransactionStore {
public:
    TransactionStore(CaptureShell& shell, CaptureGrids& grids, const Clock& clock = SystemClock::Instance(),
                     PrivateBytesReader memory = ReadProcessPrivateBytes);

    // The record of the transaction its feed (the live channel, a session
    // load or an import) numbers `feedId`. The record keeps that number as
    // its Id unless a record of this session holds it or held it before the
    // last clear or removal; then it gets a number above every one handed
    // out so far. So an import and live capture, or two runs of the service,
    // never share an Id, and an Id a view or an MCP client kept never comes
    // to name another transaction.
    TransactionRecord* CreateTransactionRecord(uint32_t feedId, bool isClient, const TransactionTimings& timings);
    // By the record's own Id, as views, the search and MCP clients hold it.
    TransactionRecord* FindTransactionById(uint32_t id) const;
    // By the number its feed gave it: the record made last for that number.
    TransactionRecord* FindTransactionByFeedId(uint32_t feedId) const;
    // The capture guard: at most every 500 ms a reading of the process's
    // private memory; at or past the limit capture is paused and the user
    // told once. Not while a replay feeds the store (Importing), which
    // weighs the records it adds itself.
    bool CheckMemoryLimit();
    // A fresh reading when it is at or past the limit: what the guard would
    // pause capture for at its next reading. None under it or unreadable.
    std::optional<uint64_t> PrivateBytesPastLimitNow() const;
    // The limit and how private memory is read; a test sets them small.
    void SetMemoryLimit(uint64_t bytes) { memoryLimit_ = bytes; }
    uint64_t MemoryLimit() const { return memoryLimit_; }
    void SetPrivateBytesReader(PrivateBytesReader memory) { memory_ = std::move(memory); }
    // A client-side exchange's times and bytes into the traffic window. A
    // live request head that started before the last clear (still in flight
    // then) is refused: false. One that started after it is kept even when it
    // started before the first head the window took: heads of exchanges
    // under way at once can be delivered in either order, and the window
    // then begins at the earlier one.
    bool AccountTransactionTiming(bool isClient, TransactionTimings& timings, int64_t sent, int64_t received);
    bool AccountSseBytes(TransactionRecord& record, int64_t capturedBytes, int64_t timestamp, int64_t& sizeChange);
    void QueueRecordForGrids(TransactionRecord& record, bool isNew, int64_t sizeChange);
    void UpdateQueuedSize(TransactionRecord* record, int64_t change);
    // Timer 2: new rows first, then the accumulated size changes.
    void FlushPendingRows();
    void ApplyPendingSizeChanges();
    void RefreshGrids();
    // Status bar (and, with a single record, the detail views) soon.
    void StatusRefresh();
    // Empties the session; the client and server numbers start at 1 again,
    // the Ids of the records it held are not handed out again. The guard's
    // last reading goes with it: it counted the records just freed.
    void Clear();
    // The clear before a load or an import replaces the session: a live
    // exchange still under way (a request waiting for its answer, an event
    // stream, a WebSocket or a gRPC call not yet ended) is held aside rather
    // than freed, so that EndReplay brings it back as a row of its own and
    // its later events still reach it. Views must have let go of every
    // record before, as for Clear.
    void ClearForReplay();
    // How a replayed session's times are put onto the live counter.
    enum class ReplayTimes {
        // A session file: its times stay unless they lie ahead of the replay.
        KeptUnlessAhead,
        // An import: its times came from an archive, a browser or another
        // run (archive phases count from 1), so the session is moved to end
        // where the replay began.
        EndAtReplayStart,
    };
    // Ends the replay the store was fed since ClearForReplay: the loaded
    // records leave the feed numbering (they never take a live event, whatever
    // number their file gave them), the session moves onto the live clock
    // (see MoveOntoLiveClock) ending no later than `replayBegan` nor than the
    // start of an exchange held aside, and the held exchanges come back after
    // the loaded records, queued as new rows.
    void EndReplay(int64_t replayBegan, ReplayTimes times);
    size_t HeldExchangeCount() const { return held_.size(); }
    // Takes the given records out of the session: the arrival order of the
    // rest is kept, every index and queue that names one drops it, and an
    // outgoing record's sizes leave the byte totals. The records are handed
    // back so the caller frees them once no view shows them; `outgoing` and
    // `incoming` count them by direction.
    std::vector<std::unique_ptr<TransactionRecord>> TakeOutRecords(const std::set<const TransactionRecord*>& doomed,
                                                                   int& outgoing, int& incoming);
    // A loaded or imported session keeps the times of where it was recorded:
    // another run's counter or another machine's, or a calendar's
    // milliseconds. Live capture times records on this machine's counter,
    // and the traffic window refuses a request that starts before it. So
    // when a replay ends, every time the session holds moves by one amount
    // that brings the latest to no later than now on the live counter, or
    // than `notAfter` (the counter when the replay began, so that a request
    // the application started while the file was read comes after it too):
    // intervals and order stay, and live records come after them. A time of
    // 0 (none) stays 0; a span longer than the counter has run since boot
    // has its earliest times held at 1.
    // With `endThere` the latest time is brought to exactly that point, also
    // when it lies before it.
    void MoveOntoLiveClock(std::optional<int64_t> notAfter = std::nullopt, bool endThere = false);
    // Live request heads the window refused since the last clear.
    int64_t RefusedRequests() const { return refusedRequests_; }
    void NoteRefusedRequest() { ++refusedRequests_; }
    // Live request heads that came while capture was paused, since the last
    // clear: the user asked for them not to be kept.
    int64_t RequestsWhilePaused() const { return requestsWhilePaused_; }
    void NoteRequestWhilePaused() { ++requestsWhilePaused_; }

    // Response-data timer: hands over the records whose body grew.
    std::unordered_set<TransactionRecord*> TakeResponseDataChanged(bool& changed);
    void NoteResponseDataChanged(TransactionRecord& record);

    // The hand-over for the session file: moves every record's transaction
    // out in arrival order and empties the store.
    std::vector<std::unique_ptr<HttpTransaction>> TakeTransactions();

    const std::vector<std::unique_ptr<TransactionRecord>>& Records() const { return records_; }
    size_t size() const { return records_.size(); }
    const SessionTrafficWindow& TrafficWindow() const { return window_; }
    int NextClientNumber() const { return nextClientNumber_; }
    int NextServerNumber() const { return nextServerNumber_; }
    size_t PendingRowCount() const { return pendingRows_.size(); }
    int PendingClientRows() const { return pendingClientRows_; }
    int PendingServerRows() const { return pendingServerRows_; }
    const std::map<uint32_t, PendingSizeChange>& PendingSizeChanges() const { return pendingSizeChanges_; }
    bool MemoryLimitReached() const { return memoryLimitReached_; }

    // Counters and flags the sink and the frame keep with the store.
    int FilteredOutClient = 0;
    int FilteredOutServer = 0;
    RuleHitCounts FilteredOutHits;
    RuleHitCounts HttpFilterHits;
    RuleHitCounts AutoResponderHits;
    RuleHitCounts HttpModifierHits;
    int DriverState = -1;
    // The service this side attached to let go of its objects (it ended, was
    // killed or removed); cleared when it holds them again.
    bool ServiceGone = false;
    // What the user runs to bring it back, as the window's bar says it.
    std::string ServiceGoneRemedy;
    bool Importing = false;
    DeferredUpdates Deferred;

    CaptureShell& shell() { return shell_; }
    CaptureGrids& grids() { return grids_; }
    const Clock& clock() const { return clock_; }

private:
    CaptureShell& shell_;
    CaptureGrids& grids_;
    const Clock& clock_;
    PrivateBytesReader memory_;
    uint64_t memoryLimit_ = kMemoryLimitBytes;
    int64_t refusedRequests_ = 0;
    // The live counter at the last clear: a live head that started before
    // it belongs to the session that was cleared.
    int64_t clearedAt_ = 0;
    int64_t requestsWhilePaused_ = 0;

    std::vector<std::unique_ptr<TransactionRecord>> records_;
    std::unordered_map<uint32_t, TransactionRecord*> recordsById_;
    std::unordered_map<uint32_t, TransactionRecord*> recordsByFeedId_;
    // The highest Id handed out, and the highest one that left the session
    // (cleared or removed): a feed number at or below it is never kept.
    uint32_t highestId_ = 0;
    uint32_t retiredThrough_ = 0;
    uint32_t IssueId(uint32_t feedId) const;
    // Live exchanges under way held aside by ClearForReplay, with the feed
    // number each was made for, in arrival order.
    struct HeldExchange {
        uint32_t feedId = 0;
        std::unique_ptr<TransactionRecord> record;
    };
    std::vector<HeldExchange> held_;
    int nextClientNumber_ = 0;
    int nextServerNumber_ = 0;
    std::vector<TransactionRecord*> pendingRows_;
    std::unordered_set<TransactionRecord*> pendingRowSet_;
    int pendingClientRows_ = 0;
    int pendingServerRows_ = 0;
    std::map<uint32_t, PendingSizeChange> pendingSizeChanges_;
    std::unordered_set<TransactionRecord*> responseDataChanged_;
    bool responseDataTimerArmed_ = false;
    bool responseDataChangedFlag_ = false;
    SessionTrafficWindow window_;
    uint32_t lastMemoryCheck_ = 0;
    bool memoryChecked_ = false;
    bool memoryLimitReached_ = false;
};

// Splits the URL into the record's Scheme, ServerName ("host:port" unless the
// port is 80 or 443), UrlPath and ExtraInfo and stores it; the timings are
// stored first. A URL that does not split keeps the four fields.
void SetTransactionUrl(TransactionRecord& record, const std::string* url, const TransactionTimings& timings);

}  // namespace corvane
