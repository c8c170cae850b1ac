#pragma once
// What the transaction store and the capture sink need of the main frame and
// the transaction grids. The desktop program's frame and grids implement
// these; tests and the headless harness use small stand-ins.

#include <cstdint>
#include <map>
#include <string>

#include "ipc/IpcRecords.h"

namespace corvane {

struct TransactionRecord;
struct SessionTrafficWindow;

// Timers of the main frame that the store and the sink arm. Each is one-shot
// and armed only when not already armed.
enum FrameTimer : int {
    kTimerDetailRefresh = 1,   // 100 ms
    kTimerGridFlush = 2,       // 150 ms: new rows and size changes reach the grids
    kTimerDetailRefresh2 = 3,  // 250 ms
    kTimerStatusBar = 4,       // 150 ms
    kTimerResponseData = 7,    // 150 ms
    kTimerUndecrypted = 8,     // 5000 ms
    kTimerFilterHits = 10,     // 250 ms
};

inline constexpr uint32_t kDetailRefreshMs = 100;
inline constexpr uint32_t kGridFlushMs = 150;
inline constexpr uint32_t kDetailRefresh2Ms = 250;
inline constexpr uint32_t kStatusBarMs = 150;
inline constexpr uint32_t kResponseDataMs = 150;
inline constexpr uint32_t kUndecryptedCheckMs = 5000;
inline constexpr uint32_t kFilterHitsMs = 250;

enum class RuleHitKind { FilteredOut, HttpFilter, AutoResponder, HttpModifier };
using RuleHitCounts = std::map<int, int>;

class CaptureShell {
public:
    virtual ~CaptureShell() = default;
    virtual void StartTimerOnce(int timerId, uint32_t ms) = 0;
    // True while the main window is being moved or sized.
    virtual bool IsSizingMove() const = 0;
    virtual bool IsCapturePaused() const = 0;
    virtual void SetCapturePaused(bool paused) = 0;
    // Tells the user once that capture stopped to keep memory in bounds.
    virtual void PostMemoryLimitMessage() = 0;
    // Arms the two detail refresh timers; `clear` forgets the last shown signature.
    virtual void ScheduleRefresh(bool clear) = 0;
    virtual void ClearDetailSignature() = 0;
    // The rule pane of the kind gets its hit map.
    virtual void SetRuleHitCounts(RuleHitKind kind, const RuleHitCounts& counts) = 0;
    // The undecrypted-traffic tracker: a decrypted HTTPS request head for the
    // host, and a report that a host's traffic was not decrypted (true when
    // the tracker took it), with why (the latest report's cause is kept).
    virtual void NoteDecryptedHost(const std::string& normalizedHost) = 0;
    virtual bool AddUndecryptedHost(const std::string& host, const std::string& application,
                                    const UndecryptedCause& cause = {}) = 0;
    virtual bool UndecryptedNoticeShown() const = 0;
    virtual bool IsTimerArmed(int timerId) const = 0;
};

// The outgoing grid (0) and the incoming grid (1).
enum GridIndex : int { kOutgoingGrid = 0, kIncomingGrid = 1, kNoGrid = -1 };

class CaptureGrids {
public:
    virtual ~CaptureGrids() = default;
    virtual bool IsFrozen() const = 0;
    // Each grid takes only its side's records (client-side to the outgoing grid).
    virtual void AddRow(TransactionRecord& record, const SessionTrafficWindow& window) = 0;
    virtual void UpdateRow(TransactionRecord& record, int64_t byteChange) = 0;
    virtual void ApplyHighlighting(TransactionRecord& record) = 0;
    virtual void RefreshIfVisible() = 0;
    virtual void RequestRedraw(uint32_t ms) = 0;
    // The same after UpdateRow changed rows and nothing else: only those of
    // them on screen need repainting now.
    virtual void RequestUpdatedRowsRedraw(uint32_t ms) { RequestRedraw(ms); }
    virtual int RowCount(GridIndex grid) const = 0;
    virtual bool HasSelection(GridIndex grid) const = 0;
    virtual void FocusFirstRow(GridIndex grid) = 0;
    virtual GridIndex ActiveGrid() const = 0;
    virtual bool IsSelected(const TransactionRecord& record) const = 0;
    virtual void ShowTabStrip() = 0;
    virtual void SetEmptyNote(GridIndex grid, const std::string& text) = 0;
};

}  // namespace corvane
