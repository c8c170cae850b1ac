#include "ui/tools/core/RuleEditCommands.h"

#include <algorithm>
#include <new>
#include <utility>

#include "rules/DefaultRules.h"
#include "rules/RuleIdentity.h"
#include "ui/tools/core/AllocationFaults.h"

namespace corvane {

namespace {

// Counters at or past this value cannot be raised: the all-ones value is one
// that no reader accepts.
constexpr uint64_t kLastRaisableCounter = kUInt64AllOnes - 1;

template <RuleKind K>
const auto& ImportedList(const RuleLists& lists) {
    if constexpr (K == RuleKind::HttpFilter) return lists.HttpFilter;
    else if constexpr (K == RuleKind::AutoResponder) return lists.AutoResponder;
    else if constexpr (K == RuleKind::HttpModifier) return lists.HttpModifier;
    else if constexpr (K == RuleKind::TcpRedirector) return lists.TcpRedirector;
    else return lists.Highlighting;
}

bool CanAllocateImported(const RulesCatalog& catalog, const RuleLists& lists) {
    return CanAllocateRuleIds(catalog.NextRuleId(RuleKind::HttpFilter), lists.HttpFilter.size()) &&
           CanAllocateRuleIds(catalog.NextRuleId(RuleKind::AutoResponder), lists.AutoResponder.size()) &&
           CanAllocateRuleIds(catalog.NextRuleId(RuleKind::HttpModifier), lists.HttpModifier.size()) &&
           CanAllocateRuleIds(catalog.NextRuleId(RuleKind::TcpRedirector), lists.TcpRedirector.size()) &&
           CanAllocateRuleIds(catalog.NextRuleId(RuleKind::Highlighting), lists.Highlighting.size());
}

void AppendImported(RulesCatalog& catalog, RulesProfile& profile, const RuleLists& lists) {
    AppendRulesWithNewIds<RuleKind::HttpFilter>(catalog, profile, lists.HttpFilter);
    AppendRulesWithNewIds<RuleKind::AutoResponder>(catalog, profile, lists.AutoResponder);
    AppendRulesWithNewIds<RuleKind::HttpModifier>(catalog, profile, lists.HttpModifier);
    AppendRulesWithNewIds<RuleKind::TcpRedirector>(catalog, profile, lists.TcpRedirector);
    AppendRulesWithNewIds<RuleKind::Highlighting>(catalog, profile, lists.Highlighting);
}

// Appends a profile to the copy; the caller checked the profile number.
RulesProfile& AppendProfile(RulesCatalog& copy, std::string_view trimmedName, std::string& newId) {
    AllocationPoint();
    newId = copy.AllocateProfileId();
    copy.Profiles.emplace_back(newId, std::string(trimmedName));
    return copy.Profiles.back();
}


}  // namespace

bool RuleContentEquals(const HttpFilterRule& a, const HttpFilterRule& b) { return HttpFilterRulesEqual(a, b); }
bool RuleContentEquals(const AutoResponderRule& a, const AutoResponderRule& b) {
    return AutoResponderRulesEqual(a, b);
}
bool RuleContentEquals(const HostRedirectorRule& a, const HostRedirectorRule& b) {
    return HostRedirectorRulesEqual(a, b);
}
bool RuleContentEquals(const HttpModifierRule& a, const HttpModifierRule& b) { return HttpModifierRulesEqual(a, b); }
bool RuleContentEquals(const TcpRedirectorRule& a, const TcpRedirectorRule& b) {
    return TcpRedirectorRulesEqual(a, b);
}
bool RuleContentEquals(const HighlightingRule& a, const HighlightingRule& b) { return HighlightingRulesEqual(a, b); }
bool ProfileRulesEqual(const RulesProfile& a, const RulesProfile& b) { return RuleListsEqual(a, b); }

bool CanAllocateRuleIds(int32_t nextId, size_t count) {
    if (count == 0) return true;
    if (nextId < 1 || nextId > kMaxRuleId) return false;
    return static_cast<uint64_t>(kRuleIdExhausted - nextId) >= count;
}

template <RuleKind K>
void AppendRulesWithNewIds(RulesCatalog& catalog, RulesProfile& profile,
                           const std::vector<typename RuleKindTraits<K>::Rule>& rules) {
    auto& list = RuleKindTraits<K>::List(profile);
    int32_t& next = catalog.NextRuleId(K);
    for (const auto& rule : rules) {
        AllocationPoint();
        list.push_back(rule);
        list.back().Id = next++;
    }
}

RuleEditResult RuleEditCommands::Current(RuleEditStatus status) const {
    return {status, target_.CatalogRevision, target_.ActiveGeneration};
}

template <class Body>
RuleEditResult RuleEditCommands::Guarded(Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        // The target is only ever touched by the final swap, which cannot
        // throw: whatever failed, it is as it was.
        return Current(RuleEditStatus::OutOfMemory);
    }
}

