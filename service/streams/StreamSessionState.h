#pragma once
// Per-connection state of the streaming roads: one record per HTTP/2 stream.
// A session holds it in its streamState slot; it has no lock of its own,
// because the kit reports one connection's objects on one thread at a time.

#include <cstdint>
#include <map>
#include <memory>

#include "ipc/IpcRecords.h"
#include "rules/RuleSetSnapshot.h"
#include "service/ConnectionSession.h"
#include "service/assembly/GrpcMessages.h"
#include "service/assembly/SseStream.h"
#include "service/assembly/WebSocketFrames.h"

namespace corvane {

// One direction of a WebSocket carried by an extended-CONNECT stream.
struct WebSocketStreamState {
    bool open = false;
    bool headReported = false;  // server direction: the kind 2 head went out
    uint64_t readOffset = 0;    // bytes of the direction's stream already taken
    WebSocketStreamParser parser{kWebSocketMaxFramePayload};

    bool closeSeen() const { return parser.closeSeen(); }
};

// Stream timings are laid out as TransactionTimings: connection start and
// end, request first and last seen (sendStart, sendEnd), response first and
// last seen (recvStart, recvEnd).
struct Http2StreamState {
    RuleSetSnapshotPtr pin;
    HttpRequestState request;
    HttpResponseState response;
    bool Excluded = false;
    // The request was reported from its first part and its body is read as it
    // arrives (gRPC; WebSocket over extended CONNECT; a long plain upload).
    bool streamedRequest = false;
    // A long plain request whose body is reported as it arrives.
    bool plainStreaming = false;
    bool grpcStreaming = false;
    bool grpcOpen = false;
    bool requestDataSeen = false;
    // The complete request / response object has been handled. A record
    // whose response ended first stays until its request ends too, so a late
    // request object is never taken for a new stream.
    bool requestEnded = false;
    bool responseEnded = false;
    uint64_t requestBytesConsumed = 0;
    GrpcRequestSplitter grpcSplitter;
    TransactionTimings timings;
    SseStreamState sse;
    WebSocketStreamState wsClient;
    WebSocketStreamState wsServer;
};

// The stream records of one connection, keyed by stream id.
class Http2StreamTable {
public:
    Http2StreamState* Find(int32_t streamId);
    Http2StreamState& FindOrCreate(int32_t streamId);
    // True when the record existed.
    bool Erase(int32_t streamId);
    bool empty() const { return streams_.empty(); }
    size_t size() const { return streams_.size(); }
    std::map<int32_t, Http2StreamState>& records() { return streams_; }

private:
    std::map<int32_t, Http2StreamState> streams_;
};

struct StreamSessionState {
    Http2StreamTable streams;
};

// The session's streaming state, made on first use.
StreamSessionState& StreamsOf(ConnectionSession& session);

}  // namespace corvane
