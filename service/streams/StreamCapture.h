#pragma once
// The streaming roads together, as the transaction assembly holds them: the
// HTTP/2 streams, and the event-stream, gRPC and WebSocket roads they share
// with HTTP/1 connections (whose exchanges keep their own SseStreamState and
// hand it to sse()).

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
                  const Clock& clock, kit::ByteBudget& decodedBudget)
        : sse_(sender, clock),
          grpc_(sender, hooks, clock, decodedBudget),
          webSocket_(sender, hooks, clock),
          http2_(kit, sender, hooks, clock, sse_, grpc_, webSocket_) {}
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    Http2Capture& http2() { return http2_; }
    SseCapture& sse() { return sse_; }
    GrpcCapture& grpc() { return grpc_; }
    WebSocketCapture& webSocket() { return webSocket_; }

    // The connection closes with the gate open.
    void OnConnectionClosing(ConnectionSession& session) { http2_.OnConnectionClosing(session); }

private:
    SseCapture sse_;
    GrpcCapture grpc_;
    WebSocketCapture webSocket_;
    Http2Capture http2_;
};

}  // namespace corvane
