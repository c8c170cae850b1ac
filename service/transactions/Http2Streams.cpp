// The HTTP/2 road: one record per stream, from its first request part to its
// response, reported through the same request and response reports as HTTP/1.

#include <algorithm>

#include "service/assembly/GrpcMessages.h"
#include "service/assembly/HeaderText.h"
#include "service/assembly/WebSocketFrames.h"
#include "service/transactions/CaptureDecision.h"
#include "service/transactions/HttpTransactionAssembly.h"
#include "service/transactions/TransactionMessages.h"

namespace corvane {

namespace {

const RuleSetSnapshot* Raw(const RuleSetSnapshotPtr& p) { return p.get(); }

bool StartsWithNoCase(std::string_view text, std::string_view lowerPrefix) {
    return text.size() >= lowerPrefix.size() && EqualsNoCase(text.substr(0, lowerPrefix.size()), lowerPrefix);
}

// gRPC and WebSocket streams are never held, edited or answered.
bool IsGrpcOrWebSocketStreamRequest(const kit::KitObject* object, const Http2StreamState* record) {
    if (record != nullptr) {
        if (record->request.IsGrpc != 0 || record->request.IsWebsocket != 0) return true;
        if (!record->request.HeaderText.empty() || !record->request.RequestMetadataRaw.empty())
            return IsGrpcHeaderBlock(record->request.HeaderText) ||
                   IsWebSocketConnectBlock(record->request.RequestMetadataRaw);
    }
    if (object == nullptr || object->type() != kit::kObjectHttp2Request) return true;
    return IsGrpcHeaderBlock(BuildHttp2StreamText(object, true)) || IsWebSocketConnectBlock(ReadHeaderStreamText(object));
}

bool IsGrpcStreamResponse(const kit::KitObject* object, const Http2StreamState* record) {
    if (record != nullptr && (record->request.IsGrpc != 0 || record->request.IsWebsocket != 0)) return true;
    if (object == nullptr || object->type() != kit::kObjectHttp2Response) return true;
    return IsGrpcHeaderBlock(BuildHttp2StreamText(object, false));
}

// Kind 8 for one direction of a stream's WebSocket, numbered by the engine's packet counter.
class StreamFrameSink final : public WebSocketFrameSink {
public:
    StreamFrameSink(HttpTransactionSender& sender, NetFilterHelper& engine, uint32_t id, uint32_t direction,
                    int64_t time)
        : sender_(sender), engine_(engine), id_(id), direction_(direction), time_(time) {}
    bool SendFrame(const WebSocketFrame& frame) override {
        return sender_.SendWebSocketFrame(id_, direction_, engine_.NextPacketId(), frame.info.opcode,
                                          frame.info.fin ? 1 : 0, frame.info.rsv1 ? 1 : 0, frame.info.mask ? 1 : 0,
                                          0, reinterpret_cast<const uint8_t*>(frame.payload.data()),
                                          static_cast<int64_t>(frame.payload.size()), time_, frame.wireSize);
    }

private:
    HttpTransactionSender& sender_;
    NetFilterHelper& engine_;
    uint32_t id_;
    uint32_t direction_;
    int64_t time_;
};

}  // namespace

std::string BuildHttp2StreamText(const kit::KitObject* object, bool request) {
    if (object == nullptr) return {};
    std::string lines = ReadHeaderStreamText(object);
    std::string method, path, authority, status, kept;
    size_t pos = 0;
    while (pos < lines.size()) {
        size_t lf = lines.find('\n', pos);
        size_t end = lf == std::string::npos ? lines.size() : lf;
        std::string_view line(lines.data() + pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = lf == std::string::npos ? lines.size() : lf + 1;
        if (line.empty()) continue;
        if (StartsWithNoCase(line, ":method: ")) {
            method = line.substr(9);
        } else if (StartsWithNoCase(line, ":path: ")) {
            path = line.substr(7);
        } else if (StartsWithNoCase(line, ":authority: ")) {
            authority = line.substr(12);
        } else if (StartsWithNoCase(line, ":status: ")) {
            status = line.substr(9);
        } else if (line[0] != ':') {
            kept.append(line);
            kept += "\r\n";
        }
    }
    std::string text;
    if (request) {
        text = method + " " + path + " HTTP/2\r\n";
        if (!authority.empty()) text += "host: " + authority + "\r\n";
    } else {
        text = "HTTP/2 " + status + "\r\n";
    }
    text += kept;
    return NormalizeKitHeaderText(text);
}

void HttpTransactionAssembly::EraseHttp2Stream(ConnectionSession& session, int32_t streamId) {
    ConnectionAssemblyState& state = StateOf(session);
    state.streams.erase(streamId);
    if (state.streams.empty()) AfterExchangeRemoved(session);
}

void HttpTransactionAssembly::SetUpStreamRequest(kit::EndpointId id, ConnectionSession& session,
                                                 Http2StreamState& record, kit::KitObject& object, int32_t streamId) {
    HttpRequestState& request = record.request;
    request = session.request;
    request.Id = 0;
    request.IsModified = 0;
    ResetRequestState(request);
    request.IsTls = kit_.IsFilterActive(id, kit::kFilterTls) ? 1 : 0;
    request.HeaderText = BuildHttp2StreamText(&object, true);
    request.RequestMetadataRaw = ReadHeaderStreamText(&object);
    request.IsWebsocket = IsWebSocketConnectBlock(request.RequestMetadataRaw) ? 1 : 0;
    request.StreamId = static_cast<uint32_t>(streamId);
    request.ProtocolVersion = kProtocolVersionHttp2;
    request.ConnectionId = session.connectionSequence;
    record.response = HttpResponseState{};
    record.response.StreamId = static_cast<uint32_t>(streamId);
}

bool HttpTransactionAssembly::StartGrpcRequestStream(kit::EndpointId id, ConnectionSession& session,
                                                     Http2StreamState& record, kit::KitObject& object,
                                                     int32_t streamId) {
    if (record.grpcStreaming) {
        if (record.request.IsGrpc != 0 && !record.excluded) PumpGrpcRequestStream(record, object);
        return record.request.IsGrpc != 0;
    }
    const std::string raw = ReadHeaderStreamText(&object);
    if (raw.empty() || !record.pin || !IsGrpcHeaderBlock(BuildHttp2StreamText(&object, true))) return false;

    SetUpStreamRequest(id, session, record, object, streamId);
    HttpRequestState& request = record.request;
    request.IsWebsocket = 0;
    request.Url = BuildRequestUrl(request.HeaderText, request.IsTls != 0);
    DetectGrpc(request);
    record.grpcStreaming = true;
    record.requestConsumed = 0;
    record.grpcSplitter = std::make_unique<GrpcRequestSplitter>(request.GrpcEncoding);

    const RuleSetSnapshot* snapshot = Raw(record.pin);
    HttpFilterDecision decision =
        DecideCapture(snapshot, request.HeaderText, request.App, request.IsTls != 0, request.IpAddr);
    record.excluded = decision.Excluded != 0;
    if (record.excluded) {
        if (!IsOwnTraffic(request.App, request.HeaderText, request.IsTls != 0))
            ReportFilteredTransaction(ipc_.Sink(), decision.ExcludingRuleId, request.IsClient, snapshot);
        return true;
    }
    ReportRuleHit(ipc_.Sink(), kNoticeCaptureOnlyHit, decision.CaptureOnlyRuleId, snapshot);
    request.Id = engine_->NextTransactionId();
    record.response.Id = request.Id;
    const int64_t now = Now();
    if (record.timings.sendStart == 0) record.timings.sendStart = now;
    record.timings.sendEnd = now;
    record.timings.conStart = session.timings.conStart;
    record.timings.conEnd = session.timings.conEnd;
    request.Timings = record.timings;
    record.grpcOpen = true;
    NewRequestMessage head = ToNewRequestMessage(request);
    (void)sender_.SendNewRequestMessage(head);
    PumpGrpcRequestStream(record, object);
    return true;
}

void HttpTransactionAssembly::PumpGrpcRequestStream(Http2StreamState& record, kit::KitObject& object) {
    const kit::KitStream* body = object.stream(kit::kStreamBody);
    if (body == nullptr || !record.grpcOpen || record.request.Id == 0 || !record.grpcSplitter) return;
    const uint64_t size = body->size();
    if (size < record.requestConsumed) {
        record.requestConsumed = size;
        record.grpcSplitter->DropPending();
        return;
    }
    std::string chunk;
    while (record.requestConsumed < size) {
        chunk.resize(static_cast<size_t>(std::min<uint64_t>(size - record.requestConsumed, kHttpBodyPartMax)));
        int64_t n = body->readAt(record.requestConsumed, chunk.data(), chunk.size());
        if (n <= 0) break;
        chunk.resize(static_cast<size_t>(n));
        const int64_t now = Now();
        (void)sender_.SendRequestDataMessages(record.request.Id, engine_->NextPacketId(),
                                              reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), now);
        record.requestConsumed += static_cast<uint64_t>(n);
        record.requestDataSeen = true;
        std::vector<GrpcMessageEntry> messages;
        record.grpcSplitter->Feed(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), messages);
        if (!messages.empty()) (void)SendGrpcEntries(sender_, record.request.Id, 0, messages, now);
        if (static_cast<size_t>(n) < kHttpBodyPartMax && record.requestConsumed < size) break;
    }
}

