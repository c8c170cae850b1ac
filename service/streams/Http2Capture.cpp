#include "service/streams/Http2Capture.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/capturekit/KitObject.h"
#include "service/assembly/GrpcMessages.h"
#include "service/assembly/HeaderText.h"
#include "service/assembly/WebSocketFrames.h"
#include "service/streams/Http2StreamText.h"
#include "service/streams/RequestBodyPump.h"
#include "service/streams/StreamMessages.h"
#include "service/streams/StreamSessionState.h"

namespace corvane {

namespace {

bool IsHttp2Type(int type) { return type == kit::kObjectHttp2Request || type == kit::kObjectHttp2Response; }

void ClearGrpcFields(HttpRequestState& request) {
    request.IsGrpc = 0;
    request.GrpcService.clear();
    request.GrpcMethod.clear();
    request.GrpcEncoding.clear();
    request.GrpcAcceptEncoding.clear();
    request.RequestGrpcMessageCount = 0;
}

}  // namespace

void Http2Capture::EraseHttp2Stream(ConnectionSession& session, int32_t streamId) {
    Http2StreamTable& table = StreamsOf(session).streams;
    if (table.Erase(streamId) && table.empty()) hooks_.ResetSessionTransaction(session);
}

void Http2Capture::ForgetStream(ConnectionSession& session, const kit::KitObject& object) {
    if (!IsHttp2Type(object.type()) || !session.streamState) return;
    if (int32_t streamId = GetKitStreamId(&object); streamId > 0) EraseHttp2Stream(session, streamId);
}

void Http2Capture::OnConnectionClosing(ConnectionSession& session) {
    if (!session.streamState) return;
    StreamSessionState& state = *session.streamState;
    for (auto& [streamId, record] : state.streams.records()) {
        if (!record.sse.active()) continue;
        record.response.Timings = record.timings;
        sse_.Finish(record.response, record.sse, SseEndReason::ConnectionClosed, nullptr, true);
    }
}

// ---------------------------------------------------------------------------
// Partial objects

kit::PartVerdict Http2Capture::OnDataPartAvailable(kit::EndpointId, kit::KitObject& object,
                                                   ConnectionSession* session) {
    const int type = object.type();
    if (!IsHttp2Type(type) || session == nullptr) return kit::PartVerdict::Pass;
    if (!hooks_.IsUiRunning()) {
        // A passed object is never delivered complete, so its record would stay.
        ForgetStream(*session, object);
        return kit::PartVerdict::Pass;
    }
    // The shared reports take the version from the session; a stream may be
    // reported from a part, before any complete HTTP/2 object marked it.
    session->protocolVersion = kProtocolVersionHttp2;
    const int32_t streamId = GetKitStreamId(&object);
    if (streamId <= 0) return kit::PartVerdict::Pass;
    Http2StreamTable& table = StreamsOf(*session).streams;
    const int64_t now = Now();
    Http2StreamState* record = nullptr;
    if (type == kit::kObjectHttp2Request) {
        record = &table.FindOrCreate(streamId);
        if (!record->pin) record->pin = hooks_.CurrentSnapshot();
        if (record->timings.sendStart == 0) record->timings.sendStart = now;
        record->timings.sendEnd = now;
    } else {
        // A response part never creates a record: it passes when its request was not seen.
        record = table.Find(streamId);
        if (record == nullptr) return kit::PartVerdict::Pass;
        if (record->timings.recvStart == 0) record->timings.recvStart = now;
        record->timings.recvEnd = now;
    }
    if (!record->pin) {
        EraseHttp2Stream(*session, streamId);
        return kit::PartVerdict::Pass;
    }
    // The response already ended: the request's complete object ends the
    // record, and only a request that is read as it streams is read on.
    if (record->responseEnded && !record->streamedRequest) return kit::PartVerdict::FlowAndDeliver;
    return type == kit::kObjectHttp2Request ? OnRequestPart(*session, *record, object, streamId)
                                            : OnResponsePart(*session, *record, object, streamId);
}

kit::PartVerdict Http2Capture::OnRequestPart(ConnectionSession& session, Http2StreamState& record,
                                             kit::KitObject& object, int32_t streamId) {
    if (grpc_.TakeRequestPart(session, record, object, streamId)) return kit::PartVerdict::ForwardAndReportNext;
    if (record.request.IsWebsocket != 0 && record.wsClient.open) {
        webSocket_.PumpHttp2Data(record, true, object);
        return kit::PartVerdict::ForwardAndReportNext;
    }
    if (!record.streamedRequest && IsWebSocketConnectBlock(ReadHeaderStreamText(&object)))
        return OpenWebSocketRequest(session, record, object, streamId);
    if (record.plainStreaming) {
        if (record.Excluded) return kit::PartVerdict::FlowAndDeliver;
        (void)PumpRequestBody(sender_, hooks_, clock_, record, object);
        return kit::PartVerdict::ForwardAndReportNext;
    }
    const RuleSetSnapshot& rules = *record.pin;
    if ((rules.HasEnabledAutoResponderRule != 0 || rules.HasRequestHeaderEdits != 0) &&
        !IsGrpcOrWebSocketHttp2Request(&object, &record))
        return kit::PartVerdict::Hold;
    if (!record.streamedRequest && ReportsAsItArrives(record, object))
        return OpenPlainRequestStream(session, record, object, streamId);
    return kit::PartVerdict::FlowAndDeliver;
}

bool Http2Capture::ReportsAsItArrives(const Http2StreamState& record, kit::KitObject& object) {
    if (record.responseEnded || IsGrpcOrWebSocketHttp2Request(&object, &record)) return false;
    const std::string length = GetHeaderValueAnyLine(ReadHeaderStreamText(&object), "content-length:");
    if (length.empty() || length.size() > 19 ||
        !std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoull(length) < kReportAsItArrivesFrom)
        return false;
    return !hooks_.ReportNeedsWholeRequestBody(BuildHttp2StreamText(&object, Http2TextForm::Request));
}

kit::PartVerdict Http2Capture::OpenPlainRequestStream(ConnectionSession& session, Http2StreamState& record,
                                                      kit::KitObject& object, int32_t streamId) {
    const bool captured = OpenStreamedRequest(session, record, object, streamId);
    record.plainStreaming = true;
    if (!captured) return kit::PartVerdict::FlowAndDeliver;
    hooks_.ReportRequestHeadAhead(session, record.request, record.timings);
    (void)PumpRequestBody(sender_, hooks_, clock_, record, object);
    return kit::PartVerdict::ForwardAndReportNext;
}

kit::PartVerdict Http2Capture::OnResponsePart(ConnectionSession&, Http2StreamState& record, kit::KitObject& object,
                                              int32_t streamId) {
    if (record.request.IsWebsocket != 0 && record.request.Id != 0 && !record.Excluded) {
        if (!record.wsServer.open && IsStatus200Block(ReadHeaderStreamText(&object)))
            webSocket_.ReportHttp2Response(record, object, streamId);
        if (record.wsServer.open) {
            webSocket_.PumpHttp2Data(record, false, object);
            return kit::PartVerdict::ForwardAndReportNext;
        }
    }
    if (record.sse.active()) {
        sse_.Pump(record.sse, object);
        return kit::PartVerdict::ForwardAndReportNext;
    }
    if (!record.sse.checked() && sse_.TryStartHttp2(record, object, streamId))
        return kit::PartVerdict::ForwardAndReportNext;
    if (record.pin->HasResponseHeaderEdits != 0 && !IsGrpcHttp2Response(&object, &record))
        return kit::PartVerdict::Hold;
    return kit::PartVerdict::FlowAndDeliver;
}

// ---------------------------------------------------------------------------
// Requests

void Http2Capture::ReadRequestTexts(Http2StreamState& record, kit::KitObject& object) {
    HttpRequestState& request = record.request;
    request.HeaderText = BuildHttp2StreamText(&object, Http2TextForm::Request);
    request.RequestMetadataRaw = ReadHeaderStreamText(&object);
    request.IsWebsocket = IsWebSocketConnectBlock(request.RequestMetadataRaw) ? 1 : 0;
    request.Url = BuildRequestUrl(request.HeaderText, request.IsTls != 0);
    GrpcRequestFields grpc = DetectGrpcRequest(request.HeaderText, request.RequestMetadataRaw);
    request.IsGrpc = grpc.IsGrpc;
    request.GrpcService = grpc.GrpcService;
    request.GrpcMethod = grpc.GrpcMethod;
    request.GrpcEncoding = grpc.GrpcEncoding;
    request.GrpcAcceptEncoding = grpc.GrpcAcceptEncoding;
    // A WebSocket stream carries frames, not gRPC messages.
    if (request.IsWebsocket != 0) ClearGrpcFields(request);
}

void Http2Capture::SetUpRequest(const ConnectionSession& session, Http2StreamState& record, kit::KitObject& object,
                                int32_t streamId, bool isTls) {
    FillStreamRequest(record.request, session, streamId, isTls);
    ReadRequestTexts(record, object);
    record.response = HttpResponseState{};
    record.response.StreamId = static_cast<uint32_t>(streamId);
    record.Excluded = false;
    record.streamedRequest = record.plainStreaming = record.grpcStreaming = record.grpcOpen =
        record.requestDataSeen = false;
    record.requestBytesConsumed = 0;
    record.grpcSplitter = GrpcRequestSplitter{};
    record.sse.Reset();
    record.wsClient = WebSocketStreamState{};
    record.wsServer = WebSocketStreamState{};
}

void Http2Capture::OpenTransaction(const ConnectionSession& session, Http2StreamState& record) {
    const int64_t now = Now();
    record.request.Id = hooks_.NextTransactionId();
    if (record.timings.sendStart == 0) record.timings.sendStart = now;
    record.timings.sendEnd = now;
    record.timings.conStart = session.timings.conStart;
    record.timings.conEnd = session.timings.conEnd;
    record.request.Timings = record.timings;
}

bool Http2Capture::OpenStreamedRequest(ConnectionSession& session, Http2StreamState& record, kit::KitObject& object,
                                       int32_t streamId) {
    // Reported here in place of its complete request, so it replaces the
    // connection's own event stream here too.
    hooks_.EndConnectionEventStream(session);
    const bool isTls = hooks_.IsTls(session);
    SetUpRequest(session, record, object, streamId, isTls);
    record.streamedRequest = true;
    if (!hooks_.DecideCapture(*record.pin, session, record.request.HeaderText, isTls)) {
        record.Excluded = true;
        return false;
    }
    OpenTransaction(session, record);
    return true;
}

kit::PartVerdict Http2Capture::OpenWebSocketRequest(ConnectionSession& session, Http2StreamState& record,
                                                    kit::KitObject& object, int32_t streamId) {
    if (!OpenStreamedRequest(session, record, object, streamId)) return kit::PartVerdict::FlowAndDeliver;
    hooks_.ReportHttpRequest(session, record.request, record.response, record.timings, object, true);
    record.wsClient.open = true;
    webSocket_.PumpHttp2Data(record, true, object);
    return kit::PartVerdict::ForwardAndReportNext;
}

kit::KitStatus Http2Capture::OnHttp2RequestComplete(kit::EndpointId id, kit::KitObject& object,
                                                    ConnectionSession& session) {
    session.protocolVersion = kProtocolVersionHttp2;
    if (!hooks_.IsUiRunning()) {
        ForgetStream(session, object);
        return kit_.PostObject(id, object);
    }
    const int32_t streamId = GetKitStreamId(&object);
    StreamSessionState& state = StreamsOf(session);
    Http2StreamState* record = streamId > 0 ? state.streams.Find(streamId) : nullptr;

    if (record != nullptr && (record->streamedRequest || record->responseEnded)) {
        // The request was reported from its parts (what remains of its body is
        // read now), or it ends a stream whose response already ended.
        record->requestEnded = true;
        if (record->streamedRequest && record->request.Id != 0 && !record->Excluded) {
            if (record->grpcStreaming)
                grpc_.FinishRequestStream(*record, object);
            else if (record->request.IsWebsocket != 0)
                webSocket_.PumpHttp2Data(*record, true, object);
            else if (record->plainStreaming)
                (void)PumpRequestBody(sender_, hooks_, clock_, *record, object);
        }
        if (record->responseEnded) EraseHttp2Stream(session, streamId);
        return kit_.PostObject(id, object);
    }

    // A request on this connection ends the connection's own event stream.
    hooks_.EndConnectionEventStream(session);

    if (streamId <= 0) return kit_.PostObject(id, object);
    record = &state.streams.FindOrCreate(streamId);
    if (!record->pin) record->pin = hooks_.CurrentSnapshot();
    if (!record->pin) {
        EraseHttp2Stream(session, streamId);
        return kit_.PostObject(id, object);
    }
    const RuleSetSnapshot& rules = *record->pin;
    const bool isTls = hooks_.IsTls(session);
    SetUpRequest(session, *record, object, streamId, isTls);
    record->requestEnded = true;
    if (!hooks_.DecideCapture(rules, session, record->request.HeaderText, isTls)) {
        record->Excluded = true;
        return kit_.PostObject(id, object);
    }
    OpenTransaction(session, *record);
    HttpRequestState& request = record->request;
    const bool leftAlone = request.IsGrpc != 0 || request.IsWebsocket != 0;
    if (!leftAlone && hooks_.ApplyRequestHeaderEdits(rules, isTls, object)) {
        request.IsModified = 1;
        ReadRequestTexts(*record, object);
    }
    hooks_.ReportHttpRequest(session, request, record->response, record->timings, object, true);
    if (request.IsWebsocket != 0) {
        record->wsClient.open = true;
        webSocket_.PumpHttp2Data(*record, true, object);
    }

    std::unique_ptr<kit::KitObject> answer =
        leftAlone ? nullptr : hooks_.ApplyAutoResponder(rules, request.HeaderText, isTls, object);
    if (!answer) return kit_.PostObject(id, object);

    HttpResponseState& response = record->response;
    response.HeaderText = BuildHttp2StreamText(answer.get(), Http2TextForm::Response);
    response.IsModified = 1;
    response.ResponseMetadataRaw = ReadHeaderStreamText(answer.get());
    response.StreamId = static_cast<uint32_t>(streamId);
    const int64_t now = Now();
    if (record->timings.recvStart == 0) record->timings.recvStart = now;
    record->timings.recvEnd = now;
    hooks_.ReportHttpResponse(request, response, record->timings, *answer);
    // The canned answer ends the stream: no response comes from the server.
    EraseHttp2Stream(session, streamId);
    return kit_.PostObject(id, *answer);
}

// ---------------------------------------------------------------------------
// Responses

kit::KitStatus Http2Capture::OnHttp2ResponseComplete(kit::EndpointId id, kit::KitObject& object,
                                                     ConnectionSession& session) {
    session.protocolVersion = kProtocolVersionHttp2;
    const int32_t streamId = GetKitStreamId(&object);
    Http2StreamState* record = streamId > 0 ? StreamsOf(session).streams.Find(streamId) : nullptr;
    if (record == nullptr) return kit_.PostObject(id, object);
    if (!hooks_.IsUiRunning()) {
        EraseHttp2Stream(session, streamId);
        return kit_.PostObject(id, object);
    }
    if (!record->Excluded && record->request.Id != 0) {
        const int64_t now = Now();
        if (record->timings.recvStart == 0) record->timings.recvStart = now;
        record->timings.recvEnd = now;
        HttpRequestState& request = record->request;
        HttpResponseState& response = record->response;
        if (request.IsWebsocket != 0 && IsStatus200Block(ReadHeaderStreamText(&object))) {
            webSocket_.ReportHttp2Response(*record, object, streamId);
            webSocket_.PumpHttp2Data(*record, false, object);
        } else if (record->sse.active()) {
            response.Timings = record->timings;
            sse_.Finish(response, record->sse, SseEndReason::CompleteResponse, &object, true);
        } else if (ReadHeaderStreamText(&object).empty()) {
            // The kit's final object of a stream reset before any answer: no
            // response to show, only that none came.
            hooks_.ReportResponseIncomplete(request, response);
        } else {
            if (record->pin && !IsGrpcHttp2Response(&object, record) &&
                hooks_.ApplyResponseHeaderEdits(*record->pin, request.HeaderText, request.IsTls != 0, object))
                response.IsModified = 1;
            response.HeaderText = BuildHttp2StreamText(&object, Http2TextForm::Response);
            response.ResponseMetadataRaw = ReadHeaderStreamText(&object);
            response.StreamId = static_cast<uint32_t>(streamId);
            hooks_.ReportHttpResponse(request, response, record->timings, object);
        }
    }
    if (record->requestEnded)
        EraseHttp2Stream(session, streamId);
    else
        record->responseEnded = true;
    return kit_.PostObject(id, object);
}

}  // namespace corvane
