#pragma once
// Numbers the engine and the kit agree on: object types, filter types,
// partial-object verdicts, post statuses and the connection description that
// travels with every connection event.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/capturekit/driver/KitRule.h"

namespace corvane::kit {

// The kit's identifier of one intercepted TCP connection.
using EndpointId = uint64_t;

// Object types.
inline constexpr int kObjectStatusText = 105;      // host whose TLS was not decrypted, and why (below)
// A status text's streams: the host; why and the server's port, as "<why>
// <port>" (kStatusServerFault: the server's own fault; kStatusClientRefused:
// the client refused the kit's certificate; kStatusKitFault); the detail:
// for a fault its reason, for a refusal the milliseconds its kind of client now
// passes through undecrypted (0: none).
inline constexpr int kStatusStreamHost = 0;
inline constexpr int kStatusStreamCause = 1;
inline constexpr int kStatusStreamDetail = 2;
inline constexpr int kStatusStreamCount = 3;
inline constexpr char kStatusServerFault[] = "server";
inline constexpr char kStatusClientRefused[] = "client";
inline constexpr char kStatusKitFault[] = "kit";  // the kit's own failure; the detail says what
inline constexpr int kObjectHttpRequest = 200;
inline constexpr int kObjectHttpResponse = 201;
inline constexpr int kObjectWebSocketClient = 204;  // reserved for the WebSocket layer
inline constexpr int kObjectWebSocketServer = 205;
inline constexpr int kObjectHttp2Request = 1300;    // reserved for the HTTP/2 layer
inline constexpr int kObjectHttp2Response = 1301;

// Stream indexes of an HTTP object.
inline constexpr int kStreamStartLine = 0;
inline constexpr int kStreamHeaders = 1;
inline constexpr int kStreamBody = 2;
inline constexpr int kMaxStreamsPerObject = 3;

// Header lines the kit adds to an object's streams ("x-exhdr-..."); the
// engine strips them from what it shows. HTTP/1 objects carry only the
// Transfer-Encoding marker; the others belong to HTTP/2 objects.
inline constexpr std::string_view kMarkerPrefix = "x-exhdr-";
inline constexpr std::string_view kMarkerStreamId = "x-exhdr-streamid";
inline constexpr std::string_view kMarkerMethod = "x-exhdr-method";
inline constexpr std::string_view kMarkerAuthority = "x-exhdr-authority";
inline constexpr std::string_view kMarkerPath = "x-exhdr-path";
inline constexpr std::string_view kMarkerTransferEncoding = "x-exhdr-transfer-encoding";

// Lines of stream 1 of a WebSocket frame object (204/205).
inline constexpr std::string_view kFrameOpcode = "OPCODE:";
inline constexpr std::string_view kFrameMask = "MASK:";
inline constexpr std::string_view kFrameCompress = "COMPRESS:";
inline constexpr std::string_view kFrameFinal = "FINAL:";
inline constexpr std::string_view kFrameWireSize = "WIRE_SIZE:";

// Filter types a connection can be given.
inline constexpr int kFilterTls = 100;
inline constexpr int kFilterHttp = 200;
inline constexpr int kFilterProxy = 500;
inline constexpr int kFilterRaw = 600;
inline constexpr int kFilterHttp2 = 1300;

// Where a filter goes in the connection's list; only appending is offered.
inline constexpr int kFilterPositionAppend = 3;

// Answers to a partial object.
enum class PartVerdict : int {
    Hold = 1,                  // keep the whole message; the complete object may be edited
    FlowAndDeliver = 2,        // forward bytes as they come, still deliver the complete object
    Pass = 3,                  // forward untouched; no further reports for this message
    ForwardAndReportNext = 7,  // forward what has arrived, report the next part, deliver at the end
};

// Status of kit operations that post data (0 = done).
enum class KitStatus : int {
    Success = 0,
    Unsuccessful = 1,
    InvalidParameter = 2,
    NotFound = 3,
    ReadOnly = 4,
};

// Root-certificate option bits; the engine's value 5 asks for both.
inline constexpr uint32_t kRootOptionCreate = 1;  // generate the root key and certificate when missing
inline constexpr uint32_t kRootOptionTrust = 4;   // place the root certificate where clients can trust it

inline constexpr uint8_t kDirectionIncoming = 1;
inline constexpr uint8_t kDirectionOutgoing = 2;

// Socket addresses are kept in native sockaddr form in 28 bytes (room for
// sockaddr_in6); the family numbers are the kit's (2 IPv4, 23 IPv6).
inline constexpr size_t kSocketAddressBytes = 28;

struct ConnectionInfo {
    uint32_t filteringFlag = kFilterAllow;  // writable in the connect request
    uint32_t processId = 0;
    uint8_t direction = kDirectionOutgoing;
    uint16_t ipFamily = 0;
    std::array<uint8_t, kSocketAddressBytes> localAddress{};
    std::array<uint8_t, kSocketAddressBytes> remoteAddress{};  // writable in the connect request
};

}  // namespace corvane::kit