bool HttpTransactionAssembly::CaptureWebSocketStream(kit::EndpointId id, ConnectionSession& session,
                                                     Http2StreamState& record, kit::KitObject& object,
                                                     int32_t streamId) {
    SetUpStreamRequest(id, session, record, object, streamId);
    HttpRequestState& request = record.request;
    const RuleSetSnapshot* snapshot = Raw(record.pin);
    HttpFilterDecision decision =
        DecideCapture(snapshot, request.HeaderText, request.App, request.IsTls != 0, request.IpAddr);
    record.excluded = decision.Excluded != 0;
    if (record.excluded) {
        if (!IsOwnTraffic(request.App, request.HeaderText, request.IsTls != 0))
            ReportFilteredTransaction(ipc_.Sink(), decision.ExcludingRuleId, request.IsClient, snapshot);
        return false;
    }
    ReportRuleHit(ipc_.Sink(), kNoticeCaptureOnlyHit, decision.CaptureOnlyRuleId, snapshot);
    request.Id = engine_->NextTransactionId();
    const int64_t now = Now();
    if (record.timings.sendStart == 0) record.timings.sendStart = now;
    record.timings.sendEnd = now;
    record.timings.conStart = session.timings.conStart;
    record.timings.conEnd = session.timings.conEnd;
    request.IsGrpc = 0;
    record.wsClient.open = true;
    ReportHttpRequest(session, request, record.response, record.timings, object, true);
    PumpHttp2WebSocketData(record, object, true);
    return true;
}

