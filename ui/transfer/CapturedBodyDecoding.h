#pragma once
// Imported message bodies kept the way live capture keeps them: chunked
// framing removed by the capture kit's HTTP/1 parser, then the content coding
// (gzip, x-gzip, deflate, br, zstd) decoded by the kit's decoder. Archives
// store bodies as they crossed the wire; without this a gzip page would reach
// the views, the search, the exports and MCP clients as chunk framing around
// compressed bytes.

#include <cstdint>
#include <string_view>

#include "ui/transfer/ImportedHttpMessage.h"

namespace corvane {

// Replaces `message.Body` with its de-chunked and decoded form and notes the
// bytes it took on the wire in `WireBodyBytes`; true when the body changed.
// A framing the parser refuses leaves the body as it was; a coding that
// cannot be decoded (unknown, corrupt, or past `maxDecodedBytes`, 0 for the
// kit's own cap) leaves the
// de-chunked bytes, as capture keeps them. `requestMethod` is that of the
// request a response answers (empty for a request).
bool DecodeCapturedBody(ParsedHttpMessage& message, std::string_view requestMethod, uint64_t maxDecodedBytes);

}  // namespace corvane
