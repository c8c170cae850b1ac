#include "service/transactions/HttpTransactionAssembly.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <ctime>
#include <new>
#include <system_error>
#include <thread>

#include "ipc/IpcRecordSenders.h"
#include "platform/base/Folders.h"
#include "platform/capturekit/KitStream.h"
#include "platform/registry/Registry.h"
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

// Incomplete-answer notes kept for a desktop program that takes none now:
// as many exchanges as a reader that stands for minutes sees cut.
constexpr size_t kOwedCutNotesLimit = 1024;

// The kit kept only the first part of a body that went on whole (its spool
// budget was spent).
bool BodyCut(kit::KitObject& object) {
    const kit::KitStream* body = object.stream(kit::kStreamBody);
    return body != nullptr && body->cut();
}

}  // namespace

HttpTransactionAssembly::HttpTransactionAssembly(NetFilterHelper& engine, HttpAssemblyOptions options)
    : engine_(&engine),
      kit_(engine.kit()),
      ipc_(engine.ipc()),
      rules_(engine.rules()),
      clock_(engine.clock()),
      options_(std::move(options)),
      sender_(ipc_.Sink(), clock_),
      decodedBudget_(options_.sharedDecodedBudget
                         ? options_.sharedDecodedBudget
                         : std::make_shared<DecodedContentBudget>(
                               options_.decodedContentBudget.value_or(ConfiguredDecodedContentBudget()))) {}

uint64_t ConfiguredDecodedContentBudget() {
    for (Hive hive : {Hive::CurrentUser, Hive::LocalMachine}) {
        auto value = Registry::ForHive(hive).Get(kDiagnosticSettingsKey, kDecodedContentBudgetValue);
        if (!value) continue;
        auto mib = value->AsDword();
        if (mib && *mib > 0) return uint64_t{*mib} << 20;
    }
    return kDefaultDecodedContentBudget;
}

uint64_t ConfiguredSpoolBudget() {
    uint64_t budget = kit::kDefaultSpoolBudget;
    for (Hive hive : {Hive::CurrentUser, Hive::LocalMachine}) {
        auto value = Registry::ForHive(hive).Get(kDiagnosticSettingsKey, kSpoolBudgetValue);
        if (!value) continue;
        auto mib = value->AsDword();
        if (mib && *mib > 0) {
            budget = uint64_t{*mib} << 20;
            break;
        }
    }
    struct statvfs fs {};
    const std::string folder = TempFolder();
    if (::statvfs(folder.c_str(), &fs) == 0) {
        const uint64_t half = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize / 2;
        if (half < budget) {
            LogDiagnostic("The spool budget is %llu bytes, half the free space of %s.",
                          static_cast<unsigned long long>(half), folder.c_str());
            budget = half;
        }
    }
    return budget;
}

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
    SettleAsideReport(state);
    if (state.exchanges.empty()) return;
    // The upgraded connection keeps its transaction for its frames.
    if (state.exchanges.front().response.IsWebsocket != 0) return;
    state.exchanges.pop_front();
    AfterExchangeRemoved(session);
}

void HttpTransactionAssembly::NoteConnectionAlpn(kit::EndpointId id, ConnectionSession& session) {
    // Agreed once per connection, in its TLS handshake with the client; the
    // stream requests copy it from the connection's fields.
    if (!session.request.NegotiatedAlpn.empty() || !kit_.IsFilterActive(id, kit::kFilterTls)) return;
    session.request.NegotiatedAlpn = kit_.NegotiatedAlpn(id);
}

