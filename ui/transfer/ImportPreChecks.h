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

// Kind: None, InvalidJson, JsonLimitExceeded or AllocationFailed.
bool JsonPreCheck(std::string_view document, const ImportLimits& limits, ImportDiagnosticKind& kind);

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
