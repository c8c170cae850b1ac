#include "ui/tools/rules/RuleListPresenter.h"

#include <cstdio>
#include <stdexcept>

#include "rules/RequestText.h"
#include "ui/tools/core/GuardedRuleCommit.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/tools/rules/RuleKindDispatch.h"

namespace corvane {

namespace {

const RuleListKindInfo kKinds[] = {
    {RuleKind::HttpFilter, "filter rules", "Settings\\Filters", true, kResetFilterHits, kCommandNewFilterOutRule,
     kEditorHttpFilter},
    {RuleKind::AutoResponder, "auto responder rules", "Settings\\AutoResponder", true, kResetAutoResponderHits,
     kCommandNewAutoResponderRule, kEditorAutoResponder},
    {RuleKind::Highlighting, "highlighting rules", "Settings\\Highlighting", false, 0, kCommandNewHighlightingRule,
     kEditorHighlighting},
    {RuleKind::HttpModifier, "modifier rules", "Settings\\HttpModifier", true, kResetModifierHits,
     kCommandNewHttpModifierRule, kEditorHttpModifier},
    {RuleKind::TcpRedirector, "Redirect rules", "Settings\\TcpRedirector", false, 0, kCommandNewTcpRedirectorRule,
     kEditorTcpRedirector},
};

// Kinds whose panes ignore rows without a positive id, and word their
// messages for settings changes rather than rule changes.
bool IsSettingsWordedKind(RuleKind kind) {
    return kind == RuleKind::AutoResponder || kind == RuleKind::HttpModifier || kind == RuleKind::TcpRedirector;
}

constexpr char kSettingsSendFailed[] =
    "The settings change could not be sent to the Corvane service. Please try again.";
constexpr char kProfileChanged[] =
    "The rules profile changed while this pane was open. The latest rules will be reloaded.";
constexpr char kCannotChange[] = "The rule cannot be changed.";
constexpr char kRuleSendFailed[] = "The rule change could not be sent to the Corvane service and was not saved.";
constexpr char kListChanged[] = "The rules changed while this list was open. The list will be reloaded.";
constexpr char kCannotDelete[] = "The rule could not be deleted. Please try again.";
constexpr char kCannotSwitch[] = "The rule cannot be changed. Please try again.";
constexpr char kRefreshSendFailed[] = "The rules could not be sent to the Corvane service. Please try again.";

bool Listed(RuleKind, FilterListMode mode, const HttpFilterRule& rule) {
    return (rule.CaptureOnly != 0) == (mode == FilterListMode::CaptureOnly);
}
template <class Rule>
bool Listed(RuleKind, FilterListMode, const Rule&) {
    return true;
}

}  // namespace

const RuleListKindInfo& RuleListKind(RuleKind kind) {
    for (const RuleListKindInfo& info : kKinds)
        if (info.Kind == kind) return info;
    throw std::invalid_argument("no rule list pane lists this kind");
}

FilterListMode ChooseFilterListMode(const RulesCatalog& catalog, std::string_view profileId) {
    const RulesProfile* profile = catalog.FindProfile(profileId);
    if (!profile) return FilterListMode::FilterOut;
    for (const HttpFilterRule& rule : profile->HttpFilterRules)
        if (rule.Enabled != 0 && rule.CaptureOnly != 0) return FilterListMode::CaptureOnly;
    return FilterListMode::FilterOut;
}

std::string FormatHitCount(int32_t hits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(hits));
    return text;
}

RuleListPresenter::RuleListPresenter(RuleKind kind, RulesStore& store, RulePaneHost& host)
    : info_(RuleListKind(kind)), store_(store), host_(host) {}

void RuleListPresenter::SyncActiveProfile() {
    const RulesProfile* active = store_.Catalog.FindProfile(store_.Catalog.ActiveId);
    profileId_ = active ? active->Id : std::string();
    catalogRevision_ = store_.Catalog.CatalogRevision;
    rows_.clear();
}

void RuleListPresenter::ReloadRules() {
    rows_.clear();
    const RulesProfile* profile = store_.Catalog.FindProfile(profileId_);
    if (!profile) return;
    WithListedRuleKind(info_.Kind, [&](auto tag) {
        constexpr RuleKind K = decltype(tag)::value;
        for (const auto& rule : RuleKindTraits<K>::List(*profile)) {
            if (!Listed(K, mode_, rule)) continue;
            rows_.push_back(RuleRow{rule.Id, rule.Name, rule.Enabled != 0, GetHitCount(rule.Id)});
        }
    });
}

void RuleListPresenter::ResyncAndReload() {
    SyncActiveProfile();
    OnResync();
    ReloadRules();
}

