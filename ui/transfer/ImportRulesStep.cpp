#include "ui/transfer/ImportRulesStep.h"

#include <new>

#include "rules/DefaultRules.h"
#include "rules/RuleIdentity.h"
#include "ui/transfer/ComposerHistoryImport.h"

namespace corvane {
namespace {

using RS = ImportRulesStatus;

// A fixed start for the outcome's seal (the bytes of "outcome1").
constexpr uint64_t kOutcomeSealStart = 0x6f7574636f6d6531ull;

bool HasRules(const ImportPlan& plan) { return plan.HasRules(); }

// The merge of the apply step must give exactly what the plan recorded.
bool MergeReproducesPlan(const ImportPlan& plan, const std::vector<SavedRequest>& existing,
                         const SavedRequestMerge& merge) {
    const size_t n = plan.SavedRequests.size();
    if (merge.Added != n || merge.Duplicates != 0 || merge.Rejected != 0 || merge.Outcomes.size() != n ||
        merge.Merged.size() != existing.size() + n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (merge.Outcomes[i].first != i || merge.Outcomes[i].second != SavedRequestStatus::Added) return false;
        if (!(merge.Merged[existing.size() + i] == plan.SavedRequests[i].Request)) return false;
    }
    return true;
}

}  // namespace

bool ValidateImportDestination(const ImportPlan& plan, const RulesCatalog& live) {
    const RulesDestination& d = plan.Destination;
    if (!HasRules(plan)) return d.Kind == 0 && d.AddDefaultFilterRules == 0;
    if (d.CatalogRevision != plan.CatalogRevision) return false;
    for (const auto& r : plan.AutoResponderRules)
        if (r.Rule.Id != 0) return false;
    for (const auto& r : plan.HttpFilterRules)
        if (r.Rule.Id != 0) return false;
    if (d.Kind == 1) {
        const std::string trimmed = TrimWhitespace(d.NewProfileName);
        return d.ProfileId.empty() && !d.NewProfileName.empty() && IsValidRulesProfileName(trimmed) &&
               IsRulesProfileNameAvailable(live.Profiles, trimmed, "");
    }
    if (d.Kind == 2) {
        return live.FindProfile(d.ProfileId) != nullptr && d.NewProfileName.empty() && d.AddDefaultFilterRules == 0 &&
               (live.ActiveId == d.ProfileId) == (d.ProfileIsActive != 0);
    }
    return false;
}

RuleLists BuildImportRuleLists(const ImportPlan& plan) {
    RuleLists lists;
    if (plan.Destination.AddDefaultFilterRules) {
        AddDefaultHttpFilterRules(lists.HttpFilter);
        AddDefaultHighlighting(lists.Highlighting);
    }
    for (const auto& r : plan.AutoResponderRules) lists.AutoResponder.push_back(r.Rule);
    for (const auto& r : plan.HttpFilterRules) lists.HttpFilter.push_back(r.Rule);
    return lists;
}

uint64_t OutcomeFingerprint(const ImportRulesOutcome& o) {
    ImportBudget unlimited;
    ImportFingerprint f(unlimited, kOutcomeSealStart);
    f.U64(o.RequestSerial);
    f.Text(o.Label);
    f.U64(o.CatalogRevision);
    f.U64(o.ActiveGeneration);
    f.Flag(o.ActivatesProfile);
    f.Text(o.DestinationActiveId);
    f.Text(o.NewProfileId);
    if (o.Catalog) {
        RulesCatalog copy = o.Catalog->Clone();
        f.Text(copy.ToXmlText());
    }
    const uint64_t value = f.Value();
    return value == 0 ? 1 : value;
}

bool OutcomeMatches(const ImportRulesOutcome& o) {
    try {
        return o.Catalog && o.Fingerprint != 0 && o.Fingerprint == OutcomeFingerprint(o);
    } catch (...) {
        return false;
    }
}

ImportRulesStatusPair ApplyImportRules(const ImportLimits& limits, const ImportPlan& plan, const RulesCatalog& live,
                                       ImportBudget& budget, ImportRulesOutcome& outcome) {
    outcome = ImportRulesOutcome{};
    ImportRulesStatusPair result;
    auto with = [&](RS status) {
        result.Status = status;
        return result;
    };
    try {
        if (budget.Poll()) return with(RS::Stopped);
        if (!plan.HasItems()) return with(RS::EmptyPlan);
        if (!VerifyImportPlan(plan, budget)) return with(budget.StopRequested() ? RS::Stopped : RS::PlanNotVerified);
        if (budget.Poll()) return with(RS::Stopped);
        if (live.CatalogRevision != plan.CatalogRevision || live.ActiveGeneration != plan.ActiveGeneration)
            return with(RS::CatalogChanged);
        if (!plan.HasRulesPart()) return with(RS::NothingToApply);
        if (!ValidateImportDestination(plan, live)) return with(RS::DestinationInvalid);
        const bool savedRequests = !plan.SavedRequests.empty();
        if (savedRequests) {
            ImportBudget unlimited;
            std::string baseline;
            if (plan.SavedRequestsBaseline.empty() ||
                !FingerprintSavedRequests(live.SavedRequests, unlimited, baseline) ||
                baseline != plan.SavedRequestsBaseline)
                return with(RS::SavedRequestsChanged);
        }
        auto clone = std::make_unique<RulesCatalog>(live.Clone());
        if (budget.Poll()) return with(RS::Stopped);
        const RulesDestination& d = plan.Destination;
        std::string newProfileId;
        uint8_t activates = 0;
        if (HasRules(plan)) {
            const RuleLists lists = BuildImportRuleLists(plan);
            RuleEditCommands commands(*clone);
            RuleEditResult edit;
            if (d.Kind == 1) {
                edit = commands.ImportRulesAsNewProfile(d.CatalogRevision, d.NewProfileName, lists, &newProfileId);
                activates = 1;
            } else {
                edit = commands.ImportRulesIntoProfile(d.CatalogRevision, d.ProfileId, lists);
                activates = d.ProfileIsActive;
            }
            result.EditStatus = edit.Status;
            if (!edit.ok())
                return with(edit.Status == RuleEditStatus::OutOfMemory ? RS::OutOfMemory : RS::RuleEditFailed);
        }
        if (savedRequests) {
            std::vector<SavedRequest> incoming;
            incoming.reserve(plan.SavedRequests.size());
            for (const auto& p : plan.SavedRequests) {
                if (budget.Poll()) return with(RS::Stopped);
                incoming.push_back(p.Request);
            }
            SavedRequestMerge merge;
            if (!MergeSavedRequests(ImportSavedRequestLimits(limits), live.SavedRequests, incoming, merge))
                return with(RS::SavedRequestMergeFailed);
            if (!MergeReproducesPlan(plan, live.SavedRequests, merge)) return with(RS::SavedRequestsChanged);
            clone->SavedRequests = std::move(merge.Merged);
        }
        if (budget.Poll()) return with(RS::Stopped);
        outcome.RequestSerial = plan.RequestSerial;
        outcome.Label = plan.Fingerprint;
        outcome.CatalogRevision = plan.CatalogRevision;
        outcome.ActiveGeneration = plan.ActiveGeneration;
        outcome.ActivatesProfile = activates;
        outcome.DestinationActiveId = live.ActiveId;
        outcome.NewProfileId = newProfileId;
        outcome.Catalog = std::move(clone);
        outcome.Fingerprint = OutcomeFingerprint(outcome);
        return with(RS::Applied);
    } catch (...) {
        outcome = ImportRulesOutcome{};
        return with(RS::OutOfMemory);
    }
}

bool ImportResultMatchesPlan(const ImportPlan& plan, const ImportRulesOutcome* outcome,
                             const ImportedSessionBatch* batch) {
    const bool rulesPart = plan.HasRulesPart();
    const bool hasCatalog = outcome && outcome->Catalog;
    if (rulesPart != hasCatalog) return false;
    if (rulesPart && (!OutcomeMatches(*outcome) || outcome->RequestSerial != plan.RequestSerial ||
                      outcome->Label != plan.Fingerprint))
        return false;
    return ImportBatchMatchesPlan(plan, batch);
}

}  // namespace corvane
