#include "service/transactions/HttpTransactionAssembly.h"

#include <ctime>
#include <new>

#include "ipc/IpcRecordSenders.h"
#include "service/LogDiagnostic.h"
#include "service/assembly/GrpcMessages.h"
#include "service/assembly/WebSocketFrames.h"
#include "service/assembly/HeaderText.h"
#include "service/streams/Http2StreamText.h"
#include "service/streams/StreamSessionState.h"
#include "service/transactions/CaptureDecision.h"
#include "service/transactions/TransactionMessages.h"

namespace corvane {

namespace {

bool IsInterimStatus(std::string_view code) {
    int value = 0;
    return ParseDigits(code, value) && value >= 100 && value <= 199 && value != 101;
}

const RuleSetSnapshot* Raw(const RuleSetSnapshotPtr& p) { return p.get(); }

}  // namespace

HttpTransactionAssembly::HttpTransactionAssembly(NetFilterHelper& engine, HttpAssemblyOptions options)
    : engine_(&engine),
      kit_(engine.kit()),
      ipc_(engine.ipc()),
      rules_(engine.rules()),
      clock_(engine.clock()),
      options_(std::move(options)),
      sender_(ipc_.Sink(), clock_) {}

// ---------------------------------------------------------------------------
// State

void HttpTransactionAssembly::ResetRequestState(HttpRequestState& r) {
    r.NegotiatedAlpn.clear();
    r.GrpcService.clear();
    r.GrpcMethod.clear();
    r.GrpcEncoding.clear();
    r.GrpcAcceptEncoding.clear();
    r.RequestMetadataRaw.clear();
    r.IsWebsocket = 0;
    r.IsGrpc = 0;
    r.RequestGrpcMessageCount = 0;
    r.Reserved = 0;
}

ConnectionAssemblyState& HttpTransactionAssembly::StateOf(ConnectionSession& session) {
    if (!session.assemblyState) session.assemblyState = std::make_shared<ConnectionAssemblyState>();
    return *static_cast<ConnectionAssemblyState*>(session.assemblyState.get());
}

void HttpTransactionAssembly::AfterExchangeRemoved(ConnectionSession& session) {
    ConnectionAssemblyState& state = StateOf(session);
    if (!state.exchanges.empty()) {
        session.pinnedSnapshot = state.exchanges.back().pin;
        session.Excluded = state.exchanges.front().excluded;
        return;
    }
    if (session.streamState && !session.streamState->streams.empty()) return;
    session.Excluded = 0;
    session.pinnedSnapshot.reset();
    session.declaredContentLengthFlag = 0;
    session.declaredContentLength = 0;
    if (engine_) engine_->ResetSessionTimings(&session);
}

void HttpTransactionAssembly::EndFrontExchange(ConnectionSession& session) {
    ConnectionAssemblyState& state = StateOf(session);
    if (state.exchanges.empty()) return;
    // The upgraded connection keeps its transaction for its frames.
    if (state.exchanges.front().response.IsWebsocket != 0) return;
    state.exchanges.pop_front();
    AfterExchangeRemoved(session);
}

// ---------------------------------------------------------------------------
// Notices, reads and the dump

void HttpTransactionAssembly::Notify(uint32_t type, uint32_t id, uint32_t value) {
    CaptureNotification n;
    n.Id = id;
    n.Type = type;
    n.Value = value;
    (void)SendCaptureNotification(ipc_.Sink(), n);
}

int32_t HttpTransactionAssembly::GetContentStreamSize(const kit::KitObject& object) {
    const kit::KitStream* body = object.stream(kit::kStreamBody);
    return body ? ClipStreamSize(static_cast<int64_t>(body->size())) : 0;
}

std::string HttpTransactionAssembly::ReadKitContent(kit::KitObject& object, std::string_view headerText,
                                                    ContentDecodeResult& result) {
    result = ContentDecodeResult::NothingToDecode;
    kit::KitStream* stream = object.stream(kit::kStreamBody);
    if (stream == nullptr || stream->size() == 0) return {};
    result = GetContentDecodeResult(headerText, stream, options_.maxDecodedBody);
    const uint64_t size = stream->size();
    if (size >= (uint64_t{1} << 31)) {
        if (contentTooLarge_.ShouldLog())
            LogDiagnostic("HTTP content is too large to allocate in the service. size=%lld",
                          static_cast<long long>(size));
        return {};
    }
    std::string body;
    try {
        body.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        if (contentAllocation_.ShouldLog())
            LogDiagnostic("Failed to allocate HTTP content buffer in the service. size=%lld",
                          static_cast<long long>(size));
        return {};
    }
    stream->seek(0);
    size_t got = 0;
    while (got < body.size()) {
        int64_t n = stream->read(body.data() + got, body.size() - got);
        if (n < 1) break;
        got += static_cast<size_t>(n);
    }
    body.resize(got);
    return body;
}

void HttpTransactionAssembly::DetectGrpc(HttpRequestState& request) {
    GrpcRequestFields fields = DetectGrpcRequest(request.HeaderText, request.RequestMetadataRaw);
    request.IsGrpc = fields.IsGrpc;
    request.GrpcService = std::move(fields.GrpcService);
    request.GrpcMethod = std::move(fields.GrpcMethod);
    request.GrpcEncoding = std::move(fields.GrpcEncoding);
    request.GrpcAcceptEncoding = std::move(fields.GrpcAcceptEncoding);
}

void HttpTransactionAssembly::Dump(uint32_t id, bool requestHalf, const HttpRequestState& request,
                                   const HttpResponseState& response, std::string_view body,
                                   const TransactionTimings& timings) {
    if (engine_ == nullptr) return;
    std::shared_ptr<const DumpSettings> dump = engine_->CurrentDumpSettings();
    if (!dump || !dump->enabled) return;
    if (options_.dump) {
        options_.dump(*dump, id, requestHalf, request, response, body, timings);
        return;
    }
    PerTransactionFileSet* files = nullptr;
    {
        // One file set per desktop user for the whole run, so a run never
        // writes into the buckets of an earlier one.
        std::lock_guard lock(dumpMutex_);
        auto& slot = fileSets_[{dump->ownerUid, dump->ownerGid}];
        if (!slot) slot = std::make_unique<PerTransactionFileSet>(DumpOwner{dump->ownerUid, dump->ownerGid});
        files = slot.get();
    }
    (void)files->DumpTransactionFiles(dump->folder, id, requestHalf, ToNewRequestMessage(request), ToResponseMessage(response), body,
                                      timings, std::time(nullptr));
}

std::optional<std::string> HttpTransactionAssembly::ReadResponseFile(const std::string& path) {
    if (options_.responseFiles) return options_.responseFiles(path);
    std::optional<uid_t> holder = ipc_.GateHolderUid();
    if (!holder) return std::nullopt;
    auto read = ReadFileAsUser(path, *holder);
    if (!read) return std::nullopt;
    return std::move(read.value());
}

// ---------------------------------------------------------------------------
// Reports

void HttpTransactionAssembly::ReportHttpRequest(const ConnectionSession& session, HttpRequestState& request,
                                                HttpResponseState& response, const TransactionTimings& timings,
                                                kit::KitObject& object, bool sendHead) {
    const int32_t raw = GetContentStreamSize(object);
    std::unique_ptr<kit::KitObject> clone;
    if (HasCompressedContent(request.HeaderText)) clone = object.clone();
    ContentDecodeResult decode = ContentDecodeResult::NothingToDecode;
    std::string body = ReadKitContent(clone ? *clone : object, request.HeaderText, decode);

    request.ContentSizeRaw = static_cast<uint32_t>(raw);
    request.ContentSizeUnzip = static_cast<uint32_t>(clone ? GetContentStreamSize(*clone) : raw);
    request.Url = BuildRequestUrl(request.HeaderText, request.IsTls != 0);
    request.Timings = timings;
    request.ConnectionId = session.connectionSequence;
    request.ProtocolVersion = session.protocolVersion;
    request.RequestGrpcMessageCount = 0;
    std::vector<GrpcMessageEntry> grpc;
    if (request.IsGrpc != 0) {
        grpc = ParseGrpcMessages(reinterpret_cast<const uint8_t*>(body.data()), body.size(), request.GrpcEncoding);
        request.RequestGrpcMessageCount = static_cast<uint32_t>(grpc.size());
    }

    if (sendHead) {
        NewRequestMessage head = ToNewRequestMessage(request);
        (void)sender_.SendNewRequestMessage(head);
    }
    if (!body.empty() && request.IsWebsocket == 0) SendRequestBody(request, body);
    if (request.Id != 0 && decode == ContentDecodeResult::Failed) Notify(kNoticeDecodeFailed, request.Id, 0);
    if (!grpc.empty()) (void)SendGrpcEntries(sender_, request.Id, 0, grpc, clock_);
    if (request.IsModified != 0) Notify(kNoticeModified, request.Id, 0);
    Dump(request.Id, true, request, response, body, timings);
}

void HttpTransactionAssembly::SendRequestBody(const HttpRequestState& request, std::string_view body) {
    const int64_t now = Now();
    if (request.StreamId == 0 || engine_ == nullptr) {
        (void)sender_.SendRequestDataMessages(request.Id, 0, reinterpret_cast<const uint8_t*>(body.data()),
                                              body.size(), now);
        return;
    }
    // A stream's parts each take the next number of the engine's packet counter.
    for (size_t offset = 0; offset < body.size(); offset += kHttpBodyPartMax) {
        size_t n = std::min(kHttpBodyPartMax, body.size() - offset);
        if (!sender_.SendRequestDataMessages(request.Id, engine_->NextPacketId(),
                                             reinterpret_cast<const uint8_t*>(body.data() + offset), n, now))
            return;
    }
}

void HttpTransactionAssembly::ReportHttpResponse(HttpRequestState& request, HttpResponseState& response,
                                                 const TransactionTimings& timings, kit::KitObject& object) {
    if (request.Id == 0) return;
    const int32_t raw = GetContentStreamSize(object);
    std::unique_ptr<kit::KitObject> clone;
    if (HasCompressedContent(response.HeaderText)) clone = object.clone();
    ContentDecodeResult decode = ContentDecodeResult::NothingToDecode;
    std::string body = ReadKitContent(clone ? *clone : object, response.HeaderText, decode);

    response.Id = request.Id;
    response.ContentSizeRaw = static_cast<uint32_t>(raw);
    response.ContentSizeUnzip = static_cast<uint32_t>(clone ? GetContentStreamSize(*clone) : raw);
    response.StatusCode = GetStatusCode(response.HeaderText);
    response.Timings = timings;
    response.ResponseGrpcMessageCount = 0;
    // The Upgrade token is compared ignoring case, as WebSocket servers may
    // write it either way; a miss would lose every frame of the connection.
    if (IsWebSocketUpgradeResponse(response.StatusCode, response.HeaderText)) response.IsWebsocket = 1;

    std::vector<GrpcMessageEntry> grpc;
    GrpcStatusFields status;
    if (ReadGrpcStatus(request.IsGrpc != 0, response.HeaderText, response.ResponseMetadataRaw, response.TrailersRaw,
                       status)) {
        response.GrpcStatus = status.GrpcStatus;
        response.GrpcStatusMessage = status.GrpcStatusMessage;
        grpc = ParseGrpcMessages(reinterpret_cast<const uint8_t*>(body.data()), body.size(),
                                 GetResponseGrpcEncoding(response.HeaderText, response.ResponseMetadataRaw,
                                                         response.TrailersRaw));
        response.ResponseGrpcMessageCount = static_cast<uint32_t>(grpc.size());
    }

    ResponseMessage head = ToResponseMessage(response);
    (void)sender_.SendResponseMessage(head);
    if (!body.empty() && response.IsWebsocket == 0)
        (void)sender_.SendResponseDataMessages(response.Id, reinterpret_cast<const uint8_t*>(body.data()),
                                               body.size(), Now());
    if (decode == ContentDecodeResult::Failed) Notify(kNoticeDecodeFailed, response.Id, 1);
    if (!grpc.empty()) (void)SendGrpcEntries(sender_, response.Id, 1, grpc, clock_);
    if (response.IsModified != 0) Notify(kNoticeModified, response.Id, 0);
    Dump(request.Id, false, request, response, body, timings);
}

void HttpTransactionAssembly::ReportResponseCompleteness(const HttpRequestState& request,
                                                         const HttpResponseState& response, bool declaredFlag,
                                                         int64_t declaredLength, int64_t bodySize) {
    if (request.Id == 0) return;
    uint32_t value = 0;
    if (response.IsWebsocket != 0) {
        value = 3;
    } else if (response.HeaderText.empty() || response.StatusCode.empty()) {
        value = 1;
    } else {
        const std::string& code = response.StatusCode;
        bool bodyExpected = !(code[0] == '1' || code.compare(0, 3, "204") == 0 || code.compare(0, 3, "304") == 0);
        if (bodyExpected) {
            RequestLine line = ParseRequestLine(request.HeaderText);
            if (line.ok && EqualsNoCase(line.method, "HEAD")) bodyExpected = false;
        }
        if (!bodyExpected || !declaredFlag || bodySize >= declaredLength) return;
        value = 2;
    }
    Notify(kNoticeIncomplete, request.Id, value);
}

void HttpTransactionAssembly::ReportKitStatusText(kit::KitObject& object, ConnectionSession* session) {
    if (engine_ == nullptr || !engine_->EngineLive() || !ipc_.IsUiRunning()) return;
    std::string text = ReadStreamToString(object.stream(0));
    if (text.empty()) return;
    CaptureNotification n;
    n.Type = kNoticeStatusText;
    n.Text1 = text;
    n.Text2 = session ? session->request.App : std::string();
    (void)SendCaptureNotification(ipc_.Sink(), n);
}

void HttpTransactionAssembly::RecordDeclaredContentLength(Http1Exchange& exchange, const kit::KitObject& object) {
    if (exchange.declaredContentLengthFlag != 0) return;
    std::string value = GetHeaderValue(GetKitHttpHeaderText(&object), "content-length:");
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (value.empty() || value.size() > 18) return;
    int64_t number = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return;
        number = number * 10 + (c - '0');
    }
    exchange.declaredContentLengthFlag = 1;
    exchange.declaredContentLength = number;
}

