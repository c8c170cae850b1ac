#pragma once
// Per-connection records of the engine: one ConnectionRecord for every TCP
// connection the kit reports, one ConnectionSession for every captured one.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ipc/IpcRecords.h"
#include "platform/capturekit/KitTypes.h"
#include "rules/RuleSetSnapshot.h"

namespace corvane {

struct StreamSessionState;  // service/streams/StreamSessionState.h

inline constexpr uint32_t kProtocolVersionHttp11 = 11;
inline constexpr uint32_t kProtocolVersionHttp2 = 20;

struct ConnectionRecord {
    kit::EndpointId endpointId = 0;
    uint32_t processId = 0;
    std::string userName;
    std::string processFileName;
    uint32_t connected = 0;
    uint32_t outgoing = 1;
    uint32_t captured = 0;  // the gate's state when the record was made
};

// The request side of the connection's current transaction; the fields are
// the wire names of the messages built from it.
struct HttpRequestState {
    uint32_t Id = 0;
    uint32_t IsModified = 0;
    uint32_t ProcessId = 0;
    std::string User;
    std::string App;
    uint32_t Is64bit = 0;
    uint32_t IsClient = 1;
    std::string IpAddr;
    uint32_t ConnectFailed = 0;
    uint32_t ConnectionId = 0;
    uint32_t ProtocolVersion = 0;
    TransactionTimings Timings;
    // Filled per transaction by the transaction assembly.
    int64_t Timestamp = 0;
    uint32_t IsTls = 0;
    uint32_t IsWebsocket = 0;
    std::string Url;
    std::string HeaderText;
    uint32_t ContentSizeRaw = 0;
    uint32_t ContentSizeUnzip = 0;
    uint32_t StreamId = 0;
    std::string NegotiatedAlpn;
    uint32_t IsGrpc = 0;
    std::string GrpcService;
    std::string GrpcMethod;
    std::string GrpcEncoding;
    std::string GrpcAcceptEncoding;
    std::string RequestMetadataRaw;
    uint32_t RequestGrpcMessageCount = 0;
    uint32_t Reserved = 0;
};

struct HttpResponseState {
    uint32_t Id = 0;
    uint32_t IsModified = 0;
    uint32_t IsWebsocket = 0;  // the upgrade of this connection was captured
    TransactionTimings Timings;
    int64_t Timestamp = 0;
    std::string StatusCode;
    std::string HeaderText;
    uint32_t ContentSizeRaw = 0;
    uint32_t ContentSizeUnzip = 0;
    uint32_t StreamId = 0;
    std::string GrpcStatus;
    std::string GrpcStatusMessage;
    std::string ResponseMetadataRaw;
    std::string TrailersRaw;
    uint32_t ResponseGrpcMessageCount = 0;
    uint32_t IsSse = 0;
};

struct ConnectionSession {
    kit::EndpointId endpointId = 0;
    uint32_t processId = 0;
    RuleSetSnapshotPtr pinnedSnapshot;  // the current transaction's rules, pinned by its first request
    HttpRequestState request;
    HttpResponseState response;
    uint32_t Excluded = 0;
    uint32_t connected = 0;
    TransactionTimings timings;
    uint32_t sending = 0;
    uint32_t connectionSequence = 0;
    uint32_t protocolVersion = kProtocolVersionHttp11;
    uint32_t declaredContentLengthFlag = 0;
    int64_t declaredContentLength = 0;
    // What the transaction assembly keeps per connection beyond the fields
    // above; freed with the session.
    std::shared_ptr<void> assemblyState;
    // The streaming roads' HTTP/2 stream table; freed with the session.
    std::shared_ptr<StreamSessionState> streamState;

    // The upper half of the seventh timing value: the response is complete.
    bool ReceiveComplete() const { return (static_cast<uint64_t>(timings.value7) >> 32) != 0; }
    void SetReceiveComplete(bool complete) {
        uint64_t low = static_cast<uint64_t>(timings.value7) & 0xFFFFFFFFull;
        timings.value7 = static_cast<int64_t>(low | (complete ? (1ull << 32) : 0));
    }
};

}  // namespace corvane
