#pragma once
// What the capture engine reads instead of the catalog: an immutable copy of
// the active profile with presence flags and the URL patterns compiled once,
// published through one atomically replaced shared pointer. A transaction
// pins the snapshot it started with and evaluates every rule against it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "rules/RegexMatcher.h"
#include "rules/RuleRecords.h"

namespace corvane {

class RulesCatalog;

class RuleSetSnapshot {
public:
    RuleSetSnapshot(const RulesProfile& profile, uint64_t generation);

    const RulesProfile Profile;
    const std::string ProfileId;  // the id compared and reported with rule hits
    const uint64_t Generation;
    const int32_t HasEnabledHttpFilterRule;
    const int32_t HasEnabledAutoResponderRule;
    const int32_t HasEnabledHttpModifierRule;
    const int32_t HasRequestHeaderEdits;
    const int32_t HasResponseHeaderEdits;
    const int32_t HasEnabledTcpRedirectorRule;

    // The compiled form of a URL pattern of a regular-expression rule, or null
    // when the snapshot holds none for that text (the caller then compiles).
    const RegexMatcher* UrlRegex(std::string_view pattern) const;

private:
    std::map<std::string, std::unique_ptr<RegexMatcher>, std::less<>> urlRegexes_;
};

using RuleSetSnapshotPtr = std::shared_ptr<const RuleSetSnapshot>;

class RuleSetRuntime {
public:
    // The snapshot the catalog's active profile calls for: a new one, or the
    // published one itself when profile, rules and generation are unchanged.
    // False (and an empty out) for no active profile, an older generation, or
    // an equal generation with another profile or other rules.
    bool PrepareSnapshot(const RulesCatalog& catalog, RuleSetSnapshotPtr& out) const;
    // Makes a prepared snapshot current; false only for an empty one.
    bool PublishSnapshot(const RuleSetSnapshotPtr& candidate);
    // Any thread, any time: a new reference to the current snapshot (empty
    // before the first publication). Never waits for a preparation, only for
    // another pointer copy.
    RuleSetSnapshotPtr CurrentSnapshot() const;

private:
    // The pointer is copied and replaced under a lock held for nothing but
    // that copy; ThreadSanitizer sees it as what it is, unlike the lock bit
    // inside libstdc++'s atomic shared pointer.
    mutable std::mutex mutex_;
    RuleSetSnapshotPtr current_;
};

}  // namespace corvane
