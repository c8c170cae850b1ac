#include "ui/tools/rules/RuleAddressText.h"

#include <net/if.h>

#include "rules/TcpRedirect.h"

namespace corvane {

namespace {

// A port the engine's parser accepts, for texts given without one; it is
// taken off again after the engine has written the address.
constexpr std::string_view kStandInPort = ":1";

bool AllDigits(std::string_view text) { return text.find_first_not_of("0123456789") == std::string_view::npos; }

// "[v6%eth0]" with the interface's number in place of its name, as the
// engine writes scopes; nothing for an interface this machine lacks.
std::optional<std::string> ScopeAsNumber(std::string_view bracketed) {
    const size_t pct = bracketed.find('%');
    if (pct == std::string_view::npos) return std::string(bracketed);
    const std::string_view name = bracketed.substr(pct + 1, bracketed.size() - pct - 2);
    if (name.empty() || AllDigits(name)) return std::string(bracketed);
    if (name.size() >= IF_NAMESIZE) return std::nullopt;
    const unsigned index = if_nametoindex(std::string(name).c_str());
    if (index == 0) return std::nullopt;
    return std::string(bracketed.substr(0, pct + 1)) + std::to_string(index) + "]";
}

// The engine's own parser and writer, so the stored text is what the engine
// compares against.
std::optional<std::string> EngineSpelling(const std::string& withPort) {
    KitSocketAddress address{};
    if (!ParseEndpointAddress(withPort, address)) return std::nullopt;
    return FormatEndpointAddress(address);
}

}  // namespace

std::optional<RuleAddress> ParseRuleAddress(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string host;
    std::string_view port;
    if (text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = std::string(text.substr(0, close + 1));
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return std::nullopt;
        port = rest;
    } else if (const size_t colon = text.find(':'); colon != std::string_view::npos &&
                                                    text.find(':', colon + 1) == std::string_view::npos) {
        host = std::string(text.substr(0, colon));
        port = text.substr(colon);
    } else if (colon != std::string_view::npos) {
        // More than one colon and no brackets: a bare IPv6 address, never a port.
        host.reserve(text.size() + 2);
        host.append("[").append(text).append("]");
    } else {
        host = std::string(text);
    }
    if (host.front() == '[') {
        std::optional<std::string> scoped = ScopeAsNumber(host);
        if (!scoped) return std::nullopt;
        host = *scoped;
    }
    if (!port.empty() && port.size() < 2) return std::nullopt;  // ":" alone
    std::optional<std::string> spelled = EngineSpelling(host + std::string(port.empty() ? kStandInPort : port));
    if (!spelled) return std::nullopt;
    if (port.empty()) {
        spelled->resize(spelled->size() - kStandInPort.size());
        return RuleAddress{*spelled, false};
    }
    return RuleAddress{*spelled, true};
}

bool IsValidIpAddress(std::string_view text) { return ParseRuleAddress(text).has_value(); }

}  // namespace corvane
