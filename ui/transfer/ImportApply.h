#pragma once
// The session step of an import: every planned session of a sealed plan
// becomes an HttpTransaction, without touching the live session. The batch is
// labelled with the plan's fingerprint so the commit can check that batch and
// plan belong together.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/model/HttpTransaction.h"
#include "ui/transfer/ImportPlan.h"

namespace corvane {

struct ImportedSessionBatch {
    std::string Label;
    std::vector<std::unique_ptr<HttpTransaction>> Transactions;
    uint32_t Count = 0;
    uint64_t RequestSerial = 0;
    uint8_t Ready = 0;

    // Hands the transactions over once: only when ready, complete and the
    // target list is empty.
    bool TakeTransactions(std::vector<std::unique_ptr<HttpTransaction>>& out);
    void Clear();
};

enum class BatchStatus : int { Built = 0, Stopped = 1, Failed = 2 };

BatchStatus BuildImportedSessionBatch(const ImportPlan& plan, ImportBudget& budget, ImportedSessionBatch& batch);

// `timeCursor` gives HAR sessions consecutive synthetic times (milliseconds).
bool ConvertPlannedSession(const PlannedSession& session, uint64_t index, int64_t& timeCursor, ImportBudget& budget,
                           HttpTransaction& out);
bool ConvertHarTimings(const PlannedHarPhase (&phases)[7], int64_t& timeCursor, TransactionTimings& timings);

// The session part of the check that a result still belongs to its plan.
bool ImportBatchMatchesPlan(const ImportPlan& plan, const ImportedSessionBatch* batch);

}  // namespace corvane
