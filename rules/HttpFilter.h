#pragma once
// The HTTP filter decision and the matching primitives the auto responder and
// the header edits share. Pure functions over an immutable rule list.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules/RuleRecords.h"

namespace corvane {

class RegexMatcher;
class RuleSetSnapshot;

enum class UrlMatchMode : int32_t { Equals = 0, Contains = 1, StartsWith = 2, EndsWith = 3, Regex = 4 };

struct HttpFilterDecision {
    int32_t Excluded = 0;
    int32_t ExcludingRuleId = 0;
    int32_t CaptureOnlyRuleId = 0;
    bool operator==(const HttpFilterDecision&) const = default;
};

// Equals is case-sensitive; the other modes ignore ASCII case; Regex searches
// anywhere in the URL; any other mode, negative ones included, never matches.
// `compiled` may carry the pattern's compiled form from a snapshot.
bool MatchUrl(int32_t mode, std::string_view url, std::string_view pattern, const RegexMatcher* compiled = nullptr);

// Same, taking the compiled pattern from the snapshot when it holds one.
bool MatchUrl(int32_t mode, std::string_view url, std::string_view pattern, const RuleSetSnapshot* snapshot);

// " x64", " x86" (any case), " *64", " *32" at the end of a process name.
bool HasProcessBitnessSuffix(std::string_view name);
// Drops every such suffix and the blanks before it: "tool.exe x64 x86" -> "tool.exe".
std::string StripProcessBitnessSuffix(std::string_view name);

// "10.0.0.5:80" -> "10.0.0.5", "[::1]:443" -> "[::1]"; a bare IPv6 address stays.
std::string StripEndpointPort(std::string_view address);
// A rule address without a port matches that host on any port; with a port,
// only that exact endpoint text.
bool MatchIpAddress(std::string_view ruleAddress, std::string_view remoteAddress);

const HttpFilterRule* FindFirstCaptureOnlyAppRule(const std::vector<HttpFilterRule>& rules);

enum class FilterRuleMatch : int { NotApplicable = 0, Match = 1, NoMatch = 2 };
FilterRuleMatch MatchHttpFilterRule(const HttpFilterRule& rule, std::string_view headerText,
                                    std::string_view processName, bool isTls, std::string_view remoteAddress,
                                    const RuleSetSnapshot* snapshot = nullptr);

// With an enabled capture-only rule naming an application, only what such a
// rule matches is captured; otherwise the first matching excluding rule
// excludes.
HttpFilterDecision EvaluateHttpFilterRules(std::string_view headerText, std::string_view processName, bool isTls,
                                           std::string_view remoteAddress, const std::vector<HttpFilterRule>& rules,
                                           const RuleSetSnapshot* snapshot = nullptr);

// The engine's entry: the snapshot's rules and compiled patterns; nothing is
// excluded without a snapshot.
HttpFilterDecision EvaluateHttpFilterRules(std::string_view headerText, std::string_view processName, bool isTls,
                                           std::string_view remoteAddress, const RuleSetSnapshot* snapshot);

}  // namespace corvane
