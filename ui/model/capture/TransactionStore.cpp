#include "ui/model/capture/TransactionStore.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/base/AtomicFile.h"
#include "ui/model/UrlParts.h"

namespace corvane {

namespace {

// The value in kB of a "Name:   123 kB" line, in bytes.
std::optional<uint64_t> StatusField(std::string_view text, std::string_view name) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ':') continue;
        size_t p = name.size() + 1;
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
        uint64_t kb = 0;
        auto [next, ec] = std::from_chars(line.data() + p, line.data() + line.size(), kb);
        if (ec != std::errc() || next == line.data() + p) return std::nullopt;
        if (kb > std::numeric_limits<uint64_t>::max() / 1024) return std::nullopt;
        return kb * 1024;
    }
    return std::nullopt;
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

}  // namespace

std::optional<uint64_t> ParsePrivateBytes(std::string_view statusText) {
    auto anon = StatusField(statusText, "RssAnon");
    if (!anon) return std::nullopt;
    auto swap = StatusField(statusText, "VmSwap");
    return *anon + swap.value_or(0);
}

std::optional<uint64_t> ReadProcessPrivateBytes() {
    ReadFileOptions options;
    options.maxBytes = 1 << 20;
    auto text = ReadWholeFile("/proc/self/status", options);
    if (!text) return std::nullopt;
    return ParsePrivateBytes(text.value());
}

TransactionStore::TransactionStore(CaptureShell& shell, CaptureGrids& grids, const Clock& clock,
                                   PrivateBytesReader memory)
    : shell_(shell), grids_(grids), clock_(clock), memory_(std::move(memory)) {}

uint32_t TransactionStore::IssueId(uint32_t feedId) const {
    if (feedId != 0 && feedId > retiredThrough_ && !recordsById_.count(feedId)) return feedId;
    if (highestId_ < std::numeric_limits<uint32_t>::max()) return highestId_ + 1;
    // Every number was handed out once: take the first one no record holds
    // now rather than give two records one Id.
    uint32_t id = 1;
    while (recordsById_.count(id)) ++id;
    return id;
}

TransactionRecord* TransactionStore::CreateTransactionRecord(uint32_t feedId, bool isClient,
                                                             const TransactionTimings& timings) {
    auto record = std::make_unique<TransactionRecord>();
    const uint32_t id = IssueId(feedId);
    highestId_ = std::max(highestId_, id);
    record->Id = id;
    record->Timings = timings;
    record->IsClient = isClient ? 1 : 0;
    if (isClient)
        record->ClientId = static_cast<uint32_t>(++nextClientNumber_);
    else
        record->ServerId = static_cast<uint32_t>(++nextServerNumber_);
    TransactionRecord* raw = record.get();
    records_.push_back(std::move(record));
    recordsById_[id] = raw;
    recordsByFeedId_[feedId] = raw;
    return raw;
}

TransactionRecord* TransactionStore::FindTransactionById(uint32_t id) const {
    auto it = recordsById_.find(id);
    return it == recordsById_.end() ? nullptr : it->second;
}

TransactionRecord* TransactionStore::FindTransactionByFeedId(uint32_t feedId) const {
    auto it = recordsByFeedId_.find(feedId);
    return it == recordsByFeedId_.end() ? nullptr : it->second;
}

bool TransactionStore::CheckMemoryLimit() {
    // A replay weighs the records it adds itself (ReplayTransactions): the
    // process then also holds the file being replayed.
    if (Importing) return false;
    uint32_t now = clock_.TickCount();
    if (memoryChecked_ && now - lastMemoryCheck_ < kMemoryCheckIntervalMs) return memoryLimitReached_;
    std::optional<uint64_t> privateBytes = memory_ ? memory_() : std::nullopt;
    if (!privateBytes) return false;
    lastMemoryCheck_ = now;
    memoryChecked_ = true;
    if (*privateBytes < memoryLimit_) {
        memoryLimitReached_ = false;
        return false;
    }
    shell_.SetCapturePaused(true);
    if (!memoryLimitReached_) shell_.PostMemoryLimitMessage();
    memoryLimitReached_ = true;
    return true;
}

std::optional<uint64_t> TransactionStore::PrivateBytesPastLimitNow() const {
    std::optional<uint64_t> privateBytes = memory_ ? memory_() : std::nullopt;
    if (!privateBytes || *privateBytes < memoryLimit_) return std::nullopt;
    return privateBytes;
}

