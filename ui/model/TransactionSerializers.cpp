#include "ui/model/TransactionSerializers.h"

#include <tinyxml2.h>

#include <climits>
#include <cstdio>
#include <new>

#include "ui/model/Base64.h"
#include "ui/model/HttpText.h"
#include "ui/model/SessionFile.h"
#include "ui/model/SessionTrafficWindow.h"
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

void SetDouble(tinyxml2::XMLElement* e, const char* name, double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    e->SetAttribute(name, buf);
}

void SetInt(tinyxml2::XMLElement* e, const char* name, int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", v);
    e->SetAttribute(name, buf);
}

Json::Value Int(int64_t v) { return Json::Value(static_cast<Json::Int64>(v)); }
Json::Value UInt(uint32_t v) { return Json::Value(static_cast<Json::UInt>(v)); }

}  // namespace

bool WriteTransactionXml(const TransactionRecord& r, tinyxml2::XMLElement* http, const SessionTrafficWindow* window) {
    if (!WriteTransactionElement(r, http, false)) return false;
    const ComputedValues c = Compute(r, window);
    SetEscapedAttribute(http, "Scheme", r.Scheme);
    SetEscapedAttribute(http, "Version", r.Version);
    SetEscapedAttribute(http, "ServerName", r.ServerName);
    SetEscapedAttribute(http, "UrlPath", r.UrlPath);
    SetEscapedAttribute(http, "ExtraInfo", r.ExtraInfo);
    SetEscapedAttribute(http, "Method", r.Method);
    SetInt(http, "TotalSentSize", c.totalSent);
    SetInt(http, "TotalRecvSize", c.totalReceived);
    SetInt(http, "TotalSize", c.total);
    SetInt(http, "ContentSize", c.contentSize);
    SetDouble(http, "Offset", c.offset);
    SetDouble(http, "Duration", c.duration);
    SetDouble(http, "Speed", c.speed);
    if (tinyxml2::XMLElement* request = http->FirstChildElement("Request"))
        SetEscapedAttribute(request, "ContentType", r.RequestContentType);
    if (tinyxml2::XMLElement* response = http->FirstChildElement("Response"))
        SetEscapedAttribute(response, "ContentType", r.ResponseContentType);
    return true;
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

bool WriteContentBlocksJson(Json::Value& array, const TransactionMessage& message) {
    array = Json::Value(Json::arrayValue);
    for (const ContentBlock& block : message.Blocks) {
        const bool isText = !block.IsWebSocket && block.IsText();
        Json::Value o(Json::objectValue);
        o["isText"] = isText;
        o["packetId"] = Int(block.PacketId);
        o["isWebSocket"] = block.IsWebSocket;
        o["timing"] = Int(block.Timing);
        if (block.IsWebSocket) {
            o["opCode"] = Int(block.OpCode);
            o["final"] = block.Final;
            o["compress"] = block.Compress;
            o["masked"] = block.Masked;
            o["payloadDecoded"] = block.PayloadDecoded;
        }
        o["payloadBase64"] = !isText;
        std::string text;
        if (!GetBlockContentText(block, isText, text)) return false;
        o["content"] = std::move(text);
        array.append(std::move(o));
    }
    return true;
}

void WriteGrpcMessagesJson(Json::Value& array, const std::vector<GrpcMessage>& messages) {
    array = Json::Value(Json::arrayValue);
    for (const GrpcMessage& m : messages) {
        Json::Value o(Json::objectValue);
        o["direction"] = Int(m.Direction);
        o["number"] = Int(m.Number);
        o["size"] = Int(m.Size);
        o["isCompressed"] = m.Compressed != 0;
        o["parseSucceeded"] = m.ParseSucceeded != 0;
        if (!m.Encoding.empty()) o["encoding"] = m.Encoding;
        o["rawPayloadBase64"] = m.GetPayloadBase64();
        array.append(std::move(o));
    }
}

void WriteSseEventsJson(Json::Value& array, const std::vector<SseEvent>& events) {
    array = Json::Value(Json::arrayValue);
    for (const SseEvent& e : events) {
        Json::Value o(Json::objectValue);
        o["number"] = Int(e.Number);
        o["streamId"] = UInt(e.StreamId);
        o["hasEventId"] = e.HasEventId != 0;
        o["hasEventType"] = e.HasEventType != 0;
        o["timing"] = Int(e.Timing);
        if (e.HasEventId) o["eventId"] = e.EventId;
        if (e.HasEventType) o["eventType"] = e.EventType;
        o["data"] = e.Data;
        array.append(std::move(o));
    }
}

bool WriteTransactionJson(const TransactionRecord& r, Json::Value& o, const SessionTrafficWindow* window) {
    if (!o.isObject()) o = Json::Value(Json::objectValue);
    const ComputedValues c = Compute(r, window);
    o["id"] = UInt(r.Id);
    o["clientId"] = UInt(r.ClientId);
    o["serverId"] = UInt(r.ServerId);
    o["connectionId"] = UInt(r.ConnectionId);
    o["streamId"] = UInt(r.StreamId);
    o["protocolVersion"] = Int(r.ProtocolVersion);
    o["processId"] = UInt(r.ProcessId);
    o["user"] = r.User;
    o["application"] = r.App;
    if (!r.Comment.empty()) o["comment"] = r.Comment;
    o["is64bit"] = r.Is64bit != 0;
    o["isClient"] = r.IsClient != 0;
    o["ip"] = r.IpAddr;
    o["url"] = r.Url;
    o["status"] = r.StatusCode;
    o["isError"] = r.IsError != 0;
    o["isModified"] = r.IsModified != 0;
    o["isWebsocket"] = r.IsWebsocket != 0;
    o["isBookmarked"] = r.IsBookmarked != 0;
    o["scheme"] = r.Scheme;
    o["version"] = r.Version;
    o["serverName"] = r.ServerName;
    o["urlPath"] = r.UrlPath;
    o["extraInfo"] = r.ExtraInfo;
    o["method"] = r.Method;
    o["requestContentType"] = r.RequestContentType;
    o["responseContentType"] = r.ResponseContentType;
    o["totalSentSize"] = Int(c.totalSent);
    o["totalRecvSize"] = Int(c.totalReceived);
    o["totalSize"] = Int(c.total);
    o["contentSize"] = Int(c.contentSize);
    o["offset"] = c.offset;
    o["duration"] = c.duration;
    o["speed"] = c.speed;
    o["isGrpc"] = r.IsGrpc != 0;
    if (!r.NegotiatedAlpn.empty()) o["negotiatedAlpn"] = r.NegotiatedAlpn;
    o["isSse"] = r.IsSse != 0;
    o["sseFinalResponseStateReceived"] = r.SseFinalResponseStateReceived != 0;
    o["sseSummaryReceived"] = r.SseSummaryReceived != 0;
    o["sseTotalEvents"] = Int(r.SseTotalEvents);
    o["sseFirstEventNumber"] = Int(r.SseFirstEventNumber);
    o["sseLastEventNumber"] = Int(r.SseLastEventNumber);
    o["sseCapturedBytes"] = Int(r.SseCapturedBytes);
    o["sseLastEventId"] = r.SseLastEventId;
    o["sseCompletionReason"] = UInt(r.SseCompletionReason);
    o["sseIssueFlags"] = UInt(r.SseIssueFlags);
    o["sseEndedCleanly"] = r.SseEndedCleanly != 0;
    o["sseWasTruncated"] = r.IsSseTruncated();

    Json::Value timings(Json::objectValue);
    timings["conStart"] = Int(r.Timings.conStart);
    timings["conEnd"] = Int(r.Timings.conEnd);
    timings["sendStart"] = Int(r.Timings.sendStart);
    timings["sendEnd"] = Int(r.Timings.sendEnd);
    timings["recvStart"] = Int(r.Timings.recvStart);
    timings["recvEnd"] = Int(r.Timings.recvEnd);
    o["timings"] = std::move(timings);

    Json::Value& request = o["request"] = Json::Value(Json::objectValue);
    request["contentSizeRaw"] = Int(r.Request.ContentSizeRaw);
    request["contentSizeUnzip"] = Int(r.Request.ContentSizeUnzip);
    request["webSocketBytesOnWire"] = Int(r.Request.WebSocketBytesOnWire);
    request["contentType"] = r.RequestContentType;
    if (!r.GrpcService.empty()) request["grpcService"] = r.GrpcService;
    if (!r.GrpcMethod.empty()) request["grpcMethod"] = r.GrpcMethod;
    if (!r.GrpcEncoding.empty()) request["grpcEncoding"] = r.GrpcEncoding;
    if (!r.GrpcAcceptEncoding.empty()) request["grpcAcceptEncoding"] = r.GrpcAcceptEncoding;
    if (r.RequestGrpcMessageCount > 0) request["grpcMessageCount"] = Int(r.RequestGrpcMessageCount);
    request["header"] = r.Request.HeaderText;
    if (!r.RequestMetadataRaw.empty()) request["metadataRaw"] = r.RequestMetadataRaw;
    if (!r.RequestGrpcMessages.empty()) WriteGrpcMessagesJson(request["grpcMessages"], r.RequestGrpcMessages);
    if (!WriteContentBlocksJson(request["content"], r.Request)) return false;

    Json::Value& response = o["response"] = Json::Value(Json::objectValue);
    response["statusCode"] = r.StatusCode;
    response["contentSizeRaw"] = Int(r.Response.ContentSizeRaw);
    response["contentSizeUnzip"] = Int(r.Response.ContentSizeUnzip);
    response["webSocketBytesOnWire"] = Int(r.Response.WebSocketBytesOnWire);
    response["contentType"] = r.ResponseContentType;
    if (!r.GrpcStatus.empty()) response["grpcStatus"] = r.GrpcStatus;
    if (!r.GrpcStatusMessage.empty()) response["grpcMessage"] = r.GrpcStatusMessage;
    if (r.ResponseGrpcMessageCount > 0) response["grpcMessageCount"] = Int(r.ResponseGrpcMessageCount);
    response["header"] = r.Response.HeaderText;
    if (!r.ResponseMetadataRaw.empty()) response["metadataRaw"] = r.ResponseMetadataRaw;
    if (!r.TrailersRaw.empty()) response["trailersRaw"] = r.TrailersRaw;
    if (!r.ResponseGrpcMessages.empty()) WriteGrpcMessagesJson(response["grpcMessages"], r.ResponseGrpcMessages);
    if (!WriteContentBlocksJson(response["content"], r.Response)) return false;
    if (!r.SseEvents.empty()) WriteSseEventsJson(response["sseEvents"], r.SseEvents);
    return true;
}

}  // namespace corvane
