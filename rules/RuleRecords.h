#pragma once
// The records of the rules catalog. Strings are UTF-8 byte strings held by
// value; every list keeps insertion order because rules are evaluated and
// written in that order.

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// The six kinds, always walked in this order.
enum class RuleKind : int { HttpFilter = 0, AutoResponder, HostRedirector, HttpModifier, TcpRedirector, Highlighting };
inline constexpr int kRuleKindCount = 6;
inline constexpr RuleKind kAllRuleKinds[kRuleKindCount] = {RuleKind::HttpFilter,    RuleKind::AutoResponder,
                                                           RuleKind::HostRedirector, RuleKind::HttpModifier,
                                                           RuleKind::TcpRedirector,  RuleKind::Highlighting};

// Rule ids run from 1 to kMaxRuleId; a next-id counter standing at
// kRuleIdExhausted means the kind has no id left.
inline constexpr int32_t kMaxRuleId = 2147483646;
inline constexpr int32_t kRuleIdExhausted = 2147483647;

inline constexpr int32_t kDefaultDarkThemeColor = 0xD0A969;
inline constexpr int32_t kDefaultWhiteThemeColor = 0x915F23;
// Colour of a legacy highlighting rule that names no colour at all.
inline constexpr int32_t kLegacyHighlightColor = 3308800;

struct HeaderEditEntry {
    std::string Regex;  // a header field name, despite the stored name
    std::string Value;
    std::string Action;  // "APPEND", "REPLACE" or "REMOVE"
    bool operator==(const HeaderEditEntry&) const = default;
};

struct HttpFilterRule {
    std::string Name;
    int32_t Enabled = 1;
    int32_t Id = 0;
    int32_t UrlMatch = 0;
    std::string Url;
    std::string App;
    std::string Method;
    std::string IpAddr;
    int32_t CaptureOnly = 0;
    bool operator==(const HttpFilterRule&) const = default;
};

struct AutoResponderRule {
    std::string Name;
    int32_t Enabled = 1;
    int32_t Id = 0;
    int32_t UrlMatch = 0;
    std::string Url;
    std::string ResponseHeader;
    std::string ResponseContent;
    std::string ResponseFile;
    bool operator==(const AutoResponderRule&) const = default;
};

struct HostRedirectorRule {
    std::string Name;
    int32_t Enabled = 1;
    int32_t Id = 0;
    std::string FromAddr;
    std::string FromHost;
    std::string ToAddr;
    std::string ToHost;
    std::vector<HeaderEditEntry> MatchRequest;
    std::vector<HeaderEditEntry> ModifyHeaders;
    bool operator==(const HostRedirectorRule&) const = default;
};

struct HttpModifierRule {
    std::string Name;
    int32_t Enabled = 1;
    int32_t Id = 0;
    int32_t UrlMatch = 0;
    std::string Url;
    std::vector<HeaderEditEntry> RequestHeaders;
    std::vector<HeaderEditEntry> ResponseHeaders;
    bool operator==(const HttpModifierRule&) const = default;
};

struct TcpRedirectorRule {
    std::string Name;
    int32_t Enabled = 1;
    int32_t Id = 0;
    std::string FromAddr;
    std::string ToAddr;
    bool operator==(const TcpRedirectorRule&) const = default;
};

struct HighlightingRule {
    std::string Name;
    int32_t Enabled = 1;
    int32_t Id = 0;
    int32_t UseRegex = 0;
    int32_t DarkThemeColor = kDefaultDarkThemeColor;
    int32_t WhiteThemeColor = kDefaultWhiteThemeColor;
    int32_t Bold = 0;
    int32_t EntireRow = 0;
    int32_t Column = 13;
    int32_t Expression = 1;
    std::string Val1;
    std::string Val2;
    bool operator==(const HighlightingRule&) const = default;
};

struct SavedRequest {
    std::string Name;
    int32_t Enabled = 1;
    std::string Method;
    std::string Url;
    std::string Header;
    std::string Content;
    std::string File;
    bool operator==(const SavedRequest&) const = default;
};

struct RulesProfile {
    RulesProfile() = default;
    RulesProfile(std::string id, std::string name) : Id(std::move(id)), Name(std::move(name)) {}

    std::string Id;
    std::string Name;
    std::vector<HttpFilterRule> HttpFilterRules;
    std::vector<AutoResponderRule> AutoResponderRules;
    std::vector<HostRedirectorRule> HostRedirectorRules;
    std::vector<HttpModifierRule> HttpModifierRules;
    std::vector<TcpRedirectorRule> TcpRedirectorRules;
    std::vector<HighlightingRule> HighlightingRules;
    bool operator==(const RulesProfile&) const = default;
};

// Ties a kind to its record type and list; lets generic code walk the kinds.
template <RuleKind K> struct RuleKindTraits;
template <> struct RuleKindTraits<RuleKind::HttpFilter> {
    using Rule = HttpFilterRule;
    static constexpr const char* kSection = "HttpFilter";
    static auto& List(RulesProfile& p) { return p.HttpFilterRules; }
    static const auto& List(const RulesProfile& p) { return p.HttpFilterRules; }
};
template <> struct RuleKindTraits<RuleKind::AutoResponder> {
    using Rule = AutoResponderRule;
    static constexpr const char* kSection = "AutoResponder";
    static auto& List(RulesProfile& p) { return p.AutoResponderRules; }
    static const auto& List(const RulesProfile& p) { return p.AutoResponderRules; }
};
template <> struct RuleKindTraits<RuleKind::HostRedirector> {
    using Rule = HostRedirectorRule;
    static constexpr const char* kSection = "HostRedirector";
    static auto& List(RulesProfile& p) { return p.HostRedirectorRules; }
    static const auto& List(const RulesProfile& p) { return p.HostRedirectorRules; }
};
template <> struct RuleKindTraits<RuleKind::HttpModifier> {
    using Rule = HttpModifierRule;
    static constexpr const char* kSection = "HttpModifier";
    static auto& List(RulesProfile& p) { return p.HttpModifierRules; }
    static const auto& List(const RulesProfile& p) { return p.HttpModifierRules; }
};
template <> struct RuleKindTraits<RuleKind::TcpRedirector> {
    using Rule = TcpRedirectorRule;
    static constexpr const char* kSection = "TcpRedirector";
    static auto& List(RulesProfile& p) { return p.TcpRedirectorRules; }
    static const auto& List(const RulesProfile& p) { return p.TcpRedirectorRules; }
};
template <> struct RuleKindTraits<RuleKind::Highlighting> {
    using Rule = HighlightingRule;
    static constexpr const char* kSection = "Highlighting";
    static auto& List(RulesProfile& p) { return p.HighlightingRules; }
    static const auto& List(const RulesProfile& p) { return p.HighlightingRules; }
};

// Calls f(std::integral_constant<RuleKind, K>{}) for each kind in kind order.
template <class F>
void ForEachRuleKind(F&& f) {
    f(std::integral_constant<RuleKind, RuleKind::HttpFilter>{});
    f(std::integral_constant<RuleKind, RuleKind::AutoResponder>{});
    f(std::integral_constant<RuleKind, RuleKind::HostRedirector>{});
    f(std::integral_constant<RuleKind, RuleKind::HttpModifier>{});
    f(std::integral_constant<RuleKind, RuleKind::TcpRedirector>{});
    f(std::integral_constant<RuleKind, RuleKind::Highlighting>{});
}

}  // namespace corvane
