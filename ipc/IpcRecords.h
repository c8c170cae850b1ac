#pragma once
// Every record that crosses between the service and the desktop program.
// Field names are the wire names; IpcCodec.h encodes and decodes them.

#include <cstdint>
#include <string>
#include <variant>

namespace corvane {

// Eight millisecond values of the performance counter; 0 = not set.
struct TransactionTimings {
    int64_t conStart = 0;
    int64_t conEnd = 0;
    int64_t sendStart = 0;
    int64_t sendEnd = 0;
    int64_t recvStart = 0;
    int64_t recvEnd = 0;
    int64_t value7 = 0;  // travels unchanged (its upper half: receive complete)
    int64_t value8 = 0;  // travels unchanged
    bool operator==(const TransactionTimings&) const = default;
};

struct TransactionKey {
    uint32_t Id = 0;
    uint32_t IsModified = 0;
    TransactionTimings Timings;
    int64_t Timestamp = 0;
    bool operator==(const TransactionKey&) const = default;
};

enum class HttpTransactionMessageKind : uint32_t {
    NewRequest = 0,
    RequestData = 1,
    Response = 2,
    ResponseData = 3,
    GrpcMessagePart = 4,
    SseEvent = 5,
    SseSummary = 6,
    SseFinalState = 7,
    WebSocketFramePart = 8,
};

struct NewRequestMessage {
    TransactionKey Key;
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
    uint32_t IsWebsocket = 0;  // written after a reserved 0 word
    bool operator==(const NewRequestMessage&) const = default;
};

// One part of a request (kind 1) or response (kind 3) body.
struct BodyDataPart {
    TransactionKey Key;
    uint32_t PacketId = 0;
    std::string Data;  // PartLength = Data.size()
    bool operator==(const BodyDataPart&) const = default;
};
struct RequestDataMessage : BodyDataPart {};
struct ResponseDataMessage : BodyDataPart {};

struct ResponseMessage {
    TransactionKey Key;
    std::string StatusCode;
    std::string HeaderText;
    uint32_t ContentSizeRaw = 0;
    uint32_t ContentSizeUnzip = 0;
    uint32_t IsWebsocket = 0;
    uint32_t StreamId = 0;
    std::string GrpcStatus;
    std::string GrpcStatusMessage;
    std::string ResponseMetadataRaw;
    std::string TrailersRaw;
    uint32_t ResponseGrpcMessageCount = 0;
    uint32_t IsSse = 0;
    bool operator==(const ResponseMessage&) const = default;
};

struct GrpcMessagePartMessage {
    TransactionKey Key;
    uint32_t Direction = 0;  // 0 request, 1 response
    uint32_t Number = 0;
    uint32_t Size = 0;       // payload of the whole message
    uint32_t Compressed = 0;
    uint32_t ParseSucceeded = 0;
    std::string Encoding;
    uint32_t Offset = 0;
    uint32_t IsLastPart = 0;
    std::string Data;  // PartLength = Data.size()
    bool operator==(const GrpcMessagePartMessage&) const = default;
};

struct SseEventMessage {
    TransactionKey Key;
    uint32_t Number = 0;
    uint32_t StreamId = 0;
    std::string EventId;
    std::string EventType;
    uint32_t HasEventId = 0;
    uint32_t HasEventType = 0;
    uint32_t Offset = 0;
    uint32_t IsLastPart = 0;
    std::string Data;  // PartLength = Data.size()
    int64_t SseCapturedBytes = 0;
    bool operator==(const SseEventMessage&) const = default;
};

// The service's longest event-stream line and largest data of one event.
inline constexpr uint32_t kSseServiceLineLimit = 0x178000;  // 1,540,096

// Bits of the summary's issue flags.
inline constexpr uint32_t kSseFlagParserOverflow = 0x01;
inline constexpr uint32_t kSseFlagEndedInsideEvent = 0x02;
inline constexpr uint32_t kSseFlagSendFailed = 0x04;
inline constexpr uint32_t kSseFlagConnectionClosed = 0x08;
inline constexpr uint32_t kSseFlagDecodingFailed = 0x10;
// With 0x10: decoding stopped because the stream inflates past what capture
// keeps decoded (kit::kInflatedKeptRatio times its compressed bytes, or more
// than a piece may inflate to), not on damaged data; the events after the
// stop are not read.
inline constexpr uint32_t kSseFlagInflatesPastKept = 0x20;

struct SseSummaryMessage {
    TransactionKey Key;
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
    // Events the service gave up because a line passed its limit; they are
    // not numbered and never reach the desktop program.
    uint32_t SseEventsGivenUp = 0;
    bool operator==(const SseSummaryMessage&) const = default;
};

struct SseFinalStateMessage {
    TransactionKey Key;
    uint32_t StreamId = 0;
    uint32_t ContentSizeRaw = 0;
    uint32_t ContentSizeUnzip = 0;
    std::string ResponseMetadataRaw;
    std::string TrailersRaw;
    bool operator==(const SseFinalStateMessage&) const = default;
};

struct WebSocketFramePartMessage {
    TransactionKey Key;
    uint32_t Direction = 0;  // 0 client to server, 1 server to client
    uint32_t PacketId = 0;
    uint32_t OpCode = 0;
    uint32_t Final = 0;
    uint32_t Compress = 0;
    uint32_t Masked = 0;
    uint32_t PayloadDecoded = 0;
    uint32_t PayloadLength = 0;  // payload of the whole frame
    uint32_t Offset = 0;
    uint32_t IsLastPart = 0;
    std::string Data;  // PartLength = Data.size()
    uint32_t WireSize = 0;
    bool operator==(const WebSocketFramePartMessage&) const = default;
};

// One message of the HttpTransaction channel; the alternative's index is its
// kind.
using HttpTransactionMessage =
    std::variant<NewRequestMessage, RequestDataMessage, ResponseMessage, ResponseDataMessage, GrpcMessagePartMessage,
                 SseEventMessage, SseSummaryMessage, SseFinalStateMessage, WebSocketFramePartMessage>;

inline HttpTransactionMessageKind KindOf(const HttpTransactionMessage& m) {
    return static_cast<HttpTransactionMessageKind>(m.index());
}

// Why HTTPS went undecrypted, in the undecrypted-HTTPS notice (type 6):
// Text1 the host, Text2 the application, Value one of these, Value2 the
// server's port, Text3 the server's or the capture's own reason, Value3 how
// long (ms) the application's kind of client now passes through to that
// server undecrypted (0: it does not).
inline constexpr uint32_t kUndecryptedCauseUnknown = 0;
inline constexpr uint32_t kUndecryptedServerFault = 1;
inline constexpr uint32_t kUndecryptedClientRefused = 2;
inline constexpr uint32_t kUndecryptedCaptureFault = 3;

// Those fields of the notice, as the desktop program keeps them.
struct UndecryptedCause {
    uint32_t Kind = kUndecryptedCauseUnknown;
    uint32_t Port = 0;
    std::string Reason;
    uint64_t PassMs = 0;
    bool operator==(const UndecryptedCause&) const = default;
};

struct CaptureNotification {
    uint32_t Id = 0;
    uint32_t Type = 0;
    uint32_t Value = 0;
    std::string Text1;
    uint32_t Value2 = 0;
    std::string Text2;
    std::string Text3;
    uint64_t Value3 = 0;
    bool operator==(const CaptureNotification&) const = default;
};

struct ConnectionInfoMessage {
    TransactionKey Key;
    uint32_t ProcessId = 0;
    std::string User;
    std::string App;
    uint32_t Is64bit = 0;
    uint32_t IsClient = 0;
    std::string IpAddr;
    uint32_t ConnectFailed = 0;
    uint32_t ConnectionId = 0;
    uint32_t ProtocolVersion = 0;
    bool operator==(const ConnectionInfoMessage&) const = default;
};

struct EngineCommand {
    uint32_t Command = 0;
    uint32_t Arg1 = 0;
    uint32_t Arg2 = 0;
    std::string Text1;
    std::string Text2;
    bool operator==(const EngineCommand&) const = default;
};

inline constexpr uint32_t kSettingsRequestMagic = 0x51505348;  // "HSPQ"
inline constexpr uint32_t kSettingsResultMagic = 0x52505348;   // "HSPR"
inline constexpr uint32_t kSettingsRecordVersion = 1;
inline constexpr size_t kSettingsApplyResultSize = 48;

// The optional tail of a settings document that asks for an answer.
struct SettingsRequestBlock {
    bool Present = false;
    uint32_t Kind = 1;  // 1 apply, 2 report the current state only
    uint64_t RequestSequence = 0;
    uint64_t RequestedRevision = 0;
    bool operator==(const SettingsRequestBlock&) const = default;
};

struct SettingsDocument {
    std::string Xml;
    uint32_t Persist = 0;
    SettingsRequestBlock Block;
    bool operator==(const SettingsDocument&) const = default;
};

struct SettingsApplyResult {
    uint32_t Kind = 0;    // 1 applied / state reported, 2 not applied
    uint32_t Status = 0;  // kind 1: 0 or 1; kind 2: 2..5
    uint64_t RequestSequence = 0;
    uint64_t RequestedRevision = 0;
    uint64_t AuthoritativeRevision = 0;
    uint64_t ActiveGeneration = 0;
    bool operator==(const SettingsApplyResult&) const = default;
};

}  // namespace corvane
