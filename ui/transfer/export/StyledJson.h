#pragma once
// The styled JSON text of a value, written straight into a string: the very
// bytes JsonCodec::WriteStyled gives (three-space indentation, UTF-8 kept,
// invalid UTF-8 made valid), without building a stream writer or a sanitised
// copy of the tree for every value. The exports write one record at a time
// and would otherwise spend most of their time in that set-up.

#include <json/value.h>

#include <string>
#include <string_view>

namespace corvane {

// Appends the text of `value` to `out`, every line after the first starting
// with `baseIndent` (so an element sits inside an enclosing array). False,
// with `out` as it was, for a value that cannot be written this way (deeper
// than 1,000 levels, or an object key that is not valid UTF-8): the caller
// then takes JsonCodec::WriteStyled.
bool AppendStyledJson(const Json::Value& value, std::string_view baseIndent, std::string& out);

}  // namespace corvane
