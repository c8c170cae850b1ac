#pragma once
// A strict UTF-8 reader: overlong forms, surrogates, values above U+10FFFF and
// truncated sequences are refused, as a converter that rejects invalid
// characters would. Imported names and documents are checked with it.

#include <string>
#include <string_view>

namespace corvane {

bool IsValidUtf8Strict(std::string_view bytes);
// The code point of the sequence at the start of `bytes` and its length;
// 0 when the sequence is invalid.
size_t DecodeUtf8Sequence(std::string_view bytes, char32_t& cp);

}  // namespace corvane
