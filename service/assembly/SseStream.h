#pragma once
// Server-sent events: the incremental event-stream parser and the per-
// response stream state that reads a growing body, decodes it, splits it into
// events and reports them (events, final response state, summary) through a
// small sink. No kit callbacks and no engine tables in here: the engine's
// response handlers own one SseStreamState per HTTP/1 session and per HTTP/2
// stream and call Start, Pump and Finish on it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/IpcRecords.h"
#include "service/assembly/BodyFraming.h"

namespace corvane::kit {
class KitStream;
}

namespace corvane {

class HttpTransactionSender;

// Longest line (its line end not counted) and largest data of one event. A
// longer line is given up with the event it belongs to, and the stream is
// read on from the line after it; longer data is cut there. Either reports
// an overflow.
inline constexpr size_t kSseParserLimit = kSseServiceLineLimit;
// Body bytes read from the kit's stream in one step.
inline constexpr size_t kSseReadPiece = 24064;

struct ParsedSseEvent {
    std::string Id;
    std::string Event;  // "message" when the stream named none
    std::string Data;
    uint32_t HasEventId = 0;
    uint32_t HasEventType = 0;
    bool operator==(const ParsedSseEvent&) const = default;
};

class SseParser {
public:
    // `limit`: the largest buffered line and event data (tests and the fuzz
    // target reach a small one quickly).
    explicit SseParser(size_t limit = kSseParserLimit) : limit_(limit) {}

    // Appends `length` bytes (none: only dispatches complete lines already
    // buffered) and adds every completed event to `events`.
    void Feed(const uint8_t* bytes, size_t length, std::vector<ParsedSseEvent>& events);
    void Reset();

    bool overflow() const { return overflow_; }
    void ClearOverflow() { overflow_ = false; }
    size_t buffered() const { return buffer_.size(); }
    // Events given up with a line longer than the limit: a data line, or any
    // line inside an event that had data.
    uint32_t eventsGivenUp() const { return eventsGivenUp_; }

private:
    void DispatchLines(std::vector<ParsedSseEvent>& events);
    void ProcessLine(std::string_view line, std::vector<ParsedSseEvent>& events);
    void DropEvent();
    void GiveUpLine(const uint8_t* bytes, size_t length);

    size_t limit_;
    std::string buffer_;
    std::string lastEventId_;
    bool hasEventId_ = false;
    std::string eventType_;
    std::string data_;
    bool hasEventType_ = false;
    bool hasData_ = false;
    bool bomChecked_ = false;
    bool overflow_ = false;
    bool dataTruncated_ = false;
    // The last line ended with a CR that was the last buffered byte: an LF
    // arriving next belongs to that line end.
    bool skipLf_ = false;
    // Leading bytes of the buffer already searched for a line end in vain.
    size_t scanned_ = 0;
    // Inside a line that passed the limit: bytes are dropped up to its end.
    bool skippingLine_ = false;
    uint32_t eventsGivenUp_ = 0;
};

// A content type is "text/event-stream" (parameters and case ignored); for
// HTTP/2 the raw header block answers when the header text has none.
bool IsEventStreamContentType(std::string_view headerText, std::string_view rawHeaderBlock, bool http2);
// Content-Encoding of a response: "content-encoding:" of the header text or,
// for HTTP/2 when that is empty, "content-encoding" of the raw block.
std::string GetResponseContentEncoding(std::string_view headerText, std::string_view rawHeaderBlock, bool http2);
// The response is read as an event stream: the content type says so and its
// coding can be decoded while it streams (none, identity, gzip, x-gzip or
// deflate alone).
bool IsSseCandidate(std::string_view headerText, std::string_view rawHeaderBlock, bool http2);

// Where the SSE records go; HttpTransactionSseSink writes them to the channel.
class SseMessageSink {
public:
    virtual ~SseMessageSink() = default;
    virtual bool SendSseEvent(SseEventMessage& event) = 0;                 // kind 5
    virtual bool SendSseSummary(SseSummaryMessage& summary) = 0;           // kind 6
    virtual bool SendSseFinalState(SseFinalStateMessage& finalState) = 0;  // kind 7
};

class HttpTransactionSseSink final : public SseMessageSink {
public:
    explicit HttpTransactionSseSink(HttpTransactionSender& sender) : sender_(sender) {}
    bool SendSseEvent(SseEventMessage& event) override;
    bool SendSseSummary(SseSummaryMessage& summary) override;
    bool SendSseFinalState(SseFinalStateMessage& finalState) override;

private:
    HttpTransactionSender& sender_;
};

// The transaction an SSE stream belongs to, as every record repeats it.
struct SseTransaction {
    uint32_t Id = 0;
    uint32_t IsModified = 0;
    TransactionTimings Timings;
    uint32_t StreamId = 0;  // 0 for HTTP/1
};

// Why a stream ended.
enum class SseEndReason : uint32_t {
    CompleteResponse = 1,
    ConnectionClosed = 2,
    ReplacedByNewRequest = 3,
};

// The summary's issue flags (kSseFlag...) are in ipc/IpcRecords.h: the
// desktop side reads them too.

// The response's values when the stream ends. The closing records carry its
// IsModified and Timings as they stand then (the receive end has moved since
// the stream started). With `fromObject` the engine has refreshed the sizes
// from the complete response object; otherwise they come from this stream's
// byte counts.
struct SseFinalValues {
    uint32_t IsModified = 0;
    TransactionTimings Timings;
    bool fromObject = false;
    uint32_t ContentSizeRaw = 0;
    uint32_t ContentSizeUnzip = 0;
    std::string ResponseMetadataRaw;
    std::string TrailersRaw;
};

class SseStreamState {
public:
    SseStreamState() = default;
    SseStreamState(const SseStreamState&) = delete;
    SseStreamState& operator=(const SseStreamState&) = delete;