RulesCatalog RuleEditCommands::CloneTarget() const {
    AllocationPoint();
    return target_.Clone();
}

RuleEditResult RuleEditCommands::CheckRevision(uint64_t expectedRevision, bool raiseGeneration) const {
    if (expectedRevision != target_.CatalogRevision) return Current(RuleEditStatus::RevisionConflict);
    if (target_.CatalogRevision >= kLastRaisableCounter ||
        (raiseGeneration && target_.ActiveGeneration >= kLastRaisableCounter))
        return Current(RuleEditStatus::RevisionSpaceExhausted);
    return Current(RuleEditStatus::Applied);
}

RuleEditResult RuleEditCommands::CommitEdit(RulesCatalog& editedCopy, bool raiseGeneration) {
    ++editedCopy.CatalogRevision;
    if (raiseGeneration) ++editedCopy.ActiveGeneration;
    AllocationPoint();
    if (!editedCopy.Validate()) return Current(RuleEditStatus::ValidationFailed);
    target_.Swap(editedCopy);
    return Current(RuleEditStatus::Applied);
}

RuleEditResult RuleEditCommands::CreateProfile(uint64_t expectedRevision, std::string_view name,
                                               std::string* newProfileId) {
    return Guarded([&] {
        if (expectedRevision != target_.CatalogRevision) return Current(RuleEditStatus::RevisionConflict);
        if (target_.CatalogRevision >= kLastRaisableCounter) return Current(RuleEditStatus::RevisionSpaceExhausted);
        if (!IsRulesProfileNameAvailable(target_.Profiles, name, {})) return Current(RuleEditStatus::InvalidName);
        if (target_.NextProfileNumber == kUInt64AllOnes) return Current(RuleEditStatus::IdSpaceExhausted);
        AllocationPoint();
        RuleLists defaults;
        AddDefaultHttpFilterRules(defaults.HttpFilter);
        AddDefaultHighlighting(defaults.Highlighting);
        if (!CanAllocateRuleIds(target_.NextRuleId(RuleKind::HttpFilter), defaults.HttpFilter.size()) ||
            !CanAllocateRuleIds(target_.NextRuleId(RuleKind::Highlighting), defaults.Highlighting.size()))
            return Current(RuleEditStatus::IdSpaceExhausted);
        RulesCatalog copy = CloneTarget();
        std::string id;
        RulesProfile& profile = AppendProfile(copy, TrimWhitespace(name), id);
        AppendRulesWithNewIds<RuleKind::HttpFilter>(copy, profile, defaults.HttpFilter);
        AppendRulesWithNewIds<RuleKind::Highlighting>(copy, profile, defaults.Highlighting);
        const RuleEditResult result = CommitEdit(copy, false);
        if (result.ok() && newProfileId) *newProfileId = std::move(id);
        return result;
    });
}

