#pragma once
// One JSON value as one line of compact text: every JSON-RPC line that the
// desktop program and the bridge write is made here, through JsonCodec, so
// members come out in byte order of their names and strings as valid UTF-8.

#include <json/value.h>

#include <string>
#include <string_view>

#include "platform/base/Result.h"

namespace corvane {

// Compact text without trailing carriage returns or line feeds; empty only
// when writing failed (out of memory).
std::string ToCompactJson(const Json::Value& value);

// A request line as the MCP programs read it: bounded size and nesting, and
// any failure an error value.
Result<Json::Value> ParseMcpJson(std::string_view text);

}  // namespace corvane
