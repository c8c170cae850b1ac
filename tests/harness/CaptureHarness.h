#pragma once
// Test code, not a product feature: the desktop program's part of the capture
// road without a window. It connects to the service's IPC objects, sends the
// settings document as the desktop program does at start-up, holds the
// capture gate, and runs the real intake, store and sink on a queue loop; at
// the end it writes the session file of what it captured.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ipc/IpcController.h"
#include "rules/RulesCatalog.h"
#include "ui/model/capture/CaptureSink.h"
#include "ui/model/capture/NotificationObserver.h"
#include "ui/model/capture/QueueUiDispatcher.h"
#include "ui/model/capture/TransactionStore.h"
#include "ui/tools/core/RulesExchange.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/tools/core/SettingsDocumentSend.h"

namespace corvane {

// The main frame's services over the queue loop: timers are one-shot loop
// timers, and the grid flush timer moves new rows into HeadlessGrids.
class HeadlessShell final : public CaptureShell {
public:
    HeadlessShell(UiDispatcher& dispatcher) : dispatcher_(dispatcher) {}
    void SetStore(TransactionStore* store) { store_ = store; }

    void StartTimerOnce(int timerId, uint32_t ms) override;
    bool IsSizingMove() const override { return false; }
    bool IsCapturePaused() const override { return paused_; }
    void SetCapturePaused(bool paused) override { paused_ = paused; }
    void PostMemoryLimitMessage() override;
    void ScheduleRefresh(bool) override {}
    void ClearDetailSignature() override {}
    void SetRuleHitCounts(RuleHitKind, const RuleHitCounts&) override {}
    void NoteDecryptedHost(const std::string&) override {}
    bool AddUndecryptedHost(const std::string& host, const std::string&, const UndecryptedCause& = {}) override {
        return !host.empty();
    }
    bool UndecryptedNoticeShown() const override { return true; }
    bool IsTimerArmed(int timerId) const override { return armed_.count(timerId) != 0; }

private:
    UiDispatcher& dispatcher_;
    TransactionStore* store_ = nullptr;
    std::set<int> armed_;
    bool paused_ = false;
};

// Grids that only count the rows they were given.
class HeadlessGrids final : public CaptureGrids {
public:
    bool IsFrozen() const override { return false; }
    void AddRow(TransactionRecord& record, const SessionTrafficWindow&) override;
    void UpdateRow(TransactionRecord&, int64_t) override {}
    void ApplyHighlighting(TransactionRecord&) override {}
    void RefreshIfVisible() override {}
    void RequestRedraw(uint32_t) override {}
    int RowCount(GridIndex grid) const override { return grid == kNoGrid ? 0 : rows_[grid]; }
    bool HasSelection(GridIndex) const override { return true; }
    void FocusFirstRow(GridIndex) override {}
    GridIndex ActiveGrid() const override { return kOutgoingGrid; }
    bool IsSelected(const TransactionRecord&) const override { return false; }
    void ShowTabStrip() override {}
    void SetEmptyNote(GridIndex, const std::string&) override {}

private:
    int rows_[2] = {0, 0};
};

// The desktop side's capture objects on a queue loop, wired as the frame
// wires them, for tests that feed the sink themselves (loads, imports).
struct HeadlessCaptureSide {
    HeadlessCaptureSide() { shell.SetStore(&store); }
    QueueUiDispatcher dispatcher{SystemClock::Instance()};
    HeadlessShell shell{dispatcher};
    HeadlessGrids grids;
    TransactionStore store{shell, grids};
    RulesCatalog catalog;
    CaptureSink sink{store, catalog};
};

struct HarnessOptions {
    std::string sessionPath;
    // Stop once this many transactions have their response head and the
    // channel has been quiet for `quietMs`; 0: run until stopped.
    size_t stopAfter = 0;
    uint32_t quietMs = 300;
    // The catalog sent at start; empty: the product's settings file.
    std::string settingsPath;
    // Not empty: the service dumps every transaction's file set there.
    std::string dumpFolder;
};

// Counts the service's well-formed answers and hands each to the rules
// exchange, which reads them as the desktop program does.
class SettingsResultCounter final : public IIPCObserver {
public:
    explicit SettingsResultCounter(RulesExchange& exchange) : exchange_(exchange) {}
    void OnMessage(IpcBuffer& message) override;
    // Every answer so far, in arrival order (tests wait for a given one).
    std::vector<SettingsApplyResult> Answers() const;
    std::atomic<int> accepted{0};

private:
    RulesExchange& exchange_;
    mutable std::mutex mutex_;
    std::vector<SettingsApplyResult> answers_;
};

// The frame's side of the rules exchange: what the user would be told goes to
// standard error, and the publisher's results are kept for the caller.
class HeadlessRulesHost final : public RulesExchangeHost {
public:
    void OnPublishResult(const RulesPublishResult& result) override { results.push_back(result); }
    void ShowRulesError(const std::string& text) override;
    std::vector<RulesPublishResult> results;
    std::vector<std::string> errors;
};

class CaptureHarness {
public:
    CaptureHarness(IPCControllerClient& client, HarnessOptions options);
    ~CaptureHarness();

