#pragma once
// Value encodings of the settings format, shared by the current and the
// legacy layout: URL-escaped strings, "%d" integers and strict parsers for the
// structural tests of the current layout.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tinyxml2 {
class XMLElement;
}

namespace corvane {

// Bytes outside ! ' ( ) * - . / 0-9 : A-Z _ a-z ~ become "%" and two
// lower-case hex digits; "%" itself becomes "%25" so a stored "%41" survives.
std::string EscapeAttributeValue(std::string_view value);
// Every "%" with two hex digits becomes its byte; a value holding a "%" without
// them, or "%00", is taken as it stands.
std::string UnescapeAttributeValue(std::string_view value);

void WriteEscapedAttribute(tinyxml2::XMLElement& element, const char* name, std::string_view value);
std::string ReadEscapedAttribute(const tinyxml2::XMLElement& element, const char* name, std::string_view fallback);
std::string FormatUInt64(uint64_t value);

// As "%d" reads: leading blanks, a sign and digits, the rest ignored; the
// fallback when there is no number. Values past int32 saturate.
int32_t ReadLenientInt(const tinyxml2::XMLElement& element, const char* name, int32_t fallback);

// The whole, non-empty text is one base-10 int32 (leading blanks and a sign allowed).
std::optional<int32_t> QueryStrictInt(const tinyxml2::XMLElement& element, const char* name);
std::optional<int32_t> QueryStrictBool(const tinyxml2::XMLElement& element, const char* name);
// The whole, non-empty text is one base-10 unsigned value with no minus sign
// anywhere, and not all ones.
std::optional<uint64_t> QueryStrictUInt64(const tinyxml2::XMLElement& element, const char* name);

// Digits only (leading blanks and "+" allowed, no "-"); nullopt when the text
// is not such a number or overflows 64 bits.
std::optional<uint64_t> ParseUInt64Text(std::string_view text, bool* overflow = nullptr);
// The number of a "profile-" Id: digits as ParseUInt64Text reads them; a
// minus-signed number sets `negative` (and gives no value).
std::optional<uint64_t> ParseProfileNumber(std::string_view text, bool& overflow, bool& negative);

}  // namespace corvane
