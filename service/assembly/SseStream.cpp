#include "service/assembly/SseStream.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "ipc/HttpTransactionSender.h"
#include "platform/capturekit/KitStream.h"
#include "service/LogDiagnostic.h"
#include "service/assembly/HeaderText.h"

namespace corvane {
namespace {

constexpr size_t kTailBytes = 8;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

size_t FindLineEnd(const std::string& text, size_t from) {
    auto it = std::find_if(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), IsLineEnd);
    return it == text.end() ? std::string::npos : static_cast<size_t>(it - text.begin());
}

// Strips one line end (CR LF counts as one) from the end of `text`.
bool StripLineEnd(std::string_view& text) {
    if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") {
        text.remove_suffix(2);
        return true;
    }
    if (!text.empty() && IsLineEnd(text.back())) {
        text.remove_suffix(1);
        return true;
    }
    return false;
}

std::string TrimmedMediaType(std::string value) {
    size_t semi = value.find(';');
    if (semi != std::string::npos) value.resize(semi);
    TrimRight(value);
    size_t start = 0;
    while (start < value.size() && std::isspace(static_cast<unsigned char>(value[start]))) ++start;
    return value.substr(start);
}

}  // namespace

// ---------------------------------------------------------------- parser

void SseParser::Reset() {
    buffer_.clear();
    lastEventId_.clear();
    hasEventId_ = false;
    DropEvent();
    bomChecked_ = false;
    overflow_ = false;
    skipLf_ = false;
    skippingLine_ = false;
    scanned_ = 0;
    eventsGivenUp_ = 0;
}

void SseParser::DropEvent() {
    eventType_.clear();
    data_.clear();
    hasEventType_ = false;
    hasData_ = false;
    dataTruncated_ = false;
}

void SseParser::Feed(const uint8_t* bytes, size_t length, std::vector<ParsedSseEvent>& events) {
    DispatchLines(events);
    if (!bytes || length == 0) return;
    while (length > 0) {
        if (skippingLine_) {
            // The rest of a line that passed the limit: nothing of it is kept,
            // and what follows its line end is read as usual.
            const uint8_t* end = std::find_if(bytes, bytes + length, [](uint8_t c) { return IsLineEnd(char(c)); });
            if (end == bytes + length) return;
            size_t used = static_cast<size_t>(end - bytes) + 1;
            if (*end == '\r') {
                if (used < length) {
                    if (bytes[used] == '\n') ++used;
                } else {
                    skipLf_ = true;
                }
            }
            skippingLine_ = false;
            bytes += used;
            length -= used;
            continue;
        }
        // After a dispatch the buffer holds one unterminated line at most.
        if (buffer_.size() + length <= limit_) {
            buffer_.append(reinterpret_cast<const char*>(bytes), length);
            DispatchLines(events);
            return;
        }
        // Too much for the buffer at once: take it a line at a time, so that
        // only a line longer than the limit is given up and the complete
        // lines behind it in the same piece are still read.
        const uint8_t* end = std::find_if(bytes, bytes + length, [](uint8_t c) { return IsLineEnd(char(c)); });
        const size_t lineBytes = static_cast<size_t>(end - bytes);
        if (buffer_.size() + lineBytes > limit_) {
            GiveUpLine(bytes, lineBytes);
            continue;
        }
        size_t used = lineBytes + 1;  // the line end too
        if (*end == '\r' && used < length && bytes[used] == '\n') ++used;
        buffer_.append(reinterpret_cast<const char*>(bytes), used);
        DispatchLines(events);
        bytes += used;
        length -= used;
    }
}

void SseParser::GiveUpLine(const uint8_t* bytes, size_t length) {
    // The line's field name decides whether an event's data went with it.
    std::string head = buffer_.substr(0, 5);
    if (head.size() < 5) head.append(reinterpret_cast<const char*>(bytes), std::min(length, 5 - head.size()));
    if (head == "data:" || hasData_) ++eventsGivenUp_;
    overflow_ = true;
    buffer_.clear();
    scanned_ = 0;
    DropEvent();
    skippingLine_ = true;
}

