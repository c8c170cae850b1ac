#pragma once
// The desktop program's side of the settings exchange, without a toolkit: it
// queues the service's answers as they arrive on the reader thread, hands each
// one to the publisher or to the direct send it answers on the user-interface
// thread, keeps the 5-second guard of a publisher step as one one-shot timer,
// starts a deferred activation once a step has ended, and tells the frame what
// the user must hear. The frame keeps what needs a window (message boxes,
// engine commands, pane refreshes) behind RulesExchangeHost.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "ipc/IpcController.h"
#include "ipc/IpcRecords.h"
#include "ui/model/capture/UiDispatcher.h"
#include "ui/tools/core/RulesPublisher.h"
#include "ui/tools/core/RulesStore.h"

namespace corvane {

class SettingsDocumentQueue;

// Answers kept while they wait for the user-interface thread; the oldest is
// dropped beyond that.
inline constexpr size_t kSettingsResultQueueLimit = 64;
// How long a publisher step waits for an answer before it asks the service
// for its state; a failed step asks again at this pace.
inline constexpr uint32_t kPublishAnswerTimeoutMs = 5000;

// The answers the SettingsResult reader delivered, taken by sequence.
class SettingsResultQueue {
public:
    void Push(const SettingsApplyResult& result);
    std::optional<SettingsApplyResult> Take(uint64_t requestSequence);
    std::vector<uint64_t> Sequences() const;
    size_t Size() const;
    uint64_t Dropped() const;

private:
    mutable std::mutex mutex_;
    std::deque<SettingsApplyResult> results_;
    uint64_t dropped_ = 0;
};

// What the frame does for the exchange.
class RulesExchangeHost {
public:
    virtual ~RulesExchangeHost() = default;
    // Every publisher result other than 0 and 2, after the exchange's own
    // handling: the frame's messages for settings import and reset, the
    // engine command and interface reset after a reset, the end of an import.
    virtual void OnPublishResult(const RulesPublishResult& result) = 0;
    // A message for the user with the error icon.
    virtual void ShowRulesError(const std::string& text) = 0;
    // The store now holds the rules the service runs, in place of the ones
    // the service refused: the rule lists and the status bar show them.
    virtual void OnServiceRulesShown() {}
};

class RulesExchange {
public:
    RulesExchange(RulesStore& store, SettingsDocumentQueue& queue, UiDispatcher& dispatcher,
                  RulesExchangeHost& host);
    ~RulesExchange();
    RulesExchange(const RulesExchange&) = delete;
    RulesExchange& operator=(const RulesExchange&) = delete;

    // The settings.xml of the service the program works with. A refused
    // direct send, and a profile switch, import or reset whose service holds
    // neither the old nor the new rules, then show the rules the service
    // runs, read from there, instead of sending the screen's again over what
    // another window or user saved meanwhile. Without it (empty) the screen's
    // rules are sent again.
    void ReadServiceRulesFrom(std::string settingsPath) { serviceSettingsPath_ = std::move(settingsPath); }

    // Start it on the SettingsResult channel; it runs on the reader thread.
    IIPCObserver& ResultObserver() { return observer_; }
    // Reader thread: keep the answer and have the user-interface thread look.
    void OnSettingsResultArrived(const SettingsApplyResult& result);

    // User-interface thread.
    void OnSettingsResultMessage();
    // Asks the service which rules it runs; its answer, when it names other
    // rules than the store holds and nothing was sent after the question,
    // puts them in the store from the service's settings.xml and tells the
    // host. For a service that came back: it may have started from a file
    // changed meanwhile. False when nothing was sent.
    bool AskServiceRules();
    RulesPublishResult PublishCatalog(const std::string& profileId);
    RulesPublishResult ReplaceCurrentCatalog(const RulesCatalog& replacement, PublishKind kind);
    RulesPublishResult ReplaceCatalog(const RulesCatalog& replacement, PublishKind kind, bool raiseGeneration,
                                      uint64_t expectedRevision, uint64_t expectedGeneration);
    void OnPublishResult(const RulesPublishResult& result);
    void OnPublishTimeout();

    RulesPublisher& Publisher() { return publisher_; }
    SettingsResultQueue& Results() { return results_; }
    bool TimerArmed() const { return timer_ != 0; }

    // The texts the user reads; public so the frame and tests share them.
    static std::string DirectSendRefusedText(uint32_t serviceStatus, bool resent);
    static std::string ServiceRulesShownText();
    static std::string StepServiceRulesShownText(PublishKind kind);
    static std::string PublishUnconfirmedText(bool resent);
    static std::string PublishDroppedText(PublishKind kind);

private:
    class Observer final : public IIPCObserver {
    public:
        explicit Observer(RulesExchange& owner) : owner_(owner) {}
        void OnMessage(IpcBuffer& message) override;

    private:
        RulesExchange& owner_;
    };

    void HandleDirectSendAnswers();
    // True when the service's settings.xml holds the numbers the refusal (or
    // a state answer) named and the store took its rules.
    bool ShowServiceRules(const SettingsApplyResult& refusal);
    // The service's settings.xml into `service`, when it holds the numbers
    // the answer named (the service saves before it applies) and a profile.
    bool ReadServiceRules(const SettingsApplyResult& answer, RulesCatalog& service) const;
    void FollowServiceState(const DirectSend& question, const SettingsApplyResult& state);
    void ArmTimer();
    void StopTimer();

    RulesStore& store_;
    SettingsDocumentQueue& queue_;
    UiDispatcher& dispatcher_;
    RulesExchangeHost& host_;
    RulesPublisher publisher_;
    SettingsResultQueue results_;
    Observer observer_{*this};
    UiTimerId timer_ = 0;
    std::string serviceSettingsPath_;
    // Posted work checks this before it touches the exchange.
    std::shared_ptr<RulesExchange*> alive_;
};

}  // namespace corvane