// ---------------------------------------------------------------------------
// HTTP/1 handlers

kit::KitStatus HttpTransactionAssembly::OnHttpRequest(kit::EndpointId id, kit::KitObject& object,
                                                      ConnectionSession& session) {
    if (engine_ == nullptr) return PassOn(id, object);
    ConnectionAssemblyState& state = StateOf(session);
    if (state.exchanges.empty() || state.exchanges.back().requestComplete) state.exchanges.emplace_back();
    Http1Exchange& exchange = state.exchanges.back();
    exchange.requestComplete = true;
    if (!exchange.pin) exchange.pin = rules_.Pin();
    session.pinnedSnapshot = exchange.pin;
    RuleSetSnapshotPtr snapshot = exchange.pin;
    if (!snapshot) return PassOn(id, object);

    // The connection's fields, a fresh transaction on top of them.
    HttpRequestState& request = exchange.request;
    request = session.request;
    request.Id = 0;
    ResetRequestState(request);
    exchange.response = HttpResponseState{};
    request.IsTls = kit_.IsFilterActive(id, kit::kFilterTls) ? 1 : 0;
    request.HeaderText = GetKitHttpHeaderText(&object);
    // A redirect of the connection marks its first transaction only.
    session.request.IsModified = 0;

    HttpFilterDecision decision =
        DecideCapture(Raw(snapshot), request.HeaderText, request.App, request.IsTls != 0, request.IpAddr);
    exchange.excluded = decision.Excluded != 0 ? 1 : 0;
    session.Excluded = exchange.excluded;
    if (exchange.excluded != 0) {
        if (!IsOwnTraffic(request.App, request.HeaderText, request.IsTls != 0))
            ReportFilteredTransaction(ipc_.Sink(), decision.ExcludingRuleId, request.IsClient, Raw(snapshot));
        return PassOn(id, object);
    }

    ReportRuleHit(ipc_.Sink(), kNoticeCaptureOnlyHit, decision.CaptureOnlyRuleId, Raw(snapshot));
    request.Id = engine_->NextTransactionId();
    session.request.Id = request.Id;
    engine_->StampRequestStart(&session);
    if (ApplyHeaderEdits(ipc_.Sink(), Raw(snapshot), {}, request.IsTls != 0, object)) request.IsModified = 1;
    request.HeaderText = GetKitHttpHeaderText(&object);
    request.StreamId = 0;
    DetectGrpc(request);
    ReportHttpRequest(session, request, exchange.response, session.timings, object, true);

    auto answer = ApplyAutoResponder(ipc_.Sink(), Raw(snapshot), request.HeaderText, request.IsTls != 0,
                                     object, [this](const std::string& path) { return ReadResponseFile(path); });
    if (!answer) return PassOn(id, object);

    HttpResponseState& response = exchange.response;
    response.HeaderText = GetKitHttpHeaderText(answer.get());
    response.IsModified = 1;
    response.StreamId = 0;
    ReportHttpResponse(request, response, session.timings, *answer);
    // Answered here: no response of the server will follow for this request.
    state.exchanges.pop_back();
    AfterExchangeRemoved(session);
    return kit_.PostObject(id, *answer);
}

