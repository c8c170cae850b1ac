#include "ui/tools/core/RulesPublisher.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>

#include "platform/base/DiagnosticSink.h"
#include "ui/tools/core/AllocationFaults.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/tools/core/SettingsDocumentSend.h"

namespace corvane {

RulesPublisher::RulesPublisher(RulesStore& store, SettingsDocumentQueue& queue) : store_(store), queue_(queue) {}

RulesPublisher::~RulesPublisher() {
    if (ownsBusy_) {
        std::lock_guard lock(store_.Lock);
        store_.PublishBusy = false;
    }
}

RulesPublishResult RulesPublisher::Make(PublishCode code) const {
    RulesPublishResult r;
    r.Code = code;
    r.Kind = kind_;
    r.EditStatus = editResult_.Status;
    r.CatalogRevision = editResult_.CatalogRevision;
    r.ActiveGeneration = editResult_.ActiveGeneration;
    return r;
}

RulesPublishResult RulesPublisher::Refuse(PublishKind kind, RuleEditStatus status) const {
    RulesPublishResult r;
    r.Code = PublishCode::Refused;
    r.Kind = kind;
    r.EditStatus = status;
    r.CatalogRevision = store_.Catalog.CatalogRevision;
    r.ActiveGeneration = store_.Catalog.ActiveGeneration;
    return r;
}

std::string RulesPublisher::TakeDeferred() {
    std::string id = std::move(deferredProfileId_);
    deferredProfileId_.clear();
    hasDeferred_ = false;
    return id;
}

template <class Edit>
RulesPublishResult RulesPublisher::BeginStep(PublishKind kind, Edit&& edit) {
    {
        std::lock_guard lock(store_.Lock);
        if (phase_ != PublishPhase::Idle || store_.PublishBusy) return Refuse(kind, RuleEditStatus::RevisionConflict);
    }
    try {
        AllocationPoint();
        auto base = std::make_unique<RulesCatalog>(store_.Catalog.Clone());
        AllocationPoint();
        auto pending = std::make_unique<RulesCatalog>(store_.Catalog.Clone());
        const RuleEditResult result = edit(*pending);
        if (kind == PublishKind::Activate && result.Status == RuleEditStatus::Unchanged) {
            RulesPublishResult r = Refuse(kind, result.Status);
            r.Code = PublishCode::AlreadyActive;
            return r;
        }
        if (!result.ok()) return Refuse(kind, result.Status);
        AllocationPoint();
        std::string published = pending->ActiveId;
        // Nothing below throws: the step is kept whole or not at all.
        publishedProfileId_.swap(published);
        baseCopy_ = std::move(base);
        pendingCopy_ = std::move(pending);
        editResult_ = result;
    } catch (const std::bad_alloc&) {
        return Refuse(kind, RuleEditStatus::OutOfMemory);
    }
    return StartStep(kind);
}

RulesPublishResult RulesPublisher::PublishCatalog(const std::string& profileId) {
    if (phase_ != PublishPhase::Idle) {
        if (profileId == publishedProfileId_) {
            deferredProfileId_.clear();
            hasDeferred_ = false;
        } else {
            deferredProfileId_ = profileId;
            hasDeferred_ = true;
        }
        RulesPublishResult r = Make(PublishCode::Deferred);
        r.Kind = PublishKind::Activate;
        return r;
    }
    return BeginStep(PublishKind::Activate, [&](RulesCatalog& pending) {
        return RuleEditCommands(pending).SetActiveProfile(store_.Catalog.CatalogRevision, profileId);
    });
}

RulesPublishResult RulesPublisher::ReplaceCatalog(const RulesCatalog& replacement, PublishKind kind,
                                                  bool raiseGeneration, uint64_t expectedRevision,
                                                  uint64_t expectedGeneration) {
    const bool kindOk = kind == PublishKind::SettingsImport || kind == PublishKind::ImportWithRules ||
                        kind == PublishKind::Reset;
    const bool countersOk = expectedRevision == store_.Catalog.CatalogRevision &&
                            expectedGeneration == store_.Catalog.ActiveGeneration;
    if (!countersOk) return Refuse(kind, RuleEditStatus::RevisionConflict);
    if (!kindOk || (!raiseGeneration && kind != PublishKind::ImportWithRules))
        return Refuse(kind, RuleEditStatus::ValidationFailed);
    return BeginStep(kind, [&](RulesCatalog& pending) {
        return RuleEditCommands(pending).ReplaceCatalog(expectedRevision, replacement, raiseGeneration);
    });
}

RulesPublishResult RulesPublisher::ReplaceCurrentCatalog(const RulesCatalog& replacement, PublishKind kind) {
    return ReplaceCatalog(replacement, kind, true, store_.Catalog.CatalogRevision, store_.Catalog.ActiveGeneration);
}

RulesPublishResult RulesPublisher::StartStep(PublishKind kind) {
    kind_ = kind;
    {
        std::lock_guard lock(store_.Lock);
        store_.PublishBusy = true;
    }
    ownsBusy_ = true;
    phase_ = PublishPhase::ApplySent;
    uint64_t sequence = 0;
    try {
        if (!SendPendingDocument(sequence)) {
            RulesPublishResult r = Make(PublishCode::NotQueued);
            Finish(false);
            return r;
        }
    } catch (const std::bad_alloc&) {
        // Whether the document left is unknown: the state query settles it.
        phase_ = PublishPhase::Failed;
        return Make(PublishCode::Failed);
    }
    requestSequence_ = sequence;
    RulesPublishResult r = Make(PublishCode::Sent);
    r.RequestSequence = sequence;
    return r;
}

bool RulesPublisher::SendPendingDocument(uint64_t& sequence) {
    std::lock_guard lock(store_.Lock);
    if (store_.ServiceRulesUnread || store_.NextRequestSequence == kUInt64AllOnes) return false;
    const uint64_t taken = store_.NextRequestSequence++;
    IpcBuffer document;
    if (!WriteSettingsDocument(*pendingCopy_, document, 1, kSettingsDocumentApply, taken)) return false;
    if (!queue_.QueueSettingsDocument(document)) return false;
    store_.LastSentRevision = std::max(store_.LastSentRevision, pendingCopy_->CatalogRevision);
    sequence = taken;
    return true;
}

bool RulesPublisher::Matches(const RulesCatalog& copy, const SettingsApplyResult& result) const {
    return result.AuthoritativeRevision == copy.CatalogRevision && result.ActiveGeneration == copy.ActiveGeneration;
}

RulesPublishResult RulesPublisher::Settle(const SettingsApplyResult& result, PublishCode code) {
    RulesPublishResult r = Make(code);
    r.ServiceStatus = result.Status;
    r.RequestSequence = result.RequestSequence;
    if (code == PublishCode::Adopted) {
        AdoptPending();
        Finish(kind_ != PublishKind::Activate);
    } else {
        Finish(false);
    }
    return r;
}

RulesPublishResult RulesPublisher::OnApplyResult(const SettingsApplyResult& result) {
    if (phase_ != PublishPhase::ApplySent || result.RequestSequence != requestSequence_ || !pendingCopy_ ||
        result.RequestedRevision != pendingCopy_->CatalogRevision)
        return RulesPublishResult{};
    if (result.Kind == 1 && result.Status == 0 && Matches(*pendingCopy_, result))
        return Settle(result, PublishCode::Adopted);
    if (result.Kind == 2 && Matches(*baseCopy_, result)) return Settle(result, PublishCode::NotApplied);
    RulesPublishResult r = ResendPending();
    r.ServiceStatus = result.Status;
    return r;
}

RulesPublishResult RulesPublisher::ResendPending() {
    if (phase_ == PublishPhase::Idle) return RulesPublishResult{};
    bool queued = false;
    uint64_t sequence = 0;
    {
        std::lock_guard lock(store_.Lock);
        queryRevision_ = store_.Catalog.CatalogRevision;
        if (store_.NextRequestSequence != kUInt64AllOnes) {
            sequence = store_.NextRequestSequence++;
            try {
                IpcBuffer document;
                queued = WriteSettingsDocument(store_.Catalog, document, 0, kSettingsDocumentStateQuery, sequence) &&
                         queue_.QueueSettingsDocument(document);
            } catch (const std::bad_alloc&) {
                queued = false;
            }
        }
    }
    // Unlocked: giving the step up ends it, which takes the lock itself.
    if (!queued) {
        querySequence_ = 0;
        queryRevision_ = 0;
        return Unanswered();
    }
    querySequence_ = sequence;
    phase_ = PublishPhase::QuerySent;
    RulesPublishResult r = Make(PublishCode::QuerySent);
    r.RequestSequence = sequence;
    return r;
}

RulesPublishResult RulesPublisher::OnResyncResult(const SettingsApplyResult& result) {
    if (phase_ != PublishPhase::QuerySent || result.RequestSequence != querySequence_ ||
        result.RequestedRevision != queryRevision_)
        return RulesPublishResult{};
    unansweredQueries_ = 0;
    if (result.Kind != 1 || result.Status != 1) {
        phase_ = PublishPhase::Failed;
        RulesPublishResult r = Make(PublishCode::Failed);
        r.ServiceStatus = result.Status;
        r.RequestSequence = result.RequestSequence;
        return r;
    }
    if (Matches(*pendingCopy_, result)) return Settle(result, PublishCode::Adopted);
    if (Matches(*baseCopy_, result)) return Settle(result, PublishCode::PreviousKept);
    // The service holds numbers that fit neither copy: asking again would get
    // the same answer for ever with every edit refused. The step ends, and the
    // store is brought back in step with the service: with the rules it runs
    // when its file proves which they are (another window or user changed
    // them), else by sending the screen's again.
    RulesPublishResult r = Settle(result, PublishCode::Failed);
    if (showServiceRules_ && showServiceRules_(result))
        r.ServiceRulesShown = true;
    else
        r.Resent = ResynchroniseRulesCatalog(store_, queue_, result.AuthoritativeRevision, result.ActiveGeneration);
    return r;
}

RulesPublishResult RulesPublisher::OnApplyTimeout() {
    if (phase_ != PublishPhase::QuerySent) return RulesPublishResult{};
    return Unanswered();
}

RulesPublishResult RulesPublisher::Unanswered() {
    RulesPublishResult r = Make(PublishCode::Failed);
    if (++unansweredQueries_ < kUnansweredQueriesBeforeDrop) {
        phase_ = PublishPhase::Failed;
        return r;
    }
    // The store still holds what the service confirmed last; the pending
    // copy goes, and editing works again.
    LogDiagnostic("Rules step given up: the service did not answer. kind=%u, queries=%u",
                  static_cast<unsigned>(kind_), unansweredQueries_);
    r.Dropped = true;
    Finish(false);
    return r;
}

void RulesPublisher::AdoptPending() {
    std::lock_guard lock(store_.Lock);
    RulesCatalog& catalog = store_.Catalog;
    if (kind_ == PublishKind::Activate) {
        catalog.ActiveId.swap(pendingCopy_->ActiveId);
        catalog.CatalogRevision = pendingCopy_->CatalogRevision;
        catalog.ActiveGeneration = pendingCopy_->ActiveGeneration;
    } else {
        catalog.Swap(*pendingCopy_);
    }
}

void RulesPublisher::Finish(bool replaced) {
    if (ownsBusy_) {
        std::lock_guard lock(store_.Lock);
        store_.PublishBusy = false;
        ownsBusy_ = false;
    }
    if (hasDeferred_ &&
        (deferredProfileId_ == store_.Catalog.ActiveId || !store_.Catalog.FindProfile(deferredProfileId_))) {
        deferredProfileId_.clear();
        hasDeferred_ = false;
    }
    phase_ = PublishPhase::Idle;
    unansweredQueries_ = 0;
    requestSequence_ = 0;
    querySequence_ = 0;
    queryRevision_ = 0;
    publishedProfileId_.clear();
    baseCopy_.reset();
    pendingCopy_.reset();
    kind_ = PublishKind::None;
    if (!replaced) {
        FlushDeferredSend();
    } else {
        std::lock_guard lock(store_.Lock);
        store_.SendPending = false;
        store_.SendPendingPersist = false;
    }
}

bool RulesPublisher::FlushDeferredSend() {
    std::lock_guard lock(store_.Lock);
    if (!store_.SendPending) return true;
    const bool persist = store_.SendPendingPersist;
    if (store_.PublishBusy) return true;  // both flags stay set for the next step's end
    return SendStoreCatalogLocked(store_, queue_, persist ? 1 : 0, false, false);
}

}  // namespace corvane