void HttpTransactionAssembly::ReportHttp2WebSocketResponse(Http2StreamState& record, kit::KitObject& object,
                                                           int32_t streamId) {
    if (record.wsServer.headReported) return;
    HttpResponseState& response = record.response;
    response.Id = record.request.Id;
    response.HeaderText = BuildHttp2StreamText(&object, false);
    response.StatusCode = GetStatusCode(response.HeaderText);
    response.Timings = record.timings;
    response.ContentSizeRaw = 0;
    response.ContentSizeUnzip = 0;
    response.StreamId = static_cast<uint32_t>(streamId);
    response.IsWebsocket = 1;
    response.IsSse = 0;
    response.GrpcStatus.clear();
    response.GrpcStatusMessage.clear();
    response.TrailersRaw.clear();
    response.ResponseMetadataRaw = ReadHeaderStreamText(&object);
    ResponseMessage head = ToResponseMessage(response);
    (void)sender_.SendResponseMessage(head);
    record.wsServer.open = true;
    record.wsServer.headReported = true;
}

void HttpTransactionAssembly::PumpHttp2WebSocketData(Http2StreamState& record, kit::KitObject& object,
                                                     bool clientDirection) {
    Http2StreamState::WebSocketDirection& ws = clientDirection ? record.wsClient : record.wsServer;
    const kit::KitStream* body = object.stream(kit::kStreamBody);
    if (!ws.open || body == nullptr) return;
    const uint64_t size = body->size();
    if (ws.readOffset >= size) {
        ws.readOffset = size;
        return;
    }
    const uint32_t id = clientDirection ? record.request.Id : record.response.Id;
    std::string piece;
    while (ws.readOffset < size) {
        piece.resize(static_cast<size_t>(std::min<uint64_t>(size - ws.readOffset, kHttpBodyPartMax)));
        int64_t n = body->readAt(ws.readOffset, piece.data(), piece.size());
        if (n < 1) break;
        ws.readOffset += static_cast<uint64_t>(n);
        if (id != 0) {
            StreamFrameSink sink(sender_, *engine_, id, clientDirection ? 0 : 1, Now());
            (void)ws.parser->Parse(reinterpret_cast<const uint8_t*>(piece.data()), static_cast<size_t>(n), sink);
        }
        if (static_cast<size_t>(n) < piece.size()) break;
    }
}

