#pragma once
// The engine's side of gRPC: a request stream is reported from its first part
// and split into messages while it arrives (client-streaming calls show before
// they end); a response body is split once, when it is complete, and its
// status comes from the trailers.

#include <cstdint>
#include <vector>

#include "ipc/HttpTransactionSender.h"
#include "platform/base/Clock.h"
#include "platform/base/DiagnosticSink.h"
#include "platform/capturekit/ByteBudget.h"
#include "service/ConnectionSession.h"
#include "service/assembly/GrpcMessages.h"
#include "service/streams/StreamPorts.h"

namespace corvane::kit {
class KitObject;
}

namespace corvane {

struct Http2StreamState;

// Largest whole body split into messages at once; the bytes past it still
// count in the sizes and flow to the peer, they are only not listed.
inline constexpr uint64_t kGrpcMaxWholeBody = 256u << 20;

class GrpcCapture {
public:
    // Inflated payloads draw on `decodedBudget`, the service's budget for
    // decoded content, until they are sent.
    GrpcCapture(HttpTransactionSender& sender, StreamAssemblyHooks& hooks, const Clock& clock,
                kit::ByteBudget& decodedBudget)
        : sender_(sender), hooks_(hooks), clock_(clock), decodedBudget_(decodedBudget) {}

    // A request part of a stream that is (or now becomes) a gRPC request
    // stream: true when the part was taken (the kit then forwards it and
    // reports the next one). The first such part reports the request (kind 0).
    bool TakeRequestPart(ConnectionSession& session, Http2StreamState& record, kit::KitObject& part,
                         int32_t streamId);
    // Reads the request bytes not yet taken: each piece as request data, and
    // every message it completes as kind 4; then lets go of them (see
    // kStreamedLetGoBytes).
    void PumpRequestStream(Http2StreamState& record, kit::KitObject& object);
    // The complete request: what remains is pumped and the pending bytes go
    // out as one raw message.
    void FinishRequestStream(Http2StreamState& record, kit::KitObject& object);

    // A whole request body of a gRPC request as entries (the request's count
    // set); their inflated payloads hold `share` until it goes.
    std::vector<GrpcMessageEntry> SplitRequestBody(HttpRequestState& request, const kit::KitObject& object,
                                                   GrpcDecodedShare& share);
    // Status, message and trailers of a response (before its head goes out)
    // and, for a gRPC exchange, its body as entries (the count set), held in
    // `share` as above.
    std::vector<GrpcMessageEntry> PrepareResponse(const HttpRequestState& request, HttpResponseState& response,
                                                  const kit::KitObject& object, GrpcDecodedShare& share);
    // After that side's head and data parts; direction 0 request, 1 response.
    bool SendEntries(uint32_t id, uint32_t direction, const std::vector<GrpcMessageEntry>& entries);

private:
    int64_t Now() const { return clock_.CounterMs(); }

    HttpTransactionSender& sender_;
    StreamAssemblyHooks& hooks_;
    const Clock& clock_;
    kit::ByteBudget& decodedBudget_;
    LogThrottle overBudget_;
};

}  // namespace corvane
