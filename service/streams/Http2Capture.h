#pragma once
// HTTP/2 streams: the kit hands over one object per stream direction (1300
// request, 1301 response), first as partial objects while data arrives, then
// once complete. This keeps a record per stream in the connection's table,
// pins the rules to the stream, renders the header sets as HTTP/1-style text
// so the shared reports and rule hooks apply, answers every partial object
// with a verdict, and hands event streams, gRPC request streams and
// extended-CONNECT WebSockets to their own roads.

#include <cstdint>

#include "ipc/HttpTransactionSender.h"
#include "platform/base/Clock.h"
#include "platform/capturekit/CaptureKit.h"
#include "service/ConnectionSession.h"
#include "service/streams/GrpcCapture.h"
#include "service/streams/SseCapture.h"
#include "service/streams/StreamPorts.h"
#include "service/streams/WebSocketCapture.h"

namespace corvane {

struct Http2StreamState;

// A plain HTTP/2 request declaring a body at least this long is reported from
// its first part, and its body as it arrives, instead of once it is complete:
// the desktop program then takes it in while it moves, rather than after it,
// and the kit's copy never grows past what is not yet sent. Below the kit
// stream's memory limit, so such a body never reaches a temporary file.
inline constexpr uint64_t kReportAsItArrivesFrom = 512u << 10;

class Http2Capture {
public:
    Http2Capture(kit::CaptureKit& kit, HttpTransactionSender& sender, StreamAssemblyHooks& hooks, const Clock& clock,
                 SseCapture& sse, GrpcCapture& grpc, WebSocketCapture& webSocket)
        : kit_(kit),
          sender_(sender),
          hooks_(hooks),
          clock_(clock),
          sse_(sse),
          grpc_(grpc),
          webSocket_(webSocket) {}

    // The verdict for a partial 1300/1301 object (any other type: pass).
    kit::PartVerdict OnDataPartAvailable(kit::EndpointId id, kit::KitObject& object, ConnectionSession* session);
    // Complete objects; both end by posting an object back to the kit.
    kit::KitStatus OnHttp2RequestComplete(kit::EndpointId id, kit::KitObject& object, ConnectionSession& session);
    kit::KitStatus OnHttp2ResponseComplete(kit::EndpointId id, kit::KitObject& object, ConnectionSession& session);
    // With the capture gate closed: the object's stream record goes, since
    // nothing more of that stream will be captured.
    void ForgetStream(ConnectionSession& session, const kit::KitObject& object);
    // The connection closes: every running event stream ends (reason 2).
    void OnConnectionClosing(ConnectionSession& session);

    // Removes a stream record; the connection's transaction state is reset
    // once its last stream is gone.
    void EraseHttp2Stream(ConnectionSession& session, int32_t streamId);

private:
    kit::PartVerdict OnRequestPart(ConnectionSession& session, Http2StreamState& record, kit::KitObject& object,
                                   int32_t streamId);
    kit::PartVerdict OnResponsePart(ConnectionSession& session, Http2StreamState& record, kit::KitObject& object,
                                    int32_t streamId);
    // Fills the record for a new request from the object (capture not yet decided).
    void SetUpRequest(const ConnectionSession& session, Http2StreamState& record, kit::KitObject& object,
                      int32_t streamId, bool isTls);
    void ReadRequestTexts(Http2StreamState& record, kit::KitObject& object);
    // Numbers a captured stream and stamps its timings.
    void OpenTransaction(const ConnectionSession& session, Http2StreamState& record);
    // Opens a request reported from its first part: it ends the connection's
    // own event stream, is set up and, when captured, numbered; false when
    // it is not captured (its parts then flow on untouched).
    bool OpenStreamedRequest(ConnectionSession& session, Http2StreamState& record, kit::KitObject& object,
                             int32_t streamId);
    // An extended CONNECT is reported on its first part: its complete object
    // only comes when the WebSocket ends.
    kit::PartVerdict OpenWebSocketRequest(ConnectionSession& session, Http2StreamState& record,
                                          kit::KitObject& object, int32_t streamId);
    // A plain request that declares a long body is reported from its first
    // part and its body as it arrives (see kReportAsItArrivesFrom).
    bool ReportsAsItArrives(const Http2StreamState& record, kit::KitObject& object);
    kit::PartVerdict OpenPlainRequestStream(ConnectionSession& session, Http2StreamState& record,
                                            kit::KitObject& object, int32_t streamId);
    int64_t Now() const { return clock_.CounterMs(); }

    kit::CaptureKit& kit_;
    HttpTransactionSender& sender_;
    StreamAssemblyHooks& hooks_;
    const Clock& clock_;
    SseCapture& sse_;
    GrpcCapture& grpc_;
    WebSocketCapture& webSocket_;
};

}  // namespace corvane