const std::string& HttpTransactionAssembly::ConnectionAlpn(kit::EndpointId id, ConnectionSession& session) {
    NoteConnectionAlpn(id, session);
    return session.request.NegotiatedAlpn;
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

bool HttpTransactionAssembly::FitsInReport(uint64_t size) {
    if (size < (uint64_t{1} << 31)) return true;
    if (contentTooLarge_.ShouldLog())
        LogDiagnostic("HTTP content is too large to allocate in the service. size=%lld", static_cast<long long>(size));
    return false;
}

KitContentBuffer HttpTransactionAssembly::ReadStreamBytes(kit::KitStream& stream) {
    KitContentBuffer buffer;
    const uint64_t size = stream.size();
    if (size == 0 || !FitsInReport(size)) return buffer;
    try {
        buffer.bytes_ = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        if (contentAllocation_.ShouldLog())
            LogDiagnostic("Failed to allocate HTTP content buffer in the service. size=%lld",
                          static_cast<long long>(size));
        return buffer;
    }
    stream.seek(0);
    size_t got = 0;
    while (got < size) {
        int64_t n = stream.read(buffer.bytes_.get() + got, static_cast<size_t>(size) - got);
        if (n < 1) break;
        got += static_cast<size_t>(n);
    }
    buffer.length_ = got;
    return buffer;
}

KitContent HttpTransactionAssembly::ReadKitContent(kit::KitObject& object, std::string_view headerText, bool whole,
                                                  uint32_t connection) {
    KitContent content;
    content.raw = content.unzip = GetContentStreamSize(object);
    kit::KitStream* stream = object.stream(kit::kStreamBody);
    if (stream == nullptr || stream->size() == 0) return content;
    content.stream = stream;
    if (HasCompressedContent(headerText)) {
        // Only a clone is decoded: the object goes on with the bytes it came
        // with. The clone draws on the spool budget like the body; one the
        // budget cut short is not decoded.
        content.clone = object.clone(true);
        kit::KitStream* decoded = content.clone ? content.clone->stream(kit::kStreamBody) : nullptr;
        if (decoded != nullptr && decoded->cut()) {
            content.clone.reset();
            decoded = nullptr;
            content.decode = ContentDecodeResult::Failed;
        }
        // The desktop side keeps the decoded body for as long as the session
        // does: one that inflates more than the ordinary is kept as received
        // (the desktop side decodes it when it is opened), so small bodies
        // that each inflate a thousandfold cannot fill its memory, however
        // many connections and servers they come from. Decoding stops there,
        // so what is not kept is not decoded only to be thrown away.
        const uint64_t allowance = kit::InflatedKeepAllowance(decoded != nullptr ? decoded->size() : 0);
        // A body larger than the whole budget can never be held decoded.
        const uint64_t held = std::min(options_.maxDecodedBody, decodedBudget_->limit());
        if (decoded != nullptr) {
            content.decode = GetContentDecodeResult(headerText, decoded, std::min(held, allowance));
            if (content.decode == ContentDecodeResult::Failed && allowance < held &&
                overKept_.ShouldLog(clock_.TickCount()))
                LogDiagnostic("HTTP content is kept as received: it inflates past %llu times its %llu bytes "
                              "(or is broken). connection=%u",
                              static_cast<unsigned long long>(kit::kInflatedKeptRatio),
                              static_cast<unsigned long long>(allowance / kit::kInflatedKeptRatio), connection);
        }
        if (content.decode == ContentDecodeResult::Decoded) {
            content.reservation = decodedBudget_->TryReserve(decoded->size());
            if (content.reservation) {
                content.stream = decoded;
                content.unzip = GetContentStreamSize(*content.clone);
            } else {
                if (overBudget_.ShouldLog(clock_.TickCount()))
                    LogDiagnostic("HTTP content is kept as received: decoded it would pass the service's budget for "
                                  "decoded content. size=%lld, held=%lld, budget=%lld",
                                  static_cast<long long>(decoded->size()),
                                  static_cast<long long>(decodedBudget_->held()),
                                  static_cast<long long>(decodedBudget_->limit()));
                content.decode = ContentDecodeResult::Failed;
            }
        }
    }
    if (whole) content.bytes = ReadStreamBytes(*content.stream);
    return content;
}

void HttpTransactionAssembly::NoteResponseBodyCut(uint32_t id) {
    {
        std::lock_guard lock(owedMutex_);
        if (owedCutNotes_.size() >= kOwedCutNotesLimit) owedCutNotes_.pop_front();
        owedCutNotes_.push_back(id);
    }
    SendOwedNotes();
}

void HttpTransactionAssembly::SendOwedNotes() {
    for (;;) {
        uint32_t id = 0;
        {
            std::lock_guard lock(owedMutex_);
            if (owedCutNotes_.empty()) return;
            id = owedCutNotes_.front();
            owedCutNotes_.pop_front();
        }
        CaptureNotification n;
        n.Id = id;
        n.Type = kNoticeIncomplete;
        n.Value = 2;
        if (SendCaptureNotification(ipc_.Sink(), n)) continue;
        // Not taken: it stays first for the next report.
        std::lock_guard lock(owedMutex_);
        if (owedCutNotes_.size() < kOwedCutNotesLimit) owedCutNotes_.push_front(id);
        return;
    }
}

bool HttpTransactionAssembly::SendBody(const HttpRequestState& request, bool requestSide, KitContent& content,
                                       uint64_t& sent) {
    sent = 0;
    const int64_t now = Now();
    const bool numbered = requestSide && request.StreamId != 0 && engine_ != nullptr;
    auto send = [&](const char* bytes, size_t length) {
        const auto* data = reinterpret_cast<const uint8_t*>(bytes);
        if (!requestSide) return sender_.SendResponseDataMessages(request.Id, data, length, now);
        if (!numbered) return sender_.SendRequestDataMessages(request.Id, 0, data, length, now);
        // A stream's parts each take the next number of the engine's packet counter.
        for (size_t offset = 0; offset < length; offset += kHttpBodyPartMax) {
            size_t n = std::min(kHttpBodyPartMax, length - offset);
            if (!sender_.SendRequestDataMessages(request.Id, engine_->NextPacketId(), data + offset, n, now))
                return false;
        }
        return true;
    };
    if (!content.bytes.empty()) {
        if (!send(content.bytes.view().data(), content.bytes.size())) return false;
        sent = content.bytes.size();
        return true;
    }
    if (content.stream == nullptr || content.stream->size() == 0) return true;
    const uint64_t size = content.stream->size();
    if (!FitsInReport(size)) return true;
    // A few parts per read: the piece stays in the cache between the read and
    // the channel's copy.
    constexpr size_t kPartsPerRead = 8;
    std::vector<char> piece(static_cast<size_t>(std::min<uint64_t>(size, kPartsPerRead * kHttpBodyPartMax)));
    for (uint64_t offset = 0; offset < size;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - offset));
        const int64_t n = content.stream->readAt(offset, piece.data(), want);
        if (n < 1 || !send(piece.data(), static_cast<size_t>(n))) return false;
        offset += static_cast<uint64_t>(n);
        sent = offset;
    }
    return true;
}

