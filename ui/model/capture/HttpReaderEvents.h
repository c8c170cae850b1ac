#pragma once
// The interface through which decoded capture events reach the application,
// and the records it hands over. The records are plain copies of what the
// transaction channel carried, so this header depends on neither the IPC
// records nor the transaction model: the intake decodes into them, the sink
// turns them into transaction records.

#include <cstdint>
#include <memory>
#include <string>

namespace corvane {

namespace HttpReader {

// The eight millisecond values of a message's timings, in wire order.
struct Timings {
    int64_t conStart = 0;
    int64_t conEnd = 0;
    int64_t sendStart = 0;
    int64_t sendEnd = 0;
    int64_t recvStart = 0;
    int64_t recvEnd = 0;
    int64_t value7 = 0;
    int64_t value8 = 0;
};

struct Key {
    uint32_t Id = 0;
    uint32_t IsModified = 0;
    HttpReader::Timings Timings;
    int64_t Timestamp = 0;
};

// Kind 0 (the reserved word and the key's time stamp are dropped).
struct NewTransaction {
    uint32_t Id = 0;
    uint32_t ProcessId = 0;
    std::string User;
    std::string App;
    uint32_t Is64bit = 0;
    uint32_t IsClient = 0;
    std::string IpAddr;
    std::string Url;
    std::string HeaderText;
    uint32_t ContentSizeRaw = 0;
    uint32_t ContentSizeUnzip = 0;
    HttpReader::Timings Timings;
    uint32_t IsModified = 0;
    uint32_t IsWebsocket = 0;
    uint32_t ConnectionId = 0;
    uint32_t ProtocolVersion = 0;
    uint32_t StreamId = 0;
    std::string NegotiatedAlpn;
    uint32_t IsGrpc = 0;
    std::string GrpcService;
    std::string GrpcMethod;
    std::string GrpcEncoding;
    std::string GrpcAcceptEncoding;
    std::string RequestMetadataRaw;
    uint32_t RequestGrpcMessageCount = 0;
};

// Kind 2 (IsSse and the key's time stamp are dropped).
struct Response {
    uint32_t Id = 0;
    std::string StatusCode;
    std::string HeaderText;
    uint32_t ContentSizeRaw = 0;
    uint32_t ContentSizeUnzip = 0;
    HttpReader::Timings Timings;
    uint32_t IsModified = 0;
    uint32_t IsWebsocket = 0;
    uint32_t StreamId = 0;
    std::string GrpcStatus;
    std::string GrpcStatusMessage;
    std::string ResponseMetadataRaw;
    std::string TrailersRaw;
    uint32_t ResponseGrpcMessageCount = 0;
};

// Kind 4; the bytes are freed after the call.
struct GrpcMessagePart {
    HttpReader::Key Key;
    uint32_t Direction = 0;
    uint32_t Number = 0;
    uint32_t Size = 0;
    uint32_t Compressed = 0;
    uint32_t ParseSucceeded = 0;
    std::string Encoding;
    uint32_t Offset = 0;
    uint32_t IsLastPart = 0;
    std::string Data;
};

// Kind 5.
struct SseEvent {
    HttpReader::Key Key;
    uint32_t Number = 0;
    uint32_t StreamId = 0;
    std::string EventId;
    std::string EventType;
    uint32_t HasEventId = 0;
    uint32_t HasEventType = 0;
    uint32_t Offset = 0;
    uint32_t IsLastPart = 0;
    std::string Data;
    int64_t SseCapturedBytes = 0;
};

// Kind 6.
struct SseSummary {
    HttpReader::Key Key;
    uint32_t SseTotalEvents = 0;
    uint32_t SseFirstEventNumber = 0;
    uint32_t SseLastEventNumber = 0;
    uint32_t StreamId = 0;
    int64_t SseCapturedBytes = 0;
    std::string SseLastEventId;
    uint32_t SseEndedCleanly = 0;
    uint32_t SseWasTruncated = 0;
    uint32_t SseCompletionReason = 0;
    uint32_t SseIssueFlags = 0;
};

// Kind 7.
struct SseFinalState {
    HttpReader::Key Key;
    uint32_t StreamId = 0;
    uint32_t ContentSizeRaw = 0;
    uint32_t ContentSizeUnzip = 0;
    std::string ResponseMetadataRaw;
    std::string TrailersRaw;
};

// Kind 8; the bytes are freed after the call.
struct WebSocketFramePart {
    HttpReader::Key Key;
    uint32_t Direction = 0;
    uint32_t PacketId = 0;
    uint32_t OpCode = 0;
    uint32_t Final = 0;
    uint32_t Compress = 0;
    uint32_t Masked = 0;
    uint32_t PayloadDecoded = 0;
    uint32_t PayloadLength = 0;
    uint32_t Offset = 0;
    uint32_t IsLastPart = 0;
    std::string Data;
    uint32_t WireSize = 0;
};

struct ConnectionInfo {
    uint32_t Id = 0;
    uint32_t ProcessId = 0;
    std::string User;
    std::string App;
    uint32_t Is64bit = 0;
    std::string IpAddr;
    uint32_t IsModified = 0;
    uint32_t ConnectFailed = 0;
    HttpReader::Timings Timings;
    uint32_t ConnectionId = 0;
    uint32_t ProtocolVersion = 0;
};

}  // namespace HttpReader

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
    virtual void OnUndecryptedHttps(const std::string& /*host*/, const std::string& /*application*/) {}
    virtual void OnTransactionError(uint32_t /*id*/, int /*kind*/) {}
    virtual void OnDecodingFailed(uint32_t /*id*/, int /*side*/) {}
    virtual void OnConnectionInfo(const HttpReader::ConnectionInfo& info) = 0;
    virtual void OnNewTransaction(const HttpReader::NewTransaction& request) = 0;
    virtual void OnRequestData(uint32_t id, int packetId, const uint8_t* bytes, int length, int64_t timestamp) = 0;
    // Keeps the buffer by appending it as a block, or lets it go.
    virtual bool OnRequestDataOwned(uint32_t id, int packetId, OwnedBytes bytes, int length, int64_t timestamp) {
        OnRequestData(id, packetId, bytes.get(), length, timestamp);
        return false;
    }
    virtual void OnResponse(const HttpReader::Response& response) = 0;
    virtual void OnResponseData(uint32_t id, int packetId, const uint8_t* bytes, int length, int64_t timestamp) = 0;
    virtual bool OnResponseDataOwned(uint32_t id, int packetId, OwnedBytes bytes, int length, int64_t timestamp) {
        OnResponseData(id, packetId, bytes.get(), length, timestamp);
        return false;
    }
    virtual void OnGrpcMessage(const HttpReader::GrpcMessagePart& message) = 0;
    virtual void OnWebSocketFrame(const HttpReader::WebSocketFramePart& message) = 0;
    virtual void OnSseEvent(const HttpReader::SseEvent& message) = 0;
    virtual void OnSseSummary(const HttpReader::SseSummary& message) = 0;
    virtual void OnSseFinalState(const HttpReader::SseFinalState& message) = 0;
};

}  // namespace corvane
