// The grid field names come before the names they would otherwise shadow.
#include "rules/GridField.h"
#include "ui/grids/TrafficGrid.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string_view>

#include "harness/CaptureHarness.h"
#include "rules/RulesCatalog.h"
#include "ui/grids/GridCells.h"
#include "ui/model/HttpText.h"
#include "ui/model/SessionFile.h"
#include "ui/model/capture/CaptureSink.h"
#include "ui/shell/core/SessionReplay.h"
#include "ui/views/streams/WebSocketDecoding.h"
#include "views/streams/WebSocketFixtures.h"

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

// Events of a live exchange, feed number 3, as the service sends them.
struct LiveFeed {
    CaptureSink& sink;
    int64_t at;
    static constexpr uint32_t kId = 3;

    void Head(bool webSocket, bool grpc) {
        NewRequestMessage n;
        n.Key.Id = kId;
        n.IsClient = 1;
        n.Url = "http://127.0.0.1:9/live";
        n.HeaderText = "GET /live HTTP/1.1\r\nHost: 127.0.0.1:9\r\n\r\n";
        n.Key.Timings.sendStart = at;
        n.IsWebsocket = webSocket ? 1 : 0;
        n.IsGrpc = grpc ? 1 : 0;
        sink.OnNewTransaction(n);
    }
    void GrpcMessage(uint32_t number, const std::string& payload) {
        GrpcMessagePartMessage m;
        m.Key.Id = kId;
        m.Direction = 1;
        m.Number = number;
        m.Size = static_cast<uint32_t>(payload.size());
        m.Data = payload;
        m.IsLastPart = 1;
        sink.OnGrpcMessage(m);
    }
    // The trailers: the call's status.
    void GrpcEnds() {
        ResponseMessage r;
        r.Key.Id = kId;
        r.StatusCode = "200";
        r.HeaderText = "HTTP/2 200\r\ncontent-type: application/grpc\r\n\r\n";
        r.GrpcStatus = "0";
        r.TrailersRaw = "grpc-status: 0\r\n";
        r.Key.Timings.sendStart = at;
        r.Key.Timings.recvEnd = at + 40;
        sink.OnResponse(r);
    }
    void Answer(const std::string& status, const std::string& contentType) {
        ResponseMessage r;
        r.Key.Id = kId;
        r.StatusCode = status;
        r.HeaderText = "HTTP/1.1 " + status + " X\r\nContent-Type: " + contentType + "\r\n\r\n";
        r.Key.Timings.sendStart = at;
        r.Key.Timings.recvEnd = at + 5;
        sink.OnResponse(r);
    }
    void Body(const std::string& text) {
        sink.OnResponseData(kId, 1, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()),
                            at + 6);
    }
    void Event(int number) {
        SseEventMessage e;
        e.Key.Id = kId;
        e.Key.Timestamp = at + 10 + number;
        e.Number = static_cast<uint64_t>(number);
        e.IsLastPart = 1;
        e.Data = "tick " + std::to_string(number);
        e.SseCapturedBytes = 20 * static_cast<uint64_t>(number);
        sink.OnSseEvent(e);
    }
    void StreamEnds() {
        SseFinalStateMessage f;
        f.Key.Id = kId;
        f.Key.Timings.sendStart = at;
        f.Key.Timings.recvEnd = at + 30;
        sink.OnSseFinalState(f);
    }
    void Frame(uint32_t direction, int opCode, const std::string& payload) {
        WebSocketFramePartMessage f;
        f.Key.Id = kId;
        f.Direction = direction;
        f.OpCode = static_cast<uint32_t>(opCode);
        f.Final = 1;
        f.PayloadLength = static_cast<uint32_t>(payload.size());
        f.IsLastPart = 1;
        f.Data = payload;
        f.WireSize = static_cast<uint32_t>(payload.size() + 2);
        f.Key.Timestamp = at + 20;
        sink.OnWebSocketFrame(f);
    }
};

