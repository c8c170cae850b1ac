#pragma once
// Strict reading of raw HTTP/1.x messages written by another program. The
// message is split without changing a byte: the head is cut at the first empty
// line, each line validated, and the body only checked against its framing
// headers, never decoded or de-chunked.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/transfer/ImportDiagnostics.h"

namespace corvane {

struct ImportedHeaderField {
    std::string Name;
    std::string Value;  // after the colon up to the line end, untrimmed

    bool operator==(const ImportedHeaderField&) const = default;
};

struct ParsedHttpMessage {
    uint32_t IsResponse = 0;
    std::string HeadBytes;  // start line, header lines and the empty line, line ends included
    std::string StartLine;
    std::vector<ImportedHeaderField> Fields;
    std::string Body;
    // Bytes the body took in the archive when it was de-chunked or decoded
    // on import; 0 when the body is kept as it came.
    uint64_t WireBodyBytes = 0;
    std::string Method, Target;  // requests only
    std::string Version;         // "HTTP/1.0" or "HTTP/1.1"
    std::string StatusCode, Reason;  // responses only
};

enum class HttpParseError : uint32_t {
    Ok = 0,
    Malformed = 1,
    HeadTooLarge = 2,       // or no end of head within the limit
    LineTooLong = 3,
    TooManyFields = 4,
    InvalidContentLength = 5,
    BodyLengthMismatch = 6,
    AllocationFailed = 7,
};

// Takes `bytes` over. True with code Ok; false leaves `out` untouched.
bool ParseRawHttpMessage(ImporterContext& context, std::string&& bytes, bool isResponse,
                         std::string_view requestMethod, HttpParseError& code, ParsedHttpMessage& out);

bool ParseImportedRequestLine(std::string_view line, ParsedHttpMessage& message);
bool ParseImportedStatusLine(std::string_view line, ParsedHttpMessage& message);
// Lines from `first` up to `end` (the end of the last header line) of `bytes`.
bool ParseHeaderLines(const ImporterContext& context, std::string_view bytes, size_t first, size_t end,
                      std::vector<ImportedHeaderField>& fields, HttpParseError& code);
bool IsValidTransferEncodingList(const std::vector<ImportedHeaderField>& fields, bool& present);
bool CheckBodyFraming(const ParsedHttpMessage& message, std::string_view requestMethod, uint64_t bodyLength,
                      HttpParseError& code);

bool EqualsIgnoreAsciiCase(std::string_view text, std::string_view literal);
bool IsHttpTokenChar(char c);

}  // namespace corvane
