#include "ui/tools/core/GuardedRuleCommit.h"

#include <mutex>
#include <new>
#include <optional>

#include "ui/tools/core/AllocationFaults.h"
#include "ui/tools/core/RulesStore.h"

namespace corvane {

namespace {

bool IsBusy(RulesStore& store) {
    std::lock_guard lock(store.Lock);
    return store.PublishBusy;
}

RuleEditResult CountersOf(const RulesCatalog& catalog, RuleEditStatus status) {
    return {status, catalog.CatalogRevision, catalog.ActiveGeneration};
}

std::optional<RulesCatalog> TakeBackup(const RulesCatalog& catalog) {
    try {
        AllocationPoint();
        return catalog.Clone();
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

template <class Change>
RuleCommandOutcome Commit(RulesStore& store, Change&& change, const CatalogSend& send) {
    RuleCommandOutcome outcome;
    if (IsBusy(store)) {
        outcome.Result = CountersOf(store.Catalog, RuleEditStatus::RevisionConflict);
        outcome.Busy = true;
        return outcome;
    }
    std::optional<RulesCatalog> backup = TakeBackup(store.Catalog);
    if (!backup) {
        outcome.Result = CountersOf(store.Catalog, RuleEditStatus::OutOfMemory);
        return outcome;
    }
    try {
        outcome.Result = change();
        if (!outcome.Result.ok()) {
            // A command leaves the catalog as it was; an in-place edit that
            // failed validation is taken back here.
            store.Catalog.Swap(*backup);
            return outcome;
        }
        AllocationPoint();
        if (send()) {
            outcome.Sent = true;
            // The send may have raised the revision once more; report what
            // the caller must remember.
            outcome.Result = CountersOf(store.Catalog, RuleEditStatus::Applied);
            return outcome;
        }
        store.Catalog.Swap(*backup);
        outcome.RolledBack = true;
        outcome.Result = CountersOf(store.Catalog, outcome.Result.Status);
    } catch (const std::bad_alloc&) {
        store.Catalog.Swap(*backup);
        outcome.RolledBack = true;
        outcome.Result = CountersOf(store.Catalog, RuleEditStatus::OutOfMemory);
    }
    return outcome;
}

}  // namespace

RuleCommandOutcome RunGuardedRuleCommand(RulesStore& store,
                                         const std::function<RuleEditResult(RuleEditCommands&)>& command,
                                         const CatalogSend& send) {
    return Commit(
        store,
        [&] {
            RuleEditCommands commands(store.Catalog);
            return command(commands);
        },
        send);
}

RuleCommandOutcome EditCatalogInPlace(RulesStore& store, const std::function<void(RulesCatalog&)>& edit,
                                      const CatalogSend& send) {
    return Commit(
        store,
        [&] {
            edit(store.Catalog);
            AllocationPoint();
            if (!store.Catalog.Validate()) return CountersOf(store.Catalog, RuleEditStatus::ValidationFailed);
            return CountersOf(store.Catalog, RuleEditStatus::Applied);
        },
        send);
}

const char* RulesProfileCommandErrorText(const RuleCommandOutcome& outcome) {
    if (outcome.Busy)
        return "Profiles cannot be changed while another profile change is pending. Please wait and try again.";
    if (outcome.RolledBack) return "The change could not be saved. No changes were applied.";
    switch (outcome.Result.Status) {
        case RuleEditStatus::RevisionConflict:
            return "Profiles changed while this dialog was open. The list has been refreshed; please try again.";
        case RuleEditStatus::InvalidName:
            return "Enter a unique profile name containing 1 to 64 characters and no control characters.";
        case RuleEditStatus::ProfileNotFound: return "This profile no longer exists. The list has been refreshed.";
        case RuleEditStatus::ActiveProfile:
            return "The active profile cannot be deleted. Switch to another profile first.";
        case RuleEditStatus::LastProfile: return "The last profile cannot be deleted.";
        case RuleEditStatus::IdSpaceExhausted:
            return "A new profile cannot be created because the profile ID space is exhausted.";
        case RuleEditStatus::RevisionSpaceExhausted:
            return "Profiles cannot be changed because the settings revision space is exhausted.";
        case RuleEditStatus::OutOfMemory: return "The change could not be completed because there is not enough memory.";
        default: return "The change could not be completed. Please try again.";
    }
}

}  // namespace corvane