// A session file's numbers start at 1 like the service's: a load whose
// records reach the number of a live exchange must not hand that exchange's
// later events to the loaded record. An exchange still under way when the
// load replaced the session comes back as a row of its own and takes them; a
// finished one is gone, and so are its late events.
TEST(SessionReplay, LiveEventsNeverReachALoadedRecordAndAnExchangeUnderWayKeepsItsRow) {
    struct Case {
        const char* name;
        std::function<void(LiveFeed&)> before;  // while capture is on, before the load
        std::function<void(LiveFeed&)> after;   // once capture is started again
        bool underWay;
        std::function<void(const TransactionRecord&)> check;  // the live row at the end
    };
    const Case cases[] = {
        {"an event stream",
         [](LiveFeed& f) {
             f.Answer("200", "text/event-stream");
             f.Event(1);
         },
         [](LiveFeed& f) {
             f.Event(2);
             f.StreamEnds();
         },
         true,
         [](const TransactionRecord& r) {
             EXPECT_EQ(r.IsSse, 1);
             ASSERT_EQ(r.SseEvents.size(), 2u);
             EXPECT_EQ(r.SseEvents[1].Data, "tick 2");
             EXPECT_EQ(r.SseFinalResponseStateReceived, 1);
         }},
        {"a WebSocket",
         [](LiveFeed& f) {
             f.Answer("101", "none");
             f.Frame(1, 1, "first");
         },
         [](LiveFeed& f) {
             f.Frame(0, 1, "reply");
             f.Frame(1, 8, "\x03\xe8");
         },
         true,
         [](const TransactionRecord& r) {
             EXPECT_EQ(r.IsWebsocket, 1);
             ASSERT_EQ(r.Response.Blocks.size(), 2u);
             EXPECT_EQ(r.Response.Blocks[0].View(), "first");
             ASSERT_EQ(r.Request.Blocks.size(), 1u);
             EXPECT_EQ(r.Request.Blocks[0].View(), "reply");
         }},
        {"a request waiting for its answer", [](LiveFeed&) {},
         [](LiveFeed& f) {
             f.Answer("204", "text/plain");
             f.Body("late");
         },
         true,
         [](const TransactionRecord& r) {
             EXPECT_EQ(r.StatusCode, "204");
             ASSERT_EQ(r.Response.Blocks.size(), 1u);
             EXPECT_EQ(r.Response.Blocks[0].View(), "late");
         }},
        {"a gRPC call",
         [](LiveFeed& f) {
             f.Answer("200", "application/grpc");
             f.GrpcMessage(1, "one");
         },
         [](LiveFeed& f) {
             f.GrpcMessage(2, "two");
             f.GrpcEnds();
         },
         true,
         [](const TransactionRecord& r) {
             ASSERT_EQ(r.ResponseGrpcMessages.size(), 2u);
             EXPECT_EQ(r.ResponseGrpcMessages[1].Payload, "two");
             EXPECT_EQ(r.GrpcStatus, "0");
         }},
        {"a gRPC call that ended",
         [](LiveFeed& f) {
             f.Answer("200", "application/grpc");
             f.GrpcMessage(1, "one");
             f.GrpcEnds();
         },
         [](LiveFeed& f) { f.GrpcMessage(2, "late"); }, false, nullptr},
        {"a finished exchange",
         [](LiveFeed& f) {
             f.Answer("200", "application/json");
             f.Body("{}");
         },
         [](LiveFeed& f) { f.Body("more"); }, false, nullptr},
        {"an event stream that ended",
         [](LiveFeed& f) {
             f.Answer("200", "text/event-stream");
             f.Event(1);
             f.StreamEnds();
         },
         [](LiveFeed& f) { f.Event(2); }, false, nullptr},
        {"a WebSocket closed both ways",
         [](LiveFeed& f) {
             f.Answer("101", "none");
             f.Frame(1, 8, "\x03\xe8");
             f.Frame(0, 8, "\x03\xe8");
         },
         [](LiveFeed& f) { f.Frame(1, 1, "after the close"); }, false, nullptr},
        // A client killed, a tab closed: the service ends the exchange with
        // its connection, and no Close frame ever comes.
        {"a WebSocket whose connection ended without Close frames",
         [](LiveFeed& f) {
             f.Answer("101", "none");
             f.Frame(1, 1, "first");
             f.sink.OnTransactionError(LiveFeed::kId, kProblemLoaded);
         },
         [](LiveFeed& f) { f.Frame(1, 1, "after the end"); }, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessCaptureSide side;
        TransactionStore& store = side.store;
        LiveFeed live{side.sink, SystemClock::Instance().CounterMs()};
        const std::string_view name = c.name;
        live.Head(name.find("WebSocket") != std::string_view::npos, name.find("gRPC") != std::string_view::npos);
        c.before(live);
        // An error notice ahead of a live head of number 4.
        side.sink.OnTransactionError(4, kProblemNoResponse);
        ASSERT_EQ(store.size(), 1u);
        const uint32_t liveId = store.Records()[0]->Id;

        // Load Session: capture pauses, the session is replaced.
        side.shell.SetCapturePaused(true);
        const int64_t began = SystemClock::Instance().CounterMs();
        store.ClearForReplay();
        TransactionList list;
        for (uint32_t id = 1; id <= 5; ++id) list.push_back(Loaded(id, id, false, ""));
        ASSERT_EQ(ReplayTransactions(list, side.sink, store), 5u);
        store.EndReplay(began, TransactionStore::ReplayTimes::KeptUnlessAhead);
        ASSERT_GE(store.size(), 5u);

        // Start Capture.
        side.shell.SetCapturePaused(false);
        c.after(live);

        std::set<uint32_t> ids;
        for (size_t i = 0; i < 5; ++i) {
            const TransactionRecord& loaded = *store.Records()[i];
            SCOPED_TRACE(loaded.Url);
            EXPECT_EQ(loaded.Url, "http://127.0.0.1:8080/item/" + std::to_string(i + 1));
            EXPECT_EQ(loaded.IsSse, 0);
            EXPECT_TRUE(loaded.SseEvents.empty());
            EXPECT_EQ(loaded.IsWebsocket, 0);
            EXPECT_EQ(loaded.StatusCode, "200");
            ASSERT_EQ(loaded.Response.Blocks.size(), 1u);
            EXPECT_EQ(loaded.Response.Blocks[0].View(), "ok");
            EXPECT_TRUE(loaded.Request.Blocks.empty());
            EXPECT_TRUE(loaded.ResponseGrpcMessages.empty());
            ids.insert(loaded.Id);
        }
        ASSERT_EQ(store.size(), c.underWay ? 6u : 5u) << "a late event made no row";
        // The live head the early notice was for still finds it.
        NewRequestMessage failed;
        failed.Key.Id = 4;
        failed.IsClient = 1;
        failed.Url = "http://127.0.0.1:9/failed";
        failed.HeaderText = "GET /failed HTTP/1.1\r\n\r\n";
        failed.Key.Timings.sendStart = SystemClock::Instance().CounterMs();
        side.sink.OnNewTransaction(failed);
        ASSERT_EQ(store.size(), c.underWay ? 7u : 6u);
        EXPECT_EQ(store.Records().back()->IsError, 1) << "the notice went to a loaded record";
        if (!c.underWay) continue;
        const TransactionRecord& row = *store.Records()[5];
        EXPECT_EQ(row.Url, "http://127.0.0.1:9/live");
        EXPECT_EQ(row.Id, liveId) << "the Id a view or a client kept still names it";
        EXPECT_EQ(ids.count(row.Id), 0u);
        EXPECT_EQ(store.FindTransactionById(row.Id), &row);
        EXPECT_EQ(row.ClientId, 6u) << "numbered after the loaded rows";
        EXPECT_EQ(store.PendingRowCount(), 7u) << "queued for the grids as a row of its own";
        EXPECT_GE(row.Timings.sendStart, store.TrafficWindow().WindowStart);
        EXPECT_EQ(row.Timings.value8, store.TrafficWindow().WindowStart);
        EXPECT_EQ(store.RefusedRequests(), 0);
        c.check(row);
    }
}

// Capture paused (Ctrl+P, or a load until Start Capture) keeps nothing a
// live exchange sends, but its row counts what it did not keep and says why,
// so its counts agree with what it lists; the response of a request that came
// while paused is said, and the exchange is no longer under way after it.
TEST(SessionReplay, WhatALiveExchangeSendsWhilePausedIsCountedOnItsRow) {
    struct Case {
        const char* name;
        bool webSocket;
        std::function<void(LiveFeed&)> before, whilePaused, after;
        std::function<void(const TransactionRecord&)> check;
        bool underWayAfterPause;
    };
    const Case cases[] = {
        {"an event stream", false,
         [](LiveFeed& f) {
             f.Answer("200", "text/event-stream");
             f.Event(1);
         },
         [](LiveFeed& f) {
             f.Event(2);
             f.Event(3);
         },
         [](LiveFeed& f) {
             f.Event(4);
             f.StreamEnds();
         },
         [](const TransactionRecord& r) {
             ASSERT_EQ(r.SseEvents.size(), 2u);
             EXPECT_EQ(r.SseEvents[1].Data, "tick 4");
             EXPECT_EQ(r.SseEventsNotKept(), 2);
             EXPECT_EQ(SseEventsNotKeptText(r), "2 events not kept: 2 sent while capture was paused");
             EXPECT_EQ(GetStreamCounterText(r), "2 evt, 2 not kept");
             EXPECT_TRUE(r.IsSseTruncated());
         },
         false},
        {"an event stream that ended while paused", false,
         [](LiveFeed& f) {
             f.Answer("200", "text/event-stream");
             f.Event(1);
         },
         [](LiveFeed& f) {
             f.Event(2);
             f.StreamEnds();
         },
         [](LiveFeed&) {},
         [](const TransactionRecord& r) {
             ASSERT_EQ(r.SseEvents.size(), 1u);
             EXPECT_EQ(GetStreamCounterText(r), "1 evt, 1 not kept");
         },
         false},
        {"a WebSocket", true,
         [](LiveFeed& f) {
             f.Answer("101", "none");
             f.Frame(1, 1, "first");
         },
         [](LiveFeed& f) {
             f.Frame(1, 1, "lost");
             f.Frame(0, 1, "lost reply");
             f.Frame(1, 1, "lost too");
         },
         [](LiveFeed& f) { f.Frame(1, 1, "last"); },
         [](const TransactionRecord& r) {
             ASSERT_EQ(r.Response.Blocks.size(), 2u);
             EXPECT_EQ(r.Response.Blocks[1].View(), "last");
             EXPECT_TRUE(r.Request.Blocks.empty());
             EXPECT_EQ(r.WebSocketMessagesWhilePaused, 3);
             EXPECT_EQ(WebSocketMessagesNotKeptText(r), "3 messages not kept: sent while capture was paused");
             EXPECT_EQ(GetStreamCounterText(r), "2 msg, 3 not kept");
         },
         true},
        {"a request answered while paused", false, [](LiveFeed&) {},
         [](LiveFeed& f) {
             f.Answer("200", "text/plain");
             f.Body("dropped");
         },
         [](LiveFeed& f) { f.Body("late"); },
         [](const TransactionRecord& r) {
             EXPECT_TRUE(r.Response.HeaderText.empty());
             EXPECT_TRUE(r.Response.Blocks.empty()) << "a body without its head is not kept either";
             EXPECT_EQ(r.ResponseWhilePaused, kResponseHeadWhilePaused);
             EXPECT_EQ(GetRowCaptureNote(r), "The response was not kept: it came while capture was paused.");
         },
         false},
        {"a response whose body came while paused", false,
         [](LiveFeed& f) {
             f.Answer("200", "text/plain");
             f.Body("kept");
         },
         [](LiveFeed& f) { f.Body("dropped"); }, [](LiveFeed&) {},
         [](const TransactionRecord& r) {
             ASSERT_EQ(r.Response.Blocks.size(), 1u);
             EXPECT_EQ(r.ResponseWhilePaused, kResponseBodyWhilePaused);
             EXPECT_EQ(GetRowCaptureNote(r),
                       "The response body was not kept whole: parts of it came while capture was paused.");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessCaptureSide side;
        TransactionStore& store = side.store;
        LiveFeed live{side.sink, SystemClock::Instance().CounterMs()};
        live.Head(c.webSocket, false);
        c.before(live);
        side.shell.SetCapturePaused(true);
        c.whilePaused(live);
        side.shell.SetCapturePaused(false);
        c.after(live);
        ASSERT_EQ(store.size(), 1u);
        const TransactionRecord& row = *store.Records()[0];
        c.check(row);
        EXPECT_EQ(store.PendingSizeChanges().count(row.Id) + store.PendingRowCount(), 1u)
            << "the row is redrawn";

        // What was not kept goes through the session file.
        const std::string path = ::testing::TempDir() + "/paused-" + std::to_string(&c - cases) + ".xml";
        std::string error;
        std::vector<const HttpTransaction*> saved{&row};
        ASSERT_TRUE(SaveSessionFile(std::span<const HttpTransaction* const>(saved.data(), saved.size()), path,
                                    &error))
            << error;
        TransactionList read;
        ASSERT_TRUE(LoadSessionFile(read, path, &error)) << error;
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0]->SseEventsWhilePaused, row.SseEventsWhilePaused);
        EXPECT_EQ(read[0]->WebSocketMessagesWhilePaused, row.WebSocketMessagesWhilePaused);
        EXPECT_EQ(read[0]->ResponseWhilePaused, row.ResponseWhilePaused);

        // Whether a load still holds it as under way.
        store.ClearForReplay();
        EXPECT_EQ(store.HeldExchangeCount(), c.underWayAfterPause ? 1u : 0u);
    }
}

// A dev server's hot-reload socket (context takeover, its messages kept
// compressed) open across Load Session: the messages it sends between the
// load and Start Capture are not kept, but capture follows its window over
// them (the hooks the main frame sets), so every message kept after them
// still reads as the server sent it, in the row the socket continues.
TEST(SessionReplay, ACompressedWebSocketOpenAcrossALoadReadsAsSentAfterStartCapture) {
    HeadlessCaptureSide side;
    side.sink.SetWebSocketGapFollower({FollowWebSocketFrameNotKept, CarryWebSocketWindowOverGap});
    TransactionStore& store = side.store;
    LiveFeed live{side.sink, SystemClock::Instance().CounterMs()};
    live.Head(true, false);
    ResponseMessage upgrade;
    upgrade.Key.Id = LiveFeed::kId;
    upgrade.StatusCode = "101";
    upgrade.HeaderText =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
        "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n";
    upgrade.IsWebsocket = 1;
    upgrade.Key.Timings.sendStart = live.at;
    upgrade.Key.Timings.recvEnd = live.at + 5;
    side.sink.OnResponse(upgrade);
    test::HotReloadSocket graph;
    test::MessageDeflater deflater;
    auto send = [&](size_t n) {
        const std::string plain = graph.Message(n);
        WebSocketFramePartMessage f;
        f.Key.Id = LiveFeed::kId;
        f.Direction = 1;
        f.OpCode = 1;
        f.Final = 1;
        f.Compress = 1;
        // Capture decoded the first, within the ratio; the rest it keeps compressed.
        f.PayloadDecoded = n == 0 ? 1 : 0;
        f.Data = n == 0 ? plain : deflater.Compress(plain);
        if (n == 0) deflater.Compress(plain);
        f.PayloadLength = static_cast<uint32_t>(f.Data.size());
        f.IsLastPart = 1;
        f.Key.Timestamp = live.at + 20 + static_cast<int64_t>(n);
        side.sink.OnWebSocketFrame(f);
    };
    for (size_t n = 0; n < 3; ++n) send(n);

    side.shell.SetCapturePaused(true);
    const int64_t began = SystemClock::Instance().CounterMs();
    store.ClearForReplay();
    TransactionList list;
    for (uint32_t id = 1; id <= 5; ++id) list.push_back(Loaded(id, id, false, ""));
    ASSERT_EQ(ReplayTransactions(list, side.sink, store), 5u);
    store.EndReplay(began, TransactionStore::ReplayTimes::KeptUnlessAhead);
    for (size_t n = 3; n < 6; ++n) send(n);
    side.shell.SetCapturePaused(false);
    for (size_t n = 6; n < 9; ++n) send(n);

    TransactionRecord* socket = nullptr;
    for (const auto& r : store.Records())
        if (r->IsWebsocket) socket = r.get();
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->WebSocketMessagesWhilePaused, 3);
    ASSERT_EQ(socket->Response.Blocks.size(), 6u);
    const size_t kept[] = {0, 1, 2, 6, 7, 8};
    WebSocketPayloadDecoder& decoder = EnsureWebSocketDecodeState(*socket);
    for (uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE("message " + std::to_string(kept[i]));
        const ContentBlock& b = socket->Response.Blocks[i];
        EXPECT_EQ(b.AfterGap, i == 3);
        if (b.PayloadDecoded) {
            EXPECT_TRUE(b.View() == graph.Message(kept[i]));
            continue;
        }
        const DecodedWebSocketPayload* p = decoder.GetDecodedPayload(socket, i, b.PacketId, false);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->Decoded) << p->Note;
        EXPECT_TRUE(p->Payload == graph.Message(kept[i])) << p->Payload.substr(0, 200);
    }
}

