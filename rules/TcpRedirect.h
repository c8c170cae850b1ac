#pragma once
// The TCP redirector: rewrites the remote endpoint of a new outgoing
// connection before it exists. Endpoint texts are those the engine shows:
// "a.b.c.d:port" and "[v6]:port" ("[v6%scope]:port" with a scope id).

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class RuleSetSnapshot;

// The kit's remote endpoint: a socket address of up to 28 bytes, family
// first (sockaddr_in or sockaddr_in6 layout).
inline constexpr size_t kKitSocketAddressSize = 28;
using KitSocketAddress = std::array<unsigned char, kKitSocketAddressSize>;

std::optional<std::string> FormatEndpointAddress(const KitSocketAddress& address);

// Parses "a.b.c.d:port", "[v6]:port" or "[v6%scope]:port" into a zeroed
// address. A text without a port (or with port 0) names no reachable endpoint
// and is refused, as is anything else that does not parse.
bool ParseEndpointAddress(std::string_view text, KitSocketAddress& out);

// The first enabled rule whose FromAddr equals the remote endpoint text and
// whose ToAddr parses replaces the endpoint. True when replaced; the engine
// then rebuilds the connection's address text and marks it redirected.
bool ApplyTcpRedirectRules(KitSocketAddress& remote, const RuleSetSnapshot* snapshot);

}  // namespace corvane
