#pragma once
// Addresses typed into the filter and TCP redirector editors. A rule is
// compared with the engine's own endpoint text, so an accepted address is
// stored in that spelling: IPv6 in brackets, compressed and lower case, a
// scope as its interface number. Host names are never accepted.

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct RuleAddress {
    std::string Text;     // the engine's spelling, with the port when one was given
    bool HasPort = false;
    bool operator==(const RuleAddress&) const = default;
};

// Accepts "a.b.c.d", "a.b.c.d:port", an IPv6 address bare, "[v6]" or
// "[v6]:port", each IPv6 form optionally with "%scope" (a number or an
// interface name of this machine). Ports run from 1 to 65535.
std::optional<RuleAddress> ParseRuleAddress(std::string_view text);

bool IsValidIpAddress(std::string_view text);

}  // namespace corvane
