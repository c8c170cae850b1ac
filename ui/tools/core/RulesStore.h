#pragma once
// The desktop program's one rules catalog, with the lock and the send state
// that the settings exchange keeps beside it. The send state never travels
// with catalog data: swaps and clones of the catalog leave it where it is.

#include <cstddef>
#include <cstdint>
#include <array>
#include <mutex>
#include <optional>

#include "rules/RulesCatalog.h"

namespace corvane {

// How many direct sends the store remembers while it waits for their answers;
// as many as the result queue keeps, so an answer is never lost for want of
// its send.
inline constexpr size_t kRecentDirectSendLimit = 64;

// A document sent without waiting for its answer.
struct DirectSend {
    uint64_t Sequence = 0;
    uint64_t Revision = 0;
    bool StartUp = false;  // the first send of the process
    bool Resync = false;   // sent to bring the service back in step
    bool StateCheck = false;  // a state request: which rules the service runs
};

class RulesStore {
public:
    // The process's store, or the one a test put in its place.
    static RulesStore& Instance();

    RulesCatalog Catalog;
    // Held while a document is written and queued and around the send state;
    // the commands themselves run on the user-interface thread without it.
    std::mutex Lock;

    uint64_t LastSentRevision = 0;   // highest revision carried by a queued apply document
    uint64_t NextRequestSequence = 1;  // all ones: no sequence left
    bool PublishBusy = false;        // a publisher step owns the catalog
    bool SendPending = false;        // a send was asked for while busy
    bool SendPendingPersist = false;  // ... and it must ask the service to save
    // The service's settings could not be read at the start: the catalog is
    // not the service's, and nothing of it is sent to replace the rules the
    // service runs (no apply document goes out) until the service's own
    // rules were taken in.
    bool ServiceRulesUnread = false;

    // The following expect Lock to be held.
    // Takes the next request sequence; nothing when they are used up.
    std::optional<uint64_t> TakeSequenceLocked();
    // Remembers a direct send; the oldest is forgotten past the limit. Never
    // allocates, so it cannot fail after a document was queued.
    void RememberDirectSendLocked(const DirectSend& send) noexcept;
    // Removes and returns the direct send with that sequence.
    std::optional<DirectSend> TakeDirectSendLocked(uint64_t sequence) noexcept;
    size_t RecentDirectSendCountLocked() const { return recentCount_; }
    // A send of rules already sent raises the revision (the service takes
    // only newer ones) without changing a rule: the revisions from `before`
    // to `after` hold the same rules, so an editor or a list that read the
    // rules at any of them still edits what is there now.
    void NoteSendLocked(uint64_t before, uint64_t after) noexcept;
    // `revision`, or the current one when only such sends came since.
    uint64_t FollowResendsLocked(uint64_t revision) const noexcept;
    uint64_t FollowResends(uint64_t revision);
    // Puts the rules the service runs (`service`, read from its settings) in
    // place of the catalog, which `service` receives. What was sent before
    // is over: its answers are no longer followed, and an editor or list that
    // read an earlier revision edits rules that are gone. Rule ids only grow,
    // as the hit counts are kept by id.
    void AdoptServiceCatalogLocked(RulesCatalog& service) noexcept;

private:
    uint64_t resentFrom_ = 0, resentTo_ = 0;  // none: 0
    std::array<DirectSend, kRecentDirectSendLimit> recentDirectSends_{};
    size_t recentCount_ = 0;  // oldest first, in recentDirectSends_[0 .. count)
};

// Puts a store in place of the process's one for its lifetime.
class ScopedRulesStoreInjection {
public:
    explicit ScopedRulesStoreInjection(RulesStore& replacement);
    ~ScopedRulesStoreInjection();
    ScopedRulesStoreInjection(const ScopedRulesStoreInjection&) = delete;
    ScopedRulesStoreInjection& operator=(const ScopedRulesStoreInjection&) = delete;

private:
    RulesStore* previous_;
};

}  // namespace corvane