bool TransactionStore::AccountTransactionTiming(bool isClient, TransactionTimings& t, int64_t sent,
                                                int64_t received) {
    if (!isClient) return true;
    if (Importing) {
        // Imported sessions come in archive order, some without timers, some
        // from earlier runs: every one is kept, an earlier one widens the
        // window and one without timers (0) leaves it as it is.
        if (t.sendStart != 0 && (window_.WindowStart == 0 || t.sendStart < window_.WindowStart)) {
            window_.WindowStart = t.sendStart;
            if (window_.WindowEnd == 0) window_.WindowEnd = t.sendStart;
        }
    } else {
        if (t.sendStart < clearedAt_) return false;
        if (window_.WindowStart == 0) {
            window_.WindowStart = window_.WindowEnd = t.sendStart;
        } else if (window_.WindowStart > t.sendStart) {
            if (t.sendStart <= 0) return false;
            // Delivered after a head that started later: the window and the
            // origin every client record carries begin at this one.
            for (const auto& record : records_)
                if (record->IsClient && record->Timings.value8 == window_.WindowStart)
                    record->Timings.value8 = t.sendStart;
            window_.WindowStart = t.sendStart;
        }
    }
    window_.WindowEnd = std::max(window_.WindowEnd, t.recvEnd);
    window_.BytesSent = SaturatingAdd(window_.BytesSent, sent);
    window_.BytesReceived = SaturatingAdd(window_.BytesReceived, received);
    t.value8 = window_.WindowStart;
    return true;
}

bool TransactionStore::AccountSseBytes(TransactionRecord& record, int64_t capturedBytes, int64_t timestamp,
                                       int64_t& sizeChange) {
    sizeChange = 0;
    if (capturedBytes <= 0) return true;
    int clamped = 0;
    int growth = ClampSseCapturedBytes(record, capturedBytes, clamped);
    if (growth <= 0) {
        UpdateSseCapturedBytes(record, capturedBytes, clamped);
        return true;
    }
    TransactionTimings t = record.Timings;
    if (timestamp > 0) t.recvEnd = std::max(t.recvEnd, timestamp);
    int before = RecordByteSize(record);
    if (!AccountTransactionTiming(record.IsClient != 0, t, 0, growth)) return false;
    record.Timings = t;
    UpdateSseCapturedBytes(record, capturedBytes, clamped);
    sizeChange = static_cast<int64_t>(RecordByteSize(record)) - before;
    return true;
}

void TransactionStore::QueueRecordForGrids(TransactionRecord& record, bool isNew, int64_t sizeChange) {
    if (isNew) {
        pendingRows_.push_back(&record);
        if (record.IsClient)
            ++pendingClientRows_;
        else
            ++pendingServerRows_;
        pendingRowSet_.insert(&record);
        shell_.StartTimerOnce(kTimerGridFlush, kGridFlushMs);
        return;
    }
    UpdateQueuedSize(&record, sizeChange);
    if (shell_.IsSizingMove()) Deferred.GridRefresh = true;
}

void TransactionStore::UpdateQueuedSize(TransactionRecord* record, int64_t change) {
    if (!record || pendingRowSet_.count(record)) return;
    auto it = pendingSizeChanges_.find(record->Id);
    if (it != pendingSizeChanges_.end()) {
        it->second.record = record;
        it->second.change = SaturatingAdd(it->second.change, change);
        return;
    }
    pendingSizeChanges_.emplace(record->Id, PendingSizeChange{record, change});
    if (!shell_.IsSizingMove()) shell_.StartTimerOnce(kTimerGridFlush, kGridFlushMs);
}

void TransactionStore::FlushPendingRows() {
    if (shell_.IsSizingMove() || grids_.IsFrozen() || pendingRows_.empty()) return;
    const int before[2] = {grids_.RowCount(kOutgoingGrid), grids_.RowCount(kIncomingGrid)};
    bool anyServer = false;
    for (TransactionRecord* record : pendingRows_) {
        // The grid colours a row as it adds it.
        grids_.AddRow(*record, window_);
        if (!record->IsClient) anyServer = true;
    }
    if (anyServer) grids_.ShowTabStrip();
    grids_.RefreshIfVisible();
    bool focusedActive = false;
    for (GridIndex g : {kOutgoingGrid, kIncomingGrid}) {
        if (before[g] == 0 && grids_.RowCount(g) > 0 && !grids_.HasSelection(g)) {
            grids_.FocusFirstRow(g);
            if (grids_.ActiveGrid() == g) focusedActive = true;
        }
    }
    pendingRows_.clear();
    pendingRowSet_.clear();
    pendingClientRows_ = 0;
    pendingServerRows_ = 0;
    if (focusedActive) shell_.ScheduleRefresh(true);
}

