#pragma once
// Runs a reader once per guarded allocation, the i-th one failing, until a
// run gets through: every failing run must end with exactly one
// allocation-failed diagnostic and deliver nothing (AddressSanitizer and
// LeakSanitizer watch for the rest).

#include <gtest/gtest.h>

#include <cstdint>

#include "ui/transfer/ImportDiagnostics.h"

namespace corvane::test {

struct AllocationRun {
    bool ok = false;
    bool delivered = false;
    ImportDiagnosticList diagnostics;
};

// Gives the number of runs that failed before one got through.
template <class Attempt>
int32_t CountAllocationFailures(Attempt attempt) {
    constexpr int32_t kMaxRuns = 1000;
    for (int32_t failAt = 0; failAt < kMaxRuns; ++failAt) {
        SCOPED_TRACE(failAt);
        const AllocationRun run = attempt(failAt);
        if (run.ok) return failAt;
        EXPECT_FALSE(run.delivered);
        EXPECT_EQ(run.diagnostics.Entries.size(), 1u);
        if (!run.diagnostics.Entries.empty()) {
            EXPECT_EQ(run.diagnostics.Entries[0].Kind, static_cast<uint32_t>(ImportDiagnosticKind::AllocationFailed));
            EXPECT_EQ(run.diagnostics.Entries[0].Category, static_cast<uint32_t>(ImportCategory::Internal));
        }
    }
    ADD_FAILURE() << "no run got through";
    return kMaxRuns;
}

}  // namespace corvane::test