kit::KitStatus HttpTransactionAssembly::OnHttpResponse(kit::EndpointId id, kit::KitObject& object,
                                                       ConnectionSession& session) {
    ConnectionAssemblyState& state = StateOf(session);
    if (engine_ == nullptr || state.exchanges.empty()) return PassOn(id, object);
    // An interim answer (100 Continue and the like) is not the exchange's
    // response; the final one follows.
    if (IsInterimStatus(GetStatusCode(GetKitHttpHeaderText(&object)))) return PassOn(id, object);

    Http1Exchange& exchange = state.exchanges.front();
    HttpRequestState& request = exchange.request;
    HttpResponseState& response = exchange.response;
    if (request.Id != 0 && exchange.excluded == 0 && exchange.sse->active()) {
        engine_->StampResponseComplete(&session);
        response.Timings = session.timings;
        streams_.sse().Finish(response, *exchange.sse, SseEndReason::CompleteResponse, &object, false);
        ReportResponseCompleteness(request, response, exchange.declaredContentLengthFlag != 0,
                                   exchange.declaredContentLength, GetContentStreamSize(object));
    } else if (request.Id != 0 && exchange.excluded == 0) {
        engine_->StampResponseComplete(&session);
        if (exchange.pin &&
            ApplyHeaderEdits(ipc_.Sink(), Raw(exchange.pin), request.HeaderText, request.IsTls != 0, object))
            response.IsModified = 1;
        response.HeaderText = GetKitHttpHeaderText(&object);
        if (exchange.declaredContentLengthFlag != 0 && response.IsModified == 0)
            response.HeaderText = RewriteContentLength(response.HeaderText, exchange.declaredContentLength);
        response.StreamId = 0;
        ReportHttpResponse(request, response, session.timings, object);
        if (response.IsWebsocket == 0)
            ReportResponseCompleteness(request, response, exchange.declaredContentLengthFlag != 0,
                                       exchange.declaredContentLength, GetContentStreamSize(object));
        else
            session.response.IsWebsocket = 1;
    }
    EndFrontExchange(session);
    return PassOn(id, object);
}

