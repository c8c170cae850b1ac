// Reading ahead on several threads must not change what an import yields:
// the same entries and sessions, byte for byte, the same diagnostics in the
// same order, and a stop at the same poll as with one thread.

#include "ui/transfer/ImportWorkers.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "transfer/ArchiveFixtures.h"
#include "ui/model/SessionFile.h"
#include "ui/transfer/ImportApply.h"
#include "ui/transfer/ImportPlan.h"
#include "ui/transfer/SafeArchive.h"
#include "ui/transfer/SazImport.h"

namespace corvane {
namespace {

using test::ArchiveFolder;
using test::MakeArchiveOf;

constexpr uint32_t kSeveral = 4;

std::vector<std::string> Lines(const ImportDiagnosticList& diagnostics) {
    std::vector<std::string> lines;
    for (const auto& d : diagnostics.Entries) lines.push_back(FormatImportDiagnostic(d));
    return lines;
}

TEST(ImportWorkersTest, CommitsInOrderAfterEachItemIsProduced) {
    struct Case {
        size_t count;
        uint32_t workers;
        size_t stopAt;  // the commit that answers false; count for none
    };
    const Case cases[] = {{0, 4, 0}, {1, 4, 1}, {2, 2, 2}, {5, 1, 5}, {5, 1, 2}, {100, 4, 100}, {1000, 8, 1000},
                          {1000, 4, 3}, {1000, 3, 999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " items, " << c.workers << " workers, stop at " << c.stopAt);
        std::vector<std::atomic<int>> produced(c.count);
        std::vector<size_t> committed;
        std::atomic<uint32_t> highestWorker{0};
        const bool finished = RunAhead(
            c.count, c.workers,
            [&](uint32_t worker, size_t i) {
                produced[i].fetch_add(1);
                uint32_t seen = highestWorker.load();
                while (worker > seen && !highestWorker.compare_exchange_weak(seen, worker)) {
                }
            },
            [&](size_t i) {
                // With one worker nothing is done ahead; otherwise item i is.
                EXPECT_EQ(produced[i].load(), c.workers > 1 && c.count > 1 ? 1 : 0) << i;
                committed.push_back(i);
                return i != c.stopAt;
            });
        EXPECT_EQ(finished, c.stopAt >= c.count);
        const size_t expected = std::min(c.count, c.stopAt + 1);
        ASSERT_EQ(committed.size(), expected);
        for (size_t i = 0; i < expected; ++i) EXPECT_EQ(committed[i], i);
        for (auto& p : produced) EXPECT_LE(p.load(), 1);  // each item at most once, none after the run
        EXPECT_LT(highestWorker.load(), std::max(c.workers, 1u));
    }
}

TEST(ImportWorkersTest, ACommitThatThrowsEndsTheRunWithEveryThreadJoined) {
    std::atomic<size_t> produced{0};
    EXPECT_THROW(RunAhead(
                     500, 4, [&](uint32_t, size_t) { produced.fetch_add(1); },
                     [&](size_t i) -> bool {
                         if (i == 10) throw std::bad_alloc();
                         return true;
                     }),
                 std::bad_alloc);
    const size_t after = produced.load();
    std::this_thread::yield();
    EXPECT_EQ(produced.load(), after);  // nothing runs on once RunAhead is left
    EXPECT_GE(after, 11u);
}

TEST(ImportWorkersTest, OneThreadWhileAllocationsAreCounted) {
    ImporterContext context{DefaultImportLimits(), -1};
    context.Workers = 3;
    EXPECT_EQ(ImportWorkerCount(context), 3u);
    context.Workers = 1000;
    EXPECT_EQ(ImportWorkerCount(context), kMaxImportWorkers);
    context.Workers = 0;
    EXPECT_GE(ImportWorkerCount(context), 1u);
    EXPECT_LE(ImportWorkerCount(context), kMaxImportWorkers);
    context.Workers = 3;
    context.AllocationCountdown = 5;
    EXPECT_EQ(ImportWorkerCount(context), 1u);
}

// One run of a reader with `workers` threads and a budget of `polls`.
template <typename Output>
struct ReaderRun {
    bool ok = false;
    Output output;
    ImportDiagnosticList diagnostics;
    bool stopped = false;
};

template <typename Output, typename Read>
ReaderRun<Output> RunReader(uint32_t workers, int32_t polls, Read read) {
    ImporterContext context{DefaultImportLimits(), -1, workers};
    ImportBudget budget(polls);
    ReaderRun<Output> run;
    run.ok = read(context, run.diagnostics, run.output, budget);
    run.stopped = budget.StopRequested();
    return run;
}

using Extraction = ReaderRun<std::vector<ArchiveEntry>>;

Extraction Extract(const std::string& path, uint32_t workers, int32_t polls = -1) {
    return RunReader<std::vector<ArchiveEntry>>(workers, polls, [&](auto& context, auto& diagnostics, auto& out,
                                                                    auto& budget) {
        return ExtractArchiveSafely(context, path, diagnostics, out, budget);
    });
}

void ExpectSameExtraction(const Extraction& one, const Extraction& several) {
    EXPECT_EQ(one.ok, several.ok);
    EXPECT_EQ(one.stopped, several.stopped);
    EXPECT_EQ(Lines(one.diagnostics), Lines(several.diagnostics));
    ASSERT_EQ(one.output.size(), several.output.size());
    for (size_t i = 0; i < one.output.size(); ++i) {
        EXPECT_EQ(one.output[i].Name, several.output[i].Name) << i;
        EXPECT_TRUE(one.output[i].Bytes == several.output[i].Bytes) << one.output[i].Name;
    }
}

TEST(ImportWorkersTest, ExtractionIsTheSameOnSeveralThreads) {
    ArchiveFolder folder;
    struct Case {
        const char* archiveCase;
        bool ok;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"mixed:40:0", true, {}},
        // A CRC fault in the middle: reported once, at its own entry, and
        // nothing of the entries before or after it is kept.
        {"mixed:40:21", false, {"intake|format|crc-mismatch|x.zip|22\n"}},
        {"mixed:40:20", false, {"intake|format|crc-mismatch|x.zip|21\n"}},
        {"deflate-cut", false, {"intake|format|archive-read-failed|x.zip|1\n"}},
        {"trailing-after-deflate", false, {"intake|format|invalid-archive|x.zip|1\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archiveCase);
        ASSERT_TRUE(folder.Make("x.zip", c.archiveCase));
        const Extraction one = Extract(folder.File("x.zip"), 1);
        EXPECT_EQ(one.ok, c.ok);
        EXPECT_EQ(Lines(one.diagnostics), c.lines);
        EXPECT_EQ(one.output.size(), c.ok ? 40u : 0u);
        ExpectSameExtraction(one, Extract(folder.File("x.zip"), kSeveral));
    }
}

TEST(ImportWorkersTest, ExtractionStopsAtTheSamePollOnSeveralThreads) {
    ArchiveFolder folder;
    ASSERT_TRUE(folder.Make("x.zip", "mixed:12:0"));
    int32_t polls = 0;
    for (;; ++polls) {
        SCOPED_TRACE(polls);
        const Extraction one = Extract(folder.File("x.zip"), 1, polls);
        ExpectSameExtraction(one, Extract(folder.File("x.zip"), kSeveral, polls));
        if (one.ok) break;
        EXPECT_TRUE(one.output.empty());
        EXPECT_TRUE(one.diagnostics.Entries.empty());
    }
    EXPECT_GT(polls, 30);  // a stop was tried inside every entry's check
}

std::string Metadata(const char* https) {
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><Session SID=\"1\"><SessionTimers "
                       "ClientBeginRequest=\"2026-12-14T10:00:00.1000000Z\" "
                       "ClientDoneResponse=\"2026-12-14T10:00:00.4000000Z\"/><SessionFlags>"
                       "<SessionFlag N=\"x-usehttps\" V=\"") +
           https + "\"/></SessionFlags></Session>";
}

// Sessions of every outcome, the faulty ones among good ones.
std::vector<std::pair<std::string, std::string>> MixedSessions(bool hostileMetadata) {
    std::vector<std::pair<std::string, std::string>> entries = {{"[Content_Types].xml", "<Types/>"}};
    for (int i = 1; i <= 30; ++i) {
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        const std::string body = "{\"id\":" + std::to_string(i) + "}";
        std::string request = "GET /items/" + std::to_string(i) + " HTTP/1.1\r\nHost: a.test\r\n\r\n";
        std::string response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        std::string metadata = Metadata(i % 3 ? "false" : "true");
        if (i == 7) response = "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\nshort";  // a bad message
        if (i == 11) {  // month 13: the metadata is dropped, the absolute URL still serves
            request = "GET http://a.test/items/11 HTTP/1.1\r\nHost: a.test\r\n\r\n";
            metadata = "<Session><SessionTimers ClientBeginRequest=\"2026-13-01T00:00:00Z\"/></Session>";
        }
        if (i == 13) request = "GET ftp://a.test/x HTTP/1.1\r\n\r\n";
        if (i == 16 && hostileMetadata)
            metadata = "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><Session/>";
        if (i == 18) request = "GET http://b.test/abs HTTP/1.1\r\nHost: b.test\r\n\r\n";  // http beside https=true
        if (i != 22) entries.push_back({"raw/" + n + "_c.txt", request});
        entries.push_back({"raw/" + n + "_s.txt", response});
        entries.push_back({"raw/" + n + "_m.xml", metadata});
        if (i == 25) entries.push_back({"raw/" + n + "_w.txt", "ws"});
    }
    return entries;
}

using SazRun = ReaderRun<SazImportOutput>;

SazRun ImportWith(const std::string& path, uint32_t workers, int32_t polls = -1) {
    return RunReader<SazImportOutput>(workers, polls, [&](auto& context, auto& diagnostics, auto& out, auto& budget) {
        return ImportSazArchive(context, path, 2, diagnostics, out, budget);
    });
}

void ExpectSameMessage(const ParsedHttpMessage& a, const ParsedHttpMessage& b) {
    EXPECT_EQ(a.IsResponse, b.IsResponse);
    EXPECT_EQ(a.HeadBytes, b.HeadBytes);
    EXPECT_EQ(a.StartLine, b.StartLine);
    EXPECT_EQ(a.Reason, b.Reason);
    EXPECT_EQ(a.Body, b.Body);
    EXPECT_EQ(a.Method, b.Method);
    EXPECT_EQ(a.Target, b.Target);
    EXPECT_EQ(a.Version, b.Version);
    EXPECT_EQ(a.StatusCode, b.StatusCode);
    ASSERT_EQ(a.Fields.size(), b.Fields.size());
    for (size_t i = 0; i < a.Fields.size(); ++i) {
        EXPECT_EQ(a.Fields[i].Name, b.Fields[i].Name);
        EXPECT_EQ(a.Fields[i].Value, b.Fields[i].Value);
    }
}

void ExpectSameImport(const SazRun& one, const SazRun& several) {
    EXPECT_EQ(one.ok, several.ok);
    EXPECT_EQ(one.stopped, several.stopped);
    EXPECT_EQ(Lines(one.diagnostics), Lines(several.diagnostics));
    EXPECT_EQ(one.output.SkippedCount, several.output.SkippedCount);
    EXPECT_EQ(one.output.DegradedCount, several.output.DegradedCount);
    ASSERT_EQ(one.output.Sessions.size(), several.output.Sessions.size());
    for (size_t i = 0; i < one.output.Sessions.size(); ++i) {
        SCOPED_TRACE(i);
        const ImportedSession& a = one.output.Sessions[i];
        const ImportedSession& b = several.output.Sessions[i];
        EXPECT_EQ(a.SourceOrdinal, b.SourceOrdinal);
        EXPECT_EQ(a.SessionOrdinal, b.SessionOrdinal);
        EXPECT_EQ(a.NumberText, b.NumberText);
        EXPECT_EQ(a.IsHttps, b.IsHttps);
        EXPECT_EQ(a.Url, b.Url);
        ExpectSameMessage(a.Request, b.Request);
        ExpectSameMessage(a.Response, b.Response);
        for (size_t t = 0; t < kSazTimerCount; ++t) {
            EXPECT_EQ(a.TimerPresent[t], b.TimerPresent[t]);
            EXPECT_EQ(a.Timers[t], b.Timers[t]);
        }
    }
}

TEST(ImportWorkersTest, SazSessionsAndDiagnosticsAreTheSameOnSeveralThreads) {
    ArchiveFolder folder;
    ASSERT_TRUE(MakeArchiveOf(folder, "s.saz", MixedSessions(false)));
    const SazRun one = ImportWith(folder.File("s.saz"), 1);
    ASSERT_TRUE(one.ok);
    EXPECT_EQ(one.output.Sessions.size(), 27u);  // 30, less a bad message, ftp and an orphan
    EXPECT_EQ(one.output.DegradedCount, 2u);
    EXPECT_EQ(Lines(one.diagnostics),
              (std::vector<std::string>{"parse|unsupported|unsupported-saz-entry|s.saz|1\n",
                                        "parse|format|http-content-length-mismatch|s.saz|20\n",
                                        "parse|format|invalid-saz-metadata|s.saz|34\n",
                                        "parse|unsupported|unsupported-session-protocol|s.saz|38\n",
                                        "parse|format|invalid-saz-metadata|s.saz|55\n",
                                        "parse|format|orphan-saz-session|s.saz|65\n",
                                        "parse|unsupported|unsupported-saz-entry|s.saz|76\n"}));
    for (uint32_t workers : {2u, kSeveral, kMaxImportWorkers}) {
        SCOPED_TRACE(workers);
        ExpectSameImport(one, ImportWith(folder.File("s.saz"), workers));
    }
}

TEST(ImportWorkersTest, SazSourceFailsAtTheSameSessionOnSeveralThreads) {
    ArchiveFolder folder;
    ASSERT_TRUE(MakeArchiveOf(folder, "h.saz", MixedSessions(true)));
    const SazRun one = ImportWith(folder.File("h.saz"), 1);
    EXPECT_FALSE(one.ok);
    EXPECT_TRUE(one.output.Sessions.empty());
    EXPECT_EQ(Lines(one.diagnostics), (std::vector<std::string>{"preflight|security|invalid-xml|h.saz|49\n"}));
    ExpectSameImport(one, ImportWith(folder.File("h.saz"), kSeveral));
}

TEST(ImportWorkersTest, SazImportStopsAtTheSamePollOnSeveralThreads) {
    ArchiveFolder folder;
    ASSERT_TRUE(MakeArchiveOf(folder, "c.saz", MixedSessions(false)));
    int32_t polls = 0;
    for (;; ++polls) {
        SCOPED_TRACE(polls);
        const SazRun one = ImportWith(folder.File("c.saz"), 1, polls);
        ExpectSameImport(one, ImportWith(folder.File("c.saz"), kSeveral, polls));
        if (one.ok) break;
        // A stop while the diagnostics are written keeps those written.
        EXPECT_TRUE(one.stopped);
        EXPECT_TRUE(one.output.Sessions.empty());
    }
    EXPECT_GT(polls, 200);  // every poll of the extraction and of the sessions was a stop once
}

// The whole road, plan and transactions, as the program runs it: with the
// processors this thread may use (one thread per processor) and with one.
struct RoadRun {
    PlanStatus status = PlanStatus::Failed;
    BatchStatus batch = BatchStatus::Failed;
    std::string fingerprint;
    std::vector<std::string> lines;
    std::string session;  // the transactions as the session file holds them
};

// `workers` 0: each reader chooses its threads itself.
RoadRun ImportRoad(const std::string& path, ImportSourceKind kind = ImportSourceKind::Saz, uint32_t workers = 0) {
    RoadRun run;
    ImportRequest request;
    request.RequestSerial = 7;
    request.Sources.push_back({1, static_cast<uint32_t>(kind), 1, path});
    DefaultFiddlerImportSourceParser parser(workers);
    ImportPlanner planner{DefaultImportLimits(), &parser};
    ImportBudget budget;
    ImportDiagnosticList diagnostics(planner.Limits);
    ImportPlan plan;
    run.status = PlanImport(planner, request, budget, diagnostics, plan);
    run.lines = Lines(diagnostics);
    if (run.status != PlanStatus::Planned) return run;
    run.fingerprint = plan.Fingerprint;
    ImportedSessionBatch batch;
    run.batch = BuildImportedSessionBatch(plan, budget, batch);
    std::vector<std::unique_ptr<HttpTransaction>> taken;
    if (run.batch != BatchStatus::Built || !batch.TakeTransactions(taken)) return run;
    TransactionList transactions;
    for (auto& t : taken) transactions.push_back(std::move(t));
    run.session = SaveSessionToString(transactions);
    return run;
}

// Keeps this thread on one processor until it goes out of scope.
class OneProcessor {
public:
    OneProcessor() {
        if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &saved_)) continue;
            CPU_SET(cpu, &one);
            break;
        }
        pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneProcessor() {
        if (pinned_) sched_setaffinity(0, sizeof saved_, &saved_);
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;
    bool Pinned() const { return pinned_; }

private:
    cpu_set_t saved_{};
    bool pinned_ = false;
};

TEST(ImportWorkersTest, TransactionsAreByteIdenticalOnOneProcessorAndOnAll) {
    const uint32_t all = ImportWorkerCount(ImporterContext{DefaultImportLimits()});
    if (all < 2) GTEST_SKIP() << "one processor only: nothing to compare with";
    ArchiveFolder folder;
    ASSERT_TRUE(MakeArchiveOf(folder, "r.saz", MixedSessions(false)));
    RoadRun one;
    {
        OneProcessor pin;
        if (!pin.Pinned()) GTEST_SKIP() << "this thread may not be pinned to one processor";
        ASSERT_EQ(ImportWorkerCount(ImporterContext{DefaultImportLimits()}), 1u);
        one = ImportRoad(folder.File("r.saz"));
    }
    ASSERT_EQ(one.status, PlanStatus::Planned);
    ASSERT_EQ(one.batch, BatchStatus::Built);
    EXPECT_NE(one.session.find("https://a.test/items/30"), std::string::npos);
    EXPECT_EQ(one.lines.size(), 7u);
    const RoadRun several = ImportRoad(folder.File("r.saz"));
    EXPECT_EQ(several.status, one.status);
    EXPECT_EQ(several.batch, one.batch);
    EXPECT_EQ(several.fingerprint, one.fingerprint);
    EXPECT_EQ(several.lines, one.lines);
    EXPECT_TRUE(several.session == one.session);
}

TEST(ImportWorkersTest, HarEntriesGetWorkersOnlyFromDocumentsLargeEnoughToPayForThem) {
    const ImporterContext chosen{DefaultImportLimits()};
    const uint32_t most = ImportWorkerCount(chosen);
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    struct Case {
        size_t entries;
        uint64_t bytes;
        uint32_t workers;  // before the processors this thread may use bound it
    };
    const Case cases[] = {
        {0, 0, 1},
        {10000, 6 * kMiB, 1},              // the transfer benchmark's files: one thread is faster
        {10000, 2 * kHarBytesPerWorker - 1, 1},
        {10000, 2 * kHarBytesPerWorker, 2},  // the first size where a second thread pays
        {10000, 64 * kMiB, 8},
        {10000, 1024 * kMiB, kMaxImportWorkers},
        {3, 64 * kMiB, 3},                 // no more threads than entries
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.entries << " entries, " << c.bytes << " bytes");
        EXPECT_EQ(HarEntryWorkerCount(chosen, c.entries, c.bytes), std::min(c.workers, most));
    }
    // A count set by a test is taken as it is; counting allocations keeps one.
    ImporterContext forced{DefaultImportLimits(), -1, 4};
    EXPECT_EQ(HarEntryWorkerCount(forced, 40, 1000), 4u);
    ImporterContext counted{DefaultImportLimits(), 100, 0};
    EXPECT_EQ(HarEntryWorkerCount(counted, 10000, 1024 * kMiB), 1u);
}

TEST(ImportWorkersTest, ABrowserHarImportsTheSameOnTheChosenThreadAndOnSeveral) {
    const std::string har = std::string(CORVANE_HAR_TEST_DIR) + "/chrome_devtools.har";
    const RoadRun chosen = ImportRoad(har, ImportSourceKind::Har);
    ASSERT_EQ(chosen.status, PlanStatus::Planned);
    ASSERT_EQ(chosen.batch, BatchStatus::Built);
    EXPECT_NE(chosen.session.find("https://app.test/api?q=1"), std::string::npos);
    for (uint32_t workers : {1u, kSeveral, kMaxImportWorkers}) {
        SCOPED_TRACE(workers);
        const RoadRun forced = ImportRoad(har, ImportSourceKind::Har, workers);
        EXPECT_EQ(forced.status, chosen.status);
        EXPECT_EQ(forced.batch, chosen.batch);
        EXPECT_EQ(forced.fingerprint, chosen.fingerprint);
        EXPECT_EQ(forced.lines, chosen.lines);
        EXPECT_TRUE(forced.session == chosen.session);
    }
}

}  // namespace
}  // namespace corvane
