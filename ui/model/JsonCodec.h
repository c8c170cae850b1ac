#pragma once
// The one way JSON is read and written: parse failures and nesting beyond the
// depth limit come back as error values (JsonCpp's own exceptions never leave
// here), and every string written is valid UTF-8 (invalid sequences become
// U+FFFD), so a captured body in a legacy charset cannot break a document.

#include <json/value.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/Result.h"

namespace corvane {

struct JsonLimits {
    size_t maxBytes = size_t{64} << 20;
    unsigned maxDepth = 64;
    // RFC 8259 only: no comments, an object or array root, no duplicate keys,
    // no byte order mark (imported documents are read this way).
    bool strict = false;
};

class JsonCodec {
public:
    static Result<Json::Value> Parse(std::string_view text, const JsonLimits& limits = {});
    // One line, for JSON-RPC messages.
    static Result<std::string> WriteCompact(const Json::Value& value);
    // Indented, for display and exports.
    static Result<std::string> WriteStyled(const Json::Value& value);

    // Bytes as UTF-8: valid sequences kept, each invalid byte as U+FFFD.
    static std::string ToValidUtf8(std::string_view bytes);
    static bool IsValidUtf8(std::string_view bytes);
};

}  // namespace corvane
