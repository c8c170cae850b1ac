#include "ui/tools/core/RulesStore.h"

#include <algorithm>

namespace corvane {

namespace {
RulesStore*& InjectedStore() {
    static RulesStore* injected = nullptr;
    return injected;
}
}  // namespace

RulesStore& RulesStore::Instance() {
    static RulesStore instance;
    RulesStore* injected = InjectedStore();
    return injected ? *injected : instance;
}

std::optional<uint64_t> RulesStore::TakeSequenceLocked() {
    if (NextRequestSequence == kUInt64AllOnes) return std::nullopt;
    return NextRequestSequence++;
}

void RulesStore::RememberDirectSendLocked(const DirectSend& send) noexcept {
    if (recentCount_ == kRecentDirectSendLimit) {
        for (size_t i = 1; i < recentCount_; ++i) recentDirectSends_[i - 1] = recentDirectSends_[i];
        --recentCount_;
    }
    recentDirectSends_[recentCount_++] = send;
}

void RulesStore::NoteSendLocked(uint64_t before, uint64_t after) noexcept {
    // Raised from what was last sent: the same rules again. Anything else
    // (new rules, or a catalog put in place under a lower number) starts over.
    if (after != before && before == LastSentRevision) {
        if (resentTo_ != before || resentFrom_ == 0) resentFrom_ = before;
        resentTo_ = after;
    } else {
        resentFrom_ = resentTo_ = 0;
    }
}

uint64_t RulesStore::FollowResendsLocked(uint64_t revision) const noexcept {
    if (resentFrom_ != 0 && revision >= resentFrom_ && revision <= resentTo_ && resentTo_ == Catalog.CatalogRevision)
        return resentTo_;
    return revision;
}

uint64_t RulesStore::FollowResends(uint64_t revision) {
    std::lock_guard lock(Lock);
    return FollowResendsLocked(revision);
}

void RulesStore::AdoptServiceCatalogLocked(RulesCatalog& service) noexcept {
    const auto nextRuleIds = Catalog.NextRuleIds;
    Catalog.Swap(service);
    for (size_t k = 0; k < nextRuleIds.size(); ++k)
        Catalog.NextRuleIds[k] = std::max(Catalog.NextRuleIds[k], nextRuleIds[k]);
    recentCount_ = 0;
    resentFrom_ = resentTo_ = 0;
    ServiceRulesUnread = false;
}

std::optional<DirectSend> RulesStore::TakeDirectSendLocked(uint64_t sequence) noexcept {
    for (size_t i = 0; i < recentCount_; ++i)
        if (recentDirectSends_[i].Sequence == sequence) {
            const DirectSend found = recentDirectSends_[i];
            for (size_t k = i + 1; k < recentCount_; ++k) recentDirectSends_[k - 1] = recentDirectSends_[k];
            --recentCount_;
            return found;
        }
    return std::nullopt;
}

ScopedRulesStoreInjection::ScopedRulesStoreInjection(RulesStore& replacement) : previous_(InjectedStore()) {
    InjectedStore() = &replacement;
}

ScopedRulesStoreInjection::~ScopedRulesStoreInjection() { InjectedStore() = previous_; }

}  // namespace corvane
