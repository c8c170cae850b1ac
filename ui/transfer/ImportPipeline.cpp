#include "ui/transfer/ImportPipeline.h"

#include <cinttypes>

#include "platform/base/DiagnosticSink.h"

namespace corvane {

ImportDestinationSnapshot ImportDestinationSnapshot::Capture(const RulesCatalog& catalog) {
    ImportDestinationSnapshot s;
    s.CatalogRevision = catalog.CatalogRevision;
    s.ActiveGeneration = catalog.ActiveGeneration;
    for (const auto& p : catalog.Profiles) s.Profiles.push_back({p.Id, p.Name, p.Id == catalog.ActiveId});
    s.SavedRequests = catalog.SavedRequests;
    return s;
}

void ImportDestinationSnapshot::MoveInto(ImportRequest& request) {
    request.CatalogRevision = CatalogRevision;
    request.ActiveGeneration = ActiveGeneration;
    request.Profiles = std::move(Profiles);
    request.SavedRequests = std::move(SavedRequests);
}

void ReportImportDiagnostics(uint64_t requestSerial, const ImportDiagnosticList& diagnostics) {
    for (const auto& d : diagnostics.Entries) {
        std::string line = FormatImportDiagnostic(d);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        LogDiagnostic("Import %" PRIu64 ": %s", requestSerial, line.c_str());
    }
}

void RunImportPipeline(ImportResult& result, const ImportRequest& request, const RulesCatalog& destination,
                       ImportBudget& budget) {
    result = ImportResult{};
    try {
        const ImportLimits limits = DefaultImportLimits();
        ImportDiagnosticList diagnostics(limits);
        ImportPlan plan;
        ImportPlanner planner{limits, nullptr};
        result.Status = static_cast<ImportStatus>(PlanImport(planner, request, budget, diagnostics, plan));
        // A failed plan's reasons are in the list only; a planned one's are in
        // the plan as well.
        ReportImportDiagnostics(request.RequestSerial, diagnostics);
        // A source that could not be read fails the plan, or only itself.
        result.FailureDetail = std::move(diagnostics.FailureDetail);
        if (result.Status != ImportStatus::Ok) return;

        result.Rules = std::make_unique<ImportRulesOutcome>();
        const ImportRulesStatus rules = ApplyImportRules(limits, plan, destination, budget, *result.Rules).Status;
        if (rules == ImportRulesStatus::Stopped) result.Status = ImportStatus::Cancelled;
        else if (rules != ImportRulesStatus::Applied && rules != ImportRulesStatus::NothingToApply)
            result.Status = ImportStatus::Failed;

        if (result.Status == ImportStatus::Ok && !plan.Sessions.empty()) {
            result.Sessions = std::make_unique<ImportedSessionBatch>();
            const BatchStatus sessions = BuildImportedSessionBatch(plan, budget, *result.Sessions);
            if (sessions == BatchStatus::Stopped) result.Status = ImportStatus::Cancelled;
            else if (sessions == BatchStatus::Failed) result.Status = ImportStatus::Failed;
        }
        if (result.Status == ImportStatus::Ok) result.Plan = std::make_shared<const ImportPlan>(std::move(plan));
    } catch (...) {
        result.Status = ImportStatus::Failed;
        result.Plan.reset();
        result.Rules.reset();
        result.Sessions.reset();
    }
}

}  // namespace corvane
