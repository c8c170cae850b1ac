#include "rules/RulesCatalog.h"

#include <algorithm>
#include <utility>

#include "rules/HeaderEdits.h"
#include "rules/RuleIdentity.h"

namespace corvane {

RulesCatalog::RulesCatalog() {
    ComposerRequest.Method = "GET";
    ComposerRequest.Url = "http://";
    ResetToSingleProfile("Default");
}

void RulesCatalog::Swap(RulesCatalog& other) noexcept {
    if (this == &other) return;
    using std::swap;
    swap(ComposerRequest, other.ComposerRequest);
    swap(SavedRequests, other.SavedRequests);
    swap(IsAskedForChat, other.IsAskedForChat);
    swap(EnableAnalytics, other.EnableAnalytics);
    swap(Profiles, other.Profiles);
    swap(ActiveId, other.ActiveId);
    swap(CatalogRevision, other.CatalogRevision);
    swap(ActiveGeneration, other.ActiveGeneration);
    swap(NextProfileNumber, other.NextProfileNumber);
    swap(NextRuleIds, other.NextRuleIds);
    swap(LoadStatus, other.LoadStatus);
}

void RulesCatalog::ResetToSingleProfile(const std::string& name) {
    Profiles.clear();
    std::string id = AllocateProfileId();
    Profiles.emplace_back(id, name);
    ActiveId = std::move(id);
}

std::string RulesCatalog::AllocateProfileId() { return "profile-" + std::to_string(NextProfileNumber++); }

Result<std::string, RuleEditStatus> RulesCatalog::TryAllocateProfileId() {
    if (NextProfileNumber == kUInt64AllOnes) return Fail(RuleEditStatus::IdSpaceExhausted);
    return AllocateProfileId();
}

RulesProfile* RulesCatalog::FindProfile(std::string_view id) {
    for (auto& p : Profiles)
        if (p.Id == id) return &p;
    return nullptr;
}

const RulesProfile* RulesCatalog::FindProfile(std::string_view id) const {
    for (const auto& p : Profiles)
        if (p.Id == id) return &p;
    return nullptr;
}

bool RulesCatalog::Validate() const {
    if (Profiles.empty() || CatalogRevision == 0 || ActiveGeneration == 0) return false;
    for (size_t i = 0; i < Profiles.size(); ++i) {
        const auto& p = Profiles[i];
        if (p.Id.empty()) return false;
        for (size_t j = 0; j < i; ++j)
            if (Profiles[j].Id == p.Id) return false;
        if (p.Name != TrimWhitespace(p.Name)) return false;
        if (!IsRulesProfileNameAvailable(Profiles, p.Name, p.Id)) return false;
    }
    if (!FindProfile(ActiveId)) return false;
    for (RuleKind kind : kAllRuleKinds)
        if (!RuleIdsValidAndUnique(Profiles, kind)) return false;
    // Header edits reach live traffic: a line break or NUL in a name or value
    // would inject header lines.
    for (const auto& p : Profiles)
        for (const auto& rule : p.HttpModifierRules)
            for (const auto* list : {&rule.RequestHeaders, &rule.ResponseHeaders})
                for (const auto& entry : *list)
                    if (!IsSafeHeaderEdit(entry)) return false;
    return true;
}

void RulesCatalog::RecomputeNextRuleIds() {
    ForEachRuleKind([&](auto k) {
        constexpr RuleKind K = decltype(k)::value;
        int32_t largest = 0;
        for (const auto& p : Profiles)
            for (const auto& r : RuleKindTraits<K>::List(p)) largest = std::max(largest, r.Id);
        NextRuleId(K) = largest >= kMaxRuleId ? kRuleIdExhausted : largest + 1;
    });
}

RuleEditStatus RulesCatalog::AssignMissingRuleIds() {
    RecomputeNextRuleIds();
    RuleEditStatus status = RuleEditStatus::Applied;
    ForEachRuleKind([&](auto k) {
        constexpr RuleKind K = decltype(k)::value;
        if (status != RuleEditStatus::Applied) return;
        int32_t& next = NextRuleId(K);
        for (auto& p : Profiles)
            for (auto& r : RuleKindTraits<K>::List(p)) {
                if (r.Id > 0) continue;
                if (next < 1 || next > kMaxRuleId) {
                    status = RuleEditStatus::IdSpaceExhausted;
                    return;
                }
                r.Id = next++;
            }
    });
    return status;
}

}  // namespace corvane
