#pragma once
// Our own URL splitter: scheme, user information, host, port (the scheme's
// default when the URL names none), path and the rest (query and fragment with
// their leading "?" or "#"). No normalisation: every piece is the URL's bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct UrlParts {
    std::string Scheme;
    std::string UserInfo;
    std::string Host;   // IPv6 literals keep their brackets
    uint16_t Port = 0;  // 0 when neither the URL nor the scheme gives one
    bool PortGiven = false;
    std::string Path;   // may be empty ("http://host")
    std::string Extra;  // "?query#fragment" as written
};

// The default port of a scheme (http 80, https 443, ...), 0 when it has none.
uint16_t DefaultPortForScheme(std::string_view scheme);

// Refuses (nullopt) a text without "scheme://", an empty host, a port that is
// not a decimal number of 1 to 65535, and bytes below 0x21 in the authority.
std::optional<UrlParts> SplitUrl(std::string_view url);

}  // namespace corvane
