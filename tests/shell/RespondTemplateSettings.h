#pragma once
// settings.xml with one auto-responder rule made from the 200 OK template for
// a URL, as the road tests place it before the service starts.

#include <optional>
#include <string>
#include <variant>

#include "rules/SettingsStorage.h"
#include "ui/model/TransactionRecord.h"
#include "ui/shell/commands/QuickRuleFactory.h"

namespace corvane::test {

// The rule written, or nothing when it could not be built or saved.
inline std::optional<AutoResponderRule> WriteRespondTemplateSettings(const std::string& url) {
    TransactionRecord row;
    row.Url = url;
    const auto build = BuildQuickRule(kCmdRespond200, &row, HighlightTarget{}, nullptr);
    if (!build || !std::holds_alternative<AutoResponderRule>(build->Rule)) return std::nullopt;
    AutoResponderRule rule = std::get<AutoResponderRule>(build->Rule);
    rule.Id = 1;
    RulesCatalog catalog;
    catalog.ResetToSingleProfile("Default");
    catalog.ActiveProfile()->AutoResponderRules.push_back(rule);
    catalog.RecomputeNextRuleIds();
    if (!catalog.SaveFileAtomically(GetSettingsFilePath(RunMode::Embedded))) return std::nullopt;
    return rule;
}

}  // namespace corvane::test
