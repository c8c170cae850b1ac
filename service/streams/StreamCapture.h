#pragma once
// The streaming roads together, as the transaction assembly holds them: the
// HTTP/2 streams, and the event-stream, gRPC and WebSocket roads they share
// with HTTP/1 connections.

#include "ipc/HttpTransactionSender.h"
#include "platform/base/Clock.h"
#include "platform/capturekit/CaptureKit.h"
#include "service/ConnectionSession.h"
#include "service/streams/GrpcCapture.h"
#include "service/streams/Http2Capture.h"
#include "service/streams/SseCapture.h"
#include "service/streams/StreamPorts.h"
#include "service/streams/WebSocketCapture.h"

namespace corvane {

class StreamCapture {
public:
    StreamCapture(kit::CaptureKit& kit, HttpTransactionSender& sender, StreamAssemblyHooks& hooks,
                  const Clock& clock)
        : sse_(sender, clock),
          grpc_(sender, hooks, clock),
          webSocket_(sender, hooks, clock),
          http2_(kit, hooks, clock, sse_, grpc_, webSocket_) {}
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    Http2Capture& http2() { return http2_; }
    SseCapture& sse() { return sse_; }
    GrpcCapture& grpc() { return grpc_; }
    WebSocketCapture& webSocket() { return webSocket_; }

    // An HTTP/1 response part of a captured exchange: Started or Pumped mean
    // verdict 7 (on Started the exchange's declared length no longer applies).
    SseCapture::PartResult OnHttp1ResponsePart(ConnectionSession& session, const HttpRequestState& request,
                                               HttpResponseState& response, bool excluded, kit::KitObject& part,
                                               const TransactionTimings& timings);
    // The complete HTTP/1 response of an exchange whose body was read as an
    // event stream: the stream ends (final state, summary) and true is
    // returned; the caller then sends no response report of its own.
    bool FinishHttp1EventStream(ConnectionSession& session, HttpResponseState& response, kit::KitObject& complete);
    // A new request on the connection (HTTP/1, or a complete HTTP/2 request):
    // a running event stream of the connection ends (reason 3) and the test
    // runs again for the next response.
    void OnHttp1Request(ConnectionSession& session);
    // The connection closes with the gate open.
    void OnConnectionClosing(ConnectionSession& session) { http2_.OnConnectionClosing(session); }

private:
    SseCapture sse_;
    GrpcCapture grpc_;
    WebSocketCapture webSocket_;
    Http2Capture http2_;
};

}  // namespace corvane