// ---------------------------------------------------------------------------
// Partial objects

kit::PartVerdict HttpTransactionAssembly::OnDataPartAvailable(kit::EndpointId id, kit::KitObject& object,
                                                              ConnectionSession* session) {
    const int type = object.type();
    if (type == kit::kObjectStatusText) {
        ReportKitStatusText(object, session);
        return kit::PartVerdict::Pass;
    }
    if (type == kit::kObjectHttp2Request || type == kit::kObjectHttp2Response)
        return streams_.http2().OnDataPartAvailable(id, object, session);
    if (session == nullptr || !ipc_.IsUiRunning()) return kit::PartVerdict::Pass;
    ConnectionAssemblyState& state = StateOf(*session);

    if (type == kit::kObjectHttpRequest) {
        if (state.exchanges.empty() || state.exchanges.back().requestComplete) state.exchanges.emplace_back();
        Http1Exchange& exchange = state.exchanges.back();
        if (!exchange.pin) exchange.pin = rules_.Pin();
        session->pinnedSnapshot = exchange.pin;
        const RuleSetSnapshot* snapshot = Raw(exchange.pin);
        if (snapshot == nullptr) {
            // Passed whole: no complete object follows, the slot stays uncaptured.
            exchange.requestComplete = true;
            return kit::PartVerdict::Pass;
        }
        if (snapshot->HasEnabledAutoResponderRule != 0 || snapshot->HasRequestHeaderEdits != 0)
            return IsGrpcOrWebSocketUpgrade(GetKitHttpHeaderText(&object)) ? kit::PartVerdict::FlowAndDeliver
                                                                            : kit::PartVerdict::Hold;
        return kit::PartVerdict::FlowAndDeliver;
    }

    if (type == kit::kObjectHttpResponse) {
        if (state.exchanges.empty()) return kit::PartVerdict::Pass;
        Http1Exchange& exchange = state.exchanges.front();
        const bool interim = IsInterimStatus(GetStatusCode(GetKitHttpHeaderText(&object)));
        if (exchange.request.Id == 0 || exchange.excluded != 0) {
            // Passed whole, so its complete object never comes: the exchange ends here.
            if (!interim) EndFrontExchange(*session);
            return kit::PartVerdict::Pass;
        }
        if (interim) return kit::PartVerdict::FlowAndDeliver;
        RecordDeclaredContentLength(exchange, object);
        switch (streams_.sse().OnHttp1ResponsePart(exchange.request, exchange.response, exchange.excluded != 0,
                                                    *exchange.sse, object, session->timings)) {
            case SseCapture::PartResult::Started:
                // The event stream's end is the connection's, not a declared length.
                exchange.declaredContentLengthFlag = 0;
                exchange.declaredContentLength = 0;
                return kit::PartVerdict::ForwardAndReportNext;
            case SseCapture::PartResult::Pumped:
                return kit::PartVerdict::ForwardAndReportNext;
            case SseCapture::PartResult::NotEventStream:
                break;
        }
        const RuleSetSnapshot* snapshot = Raw(exchange.pin);
        if (snapshot != nullptr && snapshot->HasEnabledHttpModifierRule != 0 && snapshot->HasResponseHeaderEdits != 0) {
            if (IsGrpcOrWebSocketUpgrade(GetKitHttpHeaderText(&object)) ||
                IsGrpcOrWebSocketUpgrade(exchange.request.HeaderText))
                return kit::PartVerdict::FlowAndDeliver;
            return kit::PartVerdict::Hold;
        }
        return kit::PartVerdict::FlowAndDeliver;
    }

    return kit::PartVerdict::Pass;
}

