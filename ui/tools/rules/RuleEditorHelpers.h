#pragma once
// Helpers every rule editor shares: the application names offered and
// stored, and how a command's outcome is told to the user.

#include <string>
#include <string_view>
#include <vector>

#include "ui/tools/core/GuardedRuleCommit.h"
#include "ui/tools/rules/RulePaneHost.h"

namespace corvane {

// The browsers offered when the session names no application: the desktop
// names and the Linux executables of the same browsers.
std::vector<std::string> GetDefaultBrowserNames();

// The application picker's list: the session's names without those holding
// "pid:", unique and sorted ignoring ASCII case; the default browsers when
// none is left.
std::vector<std::string> ApplicationPickerEntries(const std::vector<std::string>& sessionNames);

// Blanks, tabs and double quotes trimmed at both ends; only the part after
// the last "/" or "\"; process bitness suffixes removed.
std::string NormalizeApplicationName(std::string_view text);

// Classes of a rule command's outcome, which decide whether an editor stays,
// returns to the list or reloads.
enum class RuleOutcomeClass : int {
    SendFailed = 0,  // rolled back; the editor keeps the input
    Unchanged = 1,
    Conflict = 2,    // revision, profile or rule gone, or busy
    Failed = 3,
    NotSent = 4,     // applied without a send; the guarded commit never yields it
    Saved = 5,
};

struct RuleOutcomeMessages {
    std::string SendFailed;  // shown with the error icon
    std::string Conflict;    // shown with the information icon
    std::string Failed;
    MessageIcon FailedIcon = MessageIcon::Information;
};

RuleOutcomeClass ClassifyRuleCommandOutcome(const RuleCommandOutcome& outcome);

// Classifies the outcome and shows its message; classes 1, 4 and 5 show none.
RuleOutcomeClass ReportRuleCommandOutcome(const RuleCommandOutcome& outcome, const RuleOutcomeMessages& messages,
                                          RulePaneHost& host);

}  // namespace corvane
