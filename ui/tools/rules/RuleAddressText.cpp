#include "ui/tools/rules/RuleAddressText.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <charconv>
#include <cstdint>

namespace corvane {

namespace {

std::optional<uint32_t> ParseDecimal(std::string_view text, uint32_t max) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

std::optional<uint32_t> ParsePort(std::string_view text) {
    auto port = ParseDecimal(text, 65535);
    if (!port || *port == 0) return std::nullopt;
    return port;
}

std::optional<std::string> CanonicalV4(std::string_view host) {
    if (host.empty() || host.size() >= INET_ADDRSTRLEN) return std::nullopt;
    in_addr addr{};
    if (inet_pton(AF_INET, std::string(host).c_str(), &addr) != 1) return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &addr, text, sizeof text)) return std::nullopt;
    return std::string(text);
}

std::optional<uint32_t> ParseScope(std::string_view scope) {
    if (scope.empty()) return std::nullopt;
    if (auto number = ParseDecimal(scope, UINT32_MAX)) return number;
    if (scope.size() >= IF_NAMESIZE) return std::nullopt;
    const unsigned index = if_nametoindex(std::string(scope).c_str());
    if (index == 0) return std::nullopt;
    return index;
}

// "[v6%scope]" spelled as the engine writes it, from the text inside brackets.
std::optional<std::string> CanonicalV6(std::string_view host) {
    uint32_t scope = 0;
    if (size_t pct = host.find('%'); pct != std::string_view::npos) {
        auto parsed = ParseScope(host.substr(pct + 1));
        if (!parsed) return std::nullopt;
        scope = *parsed;
        host = host.substr(0, pct);
    }
    if (host.empty() || host.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    in6_addr addr{};
    if (inet_pton(AF_INET6, std::string(host).c_str(), &addr) != 1) return std::nullopt;
    char text[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET6, &addr, text, sizeof text)) return std::nullopt;
    std::string out = "[";
    out += text;
    if (scope != 0) out.append("%").append(std::to_string(scope));
    out += "]";
    return out;
}

}  // namespace

std::optional<RuleAddress> ParseRuleAddress(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        auto host = CanonicalV6(text.substr(1, close - 1));
        if (!host) return std::nullopt;
        const std::string_view rest = text.substr(close + 1);
        if (rest.empty()) return RuleAddress{*host, false};
        if (rest.front() != ':') return std::nullopt;
        auto port = ParsePort(rest.substr(1));
        if (!port) return std::nullopt;
        return RuleAddress{*host + ":" + std::to_string(*port), true};
    }
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        auto host = CanonicalV4(text);
        if (!host) return std::nullopt;
        return RuleAddress{*host, false};
    }
    if (text.find(':', colon + 1) == std::string_view::npos) {
        auto host = CanonicalV4(text.substr(0, colon));
        auto port = ParsePort(text.substr(colon + 1));
        if (!host || !port) return std::nullopt;
        return RuleAddress{*host + ":" + std::to_string(*port), true};
    }
    // More than one colon and no brackets: a bare IPv6 address, never a port.
    auto host = CanonicalV6(text);
    if (!host) return std::nullopt;
    return RuleAddress{*host, false};
}

bool IsValidIpAddress(std::string_view text) { return ParseRuleAddress(text).has_value(); }

}  // namespace corvane