int32_t RuleListPresenter::OnRulesChanged(int32_t ruleId) {
    ResyncAndReload();
    OnRulesReloaded(ruleId);
    return FindRow(ruleId) ? ruleId : 0;
}

bool RuleListPresenter::RefreshAndSend() {
    ResyncAndReload();
    if (host_.SendCatalog()) return true;
    host_.ShowMessage(kRefreshSendFailed, MessageIcon::Error);
    return false;
}

void RuleListPresenter::OnShown() {
    if (info_.Kind != RuleKind::HttpFilter) return;
    SwitchMode(ChooseFilterListMode(store_.Catalog, profileId_), false);
    ReloadRules();
}

void RuleListPresenter::OnResync() {
    if (info_.Kind == RuleKind::HttpFilter) SwitchMode(ChooseFilterListMode(store_.Catalog, profileId_), false);
}

void RuleListPresenter::OnRulesReloaded(int32_t ruleId) {
    if (info_.Kind != RuleKind::HttpFilter) return;
    int32_t captureOnly = 0;
    if (!ProfileHoldsRule(ruleId, &captureOnly)) return;
    SwitchMode(captureOnly == 0 ? FilterListMode::FilterOut : FilterListMode::CaptureOnly, true);
}

std::vector<const RuleRow*> RuleListPresenter::VisibleRows() const {
    std::vector<const RuleRow*> visible;
    for (const RuleRow& row : rows_)
        if (ruletext::ContainsNoCase(row.Name, searchText_)) visible.push_back(&row);
    return visible;
}

const RuleRow* RuleListPresenter::FindRow(int32_t ruleId) const {
    for (const RuleRow& row : rows_)
        if (row.RuleId == ruleId) return &row;
    return nullptr;
}

void RuleListPresenter::SetRuleHitCounts(std::map<int32_t, int32_t> counts) {
    hitCounts_ = std::move(counts);
    for (RuleRow& row : rows_) row.Hits = GetHitCount(row.RuleId);
}

int32_t RuleListPresenter::GetHitCount(int32_t ruleId) const {
    auto it = hitCounts_.find(ruleId);
    return it == hitCounts_.end() ? 0 : it->second;
}

void RuleListPresenter::SetListHitCounts(FilterListMode mode, std::map<int32_t, int32_t> counts) {
    modeHitCounts_[static_cast<int>(mode)] = counts;
    if (mode == mode_) SetRuleHitCounts(std::move(counts));
}

void RuleListPresenter::AddRule() {
    int command = info_.NewRuleCommand;
    if (info_.Kind == RuleKind::HttpFilter && mode_ == FilterListMode::CaptureOnly)
        command = kCommandNewCaptureOnlyRule;
    host_.RunCommand(command);
}

bool RuleListPresenter::ProfileHoldsRule(int32_t ruleId, int32_t* captureOnly) const {
    const RulesProfile* profile = store_.Catalog.FindProfile(profileId_);
    if (!profile) return false;
    return WithListedRuleKind(info_.Kind, [&](auto tag) {
        constexpr RuleKind K = decltype(tag)::value;
        for (const auto& rule : RuleKindTraits<K>::List(*profile)) {
            if (rule.Id != ruleId) continue;
            if constexpr (K == RuleKind::HttpFilter) {
                if (captureOnly) *captureOnly = rule.CaptureOnly;
            }
            return true;
        }
        return false;
    });
}

bool RuleListPresenter::IdGuardRefuses(int32_t ruleId) const {
    return IsSettingsWordedKind(info_.Kind) && ruleId <= 0;
}

void RuleListPresenter::EditRule(int32_t ruleId) {
    const RuleEditRequest request{profileId_, ruleId, catalogRevision_};
    if (IsSettingsWordedKind(info_.Kind)) {
        if (ruleId > 0) host_.EditRule(info_.EditorId, request);
        return;
    }
    int32_t captureOnly = 0;
    if (ruleId != 0 && ProfileHoldsRule(ruleId, &captureOnly)) {
        host_.EditRule(captureOnly != 0 ? kEditorCaptureOnly : info_.EditorId, request);
        return;
    }
    host_.ShowMessage(kListChanged, MessageIcon::Information);
    ResyncAndReload();
}