void SseParser::DispatchLines(std::vector<ParsedSseEvent>& events) {
    size_t pos = 0;
    if (skipLf_ && !buffer_.empty()) {
        if (buffer_[0] == '\n') pos = 1;
        skipLf_ = false;
    }
    if (!bomChecked_) {
        const size_t have = buffer_.size() - pos;
        if (have == 0) return;
        if (static_cast<unsigned char>(buffer_[pos]) == 0xEF) {
            if (have >= 2 && static_cast<unsigned char>(buffer_[pos + 1]) != 0xBB) {
                bomChecked_ = true;
            } else if (have < 3) {
                buffer_.erase(0, pos);
                return;  // wait for the rest of a possible byte-order mark
            } else {
                if (static_cast<unsigned char>(buffer_[pos + 2]) == 0xBF) pos += 3;
                bomChecked_ = true;
            }
        } else {
            bomChecked_ = true;
        }
    }
    // Bytes before `scanned_` were searched by an earlier call and hold no
    // line end: a long line arriving in many pieces is searched once.
    size_t from = std::max(pos, scanned_);
    while (pos < buffer_.size()) {
        const size_t end = FindLineEnd(buffer_, from);
        if (end == std::string::npos) break;
        size_t next = end + 1;
        if (buffer_[end] == '\r') {
            if (next < buffer_.size()) {
                if (buffer_[next] == '\n') ++next;
            } else {
                skipLf_ = true;
            }
        }
        ProcessLine(std::string_view(buffer_).substr(pos, end - pos), events);
        pos = next;
        from = pos;
    }
    buffer_.erase(0, pos);
    scanned_ = buffer_.size();
}

void SseParser::ProcessLine(std::string_view line, std::vector<ParsedSseEvent>& events) {
    if (line.empty()) {
        if (hasData_) {
            ParsedSseEvent event;
            event.Id = lastEventId_;
            event.Event = (hasEventType_ && !eventType_.empty()) ? eventType_ : "message";
            event.Data = std::move(data_);
            event.HasEventId = hasEventId_ ? 1 : 0;
            event.HasEventType = hasEventType_ ? 1 : 0;
            events.push_back(std::move(event));
        }
        DropEvent();
        return;
    }
    if (line.front() == ':') return;
    size_t colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (name == "data") {
        if (dataTruncated_) return;
        if ((hasData_ ? 1 : 0) + value.size() + data_.size() > limit_) {
            dataTruncated_ = true;
            overflow_ = true;
            return;
        }
        if (hasData_) data_.push_back('\n');
        data_.append(value);
        hasData_ = true;
    } else if (name == "event") {
        eventType_.assign(value);
        hasEventType_ = true;
    } else if (name == "id") {
        if (value.find('\0') != std::string_view::npos) return;
        lastEventId_.assign(value);
        hasEventId_ = true;
    }
}

// ---------------------------------------------------------------- tests on the head

bool IsEventStreamContentType(std::string_view headerText, std::string_view rawHeaderBlock, bool http2) {
    std::string value = GetHeaderValue(headerText, "content-type:");
    if (value.empty() && http2) value = GetBlockHeaderValue(rawHeaderBlock, "content-type");
    return EqualsNoCase(TrimmedMediaType(value), "text/event-stream");
}

std::string GetResponseContentEncoding(std::string_view headerText, std::string_view rawHeaderBlock, bool http2) {
    std::string value = GetHeaderValue(headerText, "content-encoding:");
    if (value.empty() && http2) value = GetBlockHeaderValue(rawHeaderBlock, "content-encoding");
    return value;
}

bool IsSseCandidate(std::string_view headerText, std::string_view rawHeaderBlock, bool http2) {
    if (!IsEventStreamContentType(headerText, rawHeaderBlock, http2)) return false;
    std::string coding;
    return ParseContentEncoding(GetResponseContentEncoding(headerText, rawHeaderBlock, http2), coding) != 2;
}

// ---------------------------------------------------------------- sink

