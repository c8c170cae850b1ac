// The grid field names come before the names they would otherwise shadow.
#include "rules/GridField.h"
#include "ui/grids/TrafficGrid.h"

#include <gtest/gtest.h>

#include "harness/CaptureHarness.h"
#include "rules/RulesCatalog.h"
#include "ui/model/SessionFile.h"
#include "ui/model/capture/CaptureSink.h"
#include "ui/shell/core/SessionReplay.h"

namespace corvane {
namespace {

std::unique_ptr<HttpTransaction> Loaded(uint32_t id, uint32_t clientNumber, bool bookmarked, std::string comment) {
    auto t = std::make_unique<HttpTransaction>();
    t->Id = id;
    t->ClientId = clientNumber;
    t->IsClient = 1;
    t->App = "curl";
    t->Url = "http://127.0.0.1:8080/item/" + std::to_string(id);
    t->Request.HeaderText = "GET /item/" + std::to_string(id) + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n";
    t->Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n";
    t->StatusCode = "200";
    t->Response.ContentSizeRaw = 2;
    t->Response.ContentSizeUnzip = 2;
    t->Response.AddBlockCopy(1, "ok", 2, 5);
    t->Timings.sendStart = 1000 + id;
    t->Timings.recvEnd = 1100 + id;
    t->IsBookmarked = bookmarked ? 1 : 0;
    t->Comment = std::move(comment);
    return t;
}

TEST(SessionReplay, LoadedTransactionsBecomeRecordsWhileCaptureStaysPaused) {
    HeadlessCaptureSide side;
    TransactionStore& store = side.store;
    CaptureSink& sink = side.sink;
    side.shell.SetCapturePaused(true);

    TransactionList list;
    list.push_back(Loaded(41, 7, true, "kept note"));
    list.push_back(Loaded(42, 8, false, ""));
    EXPECT_EQ(ReplayTransactions(list, sink, store), 2u);
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(store.Importing);
    EXPECT_TRUE(side.shell.IsCapturePaused());
    ASSERT_EQ(store.size(), 2u);

    const TransactionRecord& first = *store.Records()[0];
    EXPECT_EQ(first.Id, 41u);
    EXPECT_EQ(first.ClientId, 7u) << "the stored number, not a fresh one";
    EXPECT_EQ(first.IsBookmarked, 1);
    EXPECT_EQ(first.Comment, "kept note") << "the stored comment comes back after the bookmark";
    EXPECT_EQ(first.ProblemKind, kProblemLoaded);
    EXPECT_EQ(first.StatusCode, "200");
    EXPECT_EQ(first.Method, "GET");
    ASSERT_EQ(first.Response.Blocks.size(), 1u);
    EXPECT_EQ(store.Records()[1]->IsBookmarked, 0);
    EXPECT_EQ(store.PendingRowCount(), 2u) << "queued for the grids like live rows";

    // Live capture while paused is still dropped.
    NewRequestMessage live;
    live.Key.Id = 99;
    live.IsClient = 1;
    live.Url = "http://127.0.0.1/";
    live.HeaderText = "GET / HTTP/1.1\r\n\r\n";
    sink.OnNewTransaction(live);
    EXPECT_EQ(store.size(), 2u);
}

// A WebSocket row saved to a session file and loaded again shows the size it
// had: its frames' bytes on the wire, not the frames' payload alone.
TEST(SessionReplay, AWebSocketRowKeepsItsSizeThroughASessionFile) {
    auto socket = Loaded(51, 1, false, "");
    socket->IsWebsocket = 1;
    socket->Response.Blocks.clear();
    socket->Response.ContentSizeRaw = 0;
    socket->Response.ContentSizeUnzip = 0;
    socket->Response.HeaderText = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n";
    socket->StatusCode = "101";
    const std::string payload(1000, 'w');
    ASSERT_GE(socket->Request.AddWebSocketFrame(1, 1, true, false, true, true, payload.data(), 600, 10, 606), 0);
    ASSERT_GE(socket->Response.AddWebSocketFrame(2, 2, true, false, false, true, payload.data(), 1000, 20, 382858),
              0);
    TransactionList saved;
    saved.push_back(std::move(socket));
    const std::string file = SaveSessionToString(saved);

    HeadlessCaptureSide side;
    TransactionStore& store = side.store;
    CaptureSink& sink = side.sink;
    side.shell.SetCapturePaused(true);
    TransactionList list;
    std::string why;
    ASSERT_TRUE(LoadSessionFromString(list, file, &why)) << why;
    ASSERT_EQ(ReplayTransactions(list, sink, store), 1u);

    TransactionRecord& row = *store.Records()[0];
    EXPECT_EQ(row.Request.WebSocketBytesOnWire, 606);
    EXPECT_EQ(row.Response.WebSocketBytesOnWire, 382858);
    TrafficGrid grid{TrafficGridKind::Outgoing};
    ASSERT_TRUE(grid.AddTransactionRow(row, 0));
    EXPECT_EQ(grid.GetCellText(grid.FindRecord(row.Id), GridField::Size), "374.477");  // 383464 / 1024
    // The session's traffic counts the wire bytes as live capture did.
    EXPECT_GE(store.TrafficWindow().BytesSent, 606);
    EXPECT_GE(store.TrafficWindow().BytesReceived, 382858);
}

// A loaded row keeps the program its file names: a saved row's label with
// its bitness, an archive's bare name without a badge, none as none.
TEST(SessionReplay, ALoadedRowShowsTheProgramItsFileNames) {
    struct Case {
        const char* stored;
        bool is64;
        const char* shown;
    } cases[] = {{"curl x64", true, "curl x64"}, {"wget x86", false, "wget x86"}, {"curl", false, "curl"},
                 {"", false, ""}, {"pid:17", false, "pid:17"}};
    HeadlessCaptureSide side;
    TransactionStore& store = side.store;
    CaptureSink& sink = side.sink;
    side.shell.SetCapturePaused(true);
    TransactionList list;
    uint32_t id = 60;
    for (const Case& c : cases) {
        ++id;
        auto t = Loaded(id, id, false, "");
        t->App = c.stored;
        t->Is64bit = c.is64 ? 1 : 0;
        list.push_back(std::move(t));
    }
    ASSERT_EQ(ReplayTransactions(list, sink, store), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(store.Records()[i]->App, cases[i].shown) << i;
}

TEST(SessionReplay, StopsWholeTransactionsShortOfTheMemoryLimit) {
    QueueUiDispatcher dispatcher(SystemClock::Instance());
    HeadlessShell shell(dispatcher);
    HeadlessGrids grids;
    // Every record stands for a mebibyte; the guard's cached reading would
    // let the whole list through within its interval.
    TransactionStore* storeRef = nullptr;
    TransactionStore store(shell, grids, SystemClock::Instance(),
                           [&]() -> std::optional<uint64_t> { return storeRef->size() * (uint64_t{1} << 20); });
    storeRef = &store;
    store.SetMemoryLimit((uint64_t{7} << 20) / 2);
    shell.SetStore(&store);
    RulesCatalog catalog;
    CaptureSink sink(store, catalog);
    shell.SetCapturePaused(true);
    ASSERT_FALSE(store.CheckMemoryLimit());

    TransactionList list;
    for (uint32_t id = 1; id <= 10; ++id) list.push_back(Loaded(id, id, false, ""));
    bool stopped = false;
    EXPECT_EQ(ReplayTransactions(list, sink, store, &stopped), 4u);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(list.empty()) << "what did not fit is freed";
    ASSERT_EQ(store.size(), 4u);
    for (const auto& record : store.Records()) {
        EXPECT_FALSE(record->Response.HeaderText.empty()) << record->Id << " came in whole";
        EXPECT_EQ(record->Response.Blocks.size(), 1u) << record->Id;
    }
    EXPECT_FALSE(store.Importing);
    EXPECT_EQ(PartialLoadText(4, 10, store.MemoryLimit()),
              "Only 4 of 10 transactions were loaded: the rest did not fit within the 4 MiB of memory Corvane keeps a "
              "session in.");
}

TEST(SessionReplay, AFileAtTheMemoryLimitIsRefusedBeforeItIsRead) {
    const uint64_t limit = uint64_t{1500} << 20;
    EXPECT_EQ(SessionTooLargeText(limit - 1, limit), std::nullopt);
    const std::optional<std::string> refused = SessionTooLargeText(uint64_t{1570} << 20, limit);
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->find("1570 MiB"), std::string::npos) << *refused;
    EXPECT_NE(refused->find("1500 MiB"), std::string::npos) << *refused;
    EXPECT_TRUE(SessionTooLargeText(limit, limit).has_value());
}

}  // namespace
}  // namespace corvane
