#pragma once
// The rules step of an import: a clone of the desktop's catalog with the
// planned rules put into a new or an existing profile, sealed with its
// provenance so the commit can refuse what no longer matches. The live
// catalog is only read.

#include <cstdint>
#include <memory>
#include <string>

#include "rules/RulesCatalog.h"
#include "ui/tools/core/RuleEditCommands.h"
#include "ui/transfer/ImportApply.h"
#include "ui/transfer/ImportPlan.h"

namespace corvane {

struct ImportRulesOutcome {
    uint64_t RequestSerial = 0;
    std::string Label;
    uint64_t CatalogRevision = 0, ActiveGeneration = 0;
    uint8_t ActivatesProfile = 0;
    std::string DestinationActiveId;
    std::string NewProfileId;
    std::unique_ptr<RulesCatalog> Catalog;
    uint64_t Fingerprint = 0;
};

enum class ImportRulesStatus : int {
    Applied = 0,
    NothingToApply = 1,
    EmptyPlan = 2,
    PlanNotVerified = 3,
    CatalogChanged = 4,
    DestinationInvalid = 5,
    SavedRequestsChanged = 6,
    RuleEditFailed = 7,
    SavedRequestMergeFailed = 8,
    Stopped = 9,
    OutOfMemory = 10,
};

struct ImportRulesStatusPair {
    ImportRulesStatus Status = ImportRulesStatus::Applied;
    RuleEditStatus EditStatus = RuleEditStatus::ValidationFailed;  // no rule edit ran
};

ImportRulesStatusPair ApplyImportRules(const ImportLimits& limits, const ImportPlan& plan, const RulesCatalog& live,
                                       ImportBudget& budget, ImportRulesOutcome& outcome);
bool ValidateImportDestination(const ImportPlan& plan, const RulesCatalog& live);
RuleLists BuildImportRuleLists(const ImportPlan& plan);
uint64_t OutcomeFingerprint(const ImportRulesOutcome& outcome);
bool OutcomeMatches(const ImportRulesOutcome& outcome);
// The outcome (may be null) and the batch (may be null) still belong to the plan.
bool ImportResultMatchesPlan(const ImportPlan& plan, const ImportRulesOutcome* outcome,
                             const ImportedSessionBatch* batch);

}  // namespace corvane
