#pragma once
// What the streaming roads use of the transaction assembly and the engine:
// numbering, the capture gate, the pinned rules, the capture decision and rule
// hooks, and the request and response reports that every transaction shares.
// The HTTP/1 assembly implements it; tests put a recording fake behind it.

#include <cstdint>
#include <memory>
#include <string_view>

#include "ipc/IpcRecords.h"
#include "platform/capturekit/KitObject.h"
#include "rules/RuleSetSnapshot.h"

namespace corvane {

struct ConnectionSession;
struct HttpRequestState;
struct HttpResponseState;

class StreamAssemblyHooks {
public:
    virtual ~StreamAssemblyHooks() = default;

    // The capture gate, tested afresh.
    virtual bool IsUiRunning() = 0;
    // The engine's shared counters (transactions; packets, frames and parts).
    virtual uint32_t NextTransactionId() = 0;
    virtual uint32_t NextPacketId() = 0;
    // The published rule set at this moment (empty before the first one).
    virtual RuleSetSnapshotPtr CurrentSnapshot() = 0;
    // The connection is being decrypted.
    virtual bool IsTls(const ConnectionSession& session) = 0;

    // The capture decision for a request text, with its notices (filtered
    // unless it is our own traffic; the capture-only rule that decided). True
    // when the request is captured.
    virtual bool DecideCapture(const RuleSetSnapshot& snapshot, const ConnectionSession& session,
                               std::string_view requestHeaderText, bool isTls) = 0;
    // Header edits of the pinned rules on an HTTP/2 object; true when it changed.
    virtual bool ApplyRequestHeaderEdits(const RuleSetSnapshot& snapshot, bool isTls, kit::KitObject& request) = 0;
    virtual bool ApplyResponseHeaderEdits(const RuleSetSnapshot& snapshot, std::string_view requestHeaderText,
                                          bool isTls, kit::KitObject& response) = 0;
    // The canned 1301 answer of the first matching auto-responder rule, or null.
    virtual std::unique_ptr<kit::KitObject> ApplyAutoResponder(const RuleSetSnapshot& snapshot,
                                                               std::string_view requestHeaderText, bool isTls,
                                                               const kit::KitObject& request) = 0;

    // The reports of a complete request (kind 0 when `sendHead`, its body, and
    // for a gRPC request its messages) and of a complete response (kind 2 with
    // the gRPC status read from the trailers, its body, then its gRPC
    // messages); GrpcCapture::SplitRequestBody, PrepareResponse and
    // SendEntries do the gRPC part.
    virtual void ReportHttpRequest(const ConnectionSession& session, HttpRequestState& request,
                                   HttpResponseState& response, const TransactionTimings& timings,
                                   kit::KitObject& object, bool sendHead) = 0;
    // A request's report needs its whole body (a dump of transactions is
    // being written, or the body is encoded and is reported decoded), so the
    // body cannot be reported as it arrives.
    virtual bool ReportNeedsWholeRequestBody(std::string_view requestHeaderText) = 0;
    // The head (kind 0) of a request whose body is reported as it arrives, as
    // numbered request data: it gives no size, and the desktop program counts
    // the parts that follow.
    virtual void ReportRequestHeadAhead(const ConnectionSession& session, HttpRequestState& request,
                                        const TransactionTimings& timings) = 0;
    virtual void ReportHttpResponse(HttpRequestState& request, HttpResponseState& response,
                                    const TransactionTimings& timings, kit::KitObject& object) = 0;
    // A captured stream ended without an answer head (the stream was reset
    // before the server answered): the transaction is reported incomplete.
    virtual void ReportResponseIncomplete(const HttpRequestState& request, const HttpResponseState& response) = 0;
    // The connection's last stream ended: its HTTP/1 transaction state goes back
    // to idle (a live WebSocket upgrade keeps it).
    virtual void ResetSessionTransaction(ConnectionSession& session) = 0;
    // A complete HTTP/2 request arrived on the connection: an event stream the
    // connection's own HTTP/1 exchange still runs ends (reason 3), and one
    // only checked is cleared (SseCapture::EndReplacedByHttp2Request).
    virtual void EndConnectionEventStream(ConnectionSession& session) = 0;
};

}  // namespace corvane
