#include "ui/tools/rules/ProfilesDialogPresenter.h"

#include <cstdio>

#include "rules/RuleIdentity.h"
#include "ui/tools/core/GuardedRuleCommit.h"
#include "ui/tools/core/RulesStore.h"

namespace corvane {

std::string LimitProfileNameInput(std::string_view text) {
    return std::string(CutUtf8(text, kProfileNameInputBytes));
}

bool ProfileIsEmpty(const RulesProfile& p) {
    return p.HttpFilterRules.empty() && p.AutoResponderRules.empty() && p.HostRedirectorRules.empty() &&
           p.HttpModifierRules.empty() && p.TcpRedirectorRules.empty() && p.HighlightingRules.empty();
}

std::string ProfileEntryText(const RulesProfile& profile, bool active) {
    const bool empty = ProfileIsEmpty(profile);
    if (active && empty) return profile.Name + "  (active, empty)";
    if (active) return profile.Name + "  (active)";
    if (empty) return profile.Name + "  (empty)";
    return profile.Name;
}

ProfileButtons ProfileButtonStates(const RulesCatalog& catalog, std::string_view selectedId) {
    ProfileButtons buttons;
    const bool selected = !selectedId.empty() && catalog.FindProfile(selectedId) != nullptr;
    buttons.Clone = selected;
    buttons.Rename = selected;
    buttons.Delete = selected && selectedId != catalog.ActiveId && catalog.Profiles.size() > 1;
    return buttons;
}

ProfilesDialogPresenter::ProfilesDialogPresenter(RulesStore& store, RulePaneHost& host)
    : store_(store), host_(host) {
    Reload(store_.Catalog.ActiveId);
}

void ProfilesDialogPresenter::Reload(std::string_view id) {
    std::string wanted(id.empty() ? std::string_view(selected_) : id);
    entries_.clear();
    const RulesCatalog& catalog = store_.Catalog;
    for (const RulesProfile& profile : catalog.Profiles)
        entries_.push_back({profile.Id, ProfileEntryText(profile, profile.Id == catalog.ActiveId)});
    auto listed = [&](std::string_view candidate) {
        for (const ProfileListEntry& entry : entries_)
            if (entry.Id == candidate) return true;
        return false;
    };
    if (listed(wanted))
        selected_ = wanted;
    else if (listed(catalog.ActiveId))
        selected_ = catalog.ActiveId;
    else
        selected_ = entries_.empty() ? std::string() : entries_.front().Id;
}

int ProfilesDialogPresenter::SelectedIndex() const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].Id == selected_) return static_cast<int>(i);
    return -1;
}

void ProfilesDialogPresenter::Select(std::string_view id) { selected_ = std::string(id); }

ProfileButtons ProfilesDialogPresenter::Buttons() const { return ProfileButtonStates(store_.Catalog, selected_); }

const RulesProfile* ProfilesDialogPresenter::SelectedProfile() const {
    return selected_.empty() ? nullptr : store_.Catalog.FindProfile(selected_);
}

bool ProfilesDialogPresenter::RefusedWhileBusy() {
    if (!host_.PublishBusy()) return false;
    Reload();
    RuleCommandOutcome busy;
    busy.Busy = true;
    host_.ShowMessage(RulesProfileCommandErrorText(busy), MessageIcon::Information);
    return true;
}

void ProfilesDialogPresenter::ReportFailure(const RuleCommandOutcome& outcome) {
    const RuleEditStatus status = outcome.Result.Status;
    if (status == RuleEditStatus::Unchanged || (status == RuleEditStatus::Applied && outcome.Sent)) return;
    host_.ShowMessage(RulesProfileCommandErrorText(outcome), MessageIcon::Error);
}

void ProfilesDialogPresenter::RunProfileCommand(const std::function<RuleEditResult(RuleEditCommands&)>& command,
                                                const std::function<std::string(bool sent)>& selectAfter) {
    const RuleCommandOutcome outcome =
        RunGuardedRuleCommand(store_, command, [this] { return host_.SendCatalog(); });
    if (outcome.Sent) host_.RulesProfilesChanged();
    Reload(selectAfter(outcome.Sent));
    ReportFailure(outcome);
}

void ProfilesDialogPresenter::OnNew(const NameAsker& ask) {
    if (RefusedWhileBusy()) return;
    const std::optional<std::string> name = ask(kNewProfileTitle, "");
    if (!name) return;
    std::string newId;
    RunProfileCommand(
        [&](RuleEditCommands& commands) {
            return commands.CreateProfile(store_.Catalog.CatalogRevision, TrimWhitespace(*name), &newId);
        },
        [&](bool sent) { return sent ? newId : std::string(); });
}

void ProfilesDialogPresenter::OnClone(const NameAsker& ask) {
    const RulesProfile* source = SelectedProfile();
    if (!source) return;
    if (RefusedWhileBusy()) return;
    std::string suggestion;
    if (!MakeCloneProfileName(store_.Catalog.Profiles, source->Name, suggestion)) suggestion.clear();
    const std::optional<std::string> name = ask(kCloneProfileTitle, suggestion);
    if (!name) return;
    const std::string sourceId = selected_;
    std::string newId;
    RunProfileCommand(
        [&](RuleEditCommands& commands) {
            return commands.CloneProfile(store_.Catalog.CatalogRevision, sourceId, TrimWhitespace(*name), &newId);
        },
        [&](bool sent) { return sent ? newId : std::string(); });
}

void ProfilesDialogPresenter::OnRename(const NameAsker& ask) {
    const RulesProfile* profile = SelectedProfile();
    if (!profile) return;
    if (RefusedWhileBusy()) return;
    const std::optional<std::string> name = ask(kRenameProfileTitle, profile->Name);
    if (!name) return;
    const std::string id = selected_;
    RunProfileCommand(
        [&](RuleEditCommands& commands) {
            return commands.RenameProfile(store_.Catalog.CatalogRevision, id, TrimWhitespace(*name));
        },
        [&](bool) { return id; });
}

void ProfilesDialogPresenter::OnDelete() {
    const RulesProfile* profile = SelectedProfile();
    if (!profile) return;
    const std::string question = "Delete profile \"" + profile->Name + "\"?";
    if (!host_.AskOkCancel(question)) return;
    if (RefusedWhileBusy()) return;
    const std::string id = selected_;
    // The deleted entry's place goes to the active profile.
    RunProfileCommand(
        [&](RuleEditCommands& commands) { return commands.DeleteProfile(store_.Catalog.CatalogRevision, id); },
        [&](bool) { return store_.Catalog.ActiveId; });
}

}  // namespace corvane