    // Connects (waiting up to `connectWaitMs` for the service's objects),
    // sends the settings document and starts the intake with the gate.
    bool Start(uint32_t connectWaitMs, std::string* error);
    // One turn of the loop, waiting at most `maxWaitMs`; true once the
    // transaction target is met.
    bool RunOnce(uint32_t maxWaitMs);
    // Decodes what the readers have queued so far (bounded in time).
    void DrainQueued(uint32_t limitMs);
    // Keeps reading until nothing has arrived for `quietMs` and no captured
    // request still waits for its response or the rest of its body, so
    // messages the service already wrote or is about to write are not left
    // behind. Gives up on what is owed after `stallMs` without a message, and
    // on everything after `limitMs`.
    void RunUntilQuiet(uint32_t quietMs, uint32_t stallMs, uint32_t limitMs);
    // Stops the intake, releases the readers and the gate.
    void Stop();
    // Moves the captured transactions into the session file.
    bool WriteSession(std::string* error);
    // Fills the store from a session file the way the desktop program opens
    // one: every transaction through the sink, numbered and accounted.
    bool LoadSession(const std::string& path, std::string* error);

    size_t CompletedTransactions() const;
    // Requests with neither a reported problem nor their whole response yet.
    size_t AwaitedResponses() const;
    int AcceptedSettingsResults() const { return settingsResults_.accepted.load(); }
    std::vector<SettingsApplyResult> SettingsAnswers() const { return settingsResults_.Answers(); }
    const TransactionStore& store() const { return store_; }
    // The rules side, as the desktop program holds it: its store, the send
    // queue, the exchange with the service and what it told the user.
    RulesStore& rules() { return rules_; }
    SettingsDocumentQueue& settingsQueue() { return settingsQueue_; }
    RulesExchange& rulesExchange() { return exchange_; }
    HeadlessRulesHost& rulesHost() { return rulesHost_; }
    QueueUiDispatcher& dispatcher() { return dispatcher_; }
    // For a host that serves the store on the same loop (--mcp).
    TransactionStore& mutableStore() { return store_; }
    bool CapturePaused() const { return shell_.IsCapturePaused(); }

private:
    class Counter;
    IPCControllerClient& client_;
    HarnessOptions options_;
    QueueUiDispatcher dispatcher_;
    HeadlessShell shell_;
    HeadlessGrids grids_;
    RulesStore rules_;
    IpcSettingsDocumentQueue settingsQueue_{client_};
    HeadlessRulesHost rulesHost_;
    RulesExchange exchange_;
    SettingsResultCounter settingsResults_{exchange_};
    TransactionStore store_;
    CaptureSink sink_;
    uint64_t events_ = 0;
    uint64_t driverStates_ = 0;  // status notifications seen
    uint64_t lastEvents_ = 0;
    std::unique_ptr<HttpReaderEvents> counting_;
    HttpReader::NotificationObserver observer_;
    int64_t lastActivity_ = 0;
    bool started_ = false;
};

}  // namespace corvane
