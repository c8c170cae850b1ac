#pragma once
// Builds the messages of the HttpTransaction channel and writes them. Every
// message travels in one chunk: bodies go out in parts, and a head that is
// still too large has its longest strings cut.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ipc/IpcBuffer.h"
#include "ipc/IpcCodec.h"
#include "ipc/IpcController.h"
#include "ipc/IpcRecords.h"
#include "platform/base/Clock.h"

namespace corvane {

inline constexpr size_t kGrpcPartMax = 12032;      // kind 4
inline constexpr char kIpcTruncatedMarker[] = "...[truncated]";

// Cuts the longest string (the first of equal ones) longer than 14 bytes so
// that it shrinks by exactly `excess` and ends with "...[truncated]"; when it
// cannot absorb the whole excess it becomes the marker alone. False when no
// string is longer than 14 bytes.
bool TruncateLongestIpcString(const std::vector<std::string*>& strings, int64_t excess);

// Encodes the message; while it is above 24320 bytes, cuts the kind's
// cuttable strings in the message itself. False when it cannot be made to fit.
bool BuildHttpTransactionMessage(HttpTransactionMessage& message, IpcBuffer& out, size_t& sizeBeforeCut,
                                 bool& truncated);

// The senders of the service. Each returns true when every message it built
// was written; a split sequence stops at the first failed part.
class HttpTransactionSender {
public:
    explicit HttpTransactionSender(IpcMessageSink& sink, const Clock& clock = SystemClock::Instance(),
                                   int slot = kIpcHttpTransactionClient)
        : sink_(sink), clock_(clock), slot_(slot) {}

    bool SendNewRequestMessage(NewRequestMessage& request);
    bool SendRequestDataMessages(uint32_t id, uint32_t packetId, const uint8_t* bytes, size_t length, int64_t time);
    bool SendResponseMessage(ResponseMessage& response);
    bool SendResponseDataMessages(uint32_t id, const uint8_t* bytes, size_t length, int64_t time);
    bool SendGrpcMessage(uint32_t id, uint32_t direction, uint32_t number, uint32_t compressed,
                         uint32_t parseSucceeded, const std::string& encoding, const uint8_t* payload,
                         int64_t length, int64_t time);
    // A stretch of a message's payload that starts at `offset` of a payload of
    // `total` bytes; its last part carries the last-part flag only when
    // `endsMessage`. Lets a long message go out while it is still arriving.
    bool SendGrpcMessageRange(uint32_t id, uint32_t direction, uint32_t number, uint32_t compressed,
                              uint32_t parseSucceeded, const std::string& encoding, const uint8_t* payload,
                              int64_t length, uint32_t offset, uint32_t total, bool endsMessage, int64_t time);
    // `event.Data` is the whole event's data; Offset and IsLastPart are set per part.
    bool SendSseEventMessages(SseEventMessage& event);
    bool SendSseSummaryMessage(SseSummaryMessage& summary);
    bool SendSseFinalStateMessage(SseFinalStateMessage& state);
    bool SendWebSocketFrame(uint32_t id, uint32_t direction, uint32_t packetId, uint32_t opCode, uint32_t final,
                            uint32_t compress, uint32_t masked, uint32_t payloadDecoded, const uint8_t* payload,
                            int64_t length, int64_t time, uint32_t wireSize);

private:
    bool Send(HttpTransactionMessage& message);
    bool SendBodyParts(bool request, uint32_t id, uint32_t packetId, const uint8_t* bytes, size_t length,
                       int64_t time);

    IpcMessageSink& sink_;
    const Clock& clock_;
    int slot_;
};

}  // namespace corvane
