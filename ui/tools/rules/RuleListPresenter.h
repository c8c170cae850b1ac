#pragma once
// The logic of the five rule list panes: which rules a pane shows, what a
// click on a row does, and how a command's outcome is told and followed.
// Every action names its rule by id, never by row position, so a search that
// hides rows cannot make an action land on another rule.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "rules/RuleRecords.h"
#include "ui/tools/rules/RulePaneHost.h"

namespace corvane {

class RulesCatalog;
class RulesStore;

struct RuleListKindInfo {
    RuleKind Kind;
    const char* Title;            // in the export button's tooltip
    const char* SettingsSection;
    bool HasHits;                 // hit column and reset-hits button
    int ResetHitsRequest;         // 0: none
    int NewRuleCommand;           // the filter pane's capture-only list uses its own
    int EditorId;
};
const RuleListKindInfo& RuleListKind(RuleKind kind);

// The HTTP filter pane's two lists.
enum class FilterListMode : int { CaptureOnly = 0, FilterOut = 1 };
// The capture-only list when the profile holds an enabled capture-only rule.
FilterListMode ChooseFilterListMode(const RulesCatalog& catalog, std::string_view profileId);

struct RuleRow {
    int32_t RuleId = 0;
    std::string Name;
    bool Enabled = false;
    int32_t Hits = 0;
};

// Row buttons; the add button sits on the add row, which carries no rule.
enum class RuleRowCommand : int { Add = 1, Edit = 2, Delete = 3 };

// The hit cell's text: the count written with "%.0f".
std::string FormatHitCount(int32_t hits);

class RuleListPresenter {
public:
    RuleListPresenter(RuleKind kind, RulesStore& store, RulePaneHost& host);

    const RuleListKindInfo& Info() const { return info_; }
    RuleKind Kind() const { return info_.Kind; }
    const std::string& ProfileId() const { return profileId_; }
    uint64_t CatalogRevision() const { return catalogRevision_; }

    // The active profile's id and the catalog revision, taken afresh.
    void SyncActiveProfile();
    // Rebuilds the rows from the catalog.
    void ReloadRules();
    // Sync, the kind's own resync step, reload.
    void ResyncAndReload();
    // After an editor committed: resync, reload, follow the rule (the filter
    // pane turns to its list). Returns the id of the row to select, 0 none.
    int32_t OnRulesChanged(int32_t ruleId);
    // Resync, reload and send the catalog; false (with a message) when the
    // send failed.
    bool RefreshAndSend();
    // The pane became visible: the filter pane chooses its list and reloads.
    void OnShown();

    const std::vector<RuleRow>& Rows() const { return rows_; }
    // The rows whose name holds the search text (ASCII case ignored).
    std::vector<const RuleRow*> VisibleRows() const;
    const RuleRow* FindRow(int32_t ruleId) const;
    void SetSearchText(std::string text) { searchText_ = std::move(text); }
    const std::string& SearchText() const { return searchText_; }

    // Replaces the hit map and the rows' counts; absent ids count 0.
    void SetRuleHitCounts(std::map<int32_t, int32_t> counts);
    int32_t GetHitCount(int32_t ruleId) const;
    // The frame's pushes for the filter pane: one map per list; the current
    // list's map is applied.
    void SetListHitCounts(FilterListMode mode, std::map<int32_t, int32_t> counts);

    // Row actions. Delete and switch return true when the change was
    // committed and sent; browser connections are reset where the kind asks.
    void AddRule();
    void EditRule(int32_t ruleId);
    bool DeleteRule(int32_t ruleId);
    bool SetRuleEnabled(int32_t ruleId, bool enabled);
    // A row button pressed: the action, then the frame's status timer.
    void OnRowButton(RuleRowCommand command, int32_t ruleId);
    void ResetHits();
    void ExportSettings();

    // HTTP filter pane only.
    FilterListMode Mode() const { return mode_; }
    void SwitchMode(FilterListMode mode, bool reload);
    const char* HitColumnCaption() const;

private:
    enum class Action { Delete, Switch };
    void OnResync();
    void OnRulesReloaded(int32_t ruleId);
    bool IdGuardRefuses(int32_t ruleId) const;
    // Tells the outcome; true when the command succeeded.
    bool HandleOutcome(const struct RuleCommandOutcome& outcome, Action action);
    // The kind's delete or switch through the guarded commit; true when sent.
    bool RunRuleCommand(int32_t ruleId, Action action, bool enabled);
    bool ProfileHoldsRule(int32_t ruleId, int32_t* captureOnly) const;

    RuleListKindInfo info_;
    RulesStore& store_;
    RulePaneHost& host_;
    std::string profileId_;
    uint64_t catalogRevision_ = 0;
    std::vector<RuleRow> rows_;
    std::map<int32_t, int32_t> hitCounts_;
    std::string searchText_;
    FilterListMode mode_ = FilterListMode::FilterOut;
    std::string modeSearchText_[2];
    std::map<int32_t, int32_t> modeHitCounts_[2];
};

}  // namespace corvane