bool RuleListPresenter::HandleOutcome(const RuleCommandOutcome& outcome, Action action) {
    const RuleEditStatus status = outcome.Result.Status;
    const bool conflict = status == RuleEditStatus::RevisionConflict || status == RuleEditStatus::ProfileNotFound ||
                          status == RuleEditStatus::RuleNotFound;
    if (IsSettingsWordedKind(info_.Kind)) {
        if (outcome.RolledBack) {
            host_.ShowMessage(kSettingsSendFailed, MessageIcon::Error);
        } else if (status == RuleEditStatus::Applied) {
            return true;
        } else if (status == RuleEditStatus::Unchanged) {
            return false;
        } else if (conflict) {
            host_.ShowMessage(kProfileChanged, MessageIcon::Information);
        } else {
            host_.ShowMessage(kCannotChange, MessageIcon::Error);
        }
        ResyncAndReload();
        return false;
    }
    if (outcome.RolledBack) {
        host_.ShowMessage(kRuleSendFailed, MessageIcon::Error);
        ResyncAndReload();
        return false;
    }
    if (status == RuleEditStatus::Applied && outcome.Sent) return true;
    if (status == RuleEditStatus::Unchanged) return false;
    if (conflict) {
        host_.ShowMessage(kListChanged, MessageIcon::Information);
        ResyncAndReload();
        return false;
    }
    host_.ShowMessage(action == Action::Delete ? kCannotDelete : kCannotSwitch, MessageIcon::Information);
    return false;
}

bool RuleListPresenter::RunRuleCommand(int32_t ruleId, Action action, bool enabled) {
    if (IdGuardRefuses(ruleId)) return false;
    const std::string profileId = profileId_;
    const uint64_t revision = store_.FollowResends(catalogRevision_);
    const RuleCommandOutcome outcome = RunGuardedRuleCommand(
        store_,
        [&](RuleEditCommands& commands) {
            return WithListedRuleKind(info_.Kind, [&](auto tag) {
                constexpr RuleKind K = decltype(tag)::value;
                if (action == Action::Delete) return commands.DeleteRule<K>(revision, profileId, ruleId);
                return commands.SetRuleEnabled<K>(revision, profileId, ruleId, enabled ? 1 : 0);
            });
        },
        [this] { return host_.SendCatalog(); });
    if (!HandleOutcome(outcome, action)) return false;
    catalogRevision_ = outcome.Result.CatalogRevision;
    return true;
}

bool RuleListPresenter::DeleteRule(int32_t ruleId) {
    if (!RunRuleCommand(ruleId, Action::Delete, false)) return false;
    std::erase_if(rows_, [&](const RuleRow& row) { return row.RuleId == ruleId; });
    if (info_.Kind == RuleKind::Highlighting) {
        host_.RulesChanged(kNotifyHighlightingChanged, info_.Kind, 0);
    } else {
        host_.ResetBrowserConnections();
    }
    return true;
}

bool RuleListPresenter::SetRuleEnabled(int32_t ruleId, bool enabled) {
    if (!RunRuleCommand(ruleId, Action::Switch, enabled)) return false;
    for (RuleRow& row : rows_)
        if (row.RuleId == ruleId) row.Enabled = enabled;
    bool reset = false;
    switch (info_.Kind) {
        case RuleKind::AutoResponder:
        case RuleKind::HttpModifier: reset = enabled; break;
        case RuleKind::TcpRedirector: reset = true; break;
        case RuleKind::HttpFilter:
            reset = true;
            if (ProfileHoldsRule(ruleId, nullptr))
                host_.RulesChanged(kNotifyFilterRuleChanged, info_.Kind, ruleId);
            else
                ResyncAndReload();
            break;
        default:
            if (ProfileHoldsRule(ruleId, nullptr))
                host_.RulesChanged(kNotifyHighlightingChanged, info_.Kind, ruleId);
            else
                ResyncAndReload();
            break;
    }
    if (reset) host_.ResetBrowserConnections();
    return true;
}

void RuleListPresenter::OnRowButton(RuleRowCommand command, int32_t ruleId) {
    switch (command) {
        case RuleRowCommand::Add: AddRule(); break;
        case RuleRowCommand::Edit: EditRule(ruleId); break;
        case RuleRowCommand::Delete: DeleteRule(ruleId); break;
    }
    host_.RestartStatusTimer(kStatusTimerAfterRowButton);
}

void RuleListPresenter::ResetHits() {
    if (info_.ResetHitsRequest != 0) host_.ResetHits(info_.ResetHitsRequest);
}

void RuleListPresenter::ExportSettings() { host_.RunCommand(kCommandExportSettings); }

void RuleListPresenter::SwitchMode(FilterListMode mode, bool reload) {
    if (info_.Kind != RuleKind::HttpFilter || mode == mode_) return;
    modeSearchText_[static_cast<int>(mode_)] = searchText_;
    mode_ = mode;
    searchText_ = modeSearchText_[static_cast<int>(mode_)];
    SetRuleHitCounts(modeHitCounts_[static_cast<int>(mode_)]);
    if (reload) ReloadRules();
}

const char* RuleListPresenter::HitColumnCaption() const {
    return mode_ == FilterListMode::CaptureOnly ? "Captured" : "Hits";
}

}  // namespace corvane
