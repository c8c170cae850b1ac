#include "ui/model/capture/TransactionStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "tests/model/capture/FakeFrame.h"

namespace corvane {
namespace {

using test::FakeGrids;
using test::FakeShell;

TransactionTimings Sent(int64_t sendStart, int64_t recvEnd = 0) {
    TransactionTimings t;
    t.sendStart = sendStart;
    t.recvEnd = recvEnd;
    return t;
}

class StoreTest : public ::testing::Test {
protected:
    StoreTest() : store(shell, grids, clock, [this] { ++memoryReads; return memory; }) {}

    FakeShell shell;
    FakeGrids grids;
    FakeClock clock;
    std::optional<uint64_t> memory = uint64_t{100} << 20;
    int memoryReads = 0;
    TransactionStore store;
};

TEST_F(StoreTest, ClientAndServerTransactionsAreNumberedApartFromOne) {
    TransactionRecord* c1 = store.CreateTransactionRecord(10, true, Sent(5));
    TransactionRecord* s1 = store.CreateTransactionRecord(11, false, Sent(6));
    TransactionRecord* c2 = store.CreateTransactionRecord(12, true, Sent(7));
    EXPECT_EQ(c1->ClientId, 1u);
    EXPECT_EQ(c1->ServerId, 0u);
    EXPECT_EQ(s1->ServerId, 1u);
    EXPECT_EQ(s1->ClientId, 0u);
    EXPECT_EQ(c2->ClientId, 2u);
    store.Clear();
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(store.CreateTransactionRecord(13, true, Sent(8))->ClientId, 1u) << "a clear starts the numbering again";
}

// A feed number already in use (an import beside live capture, a restarted
// service counting from the start again) gets an Id of its own; the record
// that held the number keeps it, and the feed's later events reach the new one.
TEST_F(StoreTest, ARepeatedFeedNumberGetsAFreshIdAndTheHolderKeepsItsOwn) {
    TransactionRecord* first = store.CreateTransactionRecord(7, true, Sent(1));
    TransactionRecord* second = store.CreateTransactionRecord(7, true, Sent(2));
    EXPECT_NE(first, second);
    EXPECT_EQ(store.size(), 2u);
    EXPECT_EQ(first->Id, 7u);
    EXPECT_EQ(second->Id, 8u);
    EXPECT_EQ(store.FindTransactionById(7), first);
    EXPECT_EQ(store.FindTransactionById(8), second);
    EXPECT_EQ(store.FindTransactionByFeedId(7), second);
    // The feed's own 8 comes after the Id was handed out: fresh again.
    TransactionRecord* third = store.CreateTransactionRecord(8, true, Sent(3));
    EXPECT_EQ(third->Id, 9u);
    EXPECT_EQ(store.FindTransactionById(8), second);
    EXPECT_EQ(store.FindTransactionById(42), nullptr);
}

// Imported ids run 1..N; a service counting from 2 then brings live
// transactions whose numbers are taken. After a clear, no number handed out
// before comes back, so an Id an MCP client kept never names a newer record.
TEST_F(StoreTest, IdsNeverCollideAcrossImportLiveCaptureAndClear) {
    std::vector<TransactionRecord*> imported;
    store.Importing = true;
    for (uint32_t ordinal : {3u, 1u, 2u}) imported.push_back(store.CreateTransactionRecord(ordinal, true, Sent(1)));
    store.Importing = false;
    EXPECT_EQ(imported[0]->Id, 3u) << "a free number is kept, in any order";
    EXPECT_EQ(imported[1]->Id, 1u);
    std::set<uint32_t> ids = {1, 2, 3};
    for (uint32_t feed = 2; feed <= 6; ++feed) {
        TransactionRecord* live = store.CreateTransactionRecord(feed, true, Sent(2));
        EXPECT_TRUE(ids.insert(live->Id).second) << "feed " << feed << " took Id " << live->Id;
        EXPECT_EQ(store.FindTransactionByFeedId(feed), live);
        EXPECT_EQ(store.FindTransactionById(live->Id), live);
    }
    EXPECT_EQ(store.FindTransactionById(2), imported[2]) << "the imported record keeps its Id";

    const uint32_t highest = *ids.rbegin();
    int outgoing = 0, incoming = 0;
    auto removed = store.TakeOutRecords({imported[0]}, outgoing, incoming);
    EXPECT_NE(store.CreateTransactionRecord(3, true, Sent(3))->Id, 3u) << "a removed record's Id is not reused";
    store.Clear();
    EXPECT_EQ(store.FindTransactionByFeedId(2), nullptr);
    TransactionRecord* afterClear = store.CreateTransactionRecord(2, true, Sent(4));
    EXPECT_GT(afterClear->Id, highest);
    // A number the session never handed out is still kept after a clear.
    EXPECT_EQ(store.CreateTransactionRecord(1000, true, Sent(5))->Id, 1000u);
}

// The window begins with the first client head after a clear, or an earlier
// one delivered after it; a head that started before the clear is refused.
TEST_F(StoreTest, TrafficWindowStartsWithTheEarliestClientHeadSinceTheClear) {
    TransactionTimings server = Sent(1);
    EXPECT_TRUE(store.AccountTransactionTiming(false, server, 100, 100));
    EXPECT_EQ(store.TrafficWindow().WindowStart, 0) << "server-side transactions never touch the window";

    TransactionTimings first = Sent(1000, 1500);
    ASSERT_TRUE(store.AccountTransactionTiming(true, first, 300, 0));
    EXPECT_EQ(store.TrafficWindow().WindowStart, 1000);
    EXPECT_EQ(store.TrafficWindow().WindowEnd, 1500);
    EXPECT_EQ(first.value8, 1000) << "the window's origin travels with the timings";

    TransactionTimings earlier = Sent(999);
    ASSERT_TRUE(store.AccountTransactionTiming(true, earlier, 10, 0)) << "delivered after a later one";
    EXPECT_EQ(store.TrafficWindow().WindowStart, 999);
    EXPECT_EQ(store.TrafficWindow().WindowEnd, 1500);
    EXPECT_EQ(earlier.value8, 999);
    EXPECT_EQ(store.TrafficWindow().BytesSent, 310);

    clock.Advance(5000);
    store.Clear();
    TransactionTimings inFlight = Sent(clock.CounterMs() - 1);
    EXPECT_FALSE(store.AccountTransactionTiming(true, inFlight, 10, 0)) << "started before the clear";
    EXPECT_EQ(store.TrafficWindow().WindowStart, 0);
    EXPECT_EQ(store.TrafficWindow().BytesSent, 0);
    TransactionTimings after = Sent(clock.CounterMs());
    EXPECT_TRUE(store.AccountTransactionTiming(true, after, 10, 0));
    EXPECT_EQ(store.TrafficWindow().WindowStart, clock.CounterMs());
}

TEST_F(StoreTest, WhileImportingEarlierOrUntimedTransactionsAreKept) {
    store.Importing = true;
    TransactionTimings timed = Sent(1000, 1500);
    ASSERT_TRUE(store.AccountTransactionTiming(true, timed, 10, 0));
    TransactionTimings untimed = Sent(0);
    ASSERT_TRUE(store.AccountTransactionTiming(true, untimed, 10, 0)) << "an archive session without timers";
    EXPECT_EQ(store.TrafficWindow().WindowStart, 1000) << "no timers leave the window as it is";
    TransactionTimings earlier = Sent(400, 600);
    ASSERT_TRUE(store.AccountTransactionTiming(true, earlier, 10, 0)) << "a file set from an earlier run";
    EXPECT_EQ(store.TrafficWindow().WindowStart, 400) << "an earlier send start moves the start back";
    EXPECT_EQ(store.TrafficWindow().WindowEnd, 1500);
    EXPECT_EQ(store.TrafficWindow().BytesSent, 30);
    EXPECT_EQ(earlier.value8, 400);

    TransactionTimings firstUntimed = Sent(0);
    store.Clear();
    ASSERT_TRUE(store.AccountTransactionTiming(true, firstUntimed, 0, 0));
    TransactionTimings later = Sent(2000);
    ASSERT_TRUE(store.AccountTransactionTiming(true, later, 0, 0));
    EXPECT_EQ(store.TrafficWindow().WindowStart, 2000);

    store.Importing = false;
    TransactionTimings live = Sent(100);
    EXPECT_FALSE(store.AccountTransactionTiming(true, live, 0, 0)) << "live capture keeps refusing earlier heads";
}

// Whatever clock a loaded session was timed by, live capture goes on after
// it: the session's times move onto the live counter by one amount when the
// replay ends, keeping every interval, and a live head is then accepted.
TEST(StoreTimeBase, ALoadedSessionMovesOntoTheLiveClockAndLiveRequestsFollowIt) {
    constexpr int64_t kNow = 10'000'000;  // this machine's counter: under three hours since boot
    struct Case {
        const char* name;
        int64_t firstStart;  // the loaded session's first send start
        bool moved;
    };
    const Case cases[] = {
        {"archive timers: milliseconds since year 1", 63'900'000'000'000, true},
        {"a session saved on a machine that had run longer", kNow + 5 * 3'600'000, true},
        {"a session from earlier in this boot", kNow - 60'000, false},
        {"archive phases counted from 1", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeShell shell;
        FakeGrids grids;
        FakeClock clock(1000, kNow);
        TransactionStore store(shell, grids, clock, [] { return std::optional<uint64_t>(uint64_t{1} << 20); });
        store.Importing = true;
        std::vector<TransactionRecord*> loaded;
        for (int i = 0; i < 3; ++i) {
            TransactionTimings t = Sent(c.firstStart + 1000 * i, c.firstStart + 1000 * i + 250);
            t.sendEnd = t.sendStart + 10;
            ASSERT_TRUE(store.AccountTransactionTiming(true, t, 10, 10));
            TransactionRecord* r = store.CreateTransactionRecord(static_cast<uint32_t>(i + 1), true, t);
            r->Timings = t;
            r->Response.AddBlockCopy(1, "ok", 2, t.recvEnd - 5);
            SseEvent event;
            event.Timing = t.recvEnd - 1;
            r->SseEvents.push_back(event);
            loaded.push_back(r);
        }
        TransactionTimings untimed;
        ASSERT_TRUE(store.AccountTransactionTiming(true, untimed, 0, 0));
        TransactionRecord* none = store.CreateTransactionRecord(9, true, untimed);
        store.Importing = false;

        store.MoveOntoLiveClock();
        const int64_t shift = loaded[0]->Timings.sendStart - c.firstStart;
        EXPECT_EQ(shift != 0, c.moved) << shift;
        EXPECT_LE(std::max(store.TrafficWindow().WindowEnd, loaded[2]->Timings.recvEnd), kNow);
        for (int i = 0; i < 3; ++i) {
            const TransactionRecord& r = *loaded[static_cast<size_t>(i)];
            EXPECT_EQ(r.Timings.sendStart, c.firstStart + 1000 * i + shift) << "one amount for every record";
            EXPECT_EQ(r.Timings.sendEnd - r.Timings.sendStart, 10);
            EXPECT_EQ(r.Timings.recvEnd - r.Timings.sendStart, 250);
            EXPECT_EQ(r.Timings.conStart, 0) << "an absent time stays absent";
            EXPECT_EQ(r.Response.Blocks.at(0).Timing, r.Timings.recvEnd - 5);
            EXPECT_EQ(r.SseEvents.at(0).Timing, r.Timings.recvEnd - 1);
            EXPECT_EQ(r.Timings.value8, store.TrafficWindow().WindowStart) << "the window's origin moved with it";
        }
        EXPECT_EQ(none->Timings.sendStart, 0);
        EXPECT_EQ(store.TrafficWindow().WindowStart, loaded[0]->Timings.sendStart);

        clock.Advance(20);
        TransactionTimings live = Sent(clock.CounterMs(), clock.CounterMs() + 3);
        EXPECT_TRUE(store.AccountTransactionTiming(true, live, 10, 0)) << "a live head after the load is kept";
        EXPECT_EQ(live.value8, store.TrafficWindow().WindowStart);
    }
}

// Reading a file takes time: a request the application started while it was
// read comes after the loaded session too, once capture starts.
TEST(StoreTimeBase, ARequestStartedWhileTheFileWasReadFollowsTheLoadedSession) {
    constexpr int64_t kBegan = 10'000'000;
    FakeShell shell;
    FakeGrids grids;
    FakeClock clock(1000, kBegan);
    TransactionStore store(shell, grids, clock, [] { return std::optional<uint64_t>(uint64_t{1} << 20); });
    store.Importing = true;
    // Timed on a machine that had run a day longer.
    TransactionTimings t = Sent(kBegan + 86'400'000, kBegan + 86'400'000 + 40);
    ASSERT_TRUE(store.AccountTransactionTiming(true, t, 0, 0));
    store.CreateTransactionRecord(1, true, t)->Timings = t;
    clock.Advance(2'000);  // the replay took two seconds
    store.Importing = false;
    store.MoveOntoLiveClock(kBegan);
    EXPECT_EQ(store.Records()[0]->Timings.recvEnd, kBegan) << "the session ends where the replay began";
    TransactionTimings during = Sent(kBegan + 500);
    EXPECT_TRUE(store.AccountTransactionTiming(true, during, 0, 0)) << "started while the file was read";
    EXPECT_EQ(store.RefusedRequests(), 0);
}

// An import's times were kept by an archive, a browser or another run, never
// by this run's counter: archive phases count from 1, which would make a live
// row's offset the time since boot. Whatever they were, the imported session
// ends where its replay began, so a live row's offset is the session's span
// and the time since the import.
TEST(StoreTimeBase, AnImportEndsWhereItsReplayBeganWhateverItsTimes) {
    constexpr int64_t kBegan = 10'000'000;
    const int64_t firstStarts[] = {1, kBegan - 3'600'000, kBegan - 400, 63'900'000'000'000};
    for (int64_t first : firstStarts) {
        SCOPED_TRACE(first);
        FakeShell shell;
        FakeGrids grids;
        FakeClock clock(1000, kBegan);
        TransactionStore store(shell, grids, clock, [] { return std::optional<uint64_t>(uint64_t{1} << 20); });
        store.ClearForReplay();
        store.Importing = true;
        for (int64_t start : {first, first + 30}) {
            TransactionTimings t = Sent(start, start + 100);
            ASSERT_TRUE(store.AccountTransactionTiming(true, t, 0, 0));
            store.CreateTransactionRecord(static_cast<uint32_t>(store.size() + 1), true, t)->Timings = t;
        }
        store.Importing = false;
        clock.Advance(2'000);  // the replay took two seconds
        store.EndReplay(kBegan, TransactionStore::ReplayTimes::EndAtReplayStart);
        const TransactionRecord& last = *store.Records()[1];
        EXPECT_EQ(last.Timings.recvEnd, kBegan);
        EXPECT_EQ(last.Timings.sendStart - store.Records()[0]->Timings.sendStart, 30) << "intervals are kept";
        EXPECT_EQ(store.TrafficWindow().WindowStart, kBegan - 130);

        clock.Advance(5'000);
        TransactionTimings live = Sent(clock.CounterMs());
        ASSERT_TRUE(store.AccountTransactionTiming(true, live, 0, 0));
        EXPECT_EQ(live.sendStart - live.value8, 130 + 7'000) << "the live row's offset";
    }
}

// A session that spans more than the counter has run since boot keeps its
// latest intervals and holds its earliest times at the first millisecond.
TEST(StoreTimeBase, ASpanLongerThanTheLiveCounterHoldsItsEarliestTimesAtOne) {
    FakeShell shell;
    FakeGrids grids;
    FakeClock clock(1000, 5'000);
    TransactionStore store(shell, grids, clock, [] { return std::optional<uint64_t>(uint64_t{1} << 20); });
    store.Importing = true;
    for (int64_t start : {int64_t{1'000'000}, int64_t{1'009'000}}) {
        TransactionTimings t = Sent(start, start + 100);
        ASSERT_TRUE(store.AccountTransactionTiming(true, t, 0, 0));
        store.CreateTransactionRecord(static_cast<uint32_t>(start), true, t)->Timings = t;
    }
    store.Importing = false;
    store.MoveOntoLiveClock();
    EXPECT_EQ(store.Records()[1]->Timings.recvEnd, 5'000);
    EXPECT_EQ(store.Records()[1]->Timings.sendStart, 4'900);
    EXPECT_EQ(store.Records()[0]->Timings.sendStart, 1) << "held at the first millisecond, still a time";
    EXPECT_EQ(store.TrafficWindow().WindowStart, 1);
    TransactionTimings live = Sent(5'001);
    EXPECT_TRUE(store.AccountTransactionTiming(true, live, 0, 0));
}

TEST_F(StoreTest, ByteTotalsPassTwoGibibytes) {
    TransactionTimings t = Sent(10);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(store.AccountTransactionTiming(true, t, 0, int64_t{1} << 30));
    EXPECT_EQ(store.TrafficWindow().BytesReceived, int64_t{3} << 30);
}

TEST_F(StoreTest, TakenOutRecordsLeaveEveryIndexAndTheOutgoingTotals) {
    auto add = [&](uint32_t id, bool client, const char* head) {
        TransactionTimings t = Sent(10 + id, 20 + id);
        EXPECT_TRUE(store.AccountTransactionTiming(client, t, static_cast<int64_t>(std::strlen(head)), 0));
        TransactionRecord* r = store.CreateTransactionRecord(id, client, t);
        r->Request.HeaderText = head;
        store.QueueRecordForGrids(*r, true, 0);
        return r;
    };
    TransactionRecord* older = add(7, true, "GET /old HTTP/1.1\r\n\r\n");
    TransactionRecord* incoming = add(8, false, "GET /in HTTP/1.1\r\n\r\n");
    TransactionRecord* kept = add(9, true, "GET /kept HTTP/1.1\r\n\r\n");
    TransactionRecord* newer = add(7, true, "GET /new HTTP/1.1\r\n\r\n");
    store.UpdateQueuedSize(newer, 5);
    const int64_t sentBefore = store.TrafficWindow().BytesSent;

    int outgoing = -1, in = -1;
    auto removed = store.TakeOutRecords({incoming, newer}, outgoing, in);
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(outgoing, 1);
    EXPECT_EQ(in, 1);
    ASSERT_EQ(store.size(), 2u);
    EXPECT_EQ(store.Records()[0].get(), older);
    EXPECT_EQ(store.Records()[1].get(), kept);
    EXPECT_EQ(store.FindTransactionById(8), nullptr);
    EXPECT_EQ(store.FindTransactionById(7), older) << "the record that held the number keeps its id";
    EXPECT_EQ(store.PendingRowCount(), 2u);
    EXPECT_EQ(store.PendingClientRows(), 2);
    EXPECT_EQ(store.PendingServerRows(), 0);
    EXPECT_TRUE(store.PendingSizeChanges().empty());
    EXPECT_EQ(store.TrafficWindow().BytesSent, sentBefore - static_cast<int64_t>(newer->Request.HeaderText.size()));

    EXPECT_TRUE(store.TakeOutRecords({}, outgoing, in).empty());
    EXPECT_EQ(outgoing + in, 0);
}

TEST(SetTransactionUrl, SplitsTheUrlIntoTheDisplayFields) {
    struct Case {
        const char* url;
        const char* scheme;
        const char* server;
        const char* path;
        const char* extra;
    } cases[] = {
        {"https://example.org:8443/a/b?q=1", "https", "example.org:8443", "/a/b", "?q=1"},
        {"https://example.org:443/a", "https", "example.org", "/a", ""},
        {"http://example.org/", "http", "example.org", "/", ""},
        {"http://example.org:80/x#f", "http", "example.org", "/x", "#f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        TransactionRecord r;
        std::string url = c.url;
        SetTransactionUrl(r, &url, Sent(3));
        EXPECT_EQ(r.Scheme, c.scheme);
        EXPECT_EQ(r.ServerName, c.server);
        EXPECT_EQ(r.UrlPath, c.path);
        EXPECT_EQ(r.ExtraInfo, c.extra);
        EXPECT_EQ(r.Url, c.url);
        EXPECT_EQ(r.Timings.sendStart, 3);
    }
    TransactionRecord r;
    r.ServerName = "kept";
    std::string bad = "not a url";
    SetTransactionUrl(r, &bad, Sent(4));
    EXPECT_EQ(r.ServerName, "kept");
    EXPECT_EQ(r.Url, "not a url");
    SetTransactionUrl(r, nullptr, Sent(5));
    EXPECT_EQ(r.Url, "not a url");
    EXPECT_EQ(r.Timings.sendStart, 5);
}

TEST_F(StoreTest, MemoryGuardPausesOncePerCrossingAndCachesFor500Ms) {
    memory = kMemoryLimitBytes;
    EXPECT_TRUE(store.CheckMemoryLimit());
    EXPECT_TRUE(shell.paused);
    EXPECT_EQ(shell.memoryMessages, 1);
    clock.Advance(100);
    EXPECT_TRUE(store.CheckMemoryLimit());
    EXPECT_EQ(memoryReads, 1) << "a check within 500 ms answers from the last one";
    shell.paused = false;
    clock.Advance(400);
    EXPECT_TRUE(store.CheckMemoryLimit());
    EXPECT_TRUE(shell.paused) << "capture is paused again at every check while memory stays high";
    EXPECT_EQ(shell.memoryMessages, 1);

    memory = kMemoryLimitBytes - 1;
    clock.Advance(500);
    EXPECT_FALSE(store.CheckMemoryLimit());
    memory = kMemoryLimitBytes + 1;
    clock.Advance(500);
    EXPECT_TRUE(store.CheckMemoryLimit());
    EXPECT_EQ(shell.memoryMessages, 2) << "a new crossing tells the user again";

    memory.reset();
    clock.Advance(500);
    EXPECT_FALSE(store.CheckMemoryLimit()) << "an unreadable figure never stops capture";
}

// A replay weighs the records it adds itself: the process then also holds
// the file being replayed, which is no reason to pause capture or drop a
// loaded record. Once the replay ends the guard reads the process again.
TEST_F(StoreTest, MemoryGuardLeavesAReplayToWeighItsOwnRecords) {
    memory = kMemoryLimitBytes * 2;
    store.Importing = true;
    EXPECT_FALSE(store.CheckMemoryLimit());
    EXPECT_FALSE(shell.paused);
    EXPECT_EQ(shell.memoryMessages, 0);
    EXPECT_EQ(memoryReads, 0);
    store.Importing = false;
    EXPECT_TRUE(store.CheckMemoryLimit());
    EXPECT_TRUE(shell.paused);
    EXPECT_EQ(shell.memoryMessages, 1);
}

// The reading that paused capture counted the records a Clear frees: the
// first event after it is measured afresh, not answered from that reading.
TEST_F(StoreTest, MemoryGuardReadsAfreshAfterClear) {
    memory = kMemoryLimitBytes;
    EXPECT_TRUE(store.CheckMemoryLimit());
    memory = kMemoryLimitBytes / 4;
    store.Clear();
    clock.Advance(10);
    EXPECT_FALSE(store.CheckMemoryLimit()) << "a stale reading of the cleared session paused capture";
    EXPECT_EQ(memoryReads, 2);
    EXPECT_FALSE(store.MemoryLimitReached());
}

TEST(PrivateBytes, ReadsAnonymousResidentAndSwappedMemory) {
    EXPECT_EQ(ParsePrivateBytes("Name:\tx\nRssAnon:\t  2048 kB\nVmSwap:\t1 kB\n"), uint64_t{2049} * 1024);
    EXPECT_EQ(ParsePrivateBytes("RssAnon:\t10 kB\n"), uint64_t{10} * 1024);
    EXPECT_EQ(ParsePrivateBytes("VmSwap:\t10 kB\n"), std::nullopt);
    EXPECT_EQ(ParsePrivateBytes("RssAnon:\tlots kB\n"), std::nullopt);
    EXPECT_EQ(ParsePrivateBytes("RssAnonymous:\t5 kB\n"), std::nullopt);
    auto own = ReadProcessPrivateBytes();
    ASSERT_TRUE(own.has_value());
    EXPECT_GT(*own, 0u);
}

TEST_F(StoreTest, NewRowsAndSizeChangesReachTheGridsInBatches) {
    TransactionRecord* a = store.CreateTransactionRecord(1, true, Sent(1));
    store.QueueRecordForGrids(*a, true, 0);
    EXPECT_TRUE(shell.Take(kTimerGridFlush));
    store.UpdateQueuedSize(a, 50);
    EXPECT_TRUE(store.PendingSizeChanges().empty()) << "a record without a row has nothing to update";

    store.FlushPendingRows();
    ASSERT_EQ(grids.rows[kOutgoingGrid].size(), 1u);
    EXPECT_EQ(grids.focused[kOutgoingGrid], 1) << "the first row of an empty grid gets the focus";
    EXPECT_FALSE(grids.tabStrip);

    store.UpdateQueuedSize(a, 10);
    EXPECT_TRUE(shell.Take(kTimerGridFlush));
    store.UpdateQueuedSize(a, 5);
    EXPECT_FALSE(shell.Take(kTimerGridFlush)) << "an accumulating change arms no second timer";
    store.ApplyPendingSizeChanges();
    ASSERT_EQ(grids.updates.size(), 1u);
    EXPECT_EQ(grids.updates[0], std::make_pair(1u, int64_t{15}));

    TransactionRecord* s = store.CreateTransactionRecord(2, false, Sent(2));
    store.QueueRecordForGrids(*s, true, 0);
    grids.frozen = true;
    store.FlushPendingRows();
    EXPECT_EQ(store.PendingServerRows(), 1) << "frozen grids keep their rows waiting";
    grids.frozen = false;
    shell.sizingMove = true;
    store.FlushPendingRows();
    EXPECT_EQ(store.PendingRowCount(), 1u);
    shell.sizingMove = false;
    store.FlushPendingRows();
    EXPECT_EQ(grids.rows[kIncomingGrid].size(), 1u);
    EXPECT_TRUE(grids.tabStrip) << "a server-side record shows the grids' tab strip";
    EXPECT_EQ(store.PendingRowCount(), 0u);
}

TEST_F(StoreTest, TakeTransactionsMovesEveryRecordOutInArrivalOrder) {
    store.CreateTransactionRecord(5, true, Sent(1))->Url = "http://a/";
    store.CreateTransactionRecord(3, true, Sent(2))->Url = "http://b/";
    auto list = store.TakeTransactions();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->Id, 5u);
    EXPECT_EQ(list[1]->Url, "http://b/");
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(store.FindTransactionById(5), nullptr);
}

}  // namespace
}  // namespace corvane
