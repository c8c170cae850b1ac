#include "ui/transfer/ImportPipeline.h"

#include <algorithm>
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

namespace {

// Sources and reasons the text names; the rest is counted.
constexpr size_t kLeftOutLines = 12;
// Entry numbers named on one line; the rest is counted.
constexpr size_t kLeftOutOrdinals = 10;

std::string LeftOutReason(uint32_t kind) {
    switch (static_cast<ImportDiagnosticKind>(kind)) {
        case ImportDiagnosticKind::UnsupportedSessionProtocol:
            return "neither HTTP nor HTTPS, such as a WebSocket connection (ws:// or wss://) with its messages; "
                   "Corvane imports a file's HTTP and HTTPS exchanges";
        case ImportDiagnosticKind::InvalidHarEntry: return "not a complete, valid HAR entry";
        case ImportDiagnosticKind::UnsupportedHarEncoding: return "a body in an encoding other than base64";
        case ImportDiagnosticKind::InvalidBase64: return "a body that is not valid base64";
        default: return ImportDiagnosticKindName(kind);
    }
}

}  // namespace

std::string DescribeImportLeftOut(const ImportPlan& plan) {
    struct Group {
        uint32_t sourceOrdinal = 0;
        std::string source;
        uint32_t kind = 0;
        std::vector<uint32_t> ordinals;
    };
    std::vector<Group> groups;
    for (const PlannedDiagnostic& planned : plan.Diagnostics) {
        const ImportDiagnostic& d = planned.Diagnostic;
        // Only an item of a source that was read is left out; a source that
        // failed as a whole fails the import and says so there.
        if (d.Ordinal == 0 || d.Stage != static_cast<uint32_t>(ImportStage::Parse)) continue;
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const Group& g) { return g.sourceOrdinal == planned.SourceOrdinal && g.kind == d.Kind; });
        if (it == groups.end()) it = groups.insert(groups.end(), Group{planned.SourceOrdinal, d.Source, d.Kind, {}});
        it->ordinals.push_back(d.Ordinal);
    }
    if (groups.empty()) return {};
    std::string text = "Some entries were not imported:";
    for (size_t i = 0; i < groups.size() && i < kLeftOutLines; ++i) {
        const Group& g = groups[i];
        text += "\n" + g.source + (g.ordinals.size() == 1 ? ", entry " : ", entries ");
        for (size_t k = 0; k < g.ordinals.size() && k < kLeftOutOrdinals; ++k)
            text += (k == 0 ? "" : ", ") + std::to_string(g.ordinals[k]);
        if (g.ordinals.size() > kLeftOutOrdinals)
            text += " and " + std::to_string(g.ordinals.size() - kLeftOutOrdinals) + " more";
        text += ": " + LeftOutReason(g.kind) + ".";
    }
    if (groups.size() > kLeftOutLines)
        text += "\n... and " + std::to_string(groups.size() - kLeftOutLines) + " more reasons in the diagnostic log.";
    return text;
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
