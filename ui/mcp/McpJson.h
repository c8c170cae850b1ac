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

// A JSON-RPC id on its way back to the client. A number goes back as the
// request wrote it: the reader keeps an integer beyond 64 bits only as a
// double, and writing that double would hand the client an id it never sent
// (123456789012345678901234567890 as 1.2345678901234568e+29).
class McpId {
public:
    McpId() = default;
    McpId(const Json::Value& value) : value_(value) {}  // NOLINT(google-explicit-constructor): ids are values
    // `value` parsed from `line` by ParseMcpJson; a number keeps its text.
    static McpId FromRequest(std::string_view line, const Json::Value& value);
    const Json::Value& value() const { return value_; }
    // The compact JSON text of the id.
    std::string Text() const;

private:
    Json::Value value_;
    std::string numberText_;  // the request's own digits, when it sent a number
};

// A request line as the MCP programs read it: bounded size and nesting, and
// any failure an error value.
Result<Json::Value> ParseMcpJson(std::string_view text);

}  // namespace corvane
