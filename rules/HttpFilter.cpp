#include "rules/HttpFilter.h"

#include "rules/RegexMatcher.h"
#include "rules/RequestText.h"
#include "rules/RuleIdentity.h"
#include "rules/RuleSetSnapshot.h"

namespace corvane {

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool MatchUrl(int32_t mode, std::string_view url, std::string_view pattern, const RegexMatcher* compiled) {
    switch (static_cast<UrlMatchMode>(mode)) {
        case UrlMatchMode::Equals: return url == pattern;
        case UrlMatchMode::Contains: return ruletext::ContainsNoCase(url, pattern);
        case UrlMatchMode::StartsWith: return ruletext::StartsWithNoCase(url, pattern);
        case UrlMatchMode::EndsWith: return ruletext::EndsWithNoCase(url, pattern);
        case UrlMatchMode::Regex:
            if (compiled && compiled->Pattern() == pattern) return compiled->Search(url);
            return RegexMatcher(pattern, true).Search(url);
    }
    return false;
}

bool MatchUrl(int32_t mode, std::string_view url, std::string_view pattern, const RuleSetSnapshot* snapshot) {
    const RegexMatcher* compiled =
        (snapshot && mode == static_cast<int32_t>(UrlMatchMode::Regex)) ? snapshot->UrlRegex(pattern) : nullptr;
    return MatchUrl(mode, url, pattern, compiled);
}

bool HasProcessBitnessSuffix(std::string_view name) {
    if (name.size() < 4) return false;
    const std::string_view tail = name.substr(name.size() - 4);
    return EqualsNoCase(tail, " x64") || EqualsNoCase(tail, " x86") || tail == " *64" || tail == " *32";
}

std::string StripProcessBitnessSuffix(std::string_view name) {
    std::string copy(name);
    while (HasProcessBitnessSuffix(copy)) {
        copy.resize(copy.size() - 4);
        while (!copy.empty() && IsSpace(copy.back())) copy.pop_back();
    }
    return copy;
}

std::string StripEndpointPort(std::string_view address) {
    const size_t bracket = address.rfind(']');
    if (bracket != std::string_view::npos) {
        const size_t colon = address.find(':', bracket);
        return std::string(colon == std::string_view::npos ? address : address.substr(0, colon));
    }
    const size_t first = address.find(':');
    if (first != std::string_view::npos && address.find(':', first + 1) == std::string_view::npos)
        return std::string(address.substr(0, first));
    return std::string(address);
}

bool MatchIpAddress(std::string_view ruleAddress, std::string_view remoteAddress) {
    if (ruleAddress == remoteAddress) return true;
    if (StripEndpointPort(ruleAddress) != ruleAddress) return false;
    return ruleAddress == StripEndpointPort(remoteAddress);
}

const HttpFilterRule* FindFirstCaptureOnlyAppRule(const std::vector<HttpFilterRule>& rules) {
    for (const auto& r : rules)
        if (r.Enabled != 0 && r.CaptureOnly != 0 && !r.App.empty()) return &r;
    return nullptr;
}

FilterRuleMatch MatchHttpFilterRule(const HttpFilterRule& rule, std::string_view headerText,
                                    std::string_view processName, bool isTls, std::string_view remoteAddress,
                                    const RuleSetSnapshot* snapshot) {
    if (rule.Enabled == 0) return FilterRuleMatch::NotApplicable;
    if (rule.App.empty() && rule.IpAddr.empty() && rule.Url.empty() && rule.Method.empty())
        return FilterRuleMatch::NotApplicable;
    if (!rule.App.empty()) {
        const std::string process = StripProcessBitnessSuffix(processName);
        if (process.empty() || !EqualsNoCase(process, rule.App)) return FilterRuleMatch::NoMatch;
    }
    if (!rule.IpAddr.empty() && !MatchIpAddress(rule.IpAddr, remoteAddress)) return FilterRuleMatch::NoMatch;
    if (!rule.Url.empty() &&
        !MatchUrl(rule.UrlMatch, ruletext::BuildRequestUrl(headerText, isTls), rule.Url, snapshot))
        return FilterRuleMatch::NoMatch;
    if (!rule.Method.empty()) {
        ruletext::RequestLine line;
        if (!ruletext::ParseRequestLine(headerText, line) || !EqualsNoCase(line.method, rule.Method))
            return FilterRuleMatch::NoMatch;
    }
    return FilterRuleMatch::Match;
}

HttpFilterDecision EvaluateHttpFilterRules(std::string_view headerText, std::string_view processName, bool isTls,
                                           std::string_view remoteAddress, const std::vector<HttpFilterRule>& rules,
                                           const RuleSetSnapshot* snapshot) {
    if (const HttpFilterRule* anchor = FindFirstCaptureOnlyAppRule(rules)) {
        for (const auto& r : rules) {
            if (r.Enabled == 0 || r.CaptureOnly == 0 || r.App.empty()) continue;
            if (MatchHttpFilterRule(r, headerText, processName, isTls, remoteAddress, snapshot) ==
                FilterRuleMatch::Match)
                return {0, 0, r.Id};
        }
        return {1, anchor->Id, 0};
    }
    for (const auto& r : rules) {
        if (r.Enabled == 0 || r.CaptureOnly != 0) continue;
        if (MatchHttpFilterRule(r, headerText, processName, isTls, remoteAddress, snapshot) == FilterRuleMatch::Match)
            return {1, r.Id, 0};
    }
    return {};
}

HttpFilterDecision EvaluateHttpFilterRules(std::string_view headerText, std::string_view processName, bool isTls,
                                           std::string_view remoteAddress, const RuleSetSnapshot* snapshot) {
    if (!snapshot) return {};
    return EvaluateHttpFilterRules(headerText, processName, isTls, remoteAddress, snapshot->Profile.HttpFilterRules,
                                   snapshot);
}

}  // namespace corvane
