#include "ui/shell/core/SessionPruning.h"

#include "rules/HttpFilter.h"
#include "rules/RuleRecords.h"

namespace corvane {
namespace {

const HttpFilterRule* FindActiveHttpFilterRule(const RulesProfile* active, int32_t id) {
    if (!active) return nullptr;
    for (const HttpFilterRule& rule : active->HttpFilterRules)
        if (rule.Id == id) return &rule;
    return nullptr;
}

bool StartsWithHttps(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    if (url.size() < kScheme.size()) return false;
    for (size_t i = 0; i < kScheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kScheme[i]) return false;
    }
    return true;
}

}  // namespace

bool ShouldRebuildGrids(size_t removed, size_t sessionSize, const GridRemovalState& state) {
    if (state.anyFilterText || state.anyColumnFilter || state.frozen) return false;
    return removed >= kRebuildRemovalCount || (removed != 0 && removed * 2 >= sessionSize);
}

std::string FilterRuleRemovalQuestion(const HttpFilterRule& rule, size_t removed, size_t sessionSize) {
    std::string text = rule.CaptureOnly ? "The capture-only rule \"" : "The filter rule \"";
    text += rule.Name;
    text += "\" removes " + std::to_string(removed) + " of the " + std::to_string(sessionSize) + " captured row";
    if (sessionSize != 1) text += "s";
    text += rule.CaptureOnly ? " (those of other applications)" : " (those it matches)";
    text += " for good: switching the rule off does not bring them back.\n\n"
            "Remove them now? Cancel keeps them; the rule still applies to new traffic.";
    return text;
}

bool CountsAsFilterHit(const RulesProfile* active, const HttpFilterRule& rule) {
    return !(rule.CaptureOnly && FindActiveHttpFilterRule(active, rule.Id));
}

std::vector<size_t> SelectRecordsForFilterRule(const RulesProfile* active, const HttpFilterRule& rule,
                                               const std::vector<FilterRuleSubject>& records) {
    std::vector<size_t> selected;
    if (!active) return selected;
    if (rule.CaptureOnly) {
        if (!FindActiveHttpFilterRule(active, rule.Id)) return selected;
        for (size_t i = 0; i < records.size(); ++i) {
            const FilterRuleSubject& r = records[i];
            if (r.application.empty()) continue;
            const HttpFilterDecision decision = EvaluateHttpFilterRules(
                r.requestHead, r.application, StartsWithHttps(r.url), r.ipAddress, active->HttpFilterRules);
            if (decision.Excluded) selected.push_back(i);
        }
        return selected;
    }
    if (FindFirstCaptureOnlyAppRule(active->HttpFilterRules)) return selected;
    for (size_t i = 0; i < records.size(); ++i) {
        const FilterRuleSubject& r = records[i];
        if (MatchHttpFilterRule(rule, r.requestHead, r.application, StartsWithHttps(r.url), r.ipAddress) ==
            FilterRuleMatch::Match)
            selected.push_back(i);
    }
    return selected;
}

}  // namespace corvane
