#include "ui/model/TransactionSerializers.h"

#include <tinyxml2.h>

#include <charconv>
#include <climits>
#include <new>
#include <type_traits>

#include "ui/model/Base64.h"
#include "ui/model/HttpText.h"
#include "ui/model/JsonCodec.h"
#include "ui/model/SessionFile.h"
#include "ui/model/SessionTrafficWindow.h"
#include "ui/model/StyledJson.h"
#include "ui/model/TransactionRecord.h"

namespace corvane {
namespace {

// The size values are 32-bit in both forms; sums are taken in 64 bits and
// clamped so a huge exchange shows INT_MAX instead of a wrapped number.
int Clamp(int64_t v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v); }

struct ComputedValues {
    int totalSent = 0;
    int totalReceived = 0;
    int total = 0;
    int contentSize = 0;
    double offset = 0;
    double duration = 0;
    double speed = 0;
};

ComputedValues Compute(const TransactionRecord& r, const SessionTrafficWindow* window) {
    ComputedValues c;
    const int64_t sent = static_cast<int64_t>(r.Request.HeaderText.size()) + r.Request.ContentSizeRaw +
                         r.Request.WebSocketBytesOnWire;
    const int64_t received = static_cast<int64_t>(r.Response.HeaderText.size()) + r.Response.ContentSizeRaw +
                             r.Response.WebSocketBytesOnWire;
    c.totalSent = Clamp(sent);
    c.totalReceived = Clamp(received);
    c.total = Clamp(sent + received);
    c.contentSize = Clamp(int64_t{r.Request.ContentSizeRaw} + r.Request.WebSocketBytesOnWire +
                          r.Response.ContentSizeRaw + r.Response.WebSocketBytesOnWire);
    if (window) c.offset = static_cast<double>(r.Timings.sendStart - window->WindowStart) / 1000.0;
    c.duration = GetTransactionDuration(&r);
    c.speed = GetTransactionSpeed(&r);
    return c;
}

// "%.17g" without the C library's printf.
std::string DoubleText(double v) {
    char buf[40];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
    (void)ec;  // 17 digits, sign, point and exponent always fit
    return std::string(buf, end);
}

// The export's own attributes, beside those of the session form.
ExtraXmlAttributes XmlExportAttributes(const TransactionRecord& r, const SessionTrafficWindow* window) {
    const ComputedValues c = Compute(r, window);
    ExtraXmlAttributes extra;
    extra.http = {
        {"Scheme", UrlEscape(r.Scheme)},
        {"Version", UrlEscape(r.Version)},
        {"ServerName", UrlEscape(r.ServerName)},
        {"UrlPath", UrlEscape(r.UrlPath)},
        {"ExtraInfo", UrlEscape(r.ExtraInfo)},
        {"Method", UrlEscape(r.Method)},
        {"TotalSentSize", std::to_string(c.totalSent)},
        {"TotalRecvSize", std::to_string(c.totalReceived)},
        {"TotalSize", std::to_string(c.total)},
        {"ContentSize", std::to_string(c.contentSize)},
        {"Offset", DoubleText(c.offset)},
        {"Duration", DoubleText(c.duration)},
        {"Speed", DoubleText(c.speed)},
    };
    extra.request = {{"ContentType", UrlEscape(r.RequestContentType)}};
    extra.response = {{"ContentType", UrlEscape(r.ResponseContentType)}};
    return extra;
}

}  // namespace

bool WriteTransactionXml(const TransactionRecord& r, tinyxml2::XMLElement* http, const SessionTrafficWindow* window) {
    const ExtraXmlAttributes extra = XmlExportAttributes(r, window);
    return WriteTransactionElement(r, http, false, &extra);
}

bool AppendTransactionXml(const TransactionRecord& r, const SessionTrafficWindow* window, std::string& text) {
    const ExtraXmlAttributes extra = XmlExportAttributes(r, window);
    return AppendCompactTransactionElement(r, &extra, text);
}