bool HttpTransactionSseSink::SendSseEvent(SseEventMessage& event) { return sender_.SendSseEventMessages(event); }
bool HttpTransactionSseSink::SendSseSummary(SseSummaryMessage& summary) {
    return sender_.SendSseSummaryMessage(summary);
}
bool HttpTransactionSseSink::SendSseFinalState(SseFinalStateMessage& finalState) {
    return sender_.SendSseFinalStateMessage(finalState);
}

// ---------------------------------------------------------------- stream state

void SseStreamState::Reset() {
    transaction_ = SseTransaction{};
    active_ = checked_ = isSse_ = stopped_ = failed_ = false;
    eventsSent_ = 0;
    rawBytes_ = decodedBytes_ = consumed_ = 0;
    lastEventIdSent_.clear();
    tail_.clear();
    parser_.Reset();
    decoder_.Reset();
    flags_ = 0;
    endReason_ = 0;
}

void SseStreamState::Start(const SseTransaction& transaction, std::string_view contentEncoding) {
    Reset();
    transaction_ = transaction;
    active_ = checked_ = isSse_ = true;
    // A coding that cannot be streamed leaves the decoder failed; every
    // chunk then only raises the decoding flag.
    decoder_.Begin(contentEncoding);
}

void SseStreamState::Intake(const uint8_t* bytes, size_t length, std::vector<ParsedSseEvent>& events) {
    rawBytes_ += length;
    if (decoder_.failed()) {
        flags_ |= kSseFlagDecodingFailed;
        return;
    }
    std::string decoded;
    const uint8_t* plain = bytes;
    size_t plainLength = length;
    if (!decoder_.identity()) {
        // What was decoded before a stop is read still: the events it holds
        // are kept, and the flags say why the rest is not.
        if (!decoder_.Feed(bytes, length, decoded)) {
            flags_ |= kSseFlagDecodingFailed;
            if (decoder_.inflatesPastKept()) flags_ |= kSseFlagInflatesPastKept;
        }
        plain = reinterpret_cast<const uint8_t*>(decoded.data());
        plainLength = decoded.size();
    }
    decodedBytes_ += plainLength;
    if (plainLength >= kTailBytes) {
        tail_.assign(reinterpret_cast<const char*>(plain) + plainLength - kTailBytes, kTailBytes);
    } else {
        tail_.append(reinterpret_cast<const char*>(plain), plainLength);
        if (tail_.size() > kTailBytes) tail_.erase(0, tail_.size() - kTailBytes);
    }
    parser_.Feed(plain, plainLength, events);
    if (parser_.overflow()) {
        flags_ |= kSseFlagParserOverflow;
        parser_.ClearOverflow();
    }
}

void SseStreamState::StopAfterSendFailure() {
    if (stopped_) return;
    flags_ |= kSseFlagSendFailed;
    stopped_ = failed_ = true;
}

void SseStreamState::SendEvents(std::vector<ParsedSseEvent>& events, SseMessageSink& sink, int64_t nowMs) {
    for (ParsedSseEvent& event : events) {
        if (stopped_) break;
        SseEventMessage message;
        message.Key = {transaction_.Id, transaction_.IsModified, transaction_.Timings, nowMs};
        message.Number = static_cast<uint32_t>(eventsSent_ + 1);
        message.StreamId = transaction_.StreamId;
        message.EventId = event.Id;
        message.EventType = event.Event;
        message.HasEventId = event.HasEventId;
        message.HasEventType = event.HasEventType;
        message.Data = std::move(event.Data);
        message.SseCapturedBytes = static_cast<int64_t>(rawBytes_);
        if (!sink.SendSseEvent(message)) {
            StopAfterSendFailure();
            break;
        }
        ++eventsSent_;
        if (event.HasEventId) lastEventIdSent_ = event.Id;
    }
    events.clear();
}

void SseStreamState::Pump(const kit::KitStream& body, SseMessageSink& sink, int64_t nowMs) {
    if (!active_ || failed_) return;
    const uint64_t size = body.size();
    if (size < consumed_) {
        consumed_ = size;
        return;
    }
    std::vector<uint8_t> piece;
    std::vector<ParsedSseEvent> events;
    while (consumed_ < size) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(size - consumed_, kSseReadPiece));
        piece.resize(want);
        int64_t got = body.readAt(consumed_, piece.data(), want);
        if (got <= 0) break;
        consumed_ += static_cast<uint64_t>(got);
        Intake(piece.data(), static_cast<size_t>(got), events);
        SendEvents(events, sink, nowMs);
        if (failed_ || static_cast<size_t>(got) < want) break;
    }
}

