#pragma once
// The desktop program's unit of one captured exchange: the transaction plus
// the display fields, the problems the engine reported, memo slots for the
// MCP summaries, the assembly state of partly received server-sent events and
// the messages view's WebSocket decoding state.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model/HttpTransaction.h"
#include "ui/model/WebSocketDecodeState.h"

namespace corvane {

// Budgets of the events still being assembled: an SSE stream whose events
// never complete must not grow the program without bound.
inline constexpr size_t kMaxPendingSseEvents = 256;
inline constexpr uint32_t kMaxPendingSseBytes = 4u << 20;    // data plus one flag byte per data byte
inline constexpr uint32_t kMaxSseEventDataBytes = 262144;    // per event

enum ProblemKindValue : int {
    kProblemNone = 0,
    kProblemNoResponse = 1,
    kProblemTruncated = 2,
    kProblemLoaded = 3,  // WebSocket connections, and records replayed from a file
};

// HttpTransaction::ResponseWhilePaused.
enum ResponseWhilePausedValue : int {
    kResponseKept = 0,
    kResponseHeadWhilePaused = 1,  // the head came while paused: no status, no body
    kResponseBodyWhilePaused = 2,  // the head was kept, parts of the body were not
};

struct BodySizeCache {
    bool Valid = false;
    uint64_t Key = 0;
    int Size = 0;
};

struct PendingSseEvent {
    uint32_t StreamId = 0;
    int HasEventId = 0;
    std::string EventId;
    int HasEventType = 0;
    std::string EventType;
    int64_t Timing = 0;
    std::string Data;
    std::vector<uint8_t> Received;
    int ReceivedCount = 0;
    int TotalLength = -1;

    uint32_t HeldBytes() const { return static_cast<uint32_t>(Data.size() + Received.size()); }
};

struct TransactionRecord : HttpTransaction {
    std::string Scheme;
    std::string Version;
    std::string ServerName;
    std::string UrlPath;
    std::string ExtraInfo;
    std::string Method;
    std::string RequestContentType;
    std::string ResponseContentType;
    int ProblemKind = kProblemNone;
    BodySizeCache RequestBodySizeCache;
    BodySizeCache ResponseBodySizeCache;
    BodySizeCache SseBodySizeCache;
    int DroppedSseEvents = 0;
    uint64_t SseEventRevision = 0;
    std::map<int, PendingSseEvent> PendingSseEvents;
    uint32_t PendingBytes = 0;
    // The last event given up for its size: its later parts are let go
    // without starting it again or counting it twice.
    int GivenUpSseNumber = 0;
    std::unique_ptr<WebSocketDecodeState> WebSocketState;
    // An HTTP/2 request reported ahead of its body, with no size: like a gRPC
    // request stream, it grows with the numbered parts that follow.
    int RequestSizeFromParts = 0;

    TransactionRecord() = default;
    // A record is referred to by pointer everywhere; it is never copied.
    TransactionRecord(const TransactionRecord&) = delete;
    TransactionRecord& operator=(const TransactionRecord&) = delete;
};

// Bytes shown for a transaction: both header texts, both raw body sizes and
// both WebSocket wire counts, summed in 64 bits and clamped to INT_MAX.
int RecordByteSize(const TransactionRecord& record);
// The same sum without the clamp, for totals that add many records.
int64_t RecordByteSize64(const TransactionRecord& record);

// One part of one event as the transaction channel delivers it; true when
// the part completed the event.
bool AddSseEventPart(TransactionRecord& record, const SseEventMessage& part);
void InsertSseEvent(TransactionRecord& record, SseEvent event);
bool EvictPendingSseEvent(TransactionRecord& record, int keepNumber);
void ApplySseSummary(TransactionRecord& record, const SseSummaryMessage& message);
void ApplySseFinalState(TransactionRecord& record, const SseFinalStateMessage& message);
// What the user is told of a stream's events that were not kept: how many
// and why, in one line; empty when every event was kept.
std::string SseEventsNotKeptText(const HttpTransaction& t);
// The same for a WebSocket's messages, and for a response; empty when all was kept.
std::string WebSocketMessagesNotKeptText(const HttpTransaction& t);
std::string ResponseNotKeptText(const HttpTransaction& t);
int ClampSseCapturedBytes(TransactionRecord& record, int64_t capturedBytes, int& clamped);
void UpdateSseCapturedBytes(TransactionRecord& record, int64_t capturedBytes, int clamped);

}  // namespace corvane
