#pragma once
// The interface through which decoded capture events reach the application.
// Messages arrive as the records the channel carried (ipc/IpcRecords.h); the
// fields an operation does not use (a request head's reserved word, the time
// stamps of heads) are simply not read.

#include <cstdint>
#include <memory>
#include <string>

#include "ipc/IpcRecords.h"

namespace corvane {


// Body bytes whose ownership passes to the sink.
using OwnedBytes = std::unique_ptr<uint8_t[]>;

// All operations run on the user-interface thread, in arrival order.
class HttpReaderEvents {
public:
    virtual ~HttpReaderEvents() = default;

    virtual void OnFilteredOut(int isClient, int ruleId, const std::string& profileId, uint64_t generation) = 0;
    virtual void OnTransactionModified(uint32_t id) = 0;
    virtual void OnAutoResponderHit(int /*ruleId*/, const std::string& /*profileId*/, uint64_t /*generation*/) {}
    virtual void OnHttpModifierHit(int /*ruleId*/, const std::string& /*profileId*/, uint64_t /*generation*/) {}
    virtual void OnHttpFilterHit(int /*ruleId*/, const std::string& /*profileId*/, uint64_t /*generation*/) {}
    virtual void OnDriverState(int /*up*/) {}
    virtual void OnUndecryptedHttps(const std::string& /*host*/, const std::string& /*application*/,
                                    const UndecryptedCause& /*cause*/ = {}) {}
    virtual void OnTransactionError(uint32_t /*id*/, int /*kind*/) {}
    virtual void OnDecodingFailed(uint32_t /*id*/, int /*side*/) {}
    virtual void OnConnectionInfo(const ConnectionInfoMessage& info) = 0;
    virtual void OnNewTransaction(const NewRequestMessage& request) = 0;
    virtual void OnRequestData(uint32_t id, int packetId, const uint8_t* bytes, int length, int64_t timestamp) = 0;
    // Keeps the buffer by appending it as a block, or lets it go.
    virtual bool OnRequestDataOwned(uint32_t id, int packetId, OwnedBytes bytes, int length, int64_t timestamp) {
        OnRequestData(id, packetId, bytes.get(), length, timestamp);
        return false;
    }
    virtual void OnResponse(const ResponseMessage& response) = 0;
    virtual void OnResponseData(uint32_t id, int packetId, const uint8_t* bytes, int length, int64_t timestamp) = 0;
    virtual bool OnResponseDataOwned(uint32_t id, int packetId, OwnedBytes bytes, int length, int64_t timestamp) {
        OnResponseData(id, packetId, bytes.get(), length, timestamp);
        return false;
    }
    virtual void OnGrpcMessage(const GrpcMessagePartMessage& message) = 0;
    virtual void OnWebSocketFrame(const WebSocketFramePartMessage& message) = 0;
    virtual void OnSseEvent(const SseEventMessage& message) = 0;
    virtual void OnSseSummary(const SseSummaryMessage& message) = 0;
    virtual void OnSseFinalState(const SseFinalStateMessage& message) = 0;
};

}  // namespace corvane
