#pragma once
// HTTP/2 header sets as HTTP/1-style header text, so the capture decision, the
// header edits, the URL and the message text work on both alike, and the tests
// that keep gRPC and extended-CONNECT streams away from rules that hold.

#include <string>

namespace corvane::kit {
class KitObject;
}

namespace corvane {

struct Http2StreamState;

enum class Http2TextForm { Request, Response };

// Request form: "<method> <path> HTTP/2", "host: <authority>" when there is
// one, then the other header lines; response form: "HTTP/2 <status>", then
// the other header lines. Other pseudo headers and the kit's marker lines are
// left out; empty for no object.
std::string BuildHttp2StreamText(const kit::KitObject* object, Http2TextForm form);

// A request stream that is gRPC or an extended CONNECT for WebSocket: the
// record's request state answers once it holds a text; without a record (or
// without a text yet) the object does (no object, or not a 1300: true).
bool IsGrpcOrWebSocketHttp2Request(const kit::KitObject* object, const Http2StreamState* record);
// The response of such a stream, or a response whose content type is gRPC.
bool IsGrpcHttp2Response(const kit::KitObject* object, const Http2StreamState* record);

}  // namespace corvane