RuleEditResult RuleEditCommands::CloneProfile(uint64_t expectedRevision, std::string_view sourceProfileId,
                                              std::string_view name, std::string* newProfileId) {
    return Guarded([&] {
        if (RuleEditResult r = CheckRevision(expectedRevision, false); !r.ok()) return r;
        const RulesProfile* source = target_.FindProfile(sourceProfileId);
        if (!source) return Current(RuleEditStatus::ProfileNotFound);
        if (!IsRulesProfileNameAvailable(target_.Profiles, name, {})) return Current(RuleEditStatus::InvalidName);
        if (target_.NextProfileNumber == kUInt64AllOnes) return Current(RuleEditStatus::IdSpaceExhausted);
        bool room = true;
        ForEachRuleKind([&](auto k) {
            constexpr RuleKind K = decltype(k)::value;
            room = room && CanAllocateRuleIds(target_.NextRuleId(K), RuleKindTraits<K>::List(*source).size());
        });
        if (!room) return Current(RuleEditStatus::IdSpaceExhausted);
        RulesCatalog copy = CloneTarget();
        std::string id;
        RulesProfile& profile = AppendProfile(copy, TrimWhitespace(name), id);
        // The source is read from the untouched target, so growing the copy's
        // profile list cannot move it.
        ForEachRuleKind([&](auto k) {
            constexpr RuleKind K = decltype(k)::value;
            AppendRulesWithNewIds<K>(copy, profile, RuleKindTraits<K>::List(*source));
        });
        const RuleEditResult result = CommitEdit(copy, false);
        if (result.ok() && newProfileId) *newProfileId = std::move(id);
        return result;
    });
}

RuleEditResult RuleEditCommands::RenameProfile(uint64_t expectedRevision, std::string_view profileId,
                                               std::string_view name) {
    return Guarded([&] {
        if (RuleEditResult r = CheckRevision(expectedRevision, false); !r.ok()) return r;
        const RulesProfile* profile = target_.FindProfile(profileId);
        if (!profile) return Current(RuleEditStatus::ProfileNotFound);
        if (!IsRulesProfileNameAvailable(target_.Profiles, name, profileId))
            return Current(RuleEditStatus::InvalidName);
        std::string trimmed = TrimWhitespace(name);
        if (trimmed == profile->Name) return Current(RuleEditStatus::Unchanged);
        RulesCatalog copy = CloneTarget();
        copy.FindProfile(profileId)->Name = std::move(trimmed);
        return CommitEdit(copy, false);
    });
}

RuleEditResult RuleEditCommands::DeleteProfile(uint64_t expectedRevision, std::string_view profileId) {
    return Guarded([&] {
        if (RuleEditResult r = CheckRevision(expectedRevision, false); !r.ok()) return r;
        if (!target_.FindProfile(profileId)) return Current(RuleEditStatus::ProfileNotFound);
        if (profileId == target_.ActiveId) return Current(RuleEditStatus::ActiveProfile);
        if (target_.Profiles.size() <= 1) return Current(RuleEditStatus::LastProfile);
        RulesCatalog copy = CloneTarget();
        auto& profiles = copy.Profiles;
        profiles.erase(std::find_if(profiles.begin(), profiles.end(),
                                    [&](const RulesProfile& p) { return p.Id == profileId; }));
        return CommitEdit(copy, false);
    });
}

RuleEditResult RuleEditCommands::SetActiveProfile(uint64_t expectedRevision, std::string_view profileId) {
    return Guarded([&] {
        if (expectedRevision != target_.CatalogRevision) return Current(RuleEditStatus::RevisionConflict);
        if (!target_.FindProfile(profileId)) return Current(RuleEditStatus::ProfileNotFound);
        if (profileId == target_.ActiveId) return Current(RuleEditStatus::Unchanged);
        if (RuleEditResult r = CheckRevision(expectedRevision, true); !r.ok()) return r;
        RulesCatalog copy = CloneTarget();
        copy.ActiveId = std::string(profileId);
        return CommitEdit(copy, true);
    });
}

RuleEditResult RuleEditCommands::ImportRulesIntoProfile(uint64_t expectedRevision, std::string_view profileId,
                                                        const RuleLists& rules) {
    return Guarded([&] {
        const bool raise = profileId == target_.ActiveId;
        if (RuleEditResult r = CheckRevision(expectedRevision, raise); !r.ok()) return r;
        if (!target_.FindProfile(profileId)) return Current(RuleEditStatus::ProfileNotFound);
        if (rules.Empty()) return Current(RuleEditStatus::NothingToImport);
        if (!CanAllocateImported(target_, rules)) return Current(RuleEditStatus::IdSpaceExhausted);
        RulesCatalog copy = CloneTarget();
        AppendImported(copy, *copy.FindProfile(profileId), rules);
        return CommitEdit(copy, raise);
    });
}