void TransactionStore::ApplyPendingSizeChanges() {
    std::map<uint32_t, PendingSizeChange> changes;
    changes.swap(pendingSizeChanges_);
    bool any = false;
    for (auto& [id, entry] : changes) {
        if (!entry.record) continue;
        grids_.UpdateRow(*entry.record, entry.change);
        grids_.ApplyHighlighting(*entry.record);
        if (grids_.IsSelected(*entry.record)) shell_.ScheduleRefresh(true);
        any = true;
    }
    if (any) grids_.RequestUpdatedRowsRedraw(kGridFlushMs);
}

void TransactionStore::RefreshGrids() {
    if (shell_.IsSizingMove()) {
        Deferred.GridRefresh = true;
        return;
    }
    grids_.RequestRedraw(kGridFlushMs);
}

void TransactionStore::StatusRefresh() {
    if (shell_.IsSizingMove()) {
        Deferred.StatusRefresh = true;
        if (records_.size() == 1) Deferred.DetailRefresh = true;
        return;
    }
    if (records_.size() == 1) shell_.ScheduleRefresh(false);
    shell_.StartTimerOnce(kTimerStatusBar, kStatusBarMs);
}

void TransactionStore::NoteResponseDataChanged(TransactionRecord& record) {
    responseDataChanged_.insert(&record);
    responseDataChangedFlag_ = true;
    if (shell_.IsSizingMove()) {
        Deferred.DetailRefresh = true;
        Deferred.DetailRedraw = true;
    } else if (!responseDataTimerArmed_) {
        shell_.StartTimerOnce(kTimerResponseData, kResponseDataMs);
    }
    responseDataTimerArmed_ = true;
}

std::unordered_set<TransactionRecord*> TransactionStore::TakeResponseDataChanged(bool& changed) {
    changed = responseDataChangedFlag_;
    responseDataChangedFlag_ = false;
    responseDataTimerArmed_ = false;
    std::unordered_set<TransactionRecord*> out;
    out.swap(responseDataChanged_);
    return out;
}

void TransactionStore::Clear() {
    responseDataChanged_.clear();
    responseDataTimerArmed_ = false;
    responseDataChangedFlag_ = false;
    window_ = SessionTrafficWindow{};
    clearedAt_ = clock_.CounterMs();
    refusedRequests_ = 0;
    requestsWhilePaused_ = 0;
    nextClientNumber_ = 0;
    nextServerNumber_ = 0;
    FilteredOutClient = 0;
    FilteredOutServer = 0;
    FilteredOutHits.clear();
    HttpFilterHits.clear();
    AutoResponderHits.clear();
    HttpModifierHits.clear();
    pendingRows_.clear();
    pendingRowSet_.clear();
    pendingSizeChanges_.clear();
    pendingClientRows_ = 0;
    pendingServerRows_ = 0;
    recordsById_.clear();
    recordsByFeedId_.clear();
    retiredThrough_ = highestId_;
    records_.clear();
    memoryChecked_ = false;
}

namespace {

bool SentCloseFrame(const TransactionMessage& side) {
    return std::any_of(side.Blocks.begin(), side.Blocks.end(),
                       [](const ContentBlock& block) { return block.IsWebSocket && block.OpCode == 8; });
}

// Whether more of a live exchange may still arrive. A plain response whose
// body is still coming is not told apart from a finished one: nothing marks
// its end on this side.
bool ExchangeUnderWay(const TransactionRecord& r) {
    if (r.IsError) return false;
    // The service ends a WebSocket when its connection closes, with or
    // without Close frames (a client killed, a tab closed).
    if (r.IsWebsocket)
        return r.ProblemKind != kProblemLoaded && !(SentCloseFrame(r.Request) && SentCloseFrame(r.Response));
    if (r.IsSse || r.ResponseContentType.rfind("text/event-stream", 0) == 0) return !r.SseFinalResponseStateReceived;
    if (r.IsGrpc) return r.GrpcStatus.empty() && r.TrailersRaw.empty();
    // A response dropped while paused came all the same.
    return r.Response.HeaderText.empty() && r.ResponseWhilePaused == kResponseKept;
}

}  // namespace

