#include "ui/model/TransactionRecord.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstring>
#include <new>

#include "platform/base/DiagnosticSink.h"
#include "platform/capturekit/InflatedKeepAllowance.h"
#include "ui/model/TextUtil.h"

namespace corvane {
namespace {

std::atomic<int> gSseCounterClampLogged{0};

void LowerPendingBytes(TransactionRecord& r, uint32_t bytes) {
    r.PendingBytes = bytes >= r.PendingBytes ? 0 : r.PendingBytes - bytes;
}

int ClampToInt(int64_t v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v); }

void AddCount(int& counter, int64_t n) { counter = ClampToInt(int64_t{counter} + n); }

}  // namespace

int64_t RecordByteSize64(const TransactionRecord& r) {
    return static_cast<int64_t>(r.Request.HeaderText.size()) + r.Request.ContentSizeRaw +
           r.Request.WebSocketBytesOnWire + static_cast<int64_t>(r.Response.HeaderText.size()) +
           r.Response.ContentSizeRaw + r.Response.WebSocketBytesOnWire;
}

int RecordByteSize(const TransactionRecord& r) { return ClampToInt(RecordByteSize64(r)); }

bool EvictPendingSseEvent(TransactionRecord& r, int keepNumber) {
    if (r.PendingSseEvents.empty()) return false;
    auto it = r.PendingSseEvents.begin();
    if (it->first == keepNumber) {
        ++it;
        if (it == r.PendingSseEvents.end()) return false;
    }
    const int number = it->first;
    LowerPendingBytes(r, it->second.HeldBytes());
    r.PendingSseEvents.erase(it);
    ++r.DroppedSseEvents;
    AddCount(r.SseEventsUnfinished, 1);
    // Parts of it still to come start nothing again.
    r.GivenUpSseNumber = number;
    return true;
}

namespace {

using modeltext::WithThousands;

constexpr char kSentWhilePaused[] = "sent while capture was paused";

}  // namespace