kit::PartVerdict HttpTransactionAssembly::OnHttp2Part(kit::EndpointId id, kit::KitObject& object,
                                                      ConnectionSession& session) {
    const int32_t streamId = GetKitStreamId(&object);
    if (streamId <= 0) return kit::PartVerdict::Pass;
    ConnectionAssemblyState& state = StateOf(session);
    const int64_t now = Now();
    if (object.type() == kit::kObjectHttp2Request) {
        Http2StreamState& record = state.streams[streamId];
        if (!record.pin) record.pin = rules_.Pin();
        if (record.timings.sendStart == 0) record.timings.sendStart = now;
        record.timings.sendEnd = now;
        const RuleSetSnapshot* snapshot = Raw(record.pin);
        if (snapshot == nullptr) return kit::PartVerdict::Pass;
        if (StartGrpcRequestStream(id, session, record, object, streamId)) return kit::PartVerdict::ForwardAndReportNext;
        if (record.wsClient.open) {
            PumpHttp2WebSocketData(record, object, true);
            return kit::PartVerdict::ForwardAndReportNext;
        }
        // An extended CONNECT never completes while its WebSocket lives, so
        // its transaction starts with its first part.
        if (record.request.Id == 0 && !record.excluded && IsWebSocketConnectBlock(ReadHeaderStreamText(&object)))
            return CaptureWebSocketStream(id, session, record, object, streamId) ? kit::PartVerdict::ForwardAndReportNext
                                                                                : kit::PartVerdict::FlowAndDeliver;
        if ((snapshot->HasEnabledAutoResponderRule != 0 || snapshot->HasRequestHeaderEdits != 0) &&
            !IsGrpcOrWebSocketStreamRequest(&object, &record))
            return kit::PartVerdict::Hold;
        return kit::PartVerdict::FlowAndDeliver;
    }
    auto it = state.streams.find(streamId);
    if (it == state.streams.end()) return kit::PartVerdict::Pass;
    Http2StreamState& record = it->second;
    if (record.timings.recvStart == 0) record.timings.recvStart = now;
    record.timings.recvEnd = now;
    const RuleSetSnapshot* snapshot = Raw(record.pin);
    if (snapshot == nullptr) return kit::PartVerdict::Pass;
    if (record.request.IsWebsocket != 0 && record.request.Id != 0 && !record.excluded &&
        (record.wsServer.open || IsStatus200Block(ReadHeaderStreamText(&object)))) {
        ReportHttp2WebSocketResponse(record, object, streamId);
        PumpHttp2WebSocketData(record, object, false);
        if (record.wsServer.parser->closeSeen()) EraseHttp2Stream(session, streamId);
        return kit::PartVerdict::ForwardAndReportNext;
    }
    SseStreamState& sse = *record.sse;
    if (sse.active()) {
        if (const kit::KitStream* body = object.stream(kit::kStreamBody)) sse.Pump(*body, sseSink_, now);
        return kit::PartVerdict::ForwardAndReportNext;
    }
    if (!sse.checked() && !record.excluded && record.request.Id != 0) {
        const std::string text = BuildHttp2StreamText(&object, false);
        const std::string raw = ReadHeaderStreamText(&object);
        if (IsSseCandidate(text, raw, true)) {
            StartSseStream(record.request, record.response, sse, object, text, raw, static_cast<uint32_t>(streamId),
                           record.timings, true);
            return kit::PartVerdict::ForwardAndReportNext;
        }
        sse.MarkChecked();
    }
    if (snapshot->HasResponseHeaderEdits != 0 && !IsGrpcStreamResponse(&object, &record))
        return kit::PartVerdict::Hold;
    return kit::PartVerdict::FlowAndDeliver;
}

