#pragma once
// Stand-ins for the main frame and the grids that keep state instead of
// scripting expectations: which timers are armed, which rows the grids show.

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ui/model/capture/CaptureShell.h"
#include "ui/model/capture/TransactionStore.h"

namespace corvane::test {

class FakeShell : public CaptureShell {
public:
    std::set<int> armed;
    bool sizingMove = false;
    bool paused = false;
    int memoryMessages = 0;
    int refreshes = 0;
    int signatureClears = 0;
    std::map<RuleHitKind, RuleHitCounts> paneHits;
    std::map<std::string, int> decryptedHosts;
    std::vector<std::string> undecrypted;
    std::vector<UndecryptedCause> undecryptedCauses;
    bool noticeShown = false;

    void StartTimerOnce(int id, uint32_t) override { armed.insert(id); }
    bool IsSizingMove() const override { return sizingMove; }
    bool IsCapturePaused() const override { return paused; }
    void SetCapturePaused(bool p) override { paused = p; }
    void PostMemoryLimitMessage() override { ++memoryMessages; }
    void ScheduleRefresh(bool clear) override {
        ++refreshes;
        if (clear) ++signatureClears;
        armed.insert(kTimerDetailRefresh);
        armed.insert(kTimerDetailRefresh2);
    }
    void ClearDetailSignature() override { ++signatureClears; }
    void SetRuleHitCounts(RuleHitKind kind, const RuleHitCounts& counts) override { paneHits[kind] = counts; }
    void NoteDecryptedHost(const std::string& host) override { decryptedHosts[host]++; }
    bool AddUndecryptedHost(const std::string& host, const std::string& app, const UndecryptedCause& cause = {}) override {
        if (host.empty()) return false;
        undecrypted.push_back(host + " " + app);
        undecryptedCauses.push_back(cause);
        return true;
    }
    bool UndecryptedNoticeShown() const override { return noticeShown; }
    bool IsTimerArmed(int id) const override { return armed.count(id) != 0; }
    bool Take(int id) { return armed.erase(id) != 0; }
};

class FakeGrids : public CaptureGrids {
public:
    std::vector<TransactionRecord*> rows[2];
    std::vector<std::pair<uint32_t, int64_t>> updates;
    std::string notes[2];
    bool frozen = false;
    bool tabStrip = false;
    int redraws = 0;
    int focused[2] = {0, 0};
    GridIndex active = kOutgoingGrid;
    std::set<const TransactionRecord*> selected;

    bool IsFrozen() const override { return frozen; }
    void AddRow(TransactionRecord& r, const SessionTrafficWindow&) override {
        rows[r.IsClient ? kOutgoingGrid : kIncomingGrid].push_back(&r);
    }
    void UpdateRow(TransactionRecord& r, int64_t change) override { updates.emplace_back(r.Id, change); }
    void ApplyHighlighting(TransactionRecord&) override {}
    void RefreshIfVisible() override {}
    void RequestRedraw(uint32_t) override { ++redraws; }
    int RowCount(GridIndex g) const override { return static_cast<int>(rows[g].size()); }
    bool HasSelection(GridIndex g) const override { return focused[g] != 0; }
    void FocusFirstRow(GridIndex g) override { ++focused[g]; }
    GridIndex ActiveGrid() const override { return active; }
    bool IsSelected(const TransactionRecord& r) const override { return selected.count(&r) != 0; }
    void ShowTabStrip() override { tabStrip = true; }
    void SetEmptyNote(GridIndex g, const std::string& text) override { notes[g] = text; }
};

}  // namespace corvane::test
