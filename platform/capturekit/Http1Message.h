#pragma once
// Turning parsed HTTP/1 heads into kit objects and posted objects back into
// bytes. A real Transfer-Encoding header travels inside the object as the
// "x-exhdr-transfer-encoding" marker line (the body in stream 2 is already
// de-framed); on the way out the marker names the framing again.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/capturekit/KitObject.h"

namespace corvane::kit {

inline constexpr std::string_view kTransferEncodingMarker = kMarkerTransferEncoding;

// Header lines as carried in stream 1: every Transfer-Encoding line renamed to the marker.
std::string MarkTransferEncoding(std::string_view headerLines);

// An "Expect: 100-continue" field among raw header lines.
bool ExpectsContinue(std::string_view headerLines);

// Raw header lines without any field named `name` (any case); the rest keep their bytes.
std::string WithoutField(std::string_view headerLines, std::string_view name);
// The same, appended to `out` (a buffer kept between messages).
void AppendWithoutField(std::string& out, std::string_view headerLines, std::string_view name);

// A 200/201 object with stream 0 = start line, stream 1 = marked header lines, empty body.
std::unique_ptr<KitObject> NewHttpObject(int type, std::string_view startLine, std::string_view headerLines);

// How a posted object goes on the wire.
struct Http1Framing {
    std::string head;        // start line, header lines, empty line
    bool chunked = false;    // body goes out as chunks
    bool sendBody = true;    // false for messages that carry no body (HEAD answers, 1xx, 204, 304)
};

// `bodyAllowed` is false when the message cannot carry a body; its length
// headers are then kept as they are. Otherwise Content-Length is rewritten to
// the body's size unless a Transfer-Encoding (or its marker) says chunked;
// other marker lines are dropped.
Http1Framing FrameHttpObject(const KitObject& object, bool bodyAllowed);

// Status code of a start line ("HTTP/1.1 204 ..."), 0 when there is none.
int StatusCodeOf(std::string_view startLine);

// Chunk framing around one piece of body, and the closing chunk.
std::string ChunkPrefix(uint64_t size);
inline constexpr std::string_view kChunkSuffix = "\r\n";
inline constexpr std::string_view kLastChunk = "0\r\n\r\n";

}  // namespace corvane::kit