std::string SseEventsNotKeptText(const HttpTransaction& t) {
    const int total = t.SseEventsNotKept();
    std::string rest;
    if (t.SseRestNotRead()) {
        rest = (t.SseIssueFlags & kSseFlagInflatesPastKept) != 0
                   ? "the rest of the stream was not read: it inflates more than " +
                         std::to_string(kit::kInflatedKeptRatio) + " times its size as received, past what capture decodes"
                   : std::string("the rest of the stream was not read: its content coding is damaged");
    }
    if (total <= 0) {
        if (rest.empty()) return {};
        rest[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
        return rest;
    }
    std::string text = std::to_string(total) + (total == 1 ? " event" : " events") + " not kept: ";
    bool first = true;
    auto reason = [&](int count, const std::string& why) {
        if (count <= 0) return;
        if (!first) text += "; ";
        first = false;
        text += std::to_string(count) + " " + why;
    };
    reason(t.SseEventsTooLarge, "larger than the " + WithThousands(kMaxSseEventDataBytes) + " bytes kept of one event");
    reason(t.SseEventsGivenUpByService,
           "with a line longer than the capture service's " + WithThousands(kSseServiceLineLimit) + " bytes");
    reason(t.SseEventsUnfinished, "unfinished when given up");
    reason(t.SseEventsWhilePaused, kSentWhilePaused);
    if (!rest.empty()) text += "; " + rest;
    return text;
}

std::string WebSocketMessagesNotKeptText(const HttpTransaction& t) {
    const int total = t.WebSocketMessagesWhilePaused;
    if (total <= 0) return {};
    return std::to_string(total) + (total == 1 ? " message" : " messages") + " not kept: " + kSentWhilePaused;
}

std::string ResponseNotKeptText(const HttpTransaction& t) {
    if (t.ResponseWhilePaused == kResponseHeadWhilePaused)
        return "The response was not kept: it came while capture was paused.";
    if (t.ResponseWhilePaused == kResponseBodyWhilePaused)
        return "The response body was not kept whole: parts of it came while capture was paused.";
    return {};
}

void InsertSseEvent(TransactionRecord& r, SseEvent e) {
    ++r.SseEventRevision;
    // The list is kept in number order and events nearly always come in
    // order, so the place is found from the back: a linear search from the
    // front made every event of a long stream cost as much as the stream
    // so far, and a stream of small events fell behind the capture.
    auto it = r.SseEvents.end();
    if (!r.SseEvents.empty() && r.SseEvents.back().Number >= e.Number)
        it = std::lower_bound(r.SseEvents.begin(), r.SseEvents.end(), e.Number,
                              [](const SseEvent& s, int number) { return s.Number < number; });
    const int number = e.Number;
    const bool hasId = e.HasEventId != 0;
    std::string id = hasId ? e.EventId : std::string();
    if (it != r.SseEvents.end() && it->Number == number) {
        *it = std::move(e);
    } else {
        r.SseEvents.insert(it, std::move(e));
        ++r.SseTotalEvents;
    }
    if (r.SseFirstEventNumber <= 0 || number < r.SseFirstEventNumber) r.SseFirstEventNumber = number;
    if (r.SseLastEventNumber < number) r.SseLastEventNumber = number;
    if (hasId) r.SseLastEventId = std::move(id);
}

bool AddSseEventPart(TransactionRecord& r, const SseEventMessage& m) {
    r.IsSse = 1;
    if (m.StreamId != 0) r.StreamId = m.StreamId;
    // The wire carries a u32; numbers beyond INT_MAX read as non-positive.
    const int number = static_cast<int>(m.Number);
    if (number <= 0) return false;
    if (number == r.GivenUpSseNumber) return false;

    auto it = r.PendingSseEvents.find(number);
    if (it == r.PendingSseEvents.end()) {
        while (r.PendingSseEvents.size() >= kMaxPendingSseEvents)
            if (!EvictPendingSseEvent(r, number)) return false;
        it = r.PendingSseEvents.emplace(number, PendingSseEvent{}).first;
    }
    PendingSseEvent& p = it->second;
    if (m.StreamId != 0) p.StreamId = m.StreamId;
    if (m.HasEventId) {
        p.HasEventId = 1;
        p.EventId = m.EventId;
        r.SseLastEventId = m.EventId;
    }
    if (m.HasEventType) {
        p.HasEventType = 1;
        p.EventType = m.EventType;
    }
    p.Timing = m.Key.Timestamp;

    // The part's length is its data's: the decoder took exactly PartLength bytes.
    if (m.Data.size() > UINT32_MAX) return false;
    const uint32_t count = static_cast<uint32_t>(m.Data.size());
    const uint32_t end = m.Offset + count;
    if (end < m.Offset) return false;  // wrapped

    if (end > kMaxSseEventDataBytes) {
        LowerPendingBytes(r, p.HeldBytes());
        r.PendingSseEvents.erase(it);
        ++r.DroppedSseEvents;
        AddCount(r.SseEventsTooLarge, 1);
        r.GivenUpSseNumber = number;
        return false;
    }
    if (p.Data.size() < end) {
        const uint32_t held = p.HeldBytes();
        if (2u * end < held) return false;
        const uint32_t need = 2u * end - held;
        if (need > kMaxPendingSseBytes) return false;
        while (r.PendingBytes > kMaxPendingSseBytes - need)
            if (!EvictPendingSseEvent(r, number)) return false;
        try {
            p.Data.resize(end, '\0');
            p.Received.resize(end, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        r.PendingBytes += need;
    }
    if (count > 0) std::memcpy(p.Data.data() + m.Offset, m.Data.data(), count);
    for (uint32_t i = m.Offset; i < end; ++i) {
        if (p.Received[i] == 0) {
            p.Received[i] = 1;
            ++p.ReceivedCount;
        }
    }
    if (m.IsLastPart) p.TotalLength = static_cast<int>(end);
    const int total = p.TotalLength;
    if (total < 0 || p.ReceivedCount < total || p.Data.size() < static_cast<size_t>(total)) return false;
    if (std::any_of(p.Received.begin(), p.Received.begin() + total, [](uint8_t b) { return b == 0; }))
        return false;

    SseEvent e;
    e.Number = number;
    e.StreamId = p.StreamId;
    e.HasEventId = p.HasEventId;
    e.EventId = std::move(p.EventId);
    e.HasEventType = p.HasEventType;
    e.EventType = std::move(p.EventType);
    e.Data.assign(p.Data.data(), static_cast<size_t>(total));
    e.Timing = p.Timing;
    LowerPendingBytes(r, p.HeldBytes());
    r.PendingSseEvents.erase(it);
    InsertSseEvent(r, std::move(e));
    return true;
}

void ApplySseSummary(TransactionRecord& r, const SseSummaryMessage& m) {
    r.IsSse = 1;
    r.Timings = m.Key.Timings;
    if (m.StreamId != 0) r.StreamId = m.StreamId;
    const int total = ClampToInt(m.SseTotalEvents);
    const int first = ClampToInt(m.SseFirstEventNumber);
    const int last = ClampToInt(m.SseLastEventNumber);
    r.SseTotalEvents = std::max(r.SseTotalEvents, total);
    if (first > 0 && (r.SseFirstEventNumber <= 0 || first < r.SseFirstEventNumber)) r.SseFirstEventNumber = first;
    r.SseLastEventNumber = std::max(r.SseLastEventNumber, last);
    if (m.SseCapturedBytes > r.SseCapturedBytes) r.SseCapturedBytes = m.SseCapturedBytes;
    r.SseLastEventId = m.SseLastEventId;
    r.SseCompletionReason = m.SseCompletionReason;
    r.SseIssueFlags = m.SseIssueFlags;
    r.SseEndedCleanly = static_cast<int>(m.SseEndedCleanly);
    r.SseWasTruncated = static_cast<int>(m.SseWasTruncated);
    r.SseEventsGivenUpByService = std::max(r.SseEventsGivenUpByService, ClampToInt(m.SseEventsGivenUp));
    // Events still waiting for parts can no longer complete.
    AddCount(r.SseEventsUnfinished, static_cast<int64_t>(r.PendingSseEvents.size()));
    r.PendingSseEvents.clear();
    r.PendingBytes = 0;
}

void ApplySseFinalState(TransactionRecord& r, const SseFinalStateMessage& m) {
    r.IsSse = 1;
    r.Timings = m.Key.Timings;
    if (m.StreamId != 0) r.StreamId = m.StreamId;
    r.Response.ContentSizeRaw = std::max(r.Response.ContentSizeRaw, ClampToInt(m.ContentSizeRaw));
    r.Response.ContentSizeUnzip = std::max(r.Response.ContentSizeUnzip, ClampToInt(m.ContentSizeUnzip));
    r.ResponseMetadataRaw = m.ResponseMetadataRaw;
    r.TrailersRaw = m.TrailersRaw;
}

int ClampSseCapturedBytes(TransactionRecord& r, int64_t b, int& c) {
    c = 0;
    if (b <= 0) return 0;
    if (b > INT_MAX) {
        int expected = 0;
        if (gSseCounterClampLogged.compare_exchange_strong(expected, 1))
            LogDiagnostic("SSE captured byte counter reached INT_MAX and was truncated.");
        b = INT_MAX;
    }
    c = static_cast<int>(b);
    int64_t growth = int64_t{c} - r.Response.ContentSizeRaw;
    return growth > 0 ? ClampToInt(growth) : 0;
}

void UpdateSseCapturedBytes(TransactionRecord& r, int64_t b, int c) {
    if (b <= 0) return;
    if (b > r.SseCapturedBytes) r.SseCapturedBytes = b;
    r.Response.ContentSizeRaw = std::max(r.Response.ContentSizeRaw, c);
}

}  // namespace corvane
