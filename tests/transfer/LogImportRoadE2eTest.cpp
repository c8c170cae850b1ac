// The log import over a real dump: the service runs with the dump on while
// curl sends traffic through it, is restarted and captures more; reading the
// dump folder back gives every transaction of both runs as the capture
// harness saw it, and no run's transaction overwrites another's.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "e2e/ServiceRoad.h"
#include "harness/CaptureHarness.h"
#include "support/MessageBody.h"
#include "ui/transfer/ApiLogImport.h"

namespace corvane::e2e {
namespace {

using test::Body;

class LogImportRoadE2e : public ServiceRoad {
protected:
    void SetUp() override {
        ServiceRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* program : {"curl", "python3"})
            if (!ProgramExists(program)) GTEST_SKIP() << program << " is not installed";
        origin_ = Keep(Spawn({"python3", CORVANE_ORIGIN_SERVER}));
        std::string ports = ReadLine(origin_.out, 20s);
        unsigned h = 0;
        ASSERT_EQ(std::sscanf(ports.c_str(), "ports %u", &h), 1) << ports;
        http = "http://127.0.0.1:" + std::to_string(h);
        dump = dir / "dump";
        std::filesystem::create_directory(dump);
    }

    // One run of the service and the harness with the dump on.
    void CaptureRun(const std::vector<std::vector<std::string>>& requests, TransactionList& list) {
        ASSERT_TRUE(StartRoad({"--dump", dump}));
        for (const auto& r : requests) {
            std::vector<std::string> extra(r.begin(), r.end() - 1);
            EXPECT_EQ(Curl(extra, r.back()), 0) << r.back();
        }
        ASSERT_TRUE(StopRoad(list));
        ASSERT_EQ(list.size(), requests.size());
    }

    Child origin_;
    std::string http, dump;
};

TEST_F(LogImportRoadE2e, TwoServiceRunsReadBackAsCaptured) {
    TransactionList first, second;
    CaptureRun({{http + "/hello"}, {"--data-binary", "first run body", http + "/upload"},
                {"--compressed", http + "/gzip"}},
               first);
    if (HasFatalFailure()) return;
    // Ids start again with the new run: its file sets sit beside the first's.
    CaptureRun({{http + "/hello?run=2"}, {"--data-binary", "second run, longer body", http + "/upload"}}, second);
    if (HasFatalFailure()) return;

    TransactionList expected;
    for (auto* list : {&first, &second})
        for (auto& t : *list) expected.push_back(std::move(t));

    // The desktop side as the frame runs the log import: a cleared store
    // that is importing.
    HeadlessCaptureSide side;
    TransactionStore& store = side.store;
    store.Importing = true;
    ApiLogImporter importer(side.sink);
    ApiLogImportResult result = importer.ImportApiLogs(dump);
    store.Importing = false;
    EXPECT_EQ(result.outcome, ApiLogImportOutcome::Imported);
    EXPECT_EQ(result.delivered, expected.size());
    side.dispatcher.RunPending();
    TransactionList imported = store.TakeTransactions();
    ASSERT_EQ(imported.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i) {
        const HttpTransaction& want = *expected[i];
        const HttpTransaction& got = *imported[i];
        SCOPED_TRACE(want.Url);
        if (i < first.size()) {
            EXPECT_EQ(got.Id, want.Id) << "the first run's numbers are free";
        }
        EXPECT_EQ(got.Url, want.Url);
        EXPECT_EQ(got.StatusCode, want.StatusCode);
        EXPECT_EQ(got.Request.HeaderText, want.Request.HeaderText);
        EXPECT_EQ(got.Response.HeaderText, want.Response.HeaderText);
        EXPECT_EQ(Body(got.Request), Body(want.Request));
        EXPECT_EQ(Body(got.Response), Body(want.Response));
        for (auto field : {&TransactionTimings::conStart, &TransactionTimings::conEnd, &TransactionTimings::sendStart,
                           &TransactionTimings::sendEnd, &TransactionTimings::recvStart, &TransactionTimings::recvEnd})
            EXPECT_EQ(got.Timings.*field, want.Timings.*field);
    }
    // Both runs numbered their first transaction alike; in the session each
    // has an Id of its own.
    EXPECT_EQ(expected[0]->Id, expected[first.size()]->Id);
    std::set<uint32_t> ids;
    for (const auto& t : imported) EXPECT_TRUE(ids.insert(t->Id).second) << "Id " << t->Id << " twice";
}

}  // namespace
}  // namespace corvane::e2e