// ---------------------------------------------------------------------------
// WebSocket frames of an upgraded HTTP/1 connection

void HttpTransactionAssembly::RecordWebSocketFrame(kit::EndpointId, kit::KitObject& object,
                                                   ConnectionSession& session) {
    ConnectionAssemblyState& state = StateOf(session);
    if (engine_ == nullptr || state.exchanges.empty()) return;
    const Http1Exchange& exchange = state.exchanges.front();
    (void)streams_.webSocket().ReportKitFrame(object, exchange.request.Id, exchange.response.Id);
}

// ---------------------------------------------------------------------------
// Close

void HttpTransactionAssembly::OnConnectionClosing(kit::EndpointId, ConnectionSession& session) {
    ConnectionAssemblyState& state = StateOf(session);
    for (Http1Exchange& exchange : state.exchanges) {
        if (!exchange.requestComplete || exchange.excluded != 0) continue;
        if (exchange.sse->active()) {
            exchange.response.Timings = session.timings;
            streams_.sse().Finish(exchange.response, *exchange.sse, SseEndReason::ConnectionClosed, nullptr, false);
        }
        ReportResponseCompleteness(exchange.request, exchange.response, exchange.declaredContentLengthFlag != 0,
                                   exchange.declaredContentLength, 0);
    }
    state.exchanges.clear();
    streams_.OnConnectionClosing(session);
    if (session.streamState) {
        for (auto& [streamId, stream] : session.streamState->streams.records())
            if (!stream.Excluded) ReportResponseCompleteness(stream.request, stream.response, false, 0, 0);
        session.streamState->streams.records().clear();
    }
}

