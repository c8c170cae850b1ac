#include "ui/tools/core/RulesExchange.h"

#include <mutex>

#include "ipc/IpcCodec.h"
#include "platform/base/DiagnosticSink.h"
#include "rules/RulesCatalog.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/tools/core/SettingsDocumentSend.h"

namespace corvane {

void SettingsResultQueue::Push(const SettingsApplyResult& result) {
    std::lock_guard lock(mutex_);
    if (results_.size() >= kSettingsResultQueueLimit) {
        results_.pop_front();
        ++dropped_;
    }
    results_.push_back(result);
}

std::optional<SettingsApplyResult> SettingsResultQueue::Take(uint64_t requestSequence) {
    std::lock_guard lock(mutex_);
    for (auto it = results_.begin(); it != results_.end(); ++it)
        if (it->RequestSequence == requestSequence) {
            SettingsApplyResult found = *it;
            results_.erase(it);
            return found;
        }
    return std::nullopt;
}

std::vector<uint64_t> SettingsResultQueue::Sequences() const {
    std::lock_guard lock(mutex_);
    std::vector<uint64_t> out;
    out.reserve(results_.size());
    for (const auto& r : results_) out.push_back(r.RequestSequence);
    return out;
}

size_t SettingsResultQueue::Size() const {
    std::lock_guard lock(mutex_);
    return results_.size();
}

uint64_t SettingsResultQueue::Dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void RulesExchange::Observer::OnMessage(IpcBuffer& message) {
    const auto decoded = DecodeSettingsApplyResult(message.data(), message.size());
    if (!decoded.ok()) {
        LogDiagnostic("Settings result ignored. size=%zu, reason=%s", message.size(),
                      IpcDecodeStatusText(decoded.status));
        return;
    }
    owner_.OnSettingsResultArrived(decoded.value);
}

RulesExchange::RulesExchange(RulesStore& store, SettingsDocumentQueue& queue, UiDispatcher& dispatcher,
                             RulesExchangeHost& host)
    : store_(store),
      queue_(queue),
      dispatcher_(dispatcher),
      host_(host),
      publisher_(store, queue),
      alive_(std::make_shared<RulesExchange*>(this)) {
    publisher_.ShowServiceRulesWith([this](const SettingsApplyResult& state) { return ShowServiceRules(state); });
}

RulesExchange::~RulesExchange() {
    StopTimer();
    *alive_ = nullptr;
}

void RulesExchange::OnSettingsResultArrived(const SettingsApplyResult& result) {
    results_.Push(result);
    std::weak_ptr<RulesExchange*> weak = alive_;
    dispatcher_.Post([weak] {
        if (auto alive = weak.lock(); alive && *alive) (*alive)->OnSettingsResultMessage();
    });
}

void RulesExchange::OnSettingsResultMessage() {
    HandleDirectSendAnswers();
    std::optional<SettingsApplyResult> taken;
    switch (publisher_.Phase()) {
        case PublishPhase::ApplySent:
            taken = results_.Take(publisher_.RequestSequence());
            if (taken) OnPublishResult(publisher_.OnApplyResult(*taken));
            break;
        case PublishPhase::QuerySent:
            taken = results_.Take(publisher_.QuerySequence());
            if (taken) OnPublishResult(publisher_.OnResyncResult(*taken));
            break;
        default: break;
    }
}

void RulesExchange::HandleDirectSendAnswers() {
    for (uint64_t sequence : results_.Sequences()) {
        std::optional<DirectSend> send;
        {
            std::lock_guard lock(store_.Lock);
            send = store_.TakeDirectSendLocked(sequence);
        }
        if (!send) continue;
        const std::optional<SettingsApplyResult> answer = results_.Take(sequence);
        if (send->StateCheck) {
            if (answer) FollowServiceState(*send, *answer);
            continue;
        }
        if (!answer || answer->Kind != 2) continue;
        const uint32_t status = answer->Status;
        // The service already holds the file the program loaded at start.
        if (send->StartUp && status == 3) continue;
        LogDiagnostic("Rules not applied by the service. sequence=%llu, status=%u, revision=%llu, serviceRevision=%llu",
                      static_cast<unsigned long long>(sequence), status,
                      static_cast<unsigned long long>(answer->RequestedRevision),
                      static_cast<unsigned long long>(answer->AuthoritativeRevision));
        bool resent = false;
        if (status == 2 || status == 3) {
            // Another window or user saved rules since this one read them:
            // the screen shows what the service runs, never what it refused.
            if (ShowServiceRules(*answer)) {
                host_.ShowRulesError(ServiceRulesShownText());
                host_.OnServiceRulesShown();
                continue;
            }
            if (!send->Resync)
                resent = ResynchroniseRulesCatalog(store_, queue_, answer->AuthoritativeRevision,
                                                   answer->ActiveGeneration);
        }
        host_.ShowRulesError(DirectSendRefusedText(status, resent));
    }
}

bool RulesExchange::ReadServiceRules(const SettingsApplyResult& answer, RulesCatalog& service) const {
    if (serviceSettingsPath_.empty()) return false;
    // Saved before the service applies it, so the file holds what it runs;
    // other numbers than the answer's mean it changed again meanwhile, and
    // a later answer tells of that.
    return service.LoadFile(serviceSettingsPath_, false) && service.CatalogRevision == answer.AuthoritativeRevision &&
           service.ActiveGeneration == answer.ActiveGeneration && service.ActiveProfile() != nullptr;
}

bool RulesExchange::ShowServiceRules(const SettingsApplyResult& refusal) {
    RulesCatalog service;
    if (!ReadServiceRules(refusal, service)) return false;
    std::lock_guard lock(store_.Lock);
    // A publisher step owns the catalog and settles it with the service.
    if (store_.PublishBusy) return false;
    store_.AdoptServiceCatalogLocked(service);
    LogDiagnostic("Rules of the service shown after a refusal. revision=%llu, generation=%llu",
                  static_cast<unsigned long long>(refusal.AuthoritativeRevision),
                  static_cast<unsigned long long>(refusal.ActiveGeneration));
    return true;
}

bool RulesExchange::AskServiceRules() { return AskServiceRulesState(store_, queue_); }

void RulesExchange::FollowServiceState(const DirectSend& question, const SettingsApplyResult& state) {
    // Only a state answer names the rules the service runs.
    if (state.Kind != 1 || state.Status != 1) return;
    RulesCatalog service;
    if (!ReadServiceRules(state, service)) return;
    {
        std::lock_guard lock(store_.Lock);
        // A step owns the catalog; a send after the question is answered
        // after it and settles the numbers itself.
        if (store_.PublishBusy || store_.NextRequestSequence != question.Sequence + 1) return;
        // Under the store's numbers the service may still run other rules:
        // its file edited by hand before it started again.
        if (store_.Catalog.CatalogRevision == state.AuthoritativeRevision &&
            store_.Catalog.ActiveGeneration == state.ActiveGeneration &&
            store_.Catalog.Clone().ToXmlText() == service.Clone().ToXmlText())
            return;
        store_.AdoptServiceCatalogLocked(service);
    }
    LogDiagnostic("Rules the service runs shown: they changed while this window was open. revision=%llu, "
                  "generation=%llu",
                  static_cast<unsigned long long>(state.AuthoritativeRevision),
                  static_cast<unsigned long long>(state.ActiveGeneration));
    host_.OnServiceRulesShown();
}

RulesPublishResult RulesExchange::PublishCatalog(const std::string& profileId) {
    RulesPublishResult r = publisher_.PublishCatalog(profileId);
    OnPublishResult(r);
    return r;
}

RulesPublishResult RulesExchange::ReplaceCurrentCatalog(const RulesCatalog& replacement, PublishKind kind) {
    RulesPublishResult r = publisher_.ReplaceCurrentCatalog(replacement, kind);
    OnPublishResult(r);
    return r;
}

RulesPublishResult RulesExchange::ReplaceCatalog(const RulesCatalog& replacement, PublishKind kind,
                                                 bool raiseGeneration, uint64_t expectedRevision,
                                                 uint64_t expectedGeneration) {
    RulesPublishResult r =
        publisher_.ReplaceCatalog(replacement, kind, raiseGeneration, expectedRevision, expectedGeneration);
    OnPublishResult(r);
    return r;
}

void RulesExchange::OnPublishResult(const RulesPublishResult& result) {
    if (result.Code == PublishCode::Nothing || result.Code == PublishCode::Deferred) return;
    StopTimer();
    if (publisher_.Phase() != PublishPhase::Idle) ArmTimer();
    const bool ended = result.Code == PublishCode::Failed && publisher_.Phase() == PublishPhase::Idle;
    if (ended && result.ServiceRulesShown)
        host_.ShowRulesError(StepServiceRulesShownText(result.Kind));
    else if (ended)
        host_.ShowRulesError(result.Dropped ? PublishDroppedText(result.Kind) : PublishUnconfirmedText(result.Resent));
    host_.OnPublishResult(result);
    if (ended && result.ServiceRulesShown) host_.OnServiceRulesShown();
    if (publisher_.Phase() == PublishPhase::Idle && publisher_.HasDeferred()) {
        const std::string id = publisher_.TakeDeferred();
        if (!id.empty() && id != store_.Catalog.ActiveId && store_.Catalog.FindProfile(id)) PublishCatalog(id);
    }
}

void RulesExchange::OnPublishTimeout() {
    timer_ = 0;
    switch (publisher_.Phase()) {
        case PublishPhase::ApplySent:
        case PublishPhase::Failed: OnPublishResult(publisher_.ResendPending()); break;
        case PublishPhase::QuerySent: OnPublishResult(publisher_.OnApplyTimeout()); break;
        default: break;
    }
}

void RulesExchange::ArmTimer() {
    std::weak_ptr<RulesExchange*> weak = alive_;
    timer_ = dispatcher_.StartTimer(kPublishAnswerTimeoutMs, [weak] {
        if (auto alive = weak.lock(); alive && *alive) (*alive)->OnPublishTimeout();
    });
    if (timer_ == 0) LogDiagnostic("Publish guard timer could not be set. timeoutMs=%u", kPublishAnswerTimeoutMs);
}

void RulesExchange::StopTimer() {
    if (timer_ != 0) dispatcher_.CancelTimer(timer_);
    timer_ = 0;
}

std::string RulesExchange::DirectSendRefusedText(uint32_t serviceStatus, bool resent) {
    std::string text = "The capture service did not apply the rules shown on screen: ";
    switch (serviceStatus) {
        case 2: text += "it could not read the settings or their revision did not match."; break;
        case 3: text += "it already holds newer settings."; break;
        case 4: text += "it could not save settings.xml."; break;
        case 5: text += "it could not put the new rules into effect."; break;
        default: text += "it refused them."; break;
    }
    if (resent) text += " The rules on screen were sent again.";
    return text;
}

std::string RulesExchange::ServiceRulesShownText() {
    // Whatever status carried the refusal, its reason is the same: the rules
    // under the screen's are no longer the ones the service runs.
    return "The capture service did not apply the rules shown on screen: the rules it runs changed after this "
           "window read them (in another Corvane window, by another user, or in its settings.xml, which the "
           "service takes when it starts again or before it saves). The rules it runs are shown now. Make the "
           "change again if it is still wanted.";
}

std::string RulesExchange::PublishUnconfirmedText(bool resent) {
    if (resent)
        return "The capture service could not confirm the rules change. The rules on screen were sent to it again.";
    return "The capture service could not confirm the rules change, and the rules on screen could not be sent to it "
           "again.";
}

namespace {

const char* StepName(PublishKind kind) {
    switch (kind) {
        case PublishKind::Activate: return "profile switch";
        case PublishKind::SettingsImport: return "settings import";
        case PublishKind::ImportWithRules: return "import";
        case PublishKind::Reset: return "reset";
        default: return "rules change";
    }
}

}  // namespace

std::string RulesExchange::StepServiceRulesShownText(PublishKind kind) {
    return std::string("The capture service did not take the ") + StepName(kind) +
           ": the rules it runs changed after this window read them (in another Corvane window, by another user, "
           "or in its settings.xml, which the service takes when it starts again or before it saves). The rules "
           "it runs are shown now. Make the change again if it is still wanted.";
}

std::string RulesExchange::PublishDroppedText(PublishKind kind) {
    return std::string("The capture service did not confirm the ") + StepName(kind) +
           ", so it was dropped. The rules on screen are the ones the service confirmed last, and they can be "
           "edited again.";
}

}  // namespace corvane
