#include "rules/TcpRedirect.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>

#include "rules/RuleSetSnapshot.h"

namespace corvane {

static_assert(sizeof(sockaddr_in6) == kKitSocketAddressSize, "the kit's endpoint holds a sockaddr_in6");

namespace {

std::optional<uint32_t> ParseDecimal(std::string_view text, uint32_t max) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

std::optional<uint16_t> ParsePort(std::string_view text) {
    auto port = ParseDecimal(text, 65535);
    if (!port || *port == 0) return std::nullopt;
    return static_cast<uint16_t>(*port);
}

}  // namespace

std::optional<std::string> FormatEndpointAddress(const KitSocketAddress& address) {
    sa_family_t family = 0;
    std::memcpy(&family, address.data(), sizeof family);
    char text[INET6_ADDRSTRLEN] = {};
    if (family == AF_INET) {
        sockaddr_in in{};
        std::memcpy(&in, address.data(), sizeof in);
        if (!inet_ntop(AF_INET, &in.sin_addr, text, sizeof text)) return std::nullopt;
        return std::string(text) + ":" + std::to_string(ntohs(in.sin_port));
    }
    if (family == AF_INET6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, address.data(), sizeof in6);
        if (!inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text)) return std::nullopt;
        std::string out = "[";
        out += text;
        if (in6.sin6_scope_id != 0) out.append("%").append(std::to_string(in6.sin6_scope_id));
        out.append("]:").append(std::to_string(ntohs(in6.sin6_port)));
        return out;
    }
    return std::nullopt;
}

bool ParseEndpointAddress(std::string_view text, KitSocketAddress& out) {
    out.fill(0);
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        auto port = ParsePort(text.substr(close + 2));
        if (!port) return false;
        std::string_view host = text.substr(1, close - 1);
        uint32_t scope = 0;
        if (size_t pct = host.find('%'); pct != std::string_view::npos) {
            auto parsed = ParseDecimal(host.substr(pct + 1), UINT32_MAX);
            if (!parsed) return false;
            scope = *parsed;
            host = host.substr(0, pct);
        }
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(*port);
        in6.sin6_scope_id = scope;
        if (inet_pton(AF_INET6, std::string(host).c_str(), &in6.sin6_addr) != 1) return false;
        std::memcpy(out.data(), &in6, sizeof in6);
        return true;
    }
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) return false;
    auto port = ParsePort(text.substr(colon + 1));
    if (!port) return false;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(*port);
    if (inet_pton(AF_INET, std::string(text.substr(0, colon)).c_str(), &in.sin_addr) != 1) return false;
    std::memcpy(out.data(), &in, sizeof in);
    return true;
}

bool ApplyTcpRedirectRules(KitSocketAddress& remote, const RuleSetSnapshot* snapshot) {
    if (!snapshot) return false;
    const std::optional<std::string> from = FormatEndpointAddress(remote);
    if (!from) return false;
    for (const auto& rule : snapshot->Profile.TcpRedirectorRules) {
        if (rule.Enabled == 0 || rule.FromAddr != *from) continue;
        KitSocketAddress to{};
        if (!ParseEndpointAddress(rule.ToAddr, to)) continue;
        remote = to;
        return true;
    }
    return false;
}

}  // namespace corvane
