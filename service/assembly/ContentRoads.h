#pragma once
// Every road by which the service inflates bytes it hands the desktop side,
// and what bounds each. The desktop side keeps whatever it is handed, so each
// road keeps a body, message or stream decoded only while it inflates at most
// kit::kInflatedKeptRatio times what came on the wire (the one door:
// kit::InflatedKeepLimit for what is decoded at once, kit::InflatedKeepMeter
// for what is decoded as it arrives); past it, what is left goes on as
// received with a mark that says why. A new road goes into this list, and the
// test that walks it then asks for a bomb and an ordinary input of its kind.
// What the desktop program decodes again when a kept body or message is
// looked at has its own list: ui/model/DesktopContentRoads.h.

#include <span>

namespace corvane {

enum class ContentRoadKind {
    Http1Body,           // a whole HTTP/1 body, decoded at once
    Http2Body,           // a whole HTTP/2 stream body, decoded at once
    WebSocketMessage,    // permessage-deflate, the sender's window kept
    WebSocketFresh,      // permessage-deflate, no context takeover
    WebSocketFragments,  // one compressed message over several frames
    GrpcUnary,           // each message of a whole body (grpc-encoding)
    GrpcServerStream,    // many messages of one whole answer
    GrpcWebText,         // gRPC-Web's text form over HTTP/1: the frames in Base64
    SseHttp1,            // an event stream decoded as its pieces arrive
    SseHttp1Chunked,
    SseHttp2,
};

struct ContentRoad {
    ContentRoadKind kind;
    const char* name;
    const char* coding;   // the coding the road decodes in this row
    const char* decoder;  // where it is inflated
    const char* bound;    // what keeps what it hands on in check
};

inline constexpr ContentRoad kContentRoads[] = {
    {ContentRoadKind::Http1Body, "HTTP/1 body", "gzip", "HttpTransactionAssembly::ReadKitContent",
     "InflatedKeepLimit of its wire size and the service's decoded budget; kept as received past it"},
    {ContentRoadKind::Http1Body, "HTTP/1 body", "br", "HttpTransactionAssembly::ReadKitContent",
     "as gzip; the brotli window is bounded by the format (16 MiB)"},
    {ContentRoadKind::Http1Body, "HTTP/1 body", "zstd", "HttpTransactionAssembly::ReadKitContent",
     "as gzip; frames asking for a window past 128 MiB are refused"},
    {ContentRoadKind::Http1Body, "HTTP/1 body", "deflate", "HttpTransactionAssembly::ReadKitContent", "as gzip"},
    {ContentRoadKind::Http2Body, "HTTP/2 body", "gzip", "HttpTransactionAssembly::ReadKitContent", "as HTTP/1"},
    {ContentRoadKind::WebSocketMessage, "WebSocket message, context takeover", "permessage-deflate",
     "WebSocketLayer", "InflatedKeepAllowance of the message's wire bytes; the window followed a little past it"},
    {ContentRoadKind::WebSocketFresh, "WebSocket message, no context takeover", "permessage-deflate",
     "WebSocketLayer", "InflatedKeepAllowance of the message's wire bytes"},
    {ContentRoadKind::WebSocketFragments, "fragmented WebSocket message", "permessage-deflate", "WebSocketLayer",
     "InflatedKeepAllowance of the message's wire bytes so far; kept as received from the frame that passes it"},
    {ContentRoadKind::GrpcUnary, "gRPC unary message", "gzip", "DecodeGrpcPayload",
     "InflatedKeepLimit of the message's wire size and kGrpcMaxDecodedPayload, and the service's decoded budget "
     "until it is sent; kept as received past either"},
    {ContentRoadKind::GrpcServerStream, "gRPC server-streaming messages", "gzip", "DecodeGrpcPayload",
     "as unary, each message on its own; those the budget cannot take while the others are held are kept as "
     "received"},
    {ContentRoadKind::GrpcWebText, "gRPC-Web text messages", "gzip", "DecodeGrpcPayload",
     "as server-streaming, once the Base64 of the body is undone"},
    {ContentRoadKind::SseHttp1, "event stream over HTTP/1", "gzip", "ContentDecoder (SseStreamState::Intake)",
     "InflatedKeepMeter of the stream's wire bytes so far and 16 MiB a piece; the rest not read, flagged"},
    {ContentRoadKind::SseHttp1Chunked, "chunked event stream over HTTP/1", "gzip",
     "ContentDecoder (SseStreamState::Intake)", "as over HTTP/1"},
    {ContentRoadKind::SseHttp2, "event stream over HTTP/2", "gzip", "ContentDecoder (SseStreamState::Intake)",
     "as over HTTP/1"},
};

inline constexpr std::span<const ContentRoad> ContentRoads() { return kContentRoads; }

// The door of each decoder the rows name: the product source file (from the
// source root) that inflates for it, by calling zlib, brotli or zstd or by
// handing the bytes to the kit's decoder (kit::DecodeContent,
// kit::DecompressBytes, kit::DecodeBodyPrefix). tests/platform/
// check_content_roads.py fails on a call to a decoder from any file no door
// of this list or of ui/model/DesktopContentRoads.h names, so a new road
// comes with its row and its door, and a row whose decoder has no door
// fails it too.
struct ContentRoadDoor {
    const char* decoder;  // as the rows name it
    const char* file;
};

inline constexpr ContentRoadDoor kContentRoadDoors[] = {
    {"HttpTransactionAssembly::ReadKitContent", "service/assembly/BodyFraming.cpp"},  // GetContentDecodeResult
    {"WebSocketLayer", "platform/capturekit/h2ws/WebSocketLayer.cpp"},
    {"DecodeGrpcPayload", "service/assembly/GrpcMessages.cpp"},
    {"ContentDecoder (SseStreamState::Intake)", "service/assembly/BodyFraming.cpp"},
};

// The kit's decoder itself, whose entry points the doors call.
inline constexpr const char* kKitDecoderFiles[] = {
    "platform/capturekit/ContentDecoding.cpp",
    "platform/capturekit/ContentDecoding.h",
    "platform/capturekit/CaptureKit.h",
};

}  // namespace corvane