kit::KitStatus HttpTransactionAssembly::OnHttp2Request(kit::EndpointId id, kit::KitObject& object,
                                                       ConnectionSession& session) {
    const int32_t streamId = GetKitStreamId(&object);
    if (engine_ == nullptr || streamId <= 0) return PassOn(id, object);
    ConnectionAssemblyState& state = StateOf(session);
    // An event stream still running on the connection's own exchange ends here.
    if (!state.exchanges.empty() && state.exchanges.front().sse->active()) {
        Http1Exchange& exchange = state.exchanges.front();
        exchange.response.Timings = session.timings;
        FinishSseStream(exchange.response, *exchange.sse, SseEndReason::ReplacedByNewRequest, nullptr, false);
    }
    Http2StreamState& record = state.streams[streamId];
    if (!record.pin) record.pin = rules_.Pin();
    RuleSetSnapshotPtr snapshot = record.pin;
    if (!snapshot) {
        EraseHttp2Stream(session, streamId);
        return PassOn(id, object);
    }

    if (record.wsClient.open) {
        PumpHttp2WebSocketData(record, object, true);
        return PassOn(id, object);
    }
    if (record.grpcStreaming) {
        // The request went out part by part; what is left of it goes now.
        if (!record.excluded && record.grpcOpen && record.request.Id != 0) {
            record.timings.sendEnd = Now();
            record.request.Timings = record.timings;
            if (record.request.IsGrpc != 0) {
                PumpGrpcRequestStream(record, object);
                std::vector<GrpcMessageEntry> rest;
                record.grpcSplitter->Flush(rest);
                if (!rest.empty()) (void)SendGrpcEntries(sender_, record.request.Id, 0, rest, Now());
            } else if (!record.requestDataSeen) {
                ReportHttpRequest(session, record.request, record.response, record.timings, object, false);
            }
        }
        return PassOn(id, object);
    }

    SetUpStreamRequest(id, session, record, object, streamId);
    HttpRequestState& request = record.request;

    HttpFilterDecision decision =
        DecideCapture(Raw(snapshot), request.HeaderText, request.App, request.IsTls != 0, request.IpAddr);
    record.excluded = decision.Excluded != 0;
    if (record.excluded) {
        if (!IsOwnTraffic(request.App, request.HeaderText, request.IsTls != 0))
            ReportFilteredTransaction(ipc_.Sink(), decision.ExcludingRuleId, request.IsClient, Raw(snapshot));
        return PassOn(id, object);
    }

    ReportRuleHit(ipc_.Sink(), kNoticeCaptureOnlyHit, decision.CaptureOnlyRuleId, Raw(snapshot));
    request.Id = engine_->NextTransactionId();
    const int64_t now = Now();
    if (record.timings.sendStart == 0) record.timings.sendStart = now;
    record.timings.sendEnd = now;
    record.timings.conStart = session.timings.conStart;
    record.timings.conEnd = session.timings.conEnd;
    if (!IsGrpcOrWebSocketStreamRequest(&object, &record) &&
        ApplyHttp2HeaderEdits(ipc_.Sink(), Raw(snapshot), request.HeaderText, request.IsTls != 0, object)) {
        request.IsModified = 1;
        request.HeaderText = BuildHttp2StreamText(&object, true);
        request.RequestMetadataRaw = ReadHeaderStreamText(&object);
        request.IsWebsocket = IsWebSocketConnectBlock(request.RequestMetadataRaw) ? 1 : 0;
    }
    DetectGrpc(request);
    if (request.IsWebsocket != 0) {
        request.IsGrpc = 0;
        record.wsClient.open = true;
    }
    ReportHttpRequest(session, request, record.response, record.timings, object, true);
    if (request.IsWebsocket != 0) PumpHttp2WebSocketData(record, object, true);

    std::unique_ptr<kit::KitObject> answer;
    if (!IsGrpcOrWebSocketStreamRequest(&object, &record))
        answer = ApplyAutoResponder(ipc_.Sink(), Raw(snapshot), request.HeaderText, request.IsTls != 0, object,
                                    [this](const std::string& path) { return ReadResponseFile(path); });
    if (!answer) return PassOn(id, object);

    HttpResponseState& response = record.response;
    response.HeaderText = BuildHttp2StreamText(answer.get(), false);
    response.IsModified = 1;
    response.ResponseMetadataRaw = ReadHeaderStreamText(answer.get());
    response.StreamId = static_cast<uint32_t>(streamId);
    const int64_t answered = Now();
    if (record.timings.recvStart == 0) record.timings.recvStart = answered;
    record.timings.recvEnd = answered;
    ReportHttpResponse(request, response, record.timings, *answer);
    EraseHttp2Stream(session, streamId);
    return kit_.PostObject(id, *answer);
}

