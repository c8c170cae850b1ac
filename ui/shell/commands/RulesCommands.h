#pragma once
// The frame's rules commands without a toolkit: the guarded profile
// operations of the profiles dialog, the profile selector's choice, what the
// frame does with a publisher result (the boxes, the engine command and the
// interface reset after a reset, the refresh after an accepted catalog) and
// the settings-file commands (export, import, reset). Publishing itself and
// its 5-second guard belong to the rules exchange.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/tools/core/GuardedRuleCommit.h"
#include "ui/tools/core/RulesPublisher.h"

namespace corvane {

class RulesExchange;
class RulesStore;
class TransactionStore;
namespace gui { class Prompts; }

enum RulesCommandId : int {
    kCmdExportSettings = 32895,
    kCmdImportSettings = 32896,
    kCmdResetSettings = 32897,
};

// The engine command that removes older copies of the root certificate and
// imports it again.
inline constexpr uint32_t kEngineReinstallRootCertificate = 3;
inline constexpr char kSettingsFileDefaultName[] = "Corvane Settings.xml";

// What a profile operation reports to the profiles dialog and the frame.
struct ProfileOperationResult {
    RuleEditStatus Status = RuleEditStatus::Applied;
    std::string NewProfileId;
    bool Changed = false;   // the edited catalog was kept and sent
    bool Restored = false;  // the send failed and the previous catalog is back
    bool Busy = false;      // refused: a publish is in flight
};

// The ways the commands publish; the rules exchange in the program.
class CatalogPublishing {
public:
    virtual ~CatalogPublishing() = default;
    virtual RulesPublishResult PublishCatalog(const std::string& profileId) = 0;
    virtual RulesPublishResult ReplaceCurrentCatalog(const RulesCatalog& replacement, PublishKind kind) = 0;
    // An import's catalog, refused unless the store still holds the revision
    // pair the import was planned on.
    virtual RulesPublishResult ReplaceCatalog(const RulesCatalog& replacement, PublishKind kind, bool raiseGeneration,
                                              uint64_t expectedRevision, uint64_t expectedGeneration) = 0;
    // False while a step still waits for the service.
    virtual bool PublisherIdle() const = 0;
    // Asks the service which rules it runs, and shows them when they are
    // not the ones on screen; false when nothing was asked.
    virtual bool AskServiceRules() { return false; }
};

// The program's form: the rules exchange, which also hands every result to
// its host (and so to RulesCommands::OnPublishResult) and keeps the guard.
class ExchangeCatalogPublishing final : public CatalogPublishing {
public:
    explicit ExchangeCatalogPublishing(RulesExchange& exchange) : exchange_(exchange) {}
    RulesPublishResult PublishCatalog(const std::string& profileId) override;
    RulesPublishResult ReplaceCurrentCatalog(const RulesCatalog& replacement, PublishKind kind) override;
    RulesPublishResult ReplaceCatalog(const RulesCatalog& replacement, PublishKind kind, bool raiseGeneration,
                                      uint64_t expectedRevision, uint64_t expectedGeneration) override;
    bool PublisherIdle() const override;
    bool AskServiceRules() override;

private:
    RulesExchange& exchange_;
};

// What the frame does for the commands.
class RulesCommandHost {
public:
    virtual ~RulesCommandHost() = default;
    virtual void SendEngineCommand(uint32_t command) = 0;
    // The interface reset command (32840).
    virtual void ResetInterface() = 0;
    // Hit maps, grid texts, pushes, status bar, the list panes, highlighting
    // and the profile menu after an accepted catalog.
    virtual void AfterCatalogAccepted(const RulesPublishResult& result) = 0;
    virtual void UpdateRulesProfileMenu() = 0;
};

// After an accepted catalog the counts of the old rules mean nothing: the
// four hit maps, their deferred pushes and both filtered-out counts start again.
void ClearRuleHits(TransactionStore& store);

class RulesCommands {
public:
    RulesCommands(RulesStore& store, CatalogPublishing& publishing, RulesCommandHost& host, gui::Prompts& prompts,
                  CatalogSend send);

    ProfileOperationResult RunNewProfileCommand(const std::string& name);
    ProfileOperationResult RunCloneProfileCommand(const std::string& sourceId, const std::string& name);
    ProfileOperationResult RunRenameProfileCommand(const std::string& id, const std::string& name);
    ProfileOperationResult RunDeleteProfileCommand(const std::string& id);
    // The frame's forms, which rebuild the selector after a change.
    ProfileOperationResult CreateRulesProfile(const std::string& name);
    ProfileOperationResult RenameRulesProfile(const std::string& id, const std::string& name);

    // 33608 with the item's parameter; the profile list is the one the menu
    // was built from. Nothing happens for a parameter outside it.
    void OnProfileSelectorItem(int parameter, const std::vector<std::string>& profileIds);

    // The frame's handling of every publisher result.
    void OnPublishResult(const RulesPublishResult& result);

    // 32895, 32896, 32897.
    void ExportSettings();
    void ImportSettings();
    void ResetSettings();

    // The texts the user reads.
    static std::string ImportQuestion(size_t profileCount);
    static const char* ImportFailedText();
    static const char* ResetQuestion();
    static const char* ResetExhaustedText();
    static const char* ResetNotPreparedText();
    static const char* ReplacementRefusedText();
    static const char* SettingsResetDoneText();
    static const char* SettingsImportedText();
    static const char* SaveFailedText();

private:
    ProfileOperationResult Run(const std::function<RuleEditResult(RuleEditCommands&)>& command);

    RulesStore& store_;
    CatalogPublishing& publishing_;
    RulesCommandHost& host_;
    gui::Prompts& prompts_;
    CatalogSend send_;
};

}  // namespace corvane
