// The main frame's imports: the session load's archives on the SAZ and HAR
// commands' road, and the Fiddler Classic import wizard with its commit,
// whose sessions enter the store only once the service holds the rules.

// GridField before Result: g++ warns when an enumerator named Status comes
// after the Status alias.
#include "rules/GridField.h"

#include "ui/shell/MainFrameImport.h"

#include <wx/utils.h>

#include "ui/shell/commands/gui/ShellCommands.h"
#include "ui/shell/core/SessionPaths.h"
#include "ui/toolkit/MessageBarModel.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/transfer/ImportPipeline.h"
#include "ui/transfer/gui/FiddlerClassicImportDlg.h"
#include "ui/transfer/gui/TransferCommands.h"

namespace corvane {
namespace {

inline constexpr int kCmdFiddlerClassicImport = 33611;

const char kRulesBusyText[] = "The rules are being applied. Try again when they have been applied.";

}  // namespace

void CMainFrame::RegisterImportCommands() {
    router_.Register(kCmdFiddlerClassicImport, [this] { OpenFiddlerClassicImport(); },
                     [this] { return CommandState{!replaying_ && !ImportPending() && context_.publishing != nullptr, false}; });
    router_.Register(kFiddlerImportCommand, [this] { ImportFromFiddlerOffer(); });
}

bool CMainFrame::ImportPending() const { return importCommit_ != nullptr; }

void CMainFrame::ImportSessionSources(const std::vector<SessionSource>& sources) {
    std::vector<SessionFileChoice> files;
    for (const SessionSource& source : sources)
        files.push_back(
            {source.kind == SessionSourceKind::Har ? ImportSourceKind::Har : ImportSourceKind::Saz, source.path});
    wxBusyCursor wait;
    ImportSessionFiles(files, TransferCommandsHost(), context_.prompts);
}

void CMainFrame::OpenFiddlerClassicImport() { (void)OpenFiddlerImportWizard(FiddlerImportOrigin::Command); }

uint32_t CMainFrame::OpenFiddlerImportWizard(FiddlerImportOrigin origin) {
    if (ImportPending() || replaying_) {
        context_.prompts.ShowError(kImportBusyText);
        return 0;
    }
    if (!context_.publishing || !context_.publishing->PublisherIdle()) {
        context_.prompts.ShowError(kRulesBusyText);
        return 0;
    }
    const RulesCatalog& live = context_.rules.Catalog;
    CFiddlerClassicImportDlg* wizard = nullptr;
    // The start callback runs only inside the modal loop below.
    wizard = new CFiddlerClassicImportDlg(
        context_.prompts, ImportDestinationSnapshot::Capture(live), std::make_shared<RulesCatalog>(live.Clone()),
        [this, &wizard](std::shared_ptr<const ImportPlan> plan, ImportResult result) {
            return StartImportApply(std::move(plan), std::move(result), wizard);
        });
    if (!wizard->Create(this)) {
        delete wizard;
        return 0;
    }
    fiddlerWizardOpen_ = true;
    wizard->ShowModalDialog();
    fiddlerWizardOpen_ = false;
    // A commit still waiting (the modal loop ended by a stop signal) tells no
    // window any more.
    if (importCommit_) importCommit_->wizard = nullptr;
    const uint32_t imported = wizard->model().ResultCount();
    wizard->DestroyDialog();
    // An import, or the offer answered, keeps the offer from coming back.
    WriteFiddlerImportOfferState(
        UserProfile(), FiddlerImportOfferStateAfterWizard(ReadFiddlerImportOfferState(UserProfile()), origin, imported));
    return imported;
}

bool CMainFrame::StartImportApply(std::shared_ptr<const ImportPlan> plan, ImportResult result,
                                  CFiddlerClassicImportDlg* wizard) {
    if (ImportPending() || replaying_ || !plan || !plan->HasItems() || !context_.publishing ||
        !context_.publishing->PublisherIdle())
        return false;
    if (!ImportResultMatchesPlan(*plan, result.Rules.get(), result.Sessions.get())) return false;
    importCommit_ = std::make_unique<ImportCommit>(*context_.publishing);
    importCommit_->wizard = wizard;
    importCommit_->parts = ImportParts::Of(*plan);
    importCommit_->committing = true;
    (void)importCommit_->pending.Commit(*plan, result.Rules.get(), result.Sessions.get(), true);
    importCommit_->committing = false;
    FinishPendingImport();
    return true;
}

void CMainFrame::OnPublishResult(const RulesPublishResult& result) {
    if (shellCommands_) shellCommands_->OnPublishResult(result);
    OnImportPublishResult(result);
}

void CMainFrame::OnImportPublishResult(const RulesPublishResult& result) {
    if (!importCommit_ || importCommit_->committing || result.Kind != PublishKind::ImportWithRules) return;
    importCommit_->pending.OnSettingsApplied(result);
    FinishPendingImport();
}

void CMainFrame::FinishPendingImport() {
    if (!importCommit_) return;
    PendingImport& pending = importCommit_->pending;
    if (pending.State() == PendingImportState::SessionsReady) {
        std::vector<std::unique_ptr<HttpTransaction>> transactions;
        if (pending.TakeSessions(transactions)) TransferCommandsHost().ReplaceSession(std::move(transactions));
    }
    if (pending.State() != PendingImportState::Finished && pending.State() != PendingImportState::Failed) return;
    const ImportPartsOutcome outcome = SummariseImportParts(pending, importCommit_->parts);
    CFiddlerClassicImportDlg* wizard = importCommit_->wizard;
    importCommit_.reset();
    if (wizard) wizard->OnApplyFinished(outcome.Count, outcome.Bits);
}

}  // namespace corvane