RuleEditResult RuleEditCommands::ImportRulesAsNewProfile(uint64_t expectedRevision, std::string_view name,
                                                         const RuleLists& rules, std::string* newProfileId) {
    return Guarded([&] {
        if (expectedRevision != target_.CatalogRevision) return Current(RuleEditStatus::RevisionConflict);
        if (target_.CatalogRevision >= kLastRaisableCounter || target_.ActiveGeneration >= kLastRaisableCounter)
            return Current(RuleEditStatus::RevisionSpaceExhausted);
        if (!IsRulesProfileNameAvailable(target_.Profiles, name, {})) return Current(RuleEditStatus::InvalidName);
        if (target_.NextProfileNumber == kUInt64AllOnes || !CanAllocateImported(target_, rules))
            return Current(RuleEditStatus::IdSpaceExhausted);
        RulesCatalog copy = CloneTarget();
        std::string id;
        RulesProfile& profile = AppendProfile(copy, TrimWhitespace(name), id);
        AppendImported(copy, profile, rules);
        copy.ActiveId = id;
        const RuleEditResult result = CommitEdit(copy, true);
        if (result.ok() && newProfileId) *newProfileId = std::move(id);
        return result;
    });
}

RuleEditResult RuleEditCommands::ReplaceCatalog(uint64_t expectedRevision, const RulesCatalog& replacement,
                                                bool raiseGeneration) {
    return Guarded([&] {
        if (RuleEditResult r = CheckRevision(expectedRevision, raiseGeneration); !r.ok()) return r;
        AllocationPoint();
        RulesCatalog copy = replacement.Clone();
        if (!raiseGeneration) {
            const RulesProfile* ours = target_.FindProfile(target_.ActiveId);
            const RulesProfile* theirs = copy.FindProfile(copy.ActiveId);
            if (copy.ActiveId != target_.ActiveId || !ours || !theirs || !ProfileRulesEqual(*ours, *theirs))
                return Current(RuleEditStatus::ValidationFailed);
        }
        copy.CatalogRevision = target_.CatalogRevision;
        copy.ActiveGeneration = target_.ActiveGeneration;
        copy.RecomputeNextRuleIds();
        // Ids are never handed out twice in a run: a replacement with fewer
        // rules must not make old ids (and the hit counts kept under them)
        // come back for new rules.
        for (RuleKind kind : kAllRuleKinds)
            copy.NextRuleId(kind) = std::max(copy.NextRuleId(kind), target_.NextRuleId(kind));
        copy.NextProfileNumber = std::max(copy.NextProfileNumber, target_.NextProfileNumber);
        return CommitEdit(copy, raiseGeneration);
    });
}

template <RuleKind K>
RuleEditResult RuleEditCommands::AddRule(uint64_t expectedRevision, std::string_view profileId,
                                         const typename RuleKindTraits<K>::Rule& rule, int32_t* newRuleId) {
    static_assert(kIsEditableRuleKind<K>);
    return Guarded([&] {
        const bool raise = profileId == target_.ActiveId;
        if (RuleEditResult r = CheckRevision(expectedRevision, raise); !r.ok()) return r;
        if (!target_.FindProfile(profileId)) return Current(RuleEditStatus::ProfileNotFound);
        if (!CanAllocateRuleIds(target_.NextRuleId(K), 1)) return Current(RuleEditStatus::IdSpaceExhausted);
        RulesCatalog copy = CloneTarget();
        const int32_t id = copy.NextRuleId(K);
        AppendRulesWithNewIds<K>(copy, *copy.FindProfile(profileId), {rule});
        const RuleEditResult result = CommitEdit(copy, raise);
        if (result.ok() && newRuleId) *newRuleId = id;
        return result;
    });
}

template <RuleKind K>
RuleEditCommands::RuleTarget RuleEditCommands::FindRuleTarget(uint64_t expectedRevision, std::string_view profileId,
                                                              int32_t ruleId) const {
    RuleTarget target;
    target.raiseGeneration = profileId == target_.ActiveId;
    if (RuleEditResult r = CheckRevision(expectedRevision, target.raiseGeneration); !r.ok()) {
        target.failure = r;
        return target;
    }
    target.profile = target_.FindProfile(profileId);
    if (!target.profile) {
        target.failure = Current(RuleEditStatus::ProfileNotFound);
        return target;
    }
    const auto& list = RuleKindTraits<K>::List(*target.profile);
    for (target.index = 0; target.index < list.size(); ++target.index)
        if (list[target.index].Id == ruleId) return target;
    target.failure = Current(RuleEditStatus::RuleNotFound);
    return target;
}

