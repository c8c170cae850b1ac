#pragma once
// What the rule list panes, the rule editors and the profiles dialog need from
// the main frame, as one small interface: message boxes, the rule messages the
// frame answers, the new-rule and export commands, the status timer and the
// browser-connection reset. The frame implements it; tests record it.

#include <chrono>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules/RuleRecords.h"
#include "ui/tools/core/RuleEditCommands.h"
#include "ui/tools/rules/RegexTesterModel.h"

namespace corvane {

enum class MessageIcon { Information, Error, Warning, Question };

// What the frame does on a rules-changed notice: 1 applies an enabled filter
// rule to the session's records, 2 re-highlights both grids (and clears
// their regular-expression caches).
inline constexpr int kNotifyFilterRuleChanged = 1;
inline constexpr int kNotifyHighlightingChanged = 2;

// Editor ids the frame opens editors by.
inline constexpr int kEditorHttpFilter = 175;
inline constexpr int kEditorCaptureOnly = 325;
inline constexpr int kEditorAutoResponder = 167;
inline constexpr int kEditorHighlighting = 178;
inline constexpr int kEditorHttpModifier = 171;
inline constexpr int kEditorTcpRedirector = 169;

// Frame commands the panes raise.
inline constexpr int kCommandExportSettings = 32895;
inline constexpr int kCommandNewFilterOutRule = 33465;
inline constexpr int kCommandNewCaptureOnlyRule = 33616;
inline constexpr int kCommandNewAutoResponderRule = 33557;
inline constexpr int kCommandNewHighlightingRule = 33401;
inline constexpr int kCommandNewHttpModifierRule = 33451;
inline constexpr int kCommandNewTcpRedirectorRule = 33432;

// Hit-count reset requests.
inline constexpr int kResetFilterHits = 2139;
inline constexpr int kResetAutoResponderHits = 2140;
inline constexpr int kResetModifierHits = 2141;

// How long the frame's status timer waits after a button of a rule row.
inline constexpr std::chrono::milliseconds kStatusTimerAfterRowButton{150};

class RulePaneHost {
public:
    virtual ~RulePaneHost() = default;

    // A message box captioned "Corvane".
    virtual void ShowMessage(std::string_view text, MessageIcon icon) = 0;
    // An OK/Cancel question captioned "Corvane"; true on OK.
    virtual bool AskOkCancel(std::string_view text) = 0;

    // Queues the store's catalog for the service (the guarded commit's send).
    virtual bool SendCatalog() = 0;
    // Asks the service to make browsers open new connections.
    virtual void ResetBrowserConnections() = 0;

    // The rules of a kind changed; ruleId 0 after a removal.
    virtual void RulesChanged(int notifyCode, RuleKind kind, int32_t ruleId) = 0;
    // Open an editor for an existing rule.
    virtual void EditRule(int editorId, const RuleEditRequest& request) = 0;
    // An editor is done: the frame hides it and refreshes the kind's list.
    virtual void RuleEditDone(int editorId, const RuleEditRequest& request) = 0;
    // A frame command: a new-rule command or the settings export.
    virtual void RunCommand(int commandId) = 0;
    // Clear the hit counts behind one of the reset requests.
    virtual void ResetHits(int resetRequest) = 0;
    virtual void RestartStatusTimer(std::chrono::milliseconds delay) = 0;

    // Application names of the session's transactions, as captured.
    virtual std::vector<std::string> SessionApplicationNames() = 0;
    // A publish step of the rules publisher owns the catalog.
    virtual bool PublishBusy() = 0;
    // The profiles changed: the frame rebuilds its profile selector and menu.
    virtual void RulesProfilesChanged() = 0;
    // The texts of the transaction selected in the main window, for the
    // expression tester; none without a single selected transaction.
    virtual std::optional<TesterTransactionTexts> SelectedTransactionTexts() { return std::nullopt; }
};

}  // namespace corvane
