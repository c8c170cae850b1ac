#include "ui/transfer/PendingImport.h"

namespace corvane {

void PendingImport::Drop() {
    catalog_.reset();
    batch_.reset();
}

ImportCommitResult PendingImport::Commit(const ImportPlan& plan, ImportRulesOutcome* outcome,
                                         ImportedSessionBatch* batch, bool planVerified) {
    ImportCommitResult result;
    if (state_ != PendingImportState::New) {
        result.Code = 6;
        return result;
    }
    const bool rulesPart = plan.HasRulesPart();
    const bool sessions = !plan.Sessions.empty();
    if (!rulesPart && !sessions) {
        state_ = PendingImportState::Failed;
        result.Code = 5;
        return result;
    }
    auto refuse = [&](int code) {
        if (rulesPart) rulesOutcome_ = 3;
        else sessionsOutcome_ = 3;
        state_ = PendingImportState::Failed;
        result.Code = code;
        return result;
    };
    if ((!planVerified && !VerifyImportPlan(plan)) || plan.RequestSerial == 0 || plan.Fingerprint.empty())
        return refuse(3);
    if (!ImportResultMatchesPlan(plan, outcome, batch)) return refuse(4);
    if (batch) {
        batch_ = std::make_unique<ImportedSessionBatch>(std::move(*batch));
        batch->Clear();
    }
    if (!rulesPart) {
        sessionsOutcome_ = 1;
        state_ = PendingImportState::SessionsReady;
        result.Code = 1;
        return result;
    }
    activatesProfile_ = outcome->ActivatesProfile;
    catalog_ = std::move(outcome->Catalog);
    *outcome = ImportRulesOutcome{};
    rulesOutcome_ = 1;
    sessionsOutcome_ = 0;
    state_ = PendingImportState::AwaitingService;
    result.Publish = publisher_.ReplaceCatalog(*catalog_, PublishKind::ImportWithRules, activatesProfile_ != 0,
                                               plan.CatalogRevision, plan.ActiveGeneration);
    OnSettingsApplied(result.Publish);
    if (result.Publish.Code == PublishCode::Sent) result.Code = 0;
    else if (result.Publish.Code == PublishCode::Failed) result.Code = 8;
    else result.Code = state_ == PendingImportState::Finished ? 2 : 7;
    return result;
}

void PendingImport::OnSettingsApplied(const RulesPublishResult& r) {
    if (r.Kind != PublishKind::ImportWithRules || r.Code == PublishCode::Nothing) return;
    switch (r.Code) {
        case PublishCode::Sent:
            state_ = PendingImportState::AwaitingService;
            break;
        case PublishCode::AlreadyActive:
        case PublishCode::Refused:
        case PublishCode::NotQueued:
        case PublishCode::NotApplied:
        case PublishCode::PreviousKept:
            rulesOutcome_ = 3;
            sessionsOutcome_ = 0;
            Drop();
            state_ = PendingImportState::Failed;
            break;
        case PublishCode::QuerySent:
        case PublishCode::Failed:
            state_ = PendingImportState::Unresolved;
            break;
        case PublishCode::Adopted:
            rulesOutcome_ = 2;
            catalog_.reset();
            if (batch_ && batch_->Ready) {
                sessionsOutcome_ = 1;
                state_ = PendingImportState::SessionsReady;
            } else {
                state_ = PendingImportState::Finished;
            }
            break;
        default:
            break;
    }
}

bool PendingImport::TakeSessions(std::vector<std::unique_ptr<HttpTransaction>>& out) {
    if (state_ != PendingImportState::SessionsReady || sessionsOutcome_ != 1 || !batch_) return false;
    const bool taken = batch_->TakeTransactions(out);
    sessionsOutcome_ = taken ? 2 : 3;
    batch_.reset();
    state_ = PendingImportState::Finished;
    return taken;
}

ImportPartsOutcome SummariseImportParts(const PendingImport& pending, const ImportParts& parts) {
    ImportPartsOutcome out;
    uint32_t present = 0;
    auto part = [&](bool carried, bool succeeded, uint32_t applied, uint32_t failed) {
        if (!carried) return;
        ++present;
        if (succeeded) {
            ++out.Count;
            out.Bits |= applied;
        } else {
            out.Bits |= failed;
        }
    };
    const bool rulesAccepted = pending.RulesOutcome() == 2;
    part(parts.rules, rulesAccepted, kImportRulesApplied, kImportRulesFailed);
    part(parts.savedRequests, rulesAccepted, kImportSavedRequestsApplied, kImportSavedRequestsFailed);
    part(parts.sessions, pending.SessionsOutcome() == 2, kImportSessionsAdded, kImportSessionsFailed);
    out.Bits |= out.Count == present ? 0u : out.Count == 0 ? 2u : 1u;
    return out;
}

}  // namespace corvane
