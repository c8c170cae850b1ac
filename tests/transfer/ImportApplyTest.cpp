#include "ui/transfer/ImportApply.h"

#include <gtest/gtest.h>

#include <limits>

namespace corvane {
namespace {

PlannedSession HarSession(double send, double wait, double receive) {
    PlannedSession s;
    s.SourceKind = 1;
    s.Url = "https://a/";
    s.Request.HeadBytes = "GET https://a/ HTTP/2\r\nhost: a\r\n\r\n";
    s.Request.Version = "HTTP/2";
    s.Response.HeadBytes = "HTTP/2 200\r\n\r\n";
    s.Response.StatusCode = "200";
    s.Response.Body = "hello";
    s.Response.HasBody = 2;
    s.Timing = static_cast<uint32_t>(TimingForm::HarPhases);
    s.HarPhases[4] = {1, send};
    s.HarPhases[5] = {1, wait};
    s.HarPhases[6] = {1, receive};
    return s;
}

// A sealed plan of these sessions, numbered as the planner numbers them.
ImportPlan SealedPlan(std::vector<PlannedSession> sessions) {
    ImportPlan plan;
    plan.RequestSerial = 5;
    uint32_t id = 0;
    for (size_t i = 0; i < sessions.size(); ++i) {
        sessions[i].PlanOrdinal = static_cast<uint32_t>(i + 1);
        if (sessions[i].Request.HasBody) sessions[i].RequestBodyId = ++id;
        if (sessions[i].Response.HasBody) sessions[i].ResponseBodyId = ++id;
    }
    plan.Sessions = std::move(sessions);
    ImportBudget budget;
    EXPECT_TRUE(FingerprintPlan(plan, budget, plan.Fingerprint));
    return plan;
}

TEST(ImportApplyTest, HarSessionsGetConsecutiveSyntheticTimes) {
    ImportPlan plan = SealedPlan({HarSession(10, 20, 5), HarSession(10.9, 20, 5)});
    ImportBudget budget;
    ImportedSessionBatch batch;
    ASSERT_EQ(BuildImportedSessionBatch(plan, budget, batch), BatchStatus::Built);
    ASSERT_EQ(batch.Transactions.size(), 2u);
    const auto& t1 = batch.Transactions[0]->Timings;
    const auto& t2 = batch.Transactions[1]->Timings;
    EXPECT_EQ(t1.sendStart, 1);
    EXPECT_EQ(t1.recvEnd, 36);
    EXPECT_EQ(t2.sendStart, 37);
    EXPECT_EQ(t2.recvEnd, 72);
    EXPECT_EQ(t1.conStart, 0);
    const HttpTransaction& first = *batch.Transactions[0];
    EXPECT_EQ(first.Id, 1u);
    EXPECT_EQ(first.ClientId, 1u);
    EXPECT_EQ(first.ProtocolVersion, 20);
    EXPECT_EQ(first.StatusCode, "200");
    EXPECT_EQ(first.Response.HeaderText, "HTTP/2 200\r\n\r\n");
    EXPECT_EQ(first.Response.ContentSizeRaw, 5);
    EXPECT_EQ(batch.Label, plan.Fingerprint);
    EXPECT_TRUE(ImportBatchMatchesPlan(plan, &batch));
}

TEST(ImportApplyTest, SazTimersBecomeMillisecondsWithIncompleteFlags) {
    PlannedSession s;
    s.SourceKind = 0;
    s.Url = "http://a/";
    s.Request.HeadBytes = "POST / HTTP/1.1\r\n\r\n";
    s.Request.Version = "HTTP/1.1";
    s.Request.Body = "abc";
    s.Request.HasBody = 1;
    s.Response.HeadBytes = "HTTP/1.1 200 OK\r\n\r\n";
    s.Response.StatusCode = "200";
    s.Timing = static_cast<uint32_t>(TimingForm::SazTimers);
    s.SazTimerPresent[0] = s.SazTimerPresent[1] = s.SazTimerPresent[3] = 1;
    s.SazTimers[0] = 130000000000000000;
    s.SazTimers[1] = 130000000000020000;
    s.SazTimers[3] = 130000000000050000;
    ImportPlan plan = SealedPlan({s});
    ImportBudget budget;
    ImportedSessionBatch batch;
    ASSERT_EQ(BuildImportedSessionBatch(plan, budget, batch), BatchStatus::Built);
    const HttpTransaction& t = *batch.Transactions[0];
    EXPECT_EQ(t.Timings.sendStart, 13000000000000);
    EXPECT_EQ(t.Timings.sendEnd, 13000000000002);
    EXPECT_EQ(t.Timings.recvStart, 0);
    EXPECT_EQ(t.Timings.recvEnd, 13000000000005);
    EXPECT_EQ(t.Timings.value7, int64_t{1} << 32);  // the response times are incomplete
    EXPECT_EQ(t.ProtocolVersion, 11);
    ASSERT_EQ(t.Request.ContentSizeRaw, 3);

    plan.Sessions[0].SazTimers[1] = 120000000000000000;  // done before it began
    ImportBudget again;
    ASSERT_TRUE(FingerprintPlan(plan, again, plan.Fingerprint));
    EXPECT_EQ(BuildImportedSessionBatch(plan, again, batch), BatchStatus::Failed);
    EXPECT_TRUE(batch.Transactions.empty());
}

TEST(ImportApplyTest, RefusedPlansAndVersions) {
    for (const char* version : {"HTTP/1.2", "HTTP/2.0", ""}) {
        SCOPED_TRACE(version);
        PlannedSession s = HarSession(1, 1, 1);
        s.Request.Version = version;
        ImportPlan plan = SealedPlan({s});
        ImportBudget budget;
        ImportedSessionBatch batch;
        EXPECT_EQ(BuildImportedSessionBatch(plan, budget, batch), BatchStatus::Failed);
    }
    ImportPlan plan = SealedPlan({HarSession(1, 1, 1)});
    plan.Sessions[0].Url += "x";  // no longer what was sealed
    ImportBudget budget;
    ImportedSessionBatch batch;
    EXPECT_EQ(BuildImportedSessionBatch(plan, budget, batch), BatchStatus::Failed);
    EXPECT_EQ(BuildImportedSessionBatch(ImportPlan{}, budget, batch), BatchStatus::Failed);
    ImportBudget stopped;
    stopped.RequestStop();
    EXPECT_EQ(BuildImportedSessionBatch(SealedPlan({HarSession(1, 1, 1)}), stopped, batch), BatchStatus::Stopped);
}

TEST(ImportApplyTest, TransactionsAreHandedOverOnce) {
    ImportPlan plan = SealedPlan({HarSession(1, 1, 1)});
    ImportBudget budget;
    ImportedSessionBatch batch;
    ASSERT_EQ(BuildImportedSessionBatch(plan, budget, batch), BatchStatus::Built);
    std::vector<std::unique_ptr<HttpTransaction>> taken;
    EXPECT_TRUE(batch.TakeTransactions(taken));
    EXPECT_EQ(taken.size(), 1u);
    std::vector<std::unique_ptr<HttpTransaction>> again;
    EXPECT_FALSE(batch.TakeTransactions(again));
    EXPECT_TRUE(again.empty());
    EXPECT_FALSE(ImportBatchMatchesPlan(plan, &batch));
    EXPECT_FALSE(ImportBatchMatchesPlan(plan, nullptr));
}

TEST(ImportApplyTest, HarTimingTable) {
    struct Case {
        const char* name;
        PlannedHarPhase phases[7];
        bool ok;
        TransactionTimings expected;
    } cases[] = {
        {"all phases", {{1, 2}, {1, 3}, {1, 4}, {1, 1}, {1, 5}, {1, 6}, {1, 7}}, true, {6, 10, 10, 15, 21, 28, 0, 0}},
        {"no send", {{}, {}, {}, {}, {0, 0}, {1, 6}, {1, 7}}, false, {}},
        {"negative", {{1, -1}, {}, {}, {}, {1, 5}, {1, 6}, {1, 7}}, false, {}},
        {"infinite", {{}, {}, {}, {}, {1, std::numeric_limits<double>::infinity()}, {1, 6}, {1, 7}}, false, {}},
        {"too large", {{}, {}, {}, {}, {1, 9.3e18}, {1, 6}, {1, 7}}, false, {}},
        {"fractions truncated", {{}, {}, {}, {}, {1, 0.9}, {1, 0.9}, {1, 0.9}}, true, {0, 0, 1, 1, 1, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t cursor = 1;
        TransactionTimings t{};
        EXPECT_EQ(ConvertHarTimings(c.phases, cursor, t), c.ok);
        if (c.ok) {
            EXPECT_EQ(t, c.expected);
            EXPECT_EQ(cursor, c.expected.recvEnd + 1);
        }
    }
}

}  // namespace
}  // namespace corvane
