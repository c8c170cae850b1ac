#pragma once
// The small shared declarations of the grids: the layout notification of
// every report control, and what a grid answers for one transaction row.

#include <cstdint>
#include <string>

namespace corvane {

struct TransactionRecord;
class ReportRecord;

class LayoutObserver {
public:
    virtual ~LayoutObserver() = default;
    virtual void OnGridLayoutChanged() = 0;
};

// Control ids of the two main grids; their saved layouts are keyed by them.
inline constexpr int kOutgoingGridId = 1001;
inline constexpr int kIncomingGridId = 1002;

// What the grid view needs of its refresh timer; the view arms a real timer,
// tests a fake one.
class GridRefreshTimer {
public:
    virtual ~GridRefreshTimer() = default;
    virtual void Start(uint32_t ms) = 0;
};

// Work of a grid over every row (a find through a large session) as the
// window's long work: its owner shows the progress, gives the window's loop
// its turns between steps and holds the commands and every removal of rows
// until it ends.
class GridLongWork {
public:
    virtual ~GridLongWork() = default;
    virtual void BeginGridWork(const std::string& verb, const std::string& unit, uint64_t total) = 0;
    virtual void EndGridWork() = 0;
    // Before each row; true: stop, the program is ending.
    virtual bool GridWorkStep() = 0;
};

// Callers treat this id as "no transaction".
inline constexpr uint32_t kNoTransactionId = 0xFFFFFFFFu;

struct RowEntry {
    uint32_t id = kNoTransactionId;
    TransactionRecord* record = nullptr;
    ReportRecord* row = nullptr;
};

}  // namespace corvane