kit::KitStatus HttpTransactionAssembly::OnHttp2Response(kit::EndpointId id, kit::KitObject& object,
                                                        ConnectionSession& session) {
    const int32_t streamId = GetKitStreamId(&object);
    ConnectionAssemblyState& state = StateOf(session);
    auto it = streamId > 0 ? state.streams.find(streamId) : state.streams.end();
    if (engine_ == nullptr || it == state.streams.end()) return PassOn(id, object);
    Http2StreamState& record = it->second;
    if (!record.excluded && record.request.Id != 0) {
        const int64_t now = Now();
        if (record.timings.recvStart == 0) record.timings.recvStart = now;
        record.timings.recvEnd = now;
        HttpResponseState& response = record.response;
        if (record.request.IsWebsocket != 0 && IsStatus200Block(ReadHeaderStreamText(&object))) {
            ReportHttp2WebSocketResponse(record, object, streamId);
            PumpHttp2WebSocketData(record, object, false);
            if (!record.wsServer.parser->closeSeen()) return PassOn(id, object);
            EraseHttp2Stream(session, streamId);
            return PassOn(id, object);
        }
        if (record.sse->active()) {
            response.Timings = record.timings;
            FinishSseStream(response, *record.sse, SseEndReason::CompleteResponse, &object, true);
            EraseHttp2Stream(session, streamId);
            return PassOn(id, object);
        }
        if (record.pin && !IsGrpcStreamResponse(&object, &record) &&
            ApplyHttp2HeaderEdits(ipc_.Sink(), Raw(record.pin), record.request.HeaderText,
                                  record.request.IsTls != 0, object))
            response.IsModified = 1;
        response.HeaderText = BuildHttp2StreamText(&object, false);
        response.ResponseMetadataRaw = ReadHeaderStreamText(&object);
        response.StreamId = static_cast<uint32_t>(streamId);
        ReportHttpResponse(record.request, response, record.timings, object);
    }
    EraseHttp2Stream(session, streamId);
    return PassOn(id, object);
}

}  // namespace corvane