void TransactionStore::ClearForReplay() {
    // Only the record a feed number names now takes that number's events.
    std::unordered_map<const TransactionRecord*, uint32_t> live;
    for (const auto& [feedId, record] : recordsByFeedId_) live.emplace(record, feedId);
    for (std::unique_ptr<TransactionRecord>& record : records_) {
        auto it = live.find(record.get());
        if (it == live.end() || !ExchangeUnderWay(*record)) continue;
        held_.push_back({it->second, std::move(record)});
    }
    std::erase(records_, nullptr);
    // A load keeps the exchanges under way, so a head of one that comes
    // after it is kept too: only the user's clear cuts the session off.
    const int64_t clearedAt = clearedAt_;
    Clear();
    clearedAt_ = clearedAt;
}

void TransactionStore::EndReplay(int64_t replayBegan, ReplayTimes times) {
    // Whatever numbers the file gave the loaded records, live events are
    // numbered by the service alone.
    recordsByFeedId_.clear();
    int64_t notAfter = replayBegan;
    for (const HeldExchange& h : held_)
        if (h.record->Timings.sendStart > 0) notAfter = std::min(notAfter, h.record->Timings.sendStart);
    MoveOntoLiveClock(notAfter, times == ReplayTimes::EndAtReplayStart);
    std::vector<HeldExchange> held;
    held.swap(held_);
    std::vector<TransactionRecord*> back;
    for (HeldExchange& h : held) {
        TransactionRecord* r = h.record.get();
        // A loaded record cannot hold its Id (the clear retired it), but a
        // number is never given twice.
        if (recordsById_.count(r->Id)) r->Id = IssueId(0);
        highestId_ = std::max(highestId_, r->Id);
        if (!r->IsClient) {
            r->ServerId = static_cast<uint32_t>(++nextServerNumber_);
        } else {
            r->ClientId = static_cast<uint32_t>(++nextClientNumber_);
            const TransactionMessage& rq = r->Request;
            const TransactionMessage& rs = r->Response;
            // Its start lies after the moved session, so it widens nothing
            // before it; the importing rule also keeps an untimed one.
            const bool importing = Importing;
            Importing = true;
            AccountTransactionTiming(
                true, r->Timings,
                static_cast<int64_t>(rq.HeaderText.size()) + rq.ContentSizeRaw + rq.WebSocketBytesOnWire,
                static_cast<int64_t>(rs.HeaderText.size()) + rs.ContentSizeRaw + rs.WebSocketBytesOnWire);
            Importing = importing;
        }
        back.push_back(r);
        records_.push_back(std::move(h.record));
        recordsById_[r->Id] = r;
        recordsByFeedId_[h.feedId] = r;
        QueueRecordForGrids(*r, true, RecordByteSize(*r));
    }
    // The origin they carry is the new session's.
    for (TransactionRecord* r : back)
        if (r->IsClient) r->Timings.value8 = window_.WindowStart;
}

namespace {

// Calls `visit` with every time a record holds (not the window's origin,
// which is set from the window afterwards).
template <class Visit>
void ForEachRecordTime(TransactionRecord& r, Visit&& visit) {
    TransactionTimings& t = r.Timings;
    for (int64_t* v : {&t.conStart, &t.conEnd, &t.sendStart, &t.sendEnd, &t.recvStart, &t.recvEnd}) visit(*v);
    for (TransactionMessage* side : {&r.Request, &r.Response}) {
        for (ContentBlock& block : side->Blocks) visit(block.Timing);
        visit(side->PendingFrame.Timing);
    }
    for (SseEvent& event : r.SseEvents) visit(event.Timing);
    for (auto& [number, pending] : r.PendingSseEvents) visit(pending.Timing);
}

int64_t Shifted(int64_t value, int64_t shift) { return value == 0 ? 0 : std::max<int64_t>(1, value + shift); }

}  // namespace

