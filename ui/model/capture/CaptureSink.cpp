#include "ui/model/capture/CaptureSink.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cinttypes>
#include <cstdio>

#include "platform/base/DiagnosticSink.h"
#include "rules/HttpFilter.h"
#include "ui/model/HttpText.h"
#include "ui/model/TextUtil.h"

namespace corvane {

namespace {

int ClampInt(uint64_t v) { return v > INT_MAX ? INT_MAX : static_cast<int>(v); }

using modeltext::LowerChar;

bool EndsWithIgnoringCase(const std::string& s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (LowerChar(s[s.size() - suffix.size() + i]) != suffix[i]) return false;
    return true;
}

}  // namespace

std::string FormatProcessLabel(const std::string& name, bool is64bit) {
    // No process known: no label, and no bitness of a process that is not there.
    if (name.empty() || name.find("pid:") != std::string::npos) return name;
    return StripProcessBitnessSuffix(name) + (is64bit ? " x64" : " x86");
}

std::string NormalizeHostName(const std::string& host) {
    std::string out = host;
    for (char& c : out) c = LowerChar(c);
    size_t colon = out.find(':');
    if (colon != std::string::npos && out.find(':', colon + 1) == std::string::npos && colon + 1 < out.size() &&
        std::all_of(out.begin() + colon + 1, out.end(), [](char c) { return c >= '0' && c <= '9'; }))
        out.resize(colon);
    return out;
}

bool CaptureSink::Capturing() const { return !store_.shell().IsCapturePaused() || store_.Importing; }

bool CaptureSink::HitCounts(int ruleId, const std::string& profileId, uint64_t generation) const {
    return ruleId > 0 && !catalog_.ActiveId.empty() && profileId == catalog_.ActiveId && generation != 0 &&
           generation == catalog_.ActiveGeneration && Capturing();
}

TransactionRecord* CaptureSink::RecordWhilePaused(uint32_t id) {
    if (Capturing()) return nullptr;
    return store_.FindTransactionByFeedId(id);
}

void CaptureSink::NotedWhilePaused(TransactionRecord& record) {
    // The row, its tooltip and the panes say it at their next refresh.
    store_.UpdateQueuedSize(&record, 0);
    store_.shell().ClearDetailSignature();
    store_.StatusRefresh();
}

void CaptureSink::SizeChanged(TransactionRecord& record, int64_t change) {
    store_.UpdateQueuedSize(&record, change);
    if (store_.shell().IsSizingMove()) store_.Deferred.GridRefresh = true;
}

void CaptureSink::OnNewTransaction(const NewRequestMessage& m) {
    if (!Capturing()) {
        store_.NoteRequestWhilePaused();
        return;
    }
    if (store_.CheckMemoryLimit()) return;
    TransactionTimings t = m.Key.Timings;
    if (!store_.AccountTransactionTiming(m.IsClient != 0, t,
                                         static_cast<int64_t>(m.HeaderText.size()) + m.ContentSizeRaw, 0)) {
        // A request still in flight when the session was cleared: it gets
        // no row, and the status bar counts it so that it is not lost unseen.
        store_.NoteRefusedRequest();
        LogDiagnostic("Request %u refused: it started at %" PRId64 " ms, before the session window (%" PRId64
                      " ms).",
                      m.Key.Id, t.sendStart, store_.TrafficWindow().WindowStart);
        store_.StatusRefresh();
        return;
    }
    TransactionRecord& r = *store_.CreateTransactionRecord(m.Key.Id, m.IsClient != 0, t);
    std::string app = HasProcessBitnessSuffix(m.App) ? m.App : FormatProcessLabel(m.App, m.Is64bit != 0);
    SetTransactionUrl(r, &m.Url, t);
    if (!store_.Importing && r.Scheme.size() == 5 && EndsWithIgnoringCase(r.Scheme, "https") &&
        !r.ServerName.empty())
        store_.shell().NoteDecryptedHost(NormalizeHostName(r.ServerName));
    r.Request.HeaderText = m.HeaderText;
    r.RequestContentType = GetLowerHeaderValue(m.HeaderText, "content-type:");
    r.Request.ContentSizeRaw = ClampInt(m.ContentSizeRaw);
    r.Request.ContentSizeUnzip = ClampInt(m.ContentSizeUnzip);
    r.Method = GetRequestMethod(m.HeaderText);
    r.ProcessId = m.ProcessId;
    r.User = m.User;
    r.App = std::move(app);
    r.Is64bit = m.Is64bit ? 1 : 0;
    r.IsClient = m.IsClient ? 1 : 0;
    r.IpAddr = m.IpAddr;
    r.IsModified = m.Key.IsModified ? 1 : 0;
    r.IsWebsocket = m.IsWebsocket ? 1 : 0;
    r.ConnectionId = m.ConnectionId;
    r.StreamId = m.StreamId;
    r.ProtocolVersion = ClampInt(m.ProtocolVersion);
    r.NegotiatedAlpn = m.NegotiatedAlpn;
    r.IsGrpc = m.IsGrpc ? 1 : 0;
    r.GrpcService = m.GrpcService;
    r.GrpcMethod = m.GrpcMethod;
    r.GrpcEncoding = m.GrpcEncoding;
    r.GrpcAcceptEncoding = m.GrpcAcceptEncoding;
    r.RequestMetadataRaw = m.RequestMetadataRaw;
    r.RequestGrpcMessageCount = ClampInt(m.RequestGrpcMessageCount);
    r.RequestSizeFromParts = m.StreamId != 0 && m.ContentSizeRaw == 0 && !m.IsGrpc && !m.IsWebsocket ? 1 : 0;
    // A notice waiting for a live exchange is no loaded record's, whatever
    // number the file gave it.
    for (auto it = earlyErrors_.begin(); !store_.Importing && it != earlyErrors_.end();) {
        if (it->id == m.Key.Id) {
            ApplyError(r, it->kind);
            it = earlyErrors_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = earlyDecodingFailures_.begin(); !store_.Importing && it != earlyDecodingFailures_.end();) {
        if (it->id == m.Key.Id) {
            (it->kind == 0 ? r.RequestDecodingFailed : r.ResponseDecodingFailed) = 1;
            it = earlyDecodingFailures_.erase(it);
        } else {
            ++it;
        }
    }
    store_.QueueRecordForGrids(r, true, RecordByteSize(r));
    store_.StatusRefresh();
}

bool CaptureSink::AddBodyData(bool request, uint32_t id, int packetId, OwnedBytes owned, const uint8_t* bytes,
                              int length, int64_t timestamp) {
    if (owned) bytes = owned.get();
    if (TransactionRecord* paused = RecordWhilePaused(id)) {
        if (!request && !paused->IsWebsocket && length > 0 && paused->ResponseWhilePaused == kResponseKept) {
            paused->ResponseWhilePaused = kResponseBodyWhilePaused;
            NotedWhilePaused(*paused);
        }
        return false;
    }
    if (!Capturing() || !bytes || length <= 0 || store_.CheckMemoryLimit()) return false;
    TransactionRecord* record = store_.FindTransactionByFeedId(id);
    if (!record) {
        store_.StatusRefresh();
        return false;
    }
    if (record->IsWebsocket) return false;
    // The rest of a response whose head was dropped while paused would be a
    // body without the head that says what it is.
    if (!request && record->ResponseWhilePaused == kResponseHeadWhilePaused) return false;
    TransactionMessage& side = request ? record->Request : record->Response;
    bool kept = false;
    if (owned) {
        if (side.AddDataBlock(packetId, std::move(owned), length, timestamp) < 0) return false;
        kept = true;
    } else if (side.AddBlockCopy(packetId, bytes, length, timestamp) < 0) {
        return false;
    }
    if (request) {
        if ((record->IsGrpc || record->RequestSizeFromParts) && packetId != 0) {
            TransactionTimings t = record->Timings;
            if (timestamp > 0) {
                if (t.sendStart == 0) t.sendStart = timestamp;
                t.sendEnd = std::max(t.sendEnd, timestamp);
            }
            if (!store_.AccountTransactionTiming(record->IsClient != 0, t, length, 0)) return kept;
            record->Timings = t;
            int before = RecordByteSize(*record);
            side.ContentSizeRaw = std::max(side.ContentSizeRaw, side.PayloadBytes);
            side.ContentSizeUnzip = std::max(side.ContentSizeUnzip, side.PayloadBytes);
            int change = RecordByteSize(*record) - before;
            if (change != 0)
                SizeChanged(*record, change);
            else
                store_.RefreshGrids();
        } else {
            store_.RefreshGrids();
        }
    } else {
        store_.NoteResponseDataChanged(*record);
        store_.RefreshGrids();
    }
    store_.StatusRefresh();
    return kept;
}

void CaptureSink::OnRequestData(uint32_t id, int packetId, const uint8_t* bytes, int length, int64_t timestamp) {
    AddBodyData(true, id, packetId, nullptr, bytes, length, timestamp);
}

bool CaptureSink::OnRequestDataOwned(uint32_t id, int packetId, OwnedBytes bytes, int length, int64_t timestamp) {
    return AddBodyData(true, id, packetId, std::move(bytes), nullptr, length, timestamp);
}

void CaptureSink::OnResponseData(uint32_t id, int packetId, const uint8_t* bytes, int length, int64_t timestamp) {
    AddBodyData(false, id, packetId, nullptr, bytes, length, timestamp);
}

bool CaptureSink::OnResponseDataOwned(uint32_t id, int packetId, OwnedBytes bytes, int length,
                                      int64_t timestamp) {
    return AddBodyData(false, id, packetId, std::move(bytes), nullptr, length, timestamp);
}

void CaptureSink::OnResponse(const ResponseMessage& m) {
    if (TransactionRecord* paused = RecordWhilePaused(m.Key.Id)) {
        if (paused->Response.HeaderText.empty()) {
            paused->ResponseWhilePaused = kResponseHeadWhilePaused;
            NotedWhilePaused(*paused);
        }
        return;
    }
    if (!Capturing() || store_.CheckMemoryLimit()) return;
    TransactionRecord* record = store_.FindTransactionByFeedId(m.Key.Id);
    if (!record) {
        store_.StatusRefresh();
        return;
    }
    TransactionRecord& r = *record;
    TransactionTimings t = m.Key.Timings;
    int before = RecordByteSize(r);
    if (!store_.AccountTransactionTiming(r.IsClient != 0, t, 0,
                                         static_cast<int64_t>(m.HeaderText.size()) + m.ContentSizeRaw))
        return;
    r.Timings = t;
    r.Response.HeaderText = m.HeaderText;
    r.ResponseContentType = GetLowerHeaderValue(m.HeaderText, "content-type:");
    r.Response.ContentSizeRaw = ClampInt(m.ContentSizeRaw);
    r.Response.ContentSizeUnzip = ClampInt(m.ContentSizeUnzip);
    r.StatusCode = m.StatusCode;
    r.Version = GetStatusLineVersion(m.HeaderText);
    r.IsModified = m.Key.IsModified ? 1 : 0;
    r.IsWebsocket = m.IsWebsocket ? 1 : 0;
    r.GrpcStatus = m.GrpcStatus;
    r.GrpcStatusMessage = m.GrpcStatusMessage;
    r.ResponseMetadataRaw = m.ResponseMetadataRaw;
    r.TrailersRaw = m.TrailersRaw;
    r.ResponseGrpcMessageCount = ClampInt(m.ResponseGrpcMessageCount);
    SizeChanged(r, static_cast<int64_t>(RecordByteSize(r)) - before);
    store_.StatusRefresh();
}

void CaptureSink::OnGrpcMessage(const GrpcMessagePartMessage& m) {
    if (!Capturing() || store_.CheckMemoryLimit()) return;
    TransactionRecord* r = store_.FindTransactionByFeedId(m.Key.Id);
    if (!r) return;
    GrpcMessage& g = r->FindOrAddGrpcMessage(static_cast<int>(m.Direction), ClampInt(m.Number));
    g.Direction = static_cast<int>(m.Direction);
    g.Number = ClampInt(m.Number);
    g.Size = ClampInt(m.Size);
    g.Compressed = static_cast<int>(m.Compressed);
    g.ParseSucceeded = static_cast<int>(m.ParseSucceeded);
    g.Encoding = m.Encoding;
    if (m.Offset > INT_MAX || m.Size > INT_MAX) return;
    if (!g.SetPayloadRange(static_cast<int>(m.Offset), m.Data.data(), static_cast<int>(m.Data.size()),
                           static_cast<int>(m.Size)))
        return;
    SizeChanged(*r, 0);
    store_.shell().ClearDetailSignature();
    store_.StatusRefresh();
}

void CaptureSink::OnWebSocketFrame(const WebSocketFramePartMessage& m) {
    if (TransactionRecord* paused = RecordWhilePaused(m.Key.Id)) {
        if (gapFollower_.NotKept && m.OpCode < 8) gapFollower_.NotKept(*paused, m.Direction == 0, m, true);
        // A frame is one message of the row's count, and comes to its end once.
        if (m.IsLastPart) {
            paused->IsWebsocket = 1;
            paused->WebSocketMessagesWhilePaused =
                static_cast<int>(std::min<int64_t>(int64_t{paused->WebSocketMessagesWhilePaused} + 1, INT_MAX));
            // The next message kept of this side may refer back into this one.
            if (m.OpCode < 8) (m.Direction == 0 ? paused->Request : paused->Response).WebSocketGap = true;
            NotedWhilePaused(*paused);
        }
        return;
    }
    if (!Capturing()) return;
    TransactionRecord* r = store_.FindTransactionByFeedId(m.Key.Id);
    TransactionMessage* lostFrom = r ? (m.Direction == 0 ? &r->Request : &r->Response) : nullptr;
    // A data frame that ends without being kept leaves a gap in its side, as
    // one sent while paused does.
    auto lost = [&] {
        if (!lostFrom || m.OpCode >= 8 || !m.IsLastPart) return;
        if (gapFollower_.NotKept) gapFollower_.NotKept(*r, m.Direction == 0, m, false);
        lostFrom->WebSocketGap = true;
    };
    if (store_.CheckMemoryLimit()) return lost();
    if (!r) return;
    r->IsWebsocket = 1;
    TransactionMessage& side = *lostFrom;
    if (m.Offset > INT_MAX || m.PayloadLength > INT_MAX) return lost();
    int counted = 0;
    const int index = side.AddWebSocketFramePiece(
        static_cast<int>(m.PacketId), static_cast<int>(m.OpCode), m.Final != 0, m.Compress != 0, m.Masked != 0,
        m.PayloadDecoded != 0, static_cast<int>(m.Offset), static_cast<int>(m.PayloadLength), m.IsLastPart != 0,
        m.Data.data(), static_cast<int>(m.Data.size()), m.Key.Timestamp, ClampInt(m.WireSize), &counted);
    if (index == -1) return lost();
    if (side.Blocks[static_cast<size_t>(index)].AfterGap && gapFollower_.KeptAfterGap)
        gapFollower_.KeptAfterGap(*r, m.Direction == 0, static_cast<uint32_t>(index));
    if (counted != 0) {
        if (m.Key.Timestamp > 0) {
            int64_t& end = m.Direction != 0 ? r->Timings.recvEnd : r->Timings.sendEnd;
            end = std::max(end, m.Key.Timestamp);
        }
        store_.AccountTransactionTiming(r->IsClient != 0, r->Timings, m.Direction == 0 ? counted : 0,
                                        m.Direction == 1 ? counted : 0);
    }
    SizeChanged(*r, counted);
    store_.StatusRefresh();
}

void CaptureSink::OnSseEvent(const SseEventMessage& m) {
    if (TransactionRecord* paused = RecordWhilePaused(m.Key.Id)) {
        // Counted once per event, at its last part.
        if (m.IsLastPart && m.Number > 0) {
            paused->IsSse = 1;
            paused->SseEventsWhilePaused =
                static_cast<int>(std::min<int64_t>(int64_t{paused->SseEventsWhilePaused} + 1, INT_MAX));
            NotedWhilePaused(*paused);
        }
        return;
    }
    if (!Capturing() || store_.CheckMemoryLimit()) return;
    TransactionRecord* r = store_.FindTransactionByFeedId(m.Key.Id);
    if (!r) return;
    int64_t change = 0;
    if (!store_.AccountSseBytes(*r, m.SseCapturedBytes, m.Key.Timestamp, change)) {
        store_.shell().ClearDetailSignature();
        return;
    }
    r->IsSse = 1;
    AddSseEventPart(*r, m);
    if (m.HasEventId) r->SseLastEventId = m.EventId;
    if (m.Number > 0) {
        int number = ClampInt(m.Number);
        if (r->SseFirstEventNumber <= 0 || r->SseFirstEventNumber > number) r->SseFirstEventNumber = number;
        r->SseLastEventNumber = std::max(r->SseLastEventNumber, number);
    }
    SizeChanged(*r, change);
    store_.shell().ClearDetailSignature();
    store_.StatusRefresh();
}

void CaptureSink::OnSseSummary(const SseSummaryMessage& m) {
    if (TransactionRecord* paused = RecordWhilePaused(m.Key.Id)) {
        // Its end is no traffic to keep, but without it the stream would
        // stay under way for good.
        paused->SseSummaryReceived = 1;
        NotedWhilePaused(*paused);
        return;
    }
    if (!Capturing() || store_.CheckMemoryLimit()) return;
    TransactionRecord* r = store_.FindTransactionByFeedId(m.Key.Id);
    if (!r) return;
    int64_t change = 0;
    if (!store_.AccountSseBytes(*r, m.SseCapturedBytes, m.Key.Timestamp, change)) {
        store_.shell().ClearDetailSignature();
        return;
    }
    ApplySseSummary(*r, m);
    r->SseSummaryReceived = 1;
    SizeChanged(*r, change);
    store_.shell().ClearDetailSignature();
    store_.StatusRefresh();
}

void CaptureSink::OnSseFinalState(const SseFinalStateMessage& m) {
    if (TransactionRecord* paused = RecordWhilePaused(m.Key.Id)) {
        paused->SseFinalResponseStateReceived = 1;
        NotedWhilePaused(*paused);
        return;
    }
    if (!Capturing() || store_.CheckMemoryLimit()) return;
    TransactionRecord* r = store_.FindTransactionByFeedId(m.Key.Id);
    if (!r) return;
    r->IsSse = 1;
    TransactionTimings t = m.Key.Timings;
    int64_t grown = std::max<int64_t>(r->Response.ContentSizeRaw, m.ContentSizeRaw) - r->Response.ContentSizeRaw;
    if (!store_.AccountTransactionTiming(r->IsClient != 0, t, 0, grown)) {
        store_.shell().ClearDetailSignature();
        return;
    }
    int before = RecordByteSize(*r);
    // The record takes the accounted timings, which carry the window's origin.
    SseFinalStateMessage accounted = m;
    accounted.Key.Timings = t;
    ApplySseFinalState(*r, accounted);
    r->SseFinalResponseStateReceived = 1;
    SizeChanged(*r, static_cast<int64_t>(RecordByteSize(*r)) - before);
    store_.shell().ClearDetailSignature();
    store_.StatusRefresh();
}

void CaptureSink::OnTransactionModified(uint32_t id) {
    if (!Capturing()) return;
    if (TransactionRecord* r = store_.FindTransactionByFeedId(id)) r->IsModified = 1;
    store_.StatusRefresh();
}

void CaptureSink::ApplyError(TransactionRecord& record, int kind) {
    record.ProblemKind = kind;
    if (kind == kProblemNoResponse || kind == kProblemTruncated) record.IsError = 1;
}

void CaptureSink::OnTransactionError(uint32_t id, int kind) {
    TransactionRecord* r = store_.FindTransactionByFeedId(id);
    if (!r) {
        if (earlyErrors_.size() >= kEarlyErrorNoticeLimit) earlyErrors_.pop_front();
        earlyErrors_.push_back({id, kind});
        return;
    }
    ApplyError(*r, kind);
    store_.UpdateQueuedSize(r, 0);
    store_.StatusRefresh();
}

void CaptureSink::OnDecodingFailed(uint32_t id, int side) {
    if (side != 0 && side != 1) return;
    TransactionRecord* r = store_.FindTransactionByFeedId(id);
    if (!r) {
        if (earlyDecodingFailures_.size() >= kEarlyErrorNoticeLimit) earlyDecodingFailures_.pop_front();
        earlyDecodingFailures_.push_back({id, side});
        return;
    }
    if (side == 0)
        r->RequestDecodingFailed = 1;
    else if (side == 1)
        r->ResponseDecodingFailed = 1;
    else
        return;
    store_.UpdateQueuedSize(r, 0);
    store_.StatusRefresh();
}

void CaptureSink::OnAutoResponderHit(int ruleId, const std::string& profileId, uint64_t generation) {
    if (HitCounts(ruleId, profileId, generation)) store_.AutoResponderHits[ruleId] += 1;
    if (store_.shell().IsSizingMove())
        store_.Deferred.AutoResponderHits = true;
    else
        store_.shell().SetRuleHitCounts(RuleHitKind::AutoResponder, store_.AutoResponderHits);
}

void CaptureSink::OnHttpModifierHit(int ruleId, const std::string& profileId, uint64_t generation) {
    if (HitCounts(ruleId, profileId, generation)) store_.HttpModifierHits[ruleId] += 1;
    if (store_.shell().IsSizingMove())
        store_.Deferred.HttpModifierHits = true;
    else
        store_.shell().SetRuleHitCounts(RuleHitKind::HttpModifier, store_.HttpModifierHits);
}

void CaptureSink::OnHttpFilterHit(int ruleId, const std::string& profileId, uint64_t generation) {
    if (HitCounts(ruleId, profileId, generation)) store_.HttpFilterHits[ruleId] += 1;
    if (store_.shell().IsSizingMove())
        store_.Deferred.FilterHits = true;
    else
        store_.shell().StartTimerOnce(kTimerFilterHits, kFilterHitsMs);
}

void CaptureSink::OnFilteredOut(int isClient, int ruleId, const std::string& profileId, uint64_t generation) {
    if (!HitCounts(ruleId, profileId, generation)) return;
    const RulesProfile* profile = catalog_.ActiveProfile();
    const HttpFilterRule* rule = nullptr;
    if (profile)
        for (const HttpFilterRule& candidate : profile->HttpFilterRules)
            if (candidate.Id == ruleId) {
                rule = &candidate;
                break;
            }
    if (!rule || !rule->CaptureOnly) {
        store_.FilteredOutHits[ruleId] += 1;
        if (store_.shell().IsSizingMove()) {
            store_.Deferred.FilterHits = true;
        } else {
            store_.shell().SetRuleHitCounts(RuleHitKind::FilteredOut, store_.FilteredOutHits);
            store_.shell().SetRuleHitCounts(RuleHitKind::HttpFilter, store_.HttpFilterHits);
        }
    }
    char note[128];
    GridIndex grid = isClient ? kOutgoingGrid : kIncomingGrid;
    int& count = isClient ? store_.FilteredOutClient : store_.FilteredOutServer;
    ++count;
    std::snprintf(note, sizeof note, kFilteredOutNote, count);
    store_.grids().SetEmptyNote(grid, note);
    GridIndex active = store_.grids().ActiveGrid();
    if (active != kNoGrid && store_.grids().RowCount(active) == 0) store_.RefreshGrids();
    store_.StatusRefresh();
}

void CaptureSink::OnDriverState(int up) { store_.DriverState = up ? 1 : 0; }

void CaptureSink::OnUndecryptedHttps(const std::string& host, const std::string& application,
                                     const UndecryptedCause& cause) {
    if (!Capturing() || store_.Importing) return;
    // Every taken report is checked: a bar already up tells of it in turn.
    if (store_.shell().AddUndecryptedHost(host, application, cause) && !store_.shell().IsTimerArmed(kTimerUndecrypted))
        store_.shell().StartTimerOnce(kTimerUndecrypted, kUndecryptedCheckMs);
}

void CaptureSink::OnConnectionInfo(const ConnectionInfoMessage&) {}

}  // namespace corvane
