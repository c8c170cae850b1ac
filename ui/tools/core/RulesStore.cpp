#include "ui/tools/core/RulesStore.h"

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