template <RuleKind K>
RuleEditResult RuleEditCommands::UpdateRule(uint64_t expectedRevision, std::string_view profileId, int32_t ruleId,
                                            const typename RuleKindTraits<K>::Rule& rule) {
    static_assert(kIsEditableRuleKind<K>);
    return Guarded([&] {
        const RuleTarget at = FindRuleTarget<K>(expectedRevision, profileId, ruleId);
        if (at.failure) return *at.failure;
        AllocationPoint();
        typename RuleKindTraits<K>::Rule updated = rule;
        updated.Id = ruleId;
        if (RuleContentEquals(updated, RuleKindTraits<K>::List(*at.profile)[at.index]))
            return Current(RuleEditStatus::Unchanged);
        RulesCatalog copy = CloneTarget();
        RuleKindTraits<K>::List(*copy.FindProfile(profileId))[at.index] = std::move(updated);
        return CommitEdit(copy, at.raiseGeneration);
    });
}

template <RuleKind K>
RuleEditResult RuleEditCommands::DeleteRule(uint64_t expectedRevision, std::string_view profileId, int32_t ruleId) {
    static_assert(kIsEditableRuleKind<K>);
    return Guarded([&] {
        const RuleTarget at = FindRuleTarget<K>(expectedRevision, profileId, ruleId);
        if (at.failure) return *at.failure;
        RulesCatalog copy = CloneTarget();
        auto& list = RuleKindTraits<K>::List(*copy.FindProfile(profileId));
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(at.index));
        return CommitEdit(copy, at.raiseGeneration);
    });
}

template <RuleKind K>
RuleEditResult RuleEditCommands::SetRuleEnabled(uint64_t expectedRevision, std::string_view profileId,
                                                int32_t ruleId, int32_t enabled) {
    static_assert(kIsEditableRuleKind<K>);
    return Guarded([&] {
        const RuleTarget at = FindRuleTarget<K>(expectedRevision, profileId, ruleId);
        if (at.failure) return *at.failure;
        const int32_t wanted = enabled != 0 ? 1 : 0;
        if (RuleKindTraits<K>::List(*at.profile)[at.index].Enabled == wanted) return Current(RuleEditStatus::Unchanged);
        RulesCatalog copy = CloneTarget();
        RuleKindTraits<K>::List(*copy.FindProfile(profileId))[at.index].Enabled = wanted;
        return CommitEdit(copy, at.raiseGeneration);
    });
}

#define CORVANE_RULE_COMMANDS_FOR(K)                                                                              \
    template void AppendRulesWithNewIds<K>(RulesCatalog&, RulesProfile&,                                        \
                                           const std::vector<typename RuleKindTraits<K>::Rule>&);               \
    template RuleEditResult RuleEditCommands::AddRule<K>(uint64_t, std::string_view,                            \
                                                         const typename RuleKindTraits<K>::Rule&, int32_t*);    \
    template RuleEditResult RuleEditCommands::UpdateRule<K>(uint64_t, std::string_view, int32_t,                \
                                                            const typename RuleKindTraits<K>::Rule&);           \
    template RuleEditResult RuleEditCommands::DeleteRule<K>(uint64_t, std::string_view, int32_t);               \
    template RuleEditResult RuleEditCommands::SetRuleEnabled<K>(uint64_t, std::string_view, int32_t, int32_t);
CORVANE_RULE_COMMANDS_FOR(RuleKind::HttpFilter)
CORVANE_RULE_COMMANDS_FOR(RuleKind::AutoResponder)
CORVANE_RULE_COMMANDS_FOR(RuleKind::HttpModifier)
CORVANE_RULE_COMMANDS_FOR(RuleKind::TcpRedirector)
CORVANE_RULE_COMMANDS_FOR(RuleKind::Highlighting)
#undef CORVANE_RULE_COMMANDS_FOR
template void AppendRulesWithNewIds<RuleKind::HostRedirector>(RulesCatalog&, RulesProfile&,
                                                              const std::vector<HostRedirectorRule>&);

}  // namespace corvane
