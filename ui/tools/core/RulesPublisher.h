#pragma once
// Confirmed publication of a catalog: profile switches, settings imports,
// imports with rules and resets are built on a private copy, sent, and adopted
// into the store only once the service has said it holds them. When the
// answer does not come or does not fit, the service is asked for its state.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ipc/IpcRecords.h"
#include "rules/RulesCatalog.h"
#include "ui/tools/core/RuleEditCommands.h"

namespace corvane {

class RulesStore;
class SettingsDocumentQueue;

enum class PublishKind : uint32_t { None = 0, Activate = 1, SettingsImport = 2, ImportWithRules = 3, Reset = 4 };

enum class PublishPhase : uint32_t { Idle = 0, ApplySent = 1, QuerySent = 2, Failed = 3 };

enum class PublishCode : uint32_t {
    Nothing = 0,        // the answer was not for this step, or nothing was pending
    Sent = 1,           // apply document sent; waiting for its answer
    Deferred = 2,       // an activation was asked for during a step and remembered
    AlreadyActive = 3,  // nothing to do
    Refused = 4,        // refused before sending; EditStatus says why
    NotQueued = 5,      // the document could not be queued; nothing changed
    NotApplied = 6,     // the service kept the previous state; the step is over
    QuerySent = 7,      // state query sent
    Adopted = 8,        // the service holds the new state, now in the store
    PreviousKept = 9,   // the state query shows the previous state; the step is over
    Failed = 10,        // no consistent answer; see the publisher's phase
};

struct RulesPublishResult {
    PublishCode Code = PublishCode::Nothing;
    PublishKind Kind = PublishKind::None;
    RuleEditStatus EditStatus = RuleEditStatus::Applied;
    uint64_t CatalogRevision = 0;
    uint64_t ActiveGeneration = 0;
    uint32_t ServiceStatus = 0;
    uint64_t RequestSequence = 0;
    // A failed step that brought the store back in step with the service:
    // whether the catalog on screen went to the service again.
    bool Resent = false;
    // The step was given up because the service stopped answering.
    bool Dropped = false;
    // A failed step whose service runs rules changed elsewhere: the store
    // took them from the service's file, and nothing was sent over them.
    bool ServiceRulesShown = false;
    bool operator==(const RulesPublishResult&) const = default;
};

// State queries (or attempts to send one) that go unanswered before a step is
// given up: a service that stopped answering must not leave every edit
// refused for good.
inline constexpr uint32_t kUnansweredQueriesBeforeDrop = 3;

class RulesPublisher {
public:
    RulesPublisher(RulesStore& store, SettingsDocumentQueue& queue);
    ~RulesPublisher();
    RulesPublisher(const RulesPublisher&) = delete;
    RulesPublisher& operator=(const RulesPublisher&) = delete;

    RulesPublishResult PublishCatalog(const std::string& profileId);
    RulesPublishResult ReplaceCatalog(const RulesCatalog& replacement, PublishKind kind, bool raiseGeneration,
                                      uint64_t expectedRevision, uint64_t expectedGeneration);
    RulesPublishResult ReplaceCurrentCatalog(const RulesCatalog& replacement, PublishKind kind);

    RulesPublishResult OnApplyResult(const SettingsApplyResult& result);
    RulesPublishResult OnResyncResult(const SettingsApplyResult& result);
    RulesPublishResult ResendPending();
    RulesPublishResult OnApplyTimeout();

    // Asked when the service's state fits neither copy of a step, once the
    // step has ended: true when the store now holds the rules the service
    // runs (its file proves it holds the numbers of the answer). Otherwise,
    // or without it, the screen's rules are sent again.
    void ShowServiceRulesWith(std::function<bool(const SettingsApplyResult&)> show) {
        showServiceRules_ = std::move(show);
    }

    PublishPhase Phase() const { return phase_; }
    PublishKind Kind() const { return kind_; }
    uint64_t RequestSequence() const { return requestSequence_; }
    uint64_t QuerySequence() const { return querySequence_; }
    bool HasDeferred() const { return hasDeferred_; }
    const std::string& DeferredProfileId() const { return deferredProfileId_; }
    // Takes the remembered activation (the driver starts it once a step ended).
    std::string TakeDeferred();

private:
    RulesPublishResult Make(PublishCode code) const;
    RulesPublishResult Refuse(PublishKind kind, RuleEditStatus status) const;
    // Builds the step's two copies, runs `edit` on the pending one and sends it.
    template <class Edit>
    RulesPublishResult BeginStep(PublishKind kind, Edit&& edit);
    RulesPublishResult StartStep(PublishKind kind);
    RulesPublishResult Settle(const SettingsApplyResult& result, PublishCode code);
    // One more state query went unanswered: the step fails, or is given up
    // with its pending copy dropped once there were too many.
    RulesPublishResult Unanswered();
    void AdoptPending();
    void Finish(bool replaced);
    bool FlushDeferredSend();
    bool SendPendingDocument(uint64_t& sequence);
    bool Matches(const RulesCatalog& copy, const SettingsApplyResult& result) const;

    RulesStore& store_;
    SettingsDocumentQueue& queue_;
    std::unique_ptr<RulesCatalog> baseCopy_;
    std::unique_ptr<RulesCatalog> pendingCopy_;
    RuleEditResult editResult_;
    PublishKind kind_ = PublishKind::None;
    PublishPhase phase_ = PublishPhase::Idle;
    uint64_t requestSequence_ = 0;
    uint64_t querySequence_ = 0;
    uint64_t queryRevision_ = 0;
    std::string publishedProfileId_;
    std::string deferredProfileId_;
    bool hasDeferred_ = false;
    bool ownsBusy_ = false;
    uint32_t unansweredQueries_ = 0;
    std::function<bool(const SettingsApplyResult&)> showServiceRules_;
};

}  // namespace corvane