// ---------------------------------------------------------------------------
// HTTP/2 streams: the streaming roads', with this assembly's reports and rules

kit::KitStatus HttpTransactionAssembly::OnHttp2Request(kit::EndpointId id, kit::KitObject& object,
                                                       ConnectionSession& session) {
    if (engine_ == nullptr) return PassOn(id, object);
    return streams_.http2().OnHttp2RequestComplete(id, object, session);
}

kit::KitStatus HttpTransactionAssembly::OnHttp2Response(kit::EndpointId id, kit::KitObject& object,
                                                        ConnectionSession& session) {
    if (engine_ == nullptr) return PassOn(id, object);
    return streams_.http2().OnHttp2ResponseComplete(id, object, session);
}

bool HttpTransactionAssembly::StreamHooks::IsUiRunning() { return owner_.ipc_.IsUiRunning(); }
uint32_t HttpTransactionAssembly::StreamHooks::NextTransactionId() { return owner_.engine_->NextTransactionId(); }
uint32_t HttpTransactionAssembly::StreamHooks::NextPacketId() { return owner_.engine_->NextPacketId(); }
RuleSetSnapshotPtr HttpTransactionAssembly::StreamHooks::CurrentSnapshot() { return owner_.rules_.Pin(); }

bool HttpTransactionAssembly::StreamHooks::IsTls(const ConnectionSession& session) {
    return owner_.kit_.IsFilterActive(session.endpointId, kit::kFilterTls);
}

