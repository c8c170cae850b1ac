#pragma once
// Detail lines and tab texts of one message of a stream: a gRPC call and its
// messages, a server-sent event, a WebSocket frame with its decoded payload.

#include <string>
#include <vector>

#include "ui/model/HttpText.h"
#include "ui/views/streams/StreamView.h"

namespace corvane {

struct ContentBlock;
struct DecodedWebSocketPayload;
struct GrpcMessage;
struct SseEvent;
struct TransactionRecord;

// Lines and texts made for a row when it is selected or searched.
struct RowDetails {
    std::vector<PropertyLine> Lines;
    StreamRowTexts Texts;
    int PreferredTab = -1;
};

std::vector<PropertyLine> BuildGrpcCallLines(const TransactionRecord& record);
std::string GrpcPayloadPreview(const GrpcMessage& message);
// A gRPC message capture kept compressed as received (compressed, not
// parsed): decoded for reading up to `maxDecodedBytes`, and why it was kept.
struct KeptGrpcMessage {
    bool Kept = false;
    bool Decoded = false;
    std::string Payload;  // decoded, when Decoded
    std::string Note;
};
KeptGrpcMessage ReadKeptGrpcMessage(const GrpcMessage& message, size_t maxDecodedBytes = kMaxKeptBodyDecodedBytes);
RowDetails BuildGrpcMessageDetails(const TransactionRecord& record, const GrpcMessage& message,
                                   const StreamRow& row);
RowDetails BuildSseEventDetails(const SseEvent& event, const StreamRow& row);
WebSocketFrameDetails BuildWebSocketFrameDetails(const StreamRow& row, const ContentBlock& frame,
                                                 const DecodedWebSocketPayload& decoded);

}  // namespace corvane