void TransactionStore::MoveOntoLiveClock(std::optional<int64_t> notAfter, bool endThere) {
    const int64_t now = notAfter ? std::min(*notAfter, clock_.CounterMs()) : clock_.CounterMs();
    int64_t latest = std::max(window_.WindowStart, window_.WindowEnd);
    for (const auto& record : records_)
        ForEachRecordTime(*record, [&](int64_t v) { latest = std::max(latest, v); });
    if (latest <= 0 || latest == now || (latest < now && !endThere)) return;
    const int64_t shift = now - latest;
    for (const auto& record : records_) {
        ForEachRecordTime(*record, [&](int64_t& v) { v = Shifted(v, shift); });
    }
    window_.WindowStart = Shifted(window_.WindowStart, shift);
    window_.WindowEnd = Shifted(window_.WindowEnd, shift);
    for (const auto& record : records_) record->Timings.value8 = Shifted(record->Timings.value8, shift);
}

std::vector<std::unique_ptr<TransactionRecord>> TransactionStore::TakeOutRecords(
    const std::set<const TransactionRecord*>& doomed, int& outgoing, int& incoming) {
    outgoing = incoming = 0;
    std::vector<std::unique_ptr<TransactionRecord>> removed;
    if (doomed.empty()) return removed;
    for (auto it = responseDataChanged_.begin(); it != responseDataChanged_.end();)
        it = doomed.count(*it) ? responseDataChanged_.erase(it) : std::next(it);
    std::vector<std::unique_ptr<TransactionRecord>> kept;
    kept.reserve(records_.size());
    for (std::unique_ptr<TransactionRecord>& record : records_) {
        if (!doomed.count(record.get())) {
            kept.push_back(std::move(record));
            continue;
        }
        if (record->IsClient) {
            ++outgoing;
            const TransactionMessage& rq = record->Request;
            const TransactionMessage& rs = record->Response;
            window_.BytesSent = std::max<int64_t>(
                0, window_.BytesSent - static_cast<int64_t>(rq.HeaderText.size()) - rq.ContentSizeRaw - rq.WebSocketBytesOnWire);
            window_.BytesReceived = std::max<int64_t>(
                0, window_.BytesReceived - static_cast<int64_t>(rs.HeaderText.size()) - rs.ContentSizeRaw - rs.WebSocketBytesOnWire);
        } else {
            ++incoming;
        }
        recordsById_.erase(record->Id);
        removed.push_back(std::move(record));
    }
    records_ = std::move(kept);
    for (auto it = recordsByFeedId_.begin(); it != recordsByFeedId_.end();)
        it = doomed.count(it->second) ? recordsByFeedId_.erase(it) : std::next(it);
    retiredThrough_ = highestId_;
    std::vector<TransactionRecord*> pending;
    pendingClientRows_ = pendingServerRows_ = 0;
    pendingRowSet_.clear();
    for (TransactionRecord* record : pendingRows_) {
        if (doomed.count(record)) continue;
        pending.push_back(record);
        pendingRowSet_.insert(record);
        ++(record->IsClient ? pendingClientRows_ : pendingServerRows_);
    }
    pendingRows_ = std::move(pending);
    for (auto it = pendingSizeChanges_.begin(); it != pendingSizeChanges_.end();)
        it = doomed.count(it->second.record) ? pendingSizeChanges_.erase(it) : std::next(it);
    return removed;
}

std::vector<std::unique_ptr<HttpTransaction>> TransactionStore::TakeTransactions() {
    std::vector<std::unique_ptr<HttpTransaction>> out;
    out.reserve(records_.size());
    for (auto& record : records_)
        out.push_back(std::make_unique<HttpTransaction>(std::move(static_cast<HttpTransaction&>(*record))));
    Clear();
    return out;
}

void SetTransactionUrl(TransactionRecord& record, const std::string* url, const TransactionTimings& timings) {
    record.Timings = timings;
    if (!url) return;
    if (auto parts = SplitUrl(*url)) {
        record.Scheme = parts->Scheme;
        record.ServerName = parts->Host;
        if (parts->Port != 0 && parts->Port != 80 && parts->Port != 443)
            record.ServerName.append(1, ':').append(std::to_string(parts->Port));
        record.UrlPath = parts->Path;
        record.ExtraInfo = parts->Extra;
    }
    record.Url = *url;
}

}  // namespace corvane
