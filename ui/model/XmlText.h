#pragma once
// What an XML 1.0 document can carry as character data: valid UTF-8 of the
// characters the standard allows (TAB, LF, CR and everything from U+0020 but
// the surrogates, U+FFFE and U+FFFF). Captured text is bytes as they came, so
// whoever writes XML checks or cleans it first.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

// Length of the valid UTF-8 sequence at the start of `s`, 0 when invalid
// (overlong forms, surrogates and values past U+10FFFF are invalid).
size_t ValidUtf8SequenceLength(std::string_view s);

bool IsXmlText(std::string_view bytes);

// Each byte that is not part of a valid sequence, and each character XML
// forbids, becomes U+FFFD; everything else is kept.
std::string ToXmlText(std::string_view bytes);

}  // namespace corvane
