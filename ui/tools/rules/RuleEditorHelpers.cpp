#include "ui/tools/rules/RuleEditorHelpers.h"

#include <algorithm>

#include "rules/HttpFilter.h"
#include "rules/RuleIdentity.h"
#include "ui/model/TextUtil.h"

namespace corvane {

namespace {

bool LessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return modeltext::LowerChar(x) < modeltext::LowerChar(y); });
}

}  // namespace

std::vector<std::string> GetDefaultBrowserNames() {
    return {"chrome.exe", "firefox.exe", "msedge.exe", "opera.exe",
            "chrome",     "firefox",     "msedge",     "opera"};
}

std::vector<std::string> ApplicationPickerEntries(const std::vector<std::string>& sessionNames) {
    std::vector<std::string> names;
    for (const std::string& name : sessionNames) {
        if (name.empty() || name.find("pid:") != std::string::npos) continue;
        names.push_back(name);
    }
    std::stable_sort(names.begin(), names.end(), LessNoCase);
    names.erase(std::unique(names.begin(), names.end(),
                            [](const std::string& a, const std::string& b) { return EqualsNoCase(a, b); }),
                names.end());
    if (names.empty()) return GetDefaultBrowserNames();
    return names;
}

std::string NormalizeApplicationName(std::string_view text) {
    constexpr std::string_view kTrim = " \t\"";
    const size_t first = text.find_first_not_of(kTrim);
    if (first == std::string_view::npos) return {};
    text = text.substr(first, text.find_last_not_of(kTrim) - first + 1);
    if (const size_t slash = text.find_last_of("/\\"); slash != std::string_view::npos) text = text.substr(slash + 1);
    return StripProcessBitnessSuffix(text);
}

RuleOutcomeClass ClassifyRuleCommandOutcome(const RuleCommandOutcome& outcome) {
    if (outcome.RolledBack) return RuleOutcomeClass::SendFailed;
    switch (outcome.Result.Status) {
        case RuleEditStatus::Applied: return outcome.Sent ? RuleOutcomeClass::Saved : RuleOutcomeClass::NotSent;
        case RuleEditStatus::Unchanged: return RuleOutcomeClass::Unchanged;
        case RuleEditStatus::RevisionConflict:
        case RuleEditStatus::ProfileNotFound:
        case RuleEditStatus::RuleNotFound: return RuleOutcomeClass::Conflict;
        default: return RuleOutcomeClass::Failed;
    }
}

RuleOutcomeClass ReportRuleCommandOutcome(const RuleCommandOutcome& outcome, const RuleOutcomeMessages& messages,
                                          RulePaneHost& host) {
    const RuleOutcomeClass cls = ClassifyRuleCommandOutcome(outcome);
    switch (cls) {
        case RuleOutcomeClass::SendFailed: host.ShowMessage(messages.SendFailed, MessageIcon::Error); break;
        case RuleOutcomeClass::Conflict: host.ShowMessage(messages.Conflict, MessageIcon::Information); break;
        case RuleOutcomeClass::Failed: host.ShowMessage(messages.Failed, messages.FailedIcon); break;
        default: break;
    }
    return cls;
}

}  // namespace corvane
