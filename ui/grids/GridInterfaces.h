#pragma once
// The small shared declarations of the grids: the layout notification of
// every report control, and what a grid answers for one transaction row.

#include <cstdint>

namespace corvane {

struct TransactionRecord;
class ReportRecord;

class LayoutObserver {
public:
    virtual ~LayoutObserver() = default;
    virtual void OnGridLayoutChanged() = 0;
};

// Callers treat this id as "no transaction".
inline constexpr uint32_t kNoTransactionId = 0xFFFFFFFFu;

struct RowEntry {
    uint32_t id = kNoTransactionId;
    TransactionRecord* record = nullptr;
    ReportRecord* row = nullptr;
};

}  // namespace corvane
