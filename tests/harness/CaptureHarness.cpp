#include "tests/harness/CaptureHarness.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "ipc/IpcCodec.h"
#include "ipc/IpcRecordSenders.h"
#include "rules/SettingsStorage.h"
#include "ui/model/SessionFile.h"
#include "ui/shell/core/EngineCommandSender.h"
#include "ui/shell/core/SessionReplay.h"
#include "ui/views/streams/WebSocketDecoding.h"

namespace corvane {

void HeadlessShell::StartTimerOnce(int timerId, uint32_t ms) {
    if (!armed_.insert(timerId).second) return;
    UiTimerId id = dispatcher_.StartTimer(ms, [this, timerId] {
        armed_.erase(timerId);
        if (!store_) return;
        if (timerId == kTimerGridFlush) {
            store_->FlushPendingRows();
            store_->ApplyPendingSizeChanges();
        } else if (timerId == kTimerResponseData) {
            bool changed = false;
            store_->TakeResponseDataChanged(changed);
        }
    });
    if (id == 0) armed_.erase(timerId);
}

void HeadlessShell::PostMemoryLimitMessage() {
    std::fprintf(stderr, "capture paused: the harness reached its memory limit\n");
}

void SettingsResultCounter::OnMessage(IpcBuffer& message) {
    const auto decoded = DecodeSettingsApplyResult(message.data(), message.size());
    if (!decoded.ok()) return;
    ++accepted;
    {
        std::lock_guard lock(mutex_);
        answers_.push_back(decoded.value);
    }
    exchange_.OnSettingsResultArrived(decoded.value);
}

std::vector<SettingsApplyResult> SettingsResultCounter::Answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
}

void HeadlessRulesHost::ShowRulesError(const std::string& text) {
    errors.push_back(text);
    std::fprintf(stderr, "rules: %s\n", text.c_str());
}

void HeadlessGrids::AddRow(TransactionRecord& record, const SessionTrafficWindow&) {
    ++rows_[record.IsClient ? kOutgoingGrid : kIncomingGrid];
}

// Forwards every event to the sink and notes that something arrived, so the
// harness can tell when the channel has gone quiet.
class CaptureHarness::Counter final : public HttpReaderEvents {
public:
    Counter(HttpReaderEvents& next, uint64_t& events, uint64_t& driverStates)
        : next_(next), events_(events), driverStates_(driverStates) {}
    void OnFilteredOut(int c, int r, const std::string& p, uint64_t g) override { ++events_, next_.OnFilteredOut(c, r, p, g); }
    void OnTransactionModified(uint32_t id) override { ++events_, next_.OnTransactionModified(id); }
    void OnAutoResponderHit(int r, const std::string& p, uint64_t g) override { ++events_, next_.OnAutoResponderHit(r, p, g); }
    void OnHttpModifierHit(int r, const std::string& p, uint64_t g) override { ++events_, next_.OnHttpModifierHit(r, p, g); }
    void OnHttpFilterHit(int r, const std::string& p, uint64_t g) override { ++events_, next_.OnHttpFilterHit(r, p, g); }
    void OnDriverState(int up) override { ++events_, ++driverStates_, next_.OnDriverState(up); }
    void OnUndecryptedHttps(const std::string& h, const std::string& a, const UndecryptedCause& c = {}) override {
        ++events_, next_.OnUndecryptedHttps(h, a, c);
    }
    void OnTransactionError(uint32_t id, int k) override { ++events_, next_.OnTransactionError(id, k); }
    void OnDecodingFailed(uint32_t id, int s) override { ++events_, next_.OnDecodingFailed(id, s); }
    void OnConnectionInfo(const ConnectionInfoMessage& m) override { ++events_, next_.OnConnectionInfo(m); }
    void OnNewTransaction(const NewRequestMessage& m) override { ++events_, next_.OnNewTransaction(m); }
    void OnRequestData(uint32_t id, int p, const uint8_t* b, int l, int64_t t) override {
        ++events_, next_.OnRequestData(id, p, b, l, t);
    }
    bool OnRequestDataOwned(uint32_t id, int p, OwnedBytes b, int l, int64_t t) override {
        ++events_;
        return next_.OnRequestDataOwned(id, p, std::move(b), l, t);
    }
    void OnResponse(const ResponseMessage& m) override { ++events_, next_.OnResponse(m); }
    void OnResponseData(uint32_t id, int p, const uint8_t* b, int l, int64_t t) override {
        ++events_, next_.OnResponseData(id, p, b, l, t);
    }
    bool OnResponseDataOwned(uint32_t id, int p, OwnedBytes b, int l, int64_t t) override {
        ++events_;
        return next_.OnResponseDataOwned(id, p, std::move(b), l, t);
    }
    void OnGrpcMessage(const GrpcMessagePartMessage& m) override { ++events_, next_.OnGrpcMessage(m); }
    void OnWebSocketFrame(const WebSocketFramePartMessage& m) override { ++events_, next_.OnWebSocketFrame(m); }
    void OnSseEvent(const SseEventMessage& m) override { ++events_, next_.OnSseEvent(m); }
    void OnSseSummary(const SseSummaryMessage& m) override { ++events_, next_.OnSseSummary(m); }
    void OnSseFinalState(const SseFinalStateMessage& m) override { ++events_, next_.OnSseFinalState(m); }

private:
    HttpReaderEvents& next_;
    uint64_t& events_;
    uint64_t& driverStates_;
};