// The replay weighs what the loaded records hold, not the process: the
// process also holds the parsed file still waiting to be replayed (and, on
// the replace road, what the replaced session left in the heap), which would
// stop a file saved from a session that fit short of its end.
TEST(SessionReplay, StopsWholeTransactionsShortOfTheMemoryLimitTheRecordsReach) {
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    struct Case {
        const char* name;
        uint64_t limit;
        size_t loaded;
    } cases[] = {
        // Each record holds a mebibyte and a little more.
        {"three and a half", 7 * kMiB / 2, 4},
        {"room for all", 64 * kMiB, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueueUiDispatcher dispatcher(SystemClock::Instance());
        HeadlessShell shell(dispatcher);
        HeadlessGrids grids;
        // The process is past the limit whatever the session holds.
        TransactionStore store(shell, grids, SystemClock::Instance(),
                               [&]() -> std::optional<uint64_t> { return 100 * c.limit; });
        store.SetMemoryLimit(c.limit);
        shell.SetStore(&store);
        RulesCatalog catalog;
        CaptureSink sink(store, catalog);
        shell.SetCapturePaused(true);

        TransactionList list;
        const std::string body(kMiB, 'b');
        for (uint32_t id = 1; id <= 10; ++id) {
            list.push_back(Loaded(id, id, false, ""));
            list.back()->Response.ClearBlocks();
            list.back()->Response.AddBlockCopy(1, body.data(), static_cast<int>(body.size()), 5);
        }
        bool stopped = false;
        EXPECT_EQ(ReplayTransactions(list, sink, store, &stopped), c.loaded);
        EXPECT_EQ(stopped, c.loaded < 10);
        EXPECT_TRUE(list.empty()) << "what did not fit is freed";
        ASSERT_EQ(store.size(), c.loaded);
        for (const auto& record : store.Records()) {
            EXPECT_FALSE(record->Response.HeaderText.empty()) << record->Id << " came in whole";
            ASSERT_EQ(record->Response.Blocks.size(), 1u) << record->Id;
            EXPECT_EQ(record->Response.Blocks[0].View(), body) << record->Id;
        }
        EXPECT_FALSE(store.Importing);
    }
    EXPECT_EQ(PartialLoadText(4, 10, 7 * kMiB / 2),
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
