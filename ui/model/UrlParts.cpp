#include "ui/model/UrlParts.h"

#include "ui/model/TextUtil.h"

namespace corvane {

uint16_t DefaultPortForScheme(std::string_view scheme) {
    using modeltext::EqualsNoCase;
    if (EqualsNoCase(scheme, "http") || EqualsNoCase(scheme, "ws")) return 80;
    if (EqualsNoCase(scheme, "https") || EqualsNoCase(scheme, "wss")) return 443;
    if (EqualsNoCase(scheme, "ftp")) return 21;
    return 0;
}

std::optional<UrlParts> SplitUrl(std::string_view url) {
    size_t sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    UrlParts parts;
    std::string_view scheme = url.substr(0, sep);
    for (char c : scheme) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                  c == '-' || c == '.';
        if (!ok) return std::nullopt;
    }
    parts.Scheme = std::string(scheme);

    std::string_view rest = url.substr(sep + 3);
    size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view tail = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    for (char c : authority)
        if (static_cast<unsigned char>(c) < 0x21) return std::nullopt;

    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        parts.UserInfo = std::string(authority.substr(0, at));
        authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
            parts.PortGiven = true;
        }
    } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        parts.PortGiven = true;
    }
    if (host.empty()) return std::nullopt;
    parts.Host = std::string(host);
    if (parts.PortGiven) {
        if (port.empty() || port.size() > 5) return std::nullopt;
        uint32_t value = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<uint32_t>(c - '0');
        }
        if (value == 0 || value > 65535) return std::nullopt;
        parts.Port = static_cast<uint16_t>(value);
    } else {
        parts.Port = DefaultPortForScheme(scheme);
    }

    size_t extraStart = tail.find_first_of("?#");
    parts.Path = std::string(tail.substr(0, extraStart));
    if (extraStart != std::string_view::npos) parts.Extra = std::string(tail.substr(extraStart));
    return parts;
}

}  // namespace corvane
