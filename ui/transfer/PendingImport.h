#pragma once
// The commit of an import with rules: the new catalog goes to the capture
// service through the rules publisher, and the imported sessions are handed
// over only once the service has accepted it. A rejected catalog drops the
// sessions too. One import at a time; the main frame owns it.

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/tools/core/RulesPublisher.h"
#include "ui/transfer/ImportApply.h"
#include "ui/transfer/ImportRulesStep.h"

namespace corvane {

// What the commit needs of the rules publisher; the program passes the real
// one through RulesPublisherCatalogSink, tests a fake.
class ImportCatalogSink {
public:
    virtual ~ImportCatalogSink() = default;
    virtual RulesPublishResult ReplaceCatalog(const RulesCatalog& replacement, PublishKind kind, bool raiseGeneration,
                                              uint64_t expectedRevision, uint64_t expectedGeneration) = 0;
};

class RulesPublisherCatalogSink : public ImportCatalogSink {
public:
    explicit RulesPublisherCatalogSink(RulesPublisher& publisher) : publisher_(publisher) {}
    RulesPublishResult ReplaceCatalog(const RulesCatalog& replacement, PublishKind kind, bool raiseGeneration,
                                      uint64_t expectedRevision, uint64_t expectedGeneration) override {
        return publisher_.ReplaceCatalog(replacement, kind, raiseGeneration, expectedRevision, expectedGeneration);
    }

private:
    RulesPublisher& publisher_;
};

enum class PendingImportState : uint32_t {
    New = 0,
    AwaitingService = 1,
    Unresolved = 2,
    SessionsReady = 3,
    Finished = 4,
    Failed = 5,
};

// RulesOutcome: 0 nothing to publish, 1 publishing, 2 accepted, 3 failed.
// SessionsOutcome: 0 no sessions, 1 ready, 2 added, 3 failed.
struct ImportCommitResult {
    int Code = 3;
    RulesPublishResult Publish;
};

class PendingImport {
public:
    explicit PendingImport(ImportCatalogSink& publisher) : publisher_(publisher) {}

    // Codes: 0 sent (awaiting the service), 1 sessions only (ready to add),
    // 2 done at once, 3 plan not verified, 4 result does not match the plan,
    // 5 nothing to commit, 6 not new, 7 publishing failed, 8 publisher failed.
    ImportCommitResult Commit(const ImportPlan& plan, ImportRulesOutcome* outcome, ImportedSessionBatch* batch,
                              bool planVerified);
    void OnSettingsApplied(const RulesPublishResult& result);
    // The main frame takes the sessions once they may enter the store.
    bool TakeSessions(std::vector<std::unique_ptr<HttpTransaction>>& out);

    PendingImportState State() const { return state_; }
    uint8_t RulesOutcome() const { return rulesOutcome_; }
    uint8_t SessionsOutcome() const { return sessionsOutcome_; }
    uint8_t ActivatesProfile() const { return activatesProfile_; }
    bool HasPendingCatalog() const { return catalog_ != nullptr; }
    bool HasPendingSessions() const { return batch_ != nullptr; }

private:
    void Drop();

    ImportCatalogSink& publisher_;
    std::unique_ptr<RulesCatalog> catalog_;
    std::unique_ptr<ImportedSessionBatch> batch_;
    PendingImportState state_ = PendingImportState::New;
    uint8_t rulesOutcome_ = 0;
    uint8_t sessionsOutcome_ = 0;
    uint8_t activatesProfile_ = 0;
};

// The parts an import carries: rules, saved requests, sessions.
struct ImportParts {
    bool rules = false;
    bool savedRequests = false;
    bool sessions = false;
    static ImportParts Of(const ImportPlan& plan) {
        return {plan.HasRules(), !plan.SavedRequests.empty(), !plan.Sessions.empty()};
    }
};

// The flags the wizard is told once a commit has ended, besides the outcome
// in the low byte: 0 every present part succeeded, 1 some, 2 none.
inline constexpr uint32_t kImportSessionsAdded = 0x100;
inline constexpr uint32_t kImportRulesApplied = 0x200;
inline constexpr uint32_t kImportSavedRequestsApplied = 0x400;
inline constexpr uint32_t kImportSessionsFailed = 0x10000;
inline constexpr uint32_t kImportRulesFailed = 0x20000;
inline constexpr uint32_t kImportSavedRequestsFailed = 0x40000;

struct ImportPartsOutcome {
    uint32_t Count = 0;  // parts that succeeded
    uint32_t Bits = 0;
};

// An ended commit (Finished or Failed): the rules outcome covers the rules
// and the saved requests, which one catalog carries; sessions count only
// once they entered the store, so sessions dropped with a refused catalog
// are a failed part.
ImportPartsOutcome SummariseImportParts(const PendingImport& pending, const ImportParts& parts);

}  // namespace corvane