bool GetBlockContentText(const ContentBlock& block, bool isText, std::string& out) {
    out.clear();
    if (isText) {
        out = block.GetText();
        return true;
    }
    if (!block.Payload || block.Length <= 0) return true;
    try {
        out = EncodeBase64(block.Payload.get(), static_cast<size_t>(block.Length));
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
    return true;
}

namespace {

// Builds the tree form of what the walkers below emit: the events of a
// StyledJsonWriter, put into the value the walk starts in.
class JsonTreeOut {
public:
    explicit JsonTreeOut(Json::Value& root) { stack_.push_back(&root); }

    void BeginObject() { stack_.push_back(&Put(Json::Value(Json::objectValue))); }
    void BeginArray() { stack_.push_back(&Put(Json::Value(Json::arrayValue))); }
    void End() { stack_.pop_back(); }
    void Key(std::string_view name) { key_ = name; }

    void String(std::string_view text) {
        // An empty view may carry no pointer at all.
        Put(text.empty() ? Json::Value("") : Json::Value(text.data(), text.data() + text.size()));
    }
    void Int(int64_t value) { Put(Json::Value(static_cast<Json::Int64>(value))); }
    void UInt(uint64_t value) { Put(Json::Value(static_cast<Json::UInt64>(value))); }
    void Double(double value) { Put(Json::Value(value)); }
    void Bool(bool value) { Put(Json::Value(value)); }

private:
    Json::Value& Put(Json::Value value) {
        Json::Value& container = *stack_.back();
        if (container.isArray()) return container.append(std::move(value));
        Json::Value& slot = *container.demand(key_.data(), key_.data() + key_.size());
        slot = std::move(value);
        return slot;
    }

    std::vector<Json::Value*> stack_;
    std::string_view key_;
};

// The walkers write every object's members in the byte order of their
// names, the order the tree keeps them in, so the text written straight
// from a record is the text of its tree.

// A text member. JSON text is UTF-8: a text that is not (Latin-1 and other
// bytes as captured) is written with U+FFFD for each such byte, and right
// after it, as "<key>Base64", its bytes in Base64, so the export keeps them.
// That key sorts right after the text's own among the members written here.
template <class Out>
void TextMember(Out& out, std::string_view key, std::string_view value) {
    out.String(value);
    if (JsonCodec::IsValidUtf8(value)) return;
    std::string bytesKey(key);
    bytesKey += "Base64";
    out.Key(bytesKey);
    out.String(EncodeBase64(value));
}

// One member: its key, then its value as the value's type is written
// (signed and unsigned integers kept apart, as the tree keeps them).
template <class Out, class Value>
void Member(Out& out, std::string_view key, const Value& value) {
    out.Key(key);
    if constexpr (std::is_same_v<Value, bool>)
        out.Bool(value);
    else if constexpr (std::is_floating_point_v<Value>)
        out.Double(value);
    else if constexpr (std::is_integral_v<Value> && std::is_signed_v<Value>)
        out.Int(value);
    else if constexpr (std::is_integral_v<Value>)
        out.UInt(value);
    else
        TextMember(out, key, value);
}

// The elements of a side's "content" array.
template <class Out>
bool EmitContentBlocks(Out& out, const TransactionMessage& message) {
    for (const ContentBlock& block : message.Blocks) {
        // Text only where JSON carries it as it is; anything else, even a
        // body that looks like text, is written in Base64.
        const bool isText = !block.IsWebSocket && block.IsText() && JsonCodec::IsValidUtf8(block.View());
        std::string base64;
        if (!isText && !GetBlockContentText(block, false, base64)) return false;
        out.BeginObject();
        if (block.IsWebSocket) Member(out, "compress", block.Compress);
        Member(out, "content", isText ? block.View() : std::string_view(base64));
        if (block.IsWebSocket) Member(out, "final", block.Final);
        Member(out, "isText", isText);
        Member(out, "isWebSocket", block.IsWebSocket);
        if (block.IsWebSocket) {
            Member(out, "masked", block.Masked);
            Member(out, "opCode", block.OpCode);
        }
        Member(out, "packetId", block.PacketId);
        Member(out, "payloadBase64", !isText);
        if (block.IsWebSocket) Member(out, "payloadDecoded", block.PayloadDecoded);
        Member(out, "timing", block.Timing);
        out.End();
    }
    return true;
}

template <class Out>
void EmitGrpcMessages(Out& out, const std::vector<GrpcMessage>& messages) {
    for (const GrpcMessage& m : messages) {
        out.BeginObject();
        Member(out, "direction", m.Direction);
        if (!m.Encoding.empty()) Member(out, "encoding", m.Encoding);
        Member(out, "isCompressed", m.Compressed != 0);
        Member(out, "number", m.Number);
        Member(out, "parseSucceeded", m.ParseSucceeded != 0);
        Member(out, "rawPayloadBase64", m.GetPayloadBase64());
        Member(out, "size", m.Size);
        out.End();
    }
}

template <class Out>
void EmitSseEvents(Out& out, const std::vector<SseEvent>& events) {
    for (const SseEvent& e : events) {
        out.BeginObject();
        Member(out, "data", e.Data);
        if (e.HasEventId) Member(out, "eventId", e.EventId);
        if (e.HasEventType) Member(out, "eventType", e.EventType);
        Member(out, "hasEventId", e.HasEventId != 0);
        Member(out, "hasEventType", e.HasEventType != 0);
        Member(out, "number", e.Number);
        Member(out, "streamId", e.StreamId);
        Member(out, "timing", e.Timing);
        out.End();
    }
}

template <class Out>
bool EmitContentMember(Out& out, const TransactionMessage& message) {
    out.Key("content");
    out.BeginArray();
    const bool written = EmitContentBlocks(out, message);
    out.End();
    return written;
}

template <class Out>
void EmitGrpcMessagesMember(Out& out, const std::vector<GrpcMessage>& messages) {
    if (messages.empty()) return;
    out.Key("grpcMessages");
    out.BeginArray();
    EmitGrpcMessages(out, messages);
    out.End();
}

// Opens a side's object with the members both sides start with.
template <class Out>
bool EmitSideStart(Out& out, const TransactionMessage& side, const std::string& contentType) {
    out.BeginObject();
    if (!EmitContentMember(out, side)) return false;
    Member(out, "contentSizeRaw", side.ContentSizeRaw);
    Member(out, "contentSizeUnzip", side.ContentSizeUnzip);
    Member(out, "contentType", contentType);
    return true;
}

template <class Out>
bool EmitRequest(Out& out, const TransactionRecord& r) {
    if (!EmitSideStart(out, r.Request, r.RequestContentType)) return false;
    if (!r.GrpcAcceptEncoding.empty()) Member(out, "grpcAcceptEncoding", r.GrpcAcceptEncoding);
    if (!r.GrpcEncoding.empty()) Member(out, "grpcEncoding", r.GrpcEncoding);
    if (r.RequestGrpcMessageCount > 0) Member(out, "grpcMessageCount", r.RequestGrpcMessageCount);
    EmitGrpcMessagesMember(out, r.RequestGrpcMessages);
    if (!r.GrpcMethod.empty()) Member(out, "grpcMethod", r.GrpcMethod);
    if (!r.GrpcService.empty()) Member(out, "grpcService", r.GrpcService);
    Member(out, "header", r.Request.HeaderText);
    if (!r.RequestMetadataRaw.empty()) Member(out, "metadataRaw", r.RequestMetadataRaw);
    Member(out, "webSocketBytesOnWire", r.Request.WebSocketBytesOnWire);
    out.End();
    return true;
}

template <class Out>
bool EmitResponse(Out& out, const TransactionRecord& r) {
    if (!EmitSideStart(out, r.Response, r.ResponseContentType)) return false;
    if (!r.GrpcStatusMessage.empty()) Member(out, "grpcMessage", r.GrpcStatusMessage);
    if (r.ResponseGrpcMessageCount > 0) Member(out, "grpcMessageCount", r.ResponseGrpcMessageCount);
    EmitGrpcMessagesMember(out, r.ResponseGrpcMessages);
    if (!r.GrpcStatus.empty()) Member(out, "grpcStatus", r.GrpcStatus);
    Member(out, "header", r.Response.HeaderText);
    if (!r.ResponseMetadataRaw.empty()) Member(out, "metadataRaw", r.ResponseMetadataRaw);
    if (!r.SseEvents.empty()) {
        out.Key("sseEvents");
        out.BeginArray();
        EmitSseEvents(out, r.SseEvents);
        out.End();
    }
    Member(out, "statusCode", r.StatusCode);
    if (!r.TrailersRaw.empty()) Member(out, "trailersRaw", r.TrailersRaw);
    Member(out, "webSocketBytesOnWire", r.Response.WebSocketBytesOnWire);
    out.End();
    return true;
}

// The members of a record's object.
template <class Out>
bool EmitTransaction(Out& out, const TransactionRecord& r, const SessionTrafficWindow* window) {
    const ComputedValues c = Compute(r, window);
    Member(out, "application", r.App);
    Member(out, "clientId", r.ClientId);
    if (!r.Comment.empty()) Member(out, "comment", r.Comment);
    Member(out, "connectionId", r.ConnectionId);
    Member(out, "contentSize", c.contentSize);
    Member(out, "duration", c.duration);
    Member(out, "extraInfo", r.ExtraInfo);
    Member(out, "id", r.Id);
    Member(out, "ip", r.IpAddr);
    Member(out, "is64bit", r.Is64bit != 0);
    Member(out, "isBookmarked", r.IsBookmarked != 0);
    Member(out, "isClient", r.IsClient != 0);
    Member(out, "isError", r.IsError != 0);
    Member(out, "isGrpc", r.IsGrpc != 0);
    Member(out, "isModified", r.IsModified != 0);
    Member(out, "isSse", r.IsSse != 0);
    Member(out, "isWebsocket", r.IsWebsocket != 0);
    Member(out, "method", r.Method);
    if (!r.NegotiatedAlpn.empty()) Member(out, "negotiatedAlpn", r.NegotiatedAlpn);
    Member(out, "offset", c.offset);
    Member(out, "processId", r.ProcessId);
    Member(out, "protocolVersion", r.ProtocolVersion);
    out.Key("request");
    if (!EmitRequest(out, r)) return false;
    Member(out, "requestContentType", r.RequestContentType);
    out.Key("response");
    if (!EmitResponse(out, r)) return false;
    Member(out, "responseContentType", r.ResponseContentType);
    Member(out, "scheme", r.Scheme);
    Member(out, "serverId", r.ServerId);
    Member(out, "serverName", r.ServerName);
    Member(out, "speed", c.speed);
    Member(out, "sseCapturedBytes", r.SseCapturedBytes);
    Member(out, "sseCompletionReason", r.SseCompletionReason);
    Member(out, "sseEndedCleanly", r.SseEndedCleanly != 0);
    Member(out, "sseFinalResponseStateReceived", r.SseFinalResponseStateReceived != 0);
    Member(out, "sseFirstEventNumber", r.SseFirstEventNumber);
    Member(out, "sseIssueFlags", r.SseIssueFlags);
    Member(out, "sseLastEventId", r.SseLastEventId);
    Member(out, "sseLastEventNumber", r.SseLastEventNumber);
    Member(out, "sseSummaryReceived", r.SseSummaryReceived != 0);
    Member(out, "sseTotalEvents", r.SseTotalEvents);
    Member(out, "sseWasTruncated", r.IsSseTruncated());
    Member(out, "status", r.StatusCode);
    Member(out, "streamId", r.StreamId);
    out.Key("timings");
    out.BeginObject();
    Member(out, "conEnd", r.Timings.conEnd);
    Member(out, "conStart", r.Timings.conStart);
    Member(out, "recvEnd", r.Timings.recvEnd);
    Member(out, "recvStart", r.Timings.recvStart);
    Member(out, "sendEnd", r.Timings.sendEnd);
    Member(out, "sendStart", r.Timings.sendStart);
    out.End();
    Member(out, "totalRecvSize", c.totalReceived);
    Member(out, "totalSentSize", c.totalSent);
    Member(out, "totalSize", c.total);
    Member(out, "url", r.Url);
    Member(out, "urlPath", r.UrlPath);
    Member(out, "user", r.User);
    Member(out, "version", r.Version);
    return true;
}

}  // namespace

bool WriteContentBlocksJson(Json::Value& array, const TransactionMessage& message) {
    array = Json::Value(Json::arrayValue);
    JsonTreeOut out(array);
    return EmitContentBlocks(out, message);
}

void WriteGrpcMessagesJson(Json::Value& array, const std::vector<GrpcMessage>& messages) {
    array = Json::Value(Json::arrayValue);
    JsonTreeOut out(array);
    EmitGrpcMessages(out, messages);
}

void WriteSseEventsJson(Json::Value& array, const std::vector<SseEvent>& events) {
    array = Json::Value(Json::arrayValue);
    JsonTreeOut out(array);
    EmitSseEvents(out, events);
}

bool WriteTransactionJson(const TransactionRecord& r, Json::Value& o, const SessionTrafficWindow* window) {
    if (!o.isObject()) o = Json::Value(Json::objectValue);
    JsonTreeOut out(o);
    return EmitTransaction(out, r, window);
}

bool AppendTransactionJson(const TransactionRecord& r, const SessionTrafficWindow* window,
                           std::string_view baseIndent, std::string& text) {
    const size_t before = text.size();
    StyledJsonWriter out(text, baseIndent);
    out.BeginObject();
    if (!EmitTransaction(out, r, window)) {
        text.resize(before);
        return false;
    }
    out.End();
    return true;
}

}  // namespace corvane
