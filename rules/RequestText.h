#pragma once
// The few request-text operations the rules need: split the request line,
// read the Host header, build the full URL. They work on a header block as the
// engine holds it (CR LF lines, LF alone accepted, start line first). Kept in
// their own namespace so the engine's own header helpers never collide.

#include <string>
#include <string_view>

namespace corvane::ruletext {

struct RequestLine {
    std::string method;
    std::string target;  // pieces of a target holding blanks come back joined by one blank
    std::string version;
};

// Not ok (false) without a LF, with a LF at position 0, or with fewer than
// three tokens.
bool ParseRequestLine(std::string_view headerText, RequestLine& out);

// The value of the header whose lower-case name with colon is given ("host:");
// empty when absent, when the line has no LF after it, or when a byte of 0x80
// or above comes before it.
std::string GetHeaderValue(std::string_view headerText, std::string_view lowerNameWithColon);

// The header lines without the start line, from the LF that ends it (so a
// look-up of "\nname:" still finds the first header); empty without a LF.
std::string_view HeaderLines(std::string_view headerText);

// Scheme (by the TLS flag) + host + target; empty for a malformed request line.
std::string BuildRequestUrl(std::string_view headerText, bool isTls);

bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
bool ContainsNoCase(std::string_view text, std::string_view pattern);

}  // namespace corvane::ruletext
