#pragma once
// Byte scans that run before imported XML and JSON reach their parsers: valid
// UTF-8, structural limits, and for XML none of the constructs that could make
// a parser fetch or transform anything (declarations, style sheets, XSLT and
// XML Schema content). They bound the parse's cost; they do not replace it.
// Also the strict Base64 decoder of the imports.

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/transfer/ImportDiagnostics.h"

namespace corvane {

// Kind: None, InvalidXml, XmlLimitExceeded or AllocationFailed. A security
// finding (declaration, style sheet, XSLT or schema content) sets the flag.
bool XmlPreCheck(std::string_view document, const ImportLimits& limits, ImportDiagnosticKind& kind,
                 bool& securityFinding);

// Kind: None, InvalidJson, JsonLimitExceeded or AllocationFailed. On
// JsonLimitExceeded, `limitText` (when given) says which limit the document
// passes and its figure, for the user ("nests deeper than 64 levels").
bool JsonPreCheck(std::string_view document, const ImportLimits& limits, ImportDiagnosticKind& kind,
                  std::string* limitText = nullptr);

// Whether any of eight JSON document bytes (one little-endian word) is a
// quote, a backslash or a control character: the bytes that end a plain run
// of a string. Bytes of 0x80 and above never count.
constexpr bool HasJsonStringStop(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    auto hasZero = [](uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
    const bool control = ((word - kOnes * 0x20) & ~word & kHigh) != 0;
    return control || hasZero(word ^ (kOnes * '"')) || hasZero(word ^ (kOnes * '\\'));
}

// Strict standard Base64: whole groups, padding only at the end, unused bits
// zero. Kind: None, InvalidBase64, DecodedDataTooLarge or AllocationFailed.
// `context` (optional) guards the one allocation.
bool DecodeBase64(std::string_view text, uint64_t maxDecodedBytes, bool noLimit, std::string& out,
                  ImportDiagnosticKind& kind, ImporterContext* context = nullptr);

// Only XML white space (space, tab, CR, LF); true for an empty text.
bool IsXmlWhitespaceText(std::string_view text);

// The text between "&#" and ";".
bool IsValidXmlCharReference(std::string_view reference);
// Every "&#" of the range must close with ";" and name a valid XML character.
bool CheckXmlCharReferences(std::string_view range);

}  // namespace corvane
