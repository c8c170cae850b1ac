#pragma once
// One import from request to result, without touching anything live: every
// source read and planned, the rules put into a clone of the catalog, the
// sessions turned into transactions. The commit is a separate step.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rules/RulesCatalog.h"
#include "ui/transfer/ImportApply.h"
#include "ui/transfer/ImportPlan.h"
#include "ui/transfer/ImportRulesStep.h"

namespace corvane {

struct ImportDestinationSnapshot {
    uint64_t CatalogRevision = 0;
    uint64_t ActiveGeneration = 0;
    std::vector<ImportProfileSnapshot> Profiles;
    std::vector<SavedRequest> SavedRequests;

    static ImportDestinationSnapshot Capture(const RulesCatalog& catalog);
    // Copies the revision pair and moves the lists into the request.
    void MoveInto(ImportRequest& request);
};

enum class ImportStatus : uint32_t { Ok = 0, Cancelled = 1, Failed = 2 };

struct ImportResult {
    ImportStatus Status = ImportStatus::Failed;
    std::shared_ptr<const ImportPlan> Plan;        // only when Status is Ok
    std::unique_ptr<ImportRulesOutcome> Rules;     // whenever planning succeeded
    std::unique_ptr<ImportedSessionBatch> Sessions;  // when the plan holds sessions
    // When a source could not be read and its reader said where: the file
    // and the element or line, for the user (the import may have failed or
    // left only that source out).
    std::string FailureDetail;
};

// `destination` is the desktop's catalog; it is only read.
void RunImportPipeline(ImportResult& result, const ImportRequest& request, const RulesCatalog& destination,
                       ImportBudget& budget);

// What a planned import left out of its sources, for the user: one line per
// source and reason with the entries it names; empty when nothing was left
// out. A HAR's WebSocket connection (ws:// or wss://) is one such entry.
std::string DescribeImportLeftOut(const ImportPlan& plan);

// One line per diagnostic of an import, under its serial, to the diagnostic
// log, so a user can see why items were skipped or why the import failed.
void ReportImportDiagnostics(uint64_t requestSerial, const ImportDiagnosticList& diagnostics);

}  // namespace corvane