SseSummaryMessage SseStreamState::BuildSummary(const SseFinalValues& values, int64_t nowMs) const {
    SseSummaryMessage summary;
    summary.Key = {transaction_.Id, values.IsModified, values.Timings, nowMs};
    summary.SseTotalEvents = static_cast<uint32_t>(std::max(eventsSent_, 0));
    summary.SseFirstEventNumber = eventsSent_ > 0 ? 1 : 0;
    summary.SseLastEventNumber = static_cast<uint32_t>(std::max(eventsSent_, 0));
    summary.StreamId = transaction_.StreamId;
    summary.SseCapturedBytes = static_cast<int64_t>(rawBytes_);
    summary.SseLastEventId = lastEventIdSent_;
    summary.SseEndedCleanly = endReason_ == static_cast<uint32_t>(SseEndReason::CompleteResponse) ? 1 : 0;
    summary.SseWasTruncated =
        (flags_ != 0 || (endReason_ == static_cast<uint32_t>(SseEndReason::ReplacedByNewRequest) && rawBytes_ > 0))
            ? 1
            : 0;
    summary.SseCompletionReason = endReason_;
    summary.SseIssueFlags = flags_;
    summary.SseEventsGivenUp = parser_.eventsGivenUp();
    return summary;
}

void SseStreamState::Finish(SseEndReason reason, const kit::KitStream* completeBody, SseFinalValues& values,
                            SseMessageSink& sink, int64_t nowMs) {
    if (!active_) return;
    if (completeBody) Pump(*completeBody, sink, nowMs);
    active_ = false;
    endReason_ = static_cast<uint32_t>(reason);
    if (reason == SseEndReason::ConnectionClosed) flags_ |= kSseFlagConnectionClosed;

    if (rawBytes_ > 0 && std::any_of(tail_.begin(), tail_.end(), [](char c) { return !IsLineEnd(c); })) {
        std::string_view rest = tail_;
        bool two = StripLineEnd(rest) && StripLineEnd(rest);
        if (!two) flags_ |= kSseFlagEndedInsideEvent;
    }

    if (!stopped_) {
        std::vector<ParsedSseEvent> events;
        parser_.Feed(nullptr, 0, events);
        SendEvents(events, sink, nowMs);
        if (parser_.overflow()) {
            flags_ |= kSseFlagParserOverflow;
            parser_.ClearOverflow();
        }
    }

    if (!values.fromObject) {
        values.ContentSizeRaw = static_cast<uint32_t>(ClipStreamSize(static_cast<int64_t>(rawBytes_)));
        values.ContentSizeUnzip = static_cast<uint32_t>(ClipStreamSize(static_cast<int64_t>(decodedBytes_)));
    }
    SseFinalStateMessage finalState;
    finalState.Key = {transaction_.Id, values.IsModified, values.Timings, nowMs};
    finalState.StreamId = transaction_.StreamId;
    finalState.ContentSizeRaw = values.ContentSizeRaw;
    finalState.ContentSizeUnzip = values.ContentSizeUnzip;
    finalState.ResponseMetadataRaw = values.ResponseMetadataRaw;
    finalState.TrailersRaw = values.TrailersRaw;
    if (!sink.SendSseFinalState(finalState))
        LogDiagnostic("SSE final response state IPC send failed. sessionId=%d, streamId=%u",
                      static_cast<int>(transaction_.Id), transaction_.StreamId);

    SseSummaryMessage summary = BuildSummary(values, nowMs);
    if (!sink.SendSseSummary(summary))
        LogDiagnostic("SSE summary IPC send failed. sessionId=%d, streamId=%u", static_cast<int>(transaction_.Id),
                      transaction_.StreamId);
    Reset();
}

}  // namespace corvane
