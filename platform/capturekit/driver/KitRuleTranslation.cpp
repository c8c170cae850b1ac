#include "platform/capturekit/driver/KitRuleTranslation.h"

#include <arpa/inet.h>

#include <algorithm>

namespace corvane::kit {
namespace {

bool IsZero(const std::array<uint8_t, 16>& a) {
    return std::all_of(a.begin(), a.end(), [](uint8_t b) { return b == 0; });
}

bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string AddressText(int16_t family, const std::array<uint8_t, 16>& bytes) {
    char text[INET6_ADDRSTRLEN] = {};
    if (family == kFamilyIPv4)
        inet_ntop(AF_INET, bytes.data(), text, sizeof(text));
    else
        inet_ntop(AF_INET6, bytes.data(), text, sizeof(text));
    return text;
}

bool HasOut(int32_t direction) { return direction == 0 || direction == kDirectionOut || direction == kDirectionBoth; }
bool HasIn(int32_t direction) { return direction == 0 || direction == kDirectionIn || direction == kDirectionBoth; }

enum class Side { Out, In };

// The match part of one rule seen from one side; the remote end is the
// destination going out and the source coming in.
std::string MatchText(const KitRule& rule, Side side) {
    std::string m;
    auto add = [&m](const std::string& part) {
        if (!m.empty()) m += ' ';
        m += part;
    };
    if (rule.addressFamily == kFamilyIPv4) add("meta nfproto ipv4");
    if (rule.addressFamily == kFamilyIPv6) add("meta nfproto ipv6");
    if (!IsZero(rule.localIpAddress)) {
        const char* keyword = rule.addressFamily == kFamilyIPv4 ? "ip" : "ip6";
        add(std::string(keyword) + (side == Side::Out ? " saddr " : " daddr ") +
            AddressText(rule.addressFamily, rule.localIpAddress));
    }
    const uint16_t port = ntohs(rule.remotePort);
    const char* portKey = side == Side::Out ? " dport " : " sport ";
    if (rule.protocol == kProtocolTcp) {
        add(port ? "tcp" + std::string(portKey) + std::to_string(port) : "meta l4proto tcp");
    } else if (rule.protocol == kProtocolUdp) {
        add(port ? "udp" + std::string(portKey) + std::to_string(port) : "meta l4proto udp");
    } else if (port) {
        add("meta l4proto { tcp, udp } th" + std::string(portKey) + std::to_string(port));
    }
    return m;
}

std::string WithVerdict(const std::string& match, const std::string& verdict) {
    return match.empty() ? verdict : match + " " + verdict;
}

}  // namespace

TranslatedRules TranslateKitRules(const KitRuleList& rules, uint16_t proxyPort) {
    TranslatedRules out;
    for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
        const KitRule& rule = *it;
        const size_t index = static_cast<size_t>(rules.rend() - it) - 1;
        auto note = [&](const std::string& why) {
            out.notes.push_back("rule " + std::to_string(index) + ": " + why);
        };
        if (!rule.processName.empty()) {
            ++out.processRules;
            continue;
        }
        if (rule.protocol != 0 && rule.protocol != kProtocolTcp && rule.protocol != kProtocolUdp) {
            note("protocol " + std::to_string(rule.protocol) + " is not supported; rule skipped");
            continue;
        }
        if (rule.addressFamily != 0 && rule.addressFamily != kFamilyIPv4 && rule.addressFamily != kFamilyIPv6) {
            note("address family " + std::to_string(rule.addressFamily) + " is not supported; rule skipped");
            continue;
        }
        if (rule.addressFamily == 0 && !IsZero(rule.localIpAddress)) {
            note("a local address without an address family is ambiguous; rule skipped");
            continue;
        }
        if (rule.direction < 0 || rule.direction > kDirectionBoth) {
            note("direction " + std::to_string(rule.direction) + " is not supported; rule skipped");
            continue;
        }

        const bool block = (rule.filteringFlag & kFilterBlock) != 0;
        const bool intercept = !block && (rule.filteringFlag & (kFilterData | kFilterIndicateConnect)) != 0;
        if (HasOut(rule.direction)) {
            const std::string match = MatchText(rule, Side::Out);
            if (rule.protocol != kProtocolUdp) {
                // Only TCP reaches the redirect chain, and redirect needs the transport named.
                KitRule tcpOnly = rule;
                tcpOnly.protocol = kProtocolTcp;
                const std::string tcpMatch = MatchText(tcpOnly, Side::Out);
                out.redirect.push_back(
                    WithVerdict(tcpMatch, intercept ? "redirect to :" + std::to_string(proxyPort) : "return"));
            }
            if (block) {
                const char* reject = rule.protocol == kProtocolTcp ? "reject with tcp reset" : "reject";
                out.filterOut.push_back(WithVerdict(match, reject));
            } else {
                out.filterOut.push_back(WithVerdict(match, "return"));
            }
        }
        if (HasIn(rule.direction)) {
            out.filterIn.push_back(WithVerdict(MatchText(rule, Side::In), block ? "drop" : "return"));
        }
    }
    return out;
}

std::string BuildSetRulesBatch(const std::string& instance, const TranslatedRules& rules) {
    std::string batch;
    const std::string table = "inet " + instance;
    for (const char* chain : {kRedirectChain, kFilterOutChain, kFilterInChain})
        batch += "flush chain " + table + " " + chain + "\n";
    auto addAll = [&](const char* chain, const std::vector<std::string>& lines) {
        for (const auto& line : lines) batch += "add rule " + table + " " + chain + " " + line + "\n";
    };
    addAll(kRedirectChain, rules.redirect);
    addAll(kFilterOutChain, rules.filterOut);
    addAll(kFilterInChain, rules.filterIn);
    return batch;
}

uint32_t EvaluateKitRules(const KitRuleList& rules, const ConnectionFacts& facts) {
    for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
        const KitRule& rule = *it;
        if (rule.protocol != 0 && rule.protocol != facts.protocol) continue;
        if (rule.direction != 0 && rule.direction != kDirectionBoth && rule.direction != facts.direction) continue;
        if (rule.remotePort != 0 && ntohs(rule.remotePort) != facts.remotePort) continue;
        if (rule.addressFamily != 0 && rule.addressFamily != facts.addressFamily) continue;
        if (!IsZero(rule.localIpAddress)) {
            const size_t width = facts.addressFamily == kFamilyIPv4 ? 4 : 16;
            if (!std::equal(rule.localIpAddress.begin(), rule.localIpAddress.begin() + width,
                            facts.localIpAddress.begin()))
                continue;
        }
        if (!rule.processName.empty() && !EqualsIgnoringAsciiCase(rule.processName, facts.processName)) continue;
        return rule.filteringFlag;
    }
    return kFilterAllow;
}

}  // namespace corvane::kit
