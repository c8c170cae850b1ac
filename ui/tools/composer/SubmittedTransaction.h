#pragma once
// After a composed request was sent: the transaction the capture service
// recorded for it, among the newest records.

#include <memory>
#include <string_view>
#include <vector>

namespace corvane {

struct TransactionRecord;

// How many of the newest records are looked at.
inline constexpr size_t kSubmittedTransactionWindow = 10;

// The newest of the last records made by the process of that name, as the
// engine reports it ("CorvaneUI", or "CorvaneUI x64" with its architecture);
// names compare ignoring ASCII case. Null when none is there.
TransactionRecord* FindSubmittedTransaction(const std::vector<std::unique_ptr<TransactionRecord>>& records,
                                            std::string_view processName);

}  // namespace corvane