    // Resets the state, marks it active and sets the decoder up for the
    // response's Content-Encoding. The caller then sends the response head.
    void Start(const SseTransaction& transaction, std::string_view contentEncoding);
    // Reads what `body` holds beyond the consumed offset in pieces of 24064
    // bytes and sends its events. Nothing once inactive or failed.
    void Pump(const kit::KitStream& body, SseMessageSink& sink, int64_t nowMs);
    // One body chunk: counts it, decodes it and parses it; events are added.
    void Intake(const uint8_t* bytes, size_t length, std::vector<ParsedSseEvent>& events);
    // Ends the stream: pumps `completeBody` once more when given, sends the
    // remaining complete events, the final response state (kind 7) and the
    // summary (kind 6), both keyed with `values`' IsModified and Timings, then
    // resets. `values` is updated with the sizes sent. Nothing when the stream
    // is not active.
    void Finish(SseEndReason reason, const kit::KitStream* completeBody, SseFinalValues& values, SseMessageSink& sink,
                int64_t nowMs);
    void Reset();

    bool active() const { return active_; }
    bool checked() const { return checked_; }
    bool isSse() const { return isSse_; }
    bool stopped() const { return stopped_; }
    bool failed() const { return failed_; }
    int32_t eventsSent() const { return eventsSent_; }
    uint64_t rawBytes() const { return rawBytes_; }
    uint64_t decodedBytes() const { return decodedBytes_; }
    uint64_t consumed() const { return consumed_; }
    uint32_t flags() const { return flags_; }
    uint32_t endReason() const { return endReason_; }
    const std::string& lastEventIdSent() const { return lastEventIdSent_; }
    // The body is not content-coded (the engine then takes the unzip size
    // of the final state from the complete object).
    bool decoderIdentity() const { return decoder_.identity(); }
    // Marks the SSE test as run for the current response without starting.
    void MarkChecked() { checked_ = true; }

private:
    void SendEvents(std::vector<ParsedSseEvent>& events, SseMessageSink& sink, int64_t nowMs);
    void StopAfterSendFailure();
    SseSummaryMessage BuildSummary(const SseFinalValues& values, int64_t nowMs) const;

    SseTransaction transaction_;
    bool active_ = false;
    bool checked_ = false;
    bool isSse_ = false;
    bool stopped_ = false;
    bool failed_ = false;
    int32_t eventsSent_ = 0;
    uint64_t rawBytes_ = 0;
    uint64_t decodedBytes_ = 0;
    std::string lastEventIdSent_;
    std::string tail_;  // the last at most 8 decoded bytes
    SseParser parser_;
    ContentDecoder decoder_;
    uint64_t consumed_ = 0;
    uint32_t flags_ = 0;
    uint32_t endReason_ = 0;
};

}  // namespace corvane
