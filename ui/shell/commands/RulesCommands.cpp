#include "ui/shell/commands/RulesCommands.h"

#include <new>

#include "platform/gui/Prompts.h"
#include "ui/model/capture/TransactionStore.h"
#include "ui/tools/core/RulesExchange.h"
#include "ui/tools/core/RulesStore.h"

namespace corvane {
namespace {

const std::vector<gui::FileType> kSettingsFileTypes = {{"Settings files (*.xml)", "*.xml"}, {"All files (*.*)", "*"}};

}  // namespace

RulesPublishResult ExchangeCatalogPublishing::PublishCatalog(const std::string& profileId) {
    return exchange_.PublishCatalog(profileId);
}

RulesPublishResult ExchangeCatalogPublishing::ReplaceCurrentCatalog(const RulesCatalog& replacement,
                                                                    PublishKind kind) {
    return exchange_.ReplaceCurrentCatalog(replacement, kind);
}

RulesPublishResult ExchangeCatalogPublishing::ReplaceCatalog(const RulesCatalog& replacement, PublishKind kind,
                                                             bool raiseGeneration, uint64_t expectedRevision,
                                                             uint64_t expectedGeneration) {
    return exchange_.ReplaceCatalog(replacement, kind, raiseGeneration, expectedRevision, expectedGeneration);
}

bool ExchangeCatalogPublishing::PublisherIdle() const {
    return exchange_.Publisher().Phase() == PublishPhase::Idle;
}

bool ExchangeCatalogPublishing::AskServiceRules() { return exchange_.AskServiceRules(); }

void ClearRuleHits(TransactionStore& store) {
    store.FilteredOutHits.clear();
    store.HttpFilterHits.clear();
    store.AutoResponderHits.clear();
    store.HttpModifierHits.clear();
    store.Deferred.FilterHits = false;
    store.Deferred.AutoResponderHits = false;
    store.Deferred.HttpModifierHits = false;
    store.FilteredOutClient = 0;
    store.FilteredOutServer = 0;
}

RulesCommands::RulesCommands(RulesStore& store, CatalogPublishing& publishing, RulesCommandHost& host,
                             gui::Prompts& prompts, CatalogSend send)
    : store_(store), publishing_(publishing), host_(host), prompts_(prompts), send_(std::move(send)) {}

ProfileOperationResult RulesCommands::Run(const std::function<RuleEditResult(RuleEditCommands&)>& command) {
    const RuleCommandOutcome outcome = RunGuardedRuleCommand(store_, command, send_);
    ProfileOperationResult result;
    result.Status = outcome.Result.Status;
    result.Changed = outcome.Sent;
    result.Restored = outcome.RolledBack;
    result.Busy = outcome.Busy;
    return result;
}

ProfileOperationResult RulesCommands::RunNewProfileCommand(const std::string& name) {
    std::string id;
    ProfileOperationResult r = Run([&](RuleEditCommands& c) {
        return c.CreateProfile(store_.Catalog.CatalogRevision, name, &id);
    });
    if (r.Changed) r.NewProfileId = id;
    return r;
}

ProfileOperationResult RulesCommands::RunCloneProfileCommand(const std::string& sourceId, const std::string& name) {
    std::string id;
    ProfileOperationResult r = Run([&](RuleEditCommands& c) {
        return c.CloneProfile(store_.Catalog.CatalogRevision, sourceId, name, &id);
    });
    if (r.Changed) r.NewProfileId = id;
    return r;
}

ProfileOperationResult RulesCommands::RunRenameProfileCommand(const std::string& id, const std::string& name) {
    return Run([&](RuleEditCommands& c) { return c.RenameProfile(store_.Catalog.CatalogRevision, id, name); });
}

ProfileOperationResult RulesCommands::RunDeleteProfileCommand(const std::string& id) {
    return Run([&](RuleEditCommands& c) { return c.DeleteProfile(store_.Catalog.CatalogRevision, id); });
}

ProfileOperationResult RulesCommands::CreateRulesProfile(const std::string& name) {
    ProfileOperationResult r = RunNewProfileCommand(name);
    if (r.Changed) host_.UpdateRulesProfileMenu();
    return r;
}

ProfileOperationResult RulesCommands::RenameRulesProfile(const std::string& id, const std::string& name) {
    ProfileOperationResult r = RunRenameProfileCommand(id, name);
    if (r.Changed) host_.UpdateRulesProfileMenu();
    return r;
}

void RulesCommands::OnProfileSelectorItem(int parameter, const std::vector<std::string>& profileIds) {
    if (parameter < 1 || static_cast<size_t>(parameter) > profileIds.size()) return;
    // The exchange hands the result to OnPublishResult itself.
    (void)publishing_.PublishCatalog(profileIds[static_cast<size_t>(parameter) - 1]);
}

void RulesCommands::OnPublishResult(const RulesPublishResult& result) {
    if (result.Code == PublishCode::Nothing || result.Code == PublishCode::Deferred) return;
    const bool accepted = result.Code == PublishCode::Adopted;
    bool answered = false;
    if (accepted) {
        host_.AfterCatalogAccepted(result);
        if (result.Kind == PublishKind::Reset) {
            // The service reinstalls its root certificate before the user is told to restart.
            host_.SendEngineCommand(kEngineReinstallRootCertificate);
            host_.ResetInterface();
            prompts_.ShowInfo(SettingsResetDoneText());
            answered = true;
        } else if (result.Kind == PublishKind::SettingsImport) {
            prompts_.ShowInfo(SettingsImportedText());
            answered = true;
        }
    }
    // A step still waiting tells the user nothing yet.
    if (!publishing_.PublisherIdle() || answered) return;
    // The rules the service runs on screen instead come with the exchange's
    // own box, which says why.
    if ((result.Kind == PublishKind::SettingsImport || result.Kind == PublishKind::Reset) && !accepted &&
        !result.ServiceRulesShown)
        prompts_.ShowError(ReplacementRefusedText());
}

void RulesCommands::ExportSettings() {
    const std::optional<std::string> path = prompts_.PickSaveFile("Export Settings", kSettingsFileDefaultName,
                                                                  kSettingsFileTypes);
    if (!path) return;
    if (!store_.Catalog.SaveFileAtomically(*path)) prompts_.ShowError(SaveFailedText());
}

void RulesCommands::ImportSettings() {
    if (!prompts_.AskOkCancel(ImportQuestion(store_.Catalog.Profiles.size()))) return;
    const auto picked = prompts_.PickOpenFiles("Import Settings", kSettingsFileTypes, false);
    if (!picked || picked->empty()) return;
    RulesCatalog loaded;
    if (!loaded.LoadFile(picked->front(), true)) {
        prompts_.ShowError(ImportFailedText());
        return;
    }
    (void)publishing_.ReplaceCurrentCatalog(loaded, PublishKind::SettingsImport);
}

void RulesCommands::ResetSettings() {
    if (!prompts_.AskOkCancel(ResetQuestion())) return;
    try {
        RulesCatalog copy = store_.Catalog.Clone();
        if (copy.ResetToDefaults() != RuleEditStatus::Applied) {
            prompts_.ShowError(ResetExhaustedText());
            return;
        }
        (void)publishing_.ReplaceCurrentCatalog(copy, PublishKind::Reset);
    } catch (const std::bad_alloc&) {
        prompts_.ShowError(ResetNotPreparedText());
    }
}

std::string RulesCommands::ImportQuestion(size_t profileCount) {
    return "Importing a settings file replaces the whole rule library: the " + std::to_string(profileCount) +
           " rules profile" + (profileCount == 1 ? "" : "s") +
           " you have now (the active one included) will be removed.\n"
           "A settings file of an older version holds no profiles; afterwards its rules are in the single "
           "profile \"Main\".\n\nContinue?";
}
const char* RulesCommands::ImportFailedText() {
    return "The selected settings file could not be imported. Please choose a valid Corvane settings file.";
}
const char* RulesCommands::ResetQuestion() {
    return "Reset the settings? The filter, highlighting and modifier rules are reset to their defaults and the "
           "root certificate is installed again.";
}
const char* RulesCommands::ResetExhaustedText() {
    return "The settings cannot be reset because the settings revision space is exhausted.";
}
const char* RulesCommands::ResetNotPreparedText() {
    return "The replacement settings could not be prepared. The current settings were kept.";
}
const char* RulesCommands::ReplacementRefusedText() {
    return "Corvane could not apply the replacement settings and kept the current ones.";
}
const char* RulesCommands::SettingsResetDoneText() {
    return "The settings were reset to their defaults. Please restart Corvane to apply them.";
}
const char* RulesCommands::SettingsImportedText() {
    return "The settings were imported. Please restart Corvane to apply them.";
}
const char* RulesCommands::SaveFailedText() { return "The data could not be saved."; }

}  // namespace corvane
