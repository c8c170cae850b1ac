#pragma once
// The engine's side of WebSocket: frames the kit parsed itself (objects 204
// and 205 after an HTTP/1 upgrade) and the raw data of an extended-CONNECT
// HTTP/2 stream, which the engine reads in pieces and parses itself. Every
// frame becomes one kind 8 report for the transaction that opened it.

#include <cstdint>

#include "ipc/HttpTransactionSender.h"
#include "platform/base/Clock.h"
#include "service/LogDiagnostic.h"
#include "service/streams/StreamPorts.h"

namespace corvane::kit {
class KitObject;
}

namespace corvane {

struct Http2StreamState;

// Stream data read in one step.
inline constexpr size_t kWebSocketReadPiece = 24064;

class WebSocketCapture {
public:
    WebSocketCapture(HttpTransactionSender& sender, StreamAssemblyHooks& hooks, const Clock& clock)
        : sender_(sender), hooks_(hooks), clock_(clock) {}

    // A frame object of the kit: 204 goes under `requestId` as direction 0,
    // anything else under `responseId` as direction 1. Malformed header lines
    // or an unknown opcode drop the frame with a diagnostic line; true when a
    // frame was sent.
    bool ReportKitFrame(kit::KitObject& frame, uint32_t requestId, uint32_t responseId);

    // The head of an extended-CONNECT response, once per stream; opens the
    // server direction.
    void ReportHttp2Response(Http2StreamState& record, kit::KitObject& object, int32_t streamId);
    // Reads the direction's stream data not yet taken and reports its frames.
    void PumpHttp2Data(Http2StreamState& record, bool clientDirection, kit::KitObject& object);

private:
    int64_t Now() const { return clock_.CounterMs(); }

    HttpTransactionSender& sender_;
    StreamAssemblyHooks& hooks_;
    const Clock& clock_;
    // The kit is expected to give every frame its wire size: one line per run.
    LogOnce missingWireSize_;
};

}  // namespace corvane