bool HttpTransactionAssembly::StreamHooks::DecideCapture(const RuleSetSnapshot& snapshot,
                                                         const ConnectionSession& session,
                                                         std::string_view requestHeaderText, bool isTls) {
    const HttpRequestState& connection = session.request;
    HttpFilterDecision decision =
        corvane::DecideCapture(&snapshot, requestHeaderText, connection.App, isTls, connection.IpAddr);
    if (decision.Excluded != 0) {
        if (!IsOwnTraffic(connection.App, requestHeaderText, isTls))
            ReportFilteredTransaction(owner_.ipc_.Sink(), decision.ExcludingRuleId, connection.IsClient, &snapshot);
        return false;
    }
    ReportRuleHit(owner_.ipc_.Sink(), kNoticeCaptureOnlyHit, decision.CaptureOnlyRuleId, &snapshot);
    return true;
}

bool HttpTransactionAssembly::StreamHooks::ApplyRequestHeaderEdits(const RuleSetSnapshot& snapshot, bool isTls,
                                                                   kit::KitObject& request) {
    return ApplyHttp2HeaderEdits(owner_.ipc_.Sink(), &snapshot, BuildHttp2StreamText(&request, Http2TextForm::Request),
                                 isTls, request);
}

bool HttpTransactionAssembly::StreamHooks::ApplyResponseHeaderEdits(const RuleSetSnapshot& snapshot,
                                                                    std::string_view requestHeaderText, bool isTls,
                                                                    kit::KitObject& response) {
    return ApplyHttp2HeaderEdits(owner_.ipc_.Sink(), &snapshot, requestHeaderText, isTls, response);
}

std::unique_ptr<kit::KitObject> HttpTransactionAssembly::StreamHooks::ApplyAutoResponder(
    const RuleSetSnapshot& snapshot, std::string_view requestHeaderText, bool isTls, const kit::KitObject& request) {
    return corvane::ApplyAutoResponder(owner_.ipc_.Sink(), &snapshot, requestHeaderText, isTls, request,
                                       [this](const std::string& path) { return owner_.ReadResponseFile(path); });
}

void HttpTransactionAssembly::StreamHooks::ReportHttpRequest(const ConnectionSession& session,
                                                             HttpRequestState& request, HttpResponseState& response,
                                                             const TransactionTimings& timings, kit::KitObject& object,
                                                             bool sendHead) {
    owner_.ReportHttpRequest(session, request, response, timings, object, sendHead);
}

void HttpTransactionAssembly::StreamHooks::ReportHttpResponse(HttpRequestState& request, HttpResponseState& response,
                                                              const TransactionTimings& timings,
                                                              kit::KitObject& object) {
    owner_.ReportHttpResponse(request, response, timings, object);
}

void HttpTransactionAssembly::StreamHooks::ReportResponseIncomplete(const HttpRequestState& request,
                                                                    const HttpResponseState& response) {
    owner_.ReportResponseCompleteness(request, response, false, 0, 0);
}

void HttpTransactionAssembly::StreamHooks::ResetSessionTransaction(ConnectionSession& session) {
    owner_.AfterExchangeRemoved(session);
}

void HttpTransactionAssembly::StreamHooks::EndConnectionEventStream(ConnectionSession& session) {
    ConnectionAssemblyState& state = owner_.StateOf(session);
    if (state.exchanges.empty()) return;
    Http1Exchange& exchange = state.exchanges.front();
    owner_.streams_.sse().EndReplacedByHttp2Request(exchange.response, *exchange.sse, session.timings);
}

}  // namespace corvane