CaptureHarness::CaptureHarness(IPCControllerClient& client, HarnessOptions options)
    : client_(client),
      options_(std::move(options)),
      dispatcher_(SystemClock::Instance()),
      shell_(dispatcher_),
      exchange_(rules_, settingsQueue_, dispatcher_, rulesHost_),
      store_(shell_, grids_),
      sink_(store_, rules_.Catalog),
      counting_(std::make_unique<Counter>(sink_, events_, driverStates_)),
      observer_(dispatcher_, &client_) {
    shell_.SetStore(&store_);
    // As the main frame: a compressed WebSocket's window is followed over
    // what a pause does not keep.
    sink_.SetWebSocketGapFollower({FollowWebSocketFrameNotKept, CarryWebSocketWindowOverGap});
}

CaptureHarness::~CaptureHarness() {
    Stop();
    // Reader threads may run even when the start failed half-way, and one of
    // them may wait for this loop to take a message: it is let go before the
    // controller joins it.
    observer_.Stop();
    dispatcher_.Shut();
    client_.Disconnect();
}

bool CaptureHarness::Start(uint32_t connectWaitMs, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    // The service may still be creating its objects.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(connectWaitMs);
    while (!client_.IsRunning() && !client_.Connect()) {
        if (std::chrono::steady_clock::now() >= deadline) return fail("the service's IPC objects are not there");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (client_.HasSettingsResultChannel()) client_.StartObserver(kIpcSettingsResultChannel, settingsResults_);
    std::string path = options_.settingsPath.empty() ? GetSettingsFilePath() : options_.settingsPath;
    RulesCatalog& catalog = rules_.Catalog;
    if (path.empty() || !catalog.LoadFile(path, false)) (void)catalog.ResetToDefaults();
    catalog.AddDefaultRulesUnderNewGeneration();
    // As the desktop program does at start-up: the whole catalog through the
    // rules store, so it takes its sequence as every later document does.
    if (!SendStartupRulesCatalog(rules_, settingsQueue_)) return fail("the settings document could not be queued");
    if (!observer_.Start(counting_.get(), HttpReader::kQueueAndDrain)) return fail("the capture gate is held elsewhere");
    // As the main frame does once it runs: the kit's rule list with the
    // desktop program present, then a status notification.
    // The command channel holds one message and does not wait: right after
    // an earlier harness said goodbye its last command may still sit there,
    // so the desktop program's sender retries a refused command, in order.
    {
        EngineCommandSender sender([this](const EngineCommand& c) { return SendEngineCommand(client_, c); });
        sender.Send(EngineCommand{kEngineApplyRulesWithDesktop, 0, 0, "", ""});
        if (!options_.dumpFolder.empty()) sender.Send(EngineCommand{kEngineSetDump, 1, 0, options_.dumpFolder, ""});
        sender.Send(EngineCommand{kEngineReportStatus, 0, 0, "", ""});
        sender.Flush(2 * kEngineCommandRetryBudgetMs);
    }
    // The service runs its commands in order and answers the status command
    // with a notification: once it is here, the dump is on, and traffic sent
    // after "ready" is dumped from its first transaction.
    if (!options_.dumpFolder.empty()) {
        const int64_t until = PerformanceCounterMs() + 10000;
        while (driverStates_ == 0 && PerformanceCounterMs() < until) dispatcher_.RunOnce(20);
    }
    started_ = true;
    lastActivity_ = PerformanceCounterMs();
    return true;
}

size_t CaptureHarness::CompletedTransactions() const {
    size_t n = 0;
    for (const auto& r : store_.Records())
        if (!r->Response.HeaderText.empty()) ++n;
    return n;
}

size_t CaptureHarness::AwaitedResponses() const {
    size_t n = 0;
    for (const auto& r : store_.Records()) {
        if (r->ProblemKind != kProblemNone) continue;
        const TransactionMessage& response = r->Response;
        // A response head announces its decoded size, so a body whose parts
        // are still on the way is owed as much as a missing head.
        if (response.HeaderText.empty() ||
            (r->IsWebsocket == 0 && r->IsSse == 0 && response.PayloadBytes < response.ContentSizeUnzip))
            ++n;
    }
    return n;
}

bool CaptureHarness::RunOnce(uint32_t maxWaitMs) {
    dispatcher_.RunOnce(maxWaitMs);
    int64_t now = PerformanceCounterMs();
    if (events_ != lastEvents_ || observer_.QueuedMessages() != 0) {
        lastEvents_ = events_;
        lastActivity_ = now;
        return false;
    }
    if (options_.stopAfter == 0) return false;
    return now - lastActivity_ >= options_.quietMs && CompletedTransactions() >= options_.stopAfter;
}

void CaptureHarness::DrainQueued(uint32_t limitMs) {
    const int64_t deadline = PerformanceCounterMs() + limitMs;
    while (observer_.QueuedMessages() != 0 || dispatcher_.PendingTasks() != 0) {
        if (PerformanceCounterMs() >= deadline) return;
        dispatcher_.RunOnce(HttpReader::kDrainNextPassMs);
    }
}

void CaptureHarness::RunUntilQuiet(uint32_t quietMs, uint32_t stallMs, uint32_t limitMs) {
    const int64_t deadline = PerformanceCounterMs() + limitMs;
    // Silence counts from now: what the readers are still taking in has not
    // shown up as an event yet.
    lastActivity_ = PerformanceCounterMs();
    while (PerformanceCounterMs() < deadline) {
        RunOnce(HttpReader::kDrainNextPassMs);
        // The service is silent while it reads a large body into memory
        // before the response goes out (about half a second per GiB), and a
        // loaded machine moves a large body slowly, so silence alone does not
        // mean it is done while a response or its body is owed; only a long
        // silence gives up on it.
        const int64_t quiet = PerformanceCounterMs() - lastActivity_;
        if (quiet >= quietMs && observer_.QueuedMessages() == 0 && (AwaitedResponses() == 0 || quiet >= stallMs))
            return;
    }
}

void CaptureHarness::Stop() {
    if (!started_) return;
    started_ = false;
    SendEngineCommand(client_, EngineCommand{kEngineApplyRulesWithoutDesktop, 0, 0, "", ""});
    // Readers blocked on the FIFO or waiting for this thread are let go
    // before the controller joins them.
    observer_.Stop();
    dispatcher_.Shut();
    client_.Disconnect();
}

bool CaptureHarness::LoadSession(const std::string& path, std::string* error) {
    TransactionList list;
    if (!LoadSessionFile(list, path, error)) return false;
    ReplayTransactions(list, sink_, store_);
    // The rows and sizes the replay queued, as the loop would take them.
    dispatcher_.RunPending();
    return true;
}

bool CaptureHarness::WriteSession(std::string* error) {
    // What the readers already queued is part of the session.
    dispatcher_.RunPending();
    TransactionList list = store_.TakeTransactions();
    return SaveSessionFile(list, options_.sessionPath, error);
}

}  // namespace corvane