void HttpTransactionAssembly::DetectGrpc(HttpRequestState& request) {
    GrpcRequestFields fields = DetectGrpcRequest(request.HeaderText, request.RequestMetadataRaw);
    request.IsGrpc = fields.IsGrpc;
    request.GrpcService = std::move(fields.GrpcService);
    request.GrpcMethod = std::move(fields.GrpcMethod);
    request.GrpcEncoding = std::move(fields.GrpcEncoding);
    request.GrpcAcceptEncoding = std::move(fields.GrpcAcceptEncoding);
}

std::shared_ptr<const DumpSettings> HttpTransactionAssembly::ActiveDump() const {
    if (engine_ == nullptr) return nullptr;
    std::shared_ptr<const DumpSettings> dump = engine_->CurrentDumpSettings();
    return dump && dump->enabled ? dump : nullptr;
}

void HttpTransactionAssembly::Dump(const DumpSettings& dump, uint32_t id, bool requestHalf,
                                   const HttpRequestState& request, const HttpResponseState& response,
                                   std::string_view body, const TransactionTimings& timings) {
    if (options_.dump) {
        options_.dump(dump, id, requestHalf, request, response, body, timings);
        return;
    }
    PerTransactionFileSet* files = nullptr;
    {
        // One file set per desktop user for the whole run, so a run never
        // writes into the buckets of an earlier one.
        std::lock_guard lock(dumpMutex_);
        auto& slot = fileSets_[{dump.ownerUid, dump.ownerGid}];
        if (!slot) slot = std::make_unique<PerTransactionFileSet>(DumpOwner{dump.ownerUid, dump.ownerGid});
        files = slot.get();
    }
    (void)files->DumpTransactionFiles(dump.folder, id, requestHalf, ToNewRequestMessage(request), ToResponseMessage(response), body,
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
    ReportRequest(session.connectionSequence, session.protocolVersion, request, response, timings, object, sendHead);
}

void HttpTransactionAssembly::FillRequestReport(uint32_t connectionSequence, uint32_t protocolVersion,
                                                HttpRequestState& request, const TransactionTimings& timings,
                                                int32_t raw, int32_t unzip) {
    request.ContentSizeRaw = static_cast<uint32_t>(raw);
    request.ContentSizeUnzip = static_cast<uint32_t>(unzip);
    request.Url = BuildRequestUrl(request.HeaderText, request.IsTls != 0);
    request.Timings = timings;
    request.ConnectionId = connectionSequence;
    request.ProtocolVersion = protocolVersion;
    request.RequestGrpcMessageCount = 0;
}

void HttpTransactionAssembly::ReportRequest(uint32_t connectionSequence, uint32_t protocolVersion,
                                            HttpRequestState& request, HttpResponseState& response,
                                            const TransactionTimings& timings, kit::KitObject& object,
                                            bool sendHead) {
    const std::shared_ptr<const DumpSettings> dump = ActiveDump();
    KitContent content =
        ReadKitContent(object, request.HeaderText, request.IsGrpc != 0 || dump, connectionSequence);
    const std::string_view body = content.bytes.view();
    const ContentDecodeResult decode = content.decode;

    FillRequestReport(connectionSequence, protocolVersion, request, timings, content.raw, content.unzip);
    // Made before the messages, the share goes back after them.
    GrpcDecodedShare grpcShare(*decodedBudget_);
    std::vector<GrpcMessageEntry> grpc;
    if (request.IsGrpc != 0) {
        grpc = ParseGrpcMessages(reinterpret_cast<const uint8_t*>(body.data()), body.size(), request.GrpcEncoding,
                                 grpcShare, GetGrpcFramingOfHeaders(request.HeaderText));
        request.RequestGrpcMessageCount = static_cast<uint32_t>(grpc.size());
        grpcShare.LogRefused(grpcOverBudget_, clock_.TickCount(), request.Id);
    }

    if (sendHead) {
        NewRequestMessage head = ToNewRequestMessage(request);
        (void)sender_.SendNewRequestMessage(head);
    }
    SendOwedNotes();
    uint64_t sent = 0;
    if (!content.empty() && request.IsWebsocket == 0 && !SendBody(request, true, content, sent) &&
        bodyCut_.ShouldLog(clock_.TickCount()))
        LogDiagnostic("HTTP request body reached the desktop program cut short: %llu of %llu bytes were written. id=%u",
                      static_cast<unsigned long long>(sent),
                      static_cast<unsigned long long>(content.stream ? content.stream->size() : content.bytes.size()),
                      request.Id);
    if (request.Id != 0 && decode == ContentDecodeResult::Failed) Notify(kNoticeDecodeFailed, request.Id, 0);
    if (!grpc.empty()) (void)SendGrpcEntries(sender_, request.Id, 0, grpc, clock_);
    if (request.IsModified != 0) Notify(kNoticeModified, request.Id, 0);
    if (dump) Dump(*dump, request.Id, true, request, response, body, timings);
}

void HttpTransactionAssembly::ReportHttpResponse(HttpRequestState& request, HttpResponseState& response,
                                                 const TransactionTimings& timings, kit::KitObject& object) {
    if (request.Id == 0) return;
    GrpcStatusFields status;
    const bool grpcExchange = ReadGrpcStatus(request.IsGrpc != 0, response.HeaderText, response.ResponseMetadataRaw,
                                             response.TrailersRaw, status);
    const std::shared_ptr<const DumpSettings> dump = ActiveDump();
    KitContent content =
        ReadKitContent(object, response.HeaderText, grpcExchange || dump, request.ConnectionId);
    const std::string_view body = content.bytes.view();
    const ContentDecodeResult decode = content.decode;

    response.Id = request.Id;
    response.ContentSizeRaw = static_cast<uint32_t>(content.raw);
    response.ContentSizeUnzip = static_cast<uint32_t>(content.unzip);
    response.StatusCode = GetStatusCode(response.HeaderText);
    response.Timings = timings;
    response.ResponseGrpcMessageCount = 0;
    // The Upgrade token is compared ignoring case, as WebSocket servers may
    // write it either way; a miss would lose every frame of the connection.
    if (IsWebSocketUpgradeResponse(response.StatusCode, response.HeaderText)) response.IsWebsocket = 1;

    GrpcDecodedShare grpcShare(*decodedBudget_);
    std::vector<GrpcMessageEntry> grpc;
    if (grpcExchange) {
        response.GrpcStatus = status.GrpcStatus;
        response.GrpcStatusMessage = status.GrpcStatusMessage;
        std::string webTrailers;
        grpc = ParseGrpcMessages(reinterpret_cast<const uint8_t*>(body.data()), body.size(),
                                 GetResponseGrpcEncoding(response.HeaderText, response.ResponseMetadataRaw,
                                                         response.TrailersRaw),
                                 grpcShare, GetResponseGrpcFraming(request.HeaderText, response.HeaderText),
                                 &webTrailers);
        TakeGrpcWebTrailers(webTrailers, response.TrailersRaw, response.GrpcStatus, response.GrpcStatusMessage);
        response.ResponseGrpcMessageCount = static_cast<uint32_t>(grpc.size());
        grpcShare.LogRefused(grpcOverBudget_, clock_.TickCount(), response.Id);
    }

    SendOwedNotes();
    ResponseMessage head = ToResponseMessage(response);
    (void)sender_.SendResponseMessage(head);
    uint64_t sent = 0;
    if (!content.empty() && response.IsWebsocket == 0 && !SendBody(request, false, content, sent)) {
        // Parts the channel could not take are gone, and what the desktop
        // program holds looks like a whole body unless it is told otherwise.
        if (bodyCut_.ShouldLog(clock_.TickCount()))
            LogDiagnostic("HTTP response body reached the desktop program cut short: %llu of %llu bytes were "
                          "written; it is marked incomplete. id=%u",
                          static_cast<unsigned long long>(sent),
                          static_cast<unsigned long long>(content.stream ? content.stream->size()
                                                                         : content.bytes.size()),
                          response.Id);
        NoteResponseBodyCut(request.Id);
    }
    if (decode == ContentDecodeResult::Failed) Notify(kNoticeDecodeFailed, response.Id, 1);
    if (!grpc.empty()) (void)SendGrpcEntries(sender_, response.Id, 1, grpc, clock_);
    if (response.IsModified != 0) Notify(kNoticeModified, response.Id, 0);
    if (BodyCut(object)) Notify(kNoticeIncomplete, request.Id, 2);
    if (dump) Dump(*dump, request.Id, false, request, response, body, timings);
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

namespace {

// A decimal of at most `maxDigits` digits, or nothing.
std::optional<uint64_t> ParseDecimal(std::string_view text, size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

}  // namespace

void ReadUndecryptedCause(std::string_view cause, std::string_view detail, CaptureNotification& n) {
    // "<why> <port>"; anything else leaves the cause unknown.
    const size_t space = cause.find(' ');
    if (space == std::string_view::npos) return;
    const std::string_view why = cause.substr(0, space);
    const auto port = ParseDecimal(cause.substr(space + 1), 5);
    if (!port || *port == 0 || *port > 65535) return;
    constexpr size_t kMaxReason = 512;
    if (why == kit::kStatusServerFault || why == kit::kStatusKitFault) {
        n.Value = why == kit::kStatusServerFault ? kUndecryptedServerFault : kUndecryptedCaptureFault;
        n.Text3 = std::string(detail.substr(0, kMaxReason));
    } else if (why == kit::kStatusClientRefused) {
        auto ms = ParseDecimal(detail, 10);
        if (!ms) return;
        n.Value = kUndecryptedClientRefused;
        n.Value3 = *ms;
    } else {
        return;
    }
    n.Value2 = static_cast<uint32_t>(*port);
}

void HttpTransactionAssembly::ReportKitStatusText(kit::KitObject& object, ConnectionSession* session) {
    if (engine_ == nullptr || !engine_->EngineLive() || !ipc_.IsUiRunning()) return;
    std::string text = ReadStreamToString(object.stream(kit::kStatusStreamHost));
    if (text.empty()) return;
    CaptureNotification n;
    n.Type = kNoticeStatusText;
    n.Text1 = text;
    n.Text2 = session ? session->request.App : std::string();
    ReadUndecryptedCause(ReadStreamToString(object.stream(kit::kStatusStreamCause)),
                         ReadStreamToString(object.stream(kit::kStatusStreamDetail)), n);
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

void HttpTransactionAssembly::ReportRequestAside(const ConnectionSession& session, ConnectionAssemblyState& state,
                                                 Http1Exchange& exchange, kit::KitObject& object) {
    auto aside = std::make_unique<AsideRequestReport>();
    aside->exchange = &exchange;
    aside->awaited = &asideReportsAwaited_;
    aside->request = exchange.request;
    aside->response = exchange.response;
    aside->timings = session.timings;
    aside->connectionSequence = session.connectionSequence;
    aside->protocolVersion = session.protocolVersion;
    // The bytes change hands without a copy: the kit is done with them once
    // the request has gone on.
    aside->body = kit::CreateObject(object.type(), object.streamCount());
    if (kit::KitStream* body = object.stream(kit::kStreamBody); body && aside->body->stream(kit::kStreamBody))
        aside->body->stream(kit::kStreamBody)->swapContents(*body);
    AsideRequestReport* report = aside.get();
    auto run = [this, report] {
        ReportRequest(report->connectionSequence, report->protocolVersion, report->request, report->response,
                      report->timings, *report->body, true);
        report->body.reset();
    };
    try {
        report->worker = std::thread(run);
    } catch (const std::system_error&) {
        // No thread to be had: the report runs here, as it would for a small body.
        run();
        exchange.request = std::move(report->request);
        return;
    }
    state.aside = std::move(aside);
}

void HttpTransactionAssembly::SettleAsideReport(ConnectionAssemblyState& state) {
    if (!state.aside) return;
    std::unique_ptr<AsideRequestReport> aside = std::move(state.aside);
    aside->Finish();
    aside->exchange->request = std::move(aside->request);
}

// ---------------------------------------------------------------------------
// HTTP/1 handlers

kit::KitStatus HttpTransactionAssembly::OnHttpRequest(kit::EndpointId id, kit::KitObject& object,
                                                      ConnectionSession& session) {
    if (engine_ == nullptr) return PassOn(id, object);
    ConnectionAssemblyState& state = StateOf(session);
    // One report beside the connection at a time: the next request's waits.
    SettleAsideReport(state);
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
    if (request.IsTls != 0) request.NegotiatedAlpn = ConnectionAlpn(id, session);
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
    // Without an auto-responder rule nothing that follows the report can
    // change what the request gets: it goes on first, and a large body is
    // reported while the server's answer flows back to the client.
    const kit::KitStream* body = object.stream(kit::kStreamBody);
    if (snapshot->HasEnabledAutoResponderRule == 0 && body != nullptr && body->size() >= kAsideReportMinBody) {
        kit::KitStatus status = PassOn(id, object);
        ReportRequestAside(session, state, exchange, object);
        return status;
    }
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
    SettleAsideReport(state);
    if (engine_ == nullptr || state.exchanges.empty()) return PassOn(id, object);
    // An interim answer (100 Continue and the like) is not the exchange's
    // response; the final one follows.
    if (IsInterimStatus(GetStatusCode(GetKitHttpHeaderText(&object)))) return PassOn(id, object);
    if (!ipc_.IsUiRunning()) {
        // Nobody to report to, but the exchange is over all the same.
        EndFrontExchange(session);
        return PassOn(id, object);
    }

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
        if (response.IsWebsocket == 0 && !BodyCut(object))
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
    if (type == kit::kObjectHttp2Request || type == kit::kObjectHttp2Response) {
        if (session != nullptr) NoteConnectionAlpn(id, *session);
        return streams_.http2().OnDataPartAvailable(id, object, session);
    }
    if (session == nullptr) return kit::PartVerdict::Pass;
    ConnectionAssemblyState& state = StateOf(*session);
    if (!ipc_.IsUiRunning()) {
        // A response passed whole with the gate closed ends its exchange: no
        // complete object follows.
        if (type == kit::kObjectHttpResponse && !state.exchanges.empty() &&
            !IsInterimStatus(GetStatusCode(GetKitHttpHeaderText(&object))))
            EndFrontExchange(*session);
        return kit::PartVerdict::Pass;
    }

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
        // An event stream is reported while it arrives, so behind its request.
        if (state.aside && !exchange.sse->checked() && IsSseCandidate(GetKitHttpHeaderText(&object), {}, false))
            SettleAsideReport(state);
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
    SettleAsideReport(state);
    if (engine_ == nullptr || state.exchanges.empty()) return;
    const Http1Exchange& exchange = state.exchanges.front();
    (void)streams_.webSocket().ReportKitFrame(object, exchange.request.Id, exchange.response.Id);
}

// ---------------------------------------------------------------------------
// Close

void HttpTransactionAssembly::OnConnectionClosing(kit::EndpointId, ConnectionSession& session) {
    ConnectionAssemblyState& state = StateOf(session);
    SettleAsideReport(state);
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
    NoteConnectionAlpn(id, session);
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

bool HttpTransactionAssembly::StreamHooks::ReportNeedsWholeRequestBody(std::string_view requestHeaderText) {
    return owner_.ActiveDump() != nullptr || HasCompressedContent(requestHeaderText);
}

void HttpTransactionAssembly::StreamHooks::ReportRequestHeadAhead(const ConnectionSession& session,
                                                                  HttpRequestState& request,
                                                                  const TransactionTimings& timings) {
    owner_.FillRequestReport(session.connectionSequence, session.protocolVersion, request, timings, 0, 0);
    NewRequestMessage head = ToNewRequestMessage(request);
    (void)owner_.sender_.SendNewRequestMessage(head);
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
    owner_.SettleAsideReport(state);
    if (state.exchanges.empty()) return;
    Http1Exchange& exchange = state.exchanges.front();
    owner_.streams_.sse().EndReplacedByHttp2Request(exchange.response, *exchange.sse, session.timings);
}

}  // namespace corvane
