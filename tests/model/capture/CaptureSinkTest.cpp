#include "ui/model/capture/CaptureSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ipc/IpcCodec.h"
#include "ui/model/HttpText.h"
#include "tests/model/capture/FakeFrame.h"

namespace corvane {
namespace {

using test::FakeGrids;
using test::FakeShell;

OwnedBytes Bytes(const std::string& text) {
    OwnedBytes b(new uint8_t[text.size()]);
    std::memcpy(b.get(), text.data(), text.size());
    return b;
}

NewRequestMessage Head(uint32_t id, int64_t sendStart, const std::string& url = "https://example.org:8443/p?q=1") {
    NewRequestMessage n;
    n.Key.Id = id;
    n.IsClient = 1;
    n.Url = url;
    n.App = "curl";
    n.Is64bit = 1;
    n.HeaderText = "POST /p?q=1 HTTP/1.1\r\nHost: example.org:8443\r\nContent-Type: Text/Plain\r\n\r\n";
    n.ContentSizeRaw = 5;
    n.ContentSizeUnzip = 5;
    n.Key.Timings.sendStart = sendStart;
    n.ProtocolVersion = 11;
    return n;
}

ResponseMessage Answer(uint32_t id, int64_t recvEnd) {
    ResponseMessage r;
    r.Key.Id = id;
    r.StatusCode = "200";
    r.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
    r.ContentSizeRaw = 2;
    r.ContentSizeUnzip = 2;
    r.Key.Timings.sendStart = 1000;
    r.Key.Timings.recvEnd = recvEnd;
    return r;
}

class SinkTest : public ::testing::Test {
protected:
    SinkTest() : store(shell, grids, clock, [this] { return memory; }), sink(store, catalog) {
        catalog.Profiles.emplace_back();
        catalog.Profiles[0].Id = "profile-1";
        catalog.ActiveId = "profile-1";
        catalog.ActiveGeneration = 4;
        HttpFilterRule captureOnly;
        captureOnly.Id = 7;
        captureOnly.CaptureOnly = 1;
        HttpFilterRule exclude;
        exclude.Id = 8;
        catalog.Profiles[0].HttpFilterRules = {captureOnly, exclude};
    }

    FakeShell shell;
    FakeGrids grids;
    FakeClock clock;
    std::optional<uint64_t> memory = uint64_t{1} << 20;
    RulesCatalog catalog;
    TransactionStore store;
    CaptureSink sink;
};

TEST_F(SinkTest, OneExchangeFillsItsRecord) {
    sink.OnNewTransaction(Head(2, 1000));
    EXPECT_TRUE(sink.OnRequestDataOwned(2, 0, Bytes("hello"), 5, 1001));
    sink.OnResponse(Answer(2, 1200));
    EXPECT_TRUE(sink.OnResponseDataOwned(2, 0, Bytes("{}"), 2, 1199));

    TransactionRecord* r = store.FindTransactionById(2);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ClientId, 1u);
    EXPECT_EQ(r->Method, "POST");
    EXPECT_EQ(r->Scheme, "https");
    EXPECT_EQ(r->ServerName, "example.org:8443");
    EXPECT_EQ(r->UrlPath, "/p");
    EXPECT_EQ(r->ExtraInfo, "?q=1");
    EXPECT_EQ(r->App, "curl x64");
    EXPECT_EQ(r->RequestContentType, "text/plain");
    EXPECT_EQ(r->ResponseContentType, "application/json");
    EXPECT_EQ(r->StatusCode, "200");
    EXPECT_EQ(r->Version, "HTTP/1.1");
    ASSERT_EQ(r->Request.Blocks.size(), 1u);
    EXPECT_EQ(r->Request.Blocks[0].View(), "hello");
    ASSERT_EQ(r->Response.Blocks.size(), 1u);
    EXPECT_EQ(r->Response.Blocks[0].View(), "{}");
    EXPECT_EQ(shell.decryptedHosts.count("example.org"), 1u) << "the port is not part of the tracked host";

    const auto& window = store.TrafficWindow();
    EXPECT_EQ(window.WindowStart, 1000);
    EXPECT_EQ(window.WindowEnd, 1200);
    EXPECT_EQ(window.BytesSent, static_cast<int64_t>(Head(2, 0).HeaderText.size()) + 5);
    EXPECT_EQ(window.BytesReceived, static_cast<int64_t>(Answer(2, 0).HeaderText.size()) + 2);
    EXPECT_EQ(store.PendingRowCount(), 1u);
    EXPECT_TRUE(shell.armed.count(kTimerResponseData));
    EXPECT_TRUE(shell.armed.count(kTimerStatusBar));
}

// A request still in flight when the session was cleared started before the
// clear: its head gets no record, later events of it are ignored, and the
// status bar counts it.
TEST_F(SinkTest, AHeadThatStartedBeforeTheClearGetsNoRecordAndItsEventsAreIgnored) {
    sink.OnNewTransaction(Head(2, 1000));
    clock.Advance(500);
    store.Clear();
    sink.OnNewTransaction(Head(3, 1400));
    sink.OnNewTransaction(Head(4, 1600));
    EXPECT_EQ(store.FindTransactionById(3), nullptr);
    sink.OnResponse(Answer(3, 1700));
    EXPECT_FALSE(sink.OnResponseDataOwned(3, 0, Bytes("x"), 1, 1700));
    EXPECT_EQ(store.size(), 1u);
    EXPECT_EQ(store.TrafficWindow().WindowStart, 1600);
    EXPECT_EQ(store.TrafficWindow().WindowEnd, 1600);
    EXPECT_EQ(store.RefusedRequests(), 1) << "the refused head is counted for the status bar";
    store.Clear();
    EXPECT_EQ(store.RefusedRequests(), 0);
}

// Two exchanges under way at once: the head of the one that started first
// can come second. Both keep their records; the window, and the origin each
// record carries, begin at the earlier start.
TEST_F(SinkTest, HeadsDeliveredOutOfOrderKeepTheirRecordsAndTheWindowBeginsAtTheEarlier) {
    struct Case {
        const char* name;
        bool clearedFirst;
    } cases[] = {{"a fresh session", false}, {"after a clear", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t id = 10;
        if (c.clearedFirst) {
            sink.OnNewTransaction(Head(id++, 1000));
            store.Clear();
        }
        const int64_t base = clock.CounterMs();
        const uint32_t later = id++, earlier = id++;
        sink.OnNewTransaction(Head(later, base + 20));
        sink.OnNewTransaction(Head(earlier, base + 5));
        TransactionRecord* first = store.FindTransactionByFeedId(earlier);
        ASSERT_NE(first, nullptr) << "the earlier exchange lost its row";
        ResponseMessage answer = Answer(earlier, base + 300);
        answer.Key.Timings.sendStart = base + 5;
        sink.OnResponse(answer);
        EXPECT_TRUE(sink.OnResponseDataOwned(earlier, 0, Bytes("{}"), 2, base + 300));
        EXPECT_EQ(store.TrafficWindow().WindowStart, base + 5);
        EXPECT_EQ(first->Timings.value8, base + 5);
        EXPECT_EQ(store.FindTransactionByFeedId(later)->Timings.value8, base + 5) << "the origin the rows carry";
        EXPECT_EQ(store.RefusedRequests(), 0);
        EXPECT_EQ(store.size(), 2u);
        store.Clear();
        clock.Advance(1000);
    }
}

TEST_F(SinkTest, DropPathsLetTheirBuffersGo) {
    sink.OnNewTransaction(Head(2, 1000));
    NewRequestMessage ws = Head(3, 1001);
    ws.IsWebsocket = 1;
    sink.OnNewTransaction(ws);
    struct Case {
        const char* name;
        uint32_t id;
        bool paused;
        bool overLimit;
    } cases[] = {
        {"no record", 99, false, false},
        {"WebSocket record", 3, false, false},
        {"paused", 2, true, false},
        {"over the memory limit", 2, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell.paused = c.paused;
        memory = c.overLimit ? kMemoryLimitBytes : uint64_t{1};
        clock.Advance(kMemoryCheckIntervalMs);
        // LeakSanitizer tells when a refused buffer is not freed.
        EXPECT_FALSE(sink.OnRequestDataOwned(c.id, 0, Bytes("abc"), 3, 1));
        EXPECT_FALSE(sink.OnResponseDataOwned(c.id, 0, Bytes("abc"), 3, 1));
        sink.OnResponseData(c.id, 0, reinterpret_cast<const uint8_t*>("abc"), 3, 1);
    }
    EXPECT_TRUE(store.FindTransactionById(2)->Request.Blocks.empty());
    EXPECT_TRUE(store.FindTransactionById(3)->Response.Blocks.empty());
}

TEST_F(SinkTest, PausedCaptureDropsEventsExceptErrorsAndImports) {
    shell.paused = true;
    sink.OnNewTransaction(Head(2, 1000));
    EXPECT_EQ(store.size(), 0u);
    store.Importing = true;
    sink.OnNewTransaction(Head(2, 1000));
    EXPECT_EQ(store.size(), 1u);
    EXPECT_TRUE(shell.decryptedHosts.empty()) << "imports never feed the undecrypted-traffic tracker";
    store.Importing = false;
    sink.OnTransactionModified(2);
    EXPECT_EQ(store.FindTransactionById(2)->IsModified, 0);
    sink.OnTransactionError(2, 2);
    sink.OnDecodingFailed(2, 1);
    EXPECT_EQ(store.FindTransactionById(2)->ProblemKind, 2);
    EXPECT_EQ(store.FindTransactionById(2)->IsError, 1);
    EXPECT_EQ(store.FindTransactionById(2)->ResponseDecodingFailed, 1);
}

// The error notice comes on its own channel and may arrive before the head
// of its transaction; either way round the record ends up marked.
TEST_F(SinkTest, AnErrorNoticeMarksItsRecordWhicheverArrivesFirst) {
    struct Case {
        const char* name;
        bool noticeFirst;
        int kind;
        int isError;
    } cases[] = {
        {"notice before record", true, kProblemNoResponse, 1},
        {"record before notice", false, kProblemNoResponse, 1},
        {"notice before record, not an error kind", true, kProblemLoaded, 0},
    };
    uint32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        if (c.noticeFirst) sink.OnTransactionError(id, c.kind);
        sink.OnNewTransaction(Head(id, 1000));
        if (!c.noticeFirst) sink.OnTransactionError(id, c.kind);
        sink.OnResponse(Answer(id, 1100));
        TransactionRecord* r = store.FindTransactionById(id);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->ProblemKind, c.kind);
        EXPECT_EQ(r->IsError, c.isError);
    }
    // A kept notice is used once: another transaction is not touched by it.
    sink.OnNewTransaction(Head(99, 1000));
    EXPECT_EQ(store.FindTransactionById(99)->ProblemKind, kProblemNone);
}

// The not-decoded notice overtakes its transaction's head as an error notice
// does (it waits behind earlier bodies): either way round the side is marked,
// and only that side of that record.
TEST_F(SinkTest, ANotDecodedNoticeMarksItsSideWhicheverArrivesFirst) {
    struct Case {
        const char* name;
        bool noticeFirst;
        int side;
    } cases[] = {
        {"response notice before record", true, 1},
        {"request notice before record", true, 0},
        {"response notice after record", false, 1},
    };
    uint32_t id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        if (c.noticeFirst) sink.OnDecodingFailed(id, c.side);
        sink.OnNewTransaction(Head(id, 1000));
        sink.OnResponse(Answer(id, 1100));
        if (!c.noticeFirst) sink.OnDecodingFailed(id, c.side);
        TransactionRecord* r = store.FindTransactionById(id);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->RequestDecodingFailed, c.side == 0 ? 1 : 0);
        EXPECT_EQ(r->ResponseDecodingFailed, c.side == 1 ? 1 : 0);
        EXPECT_NE(GetBodyCaptureNote(*r, c.side == 1).find("not decoded"), std::string::npos);
    }
    // A kept notice is used once; one for a side that does not exist is not kept.
    sink.OnDecodingFailed(99, 2);
    sink.OnNewTransaction(Head(99, 1000));
    EXPECT_EQ(store.FindTransactionById(99)->RequestDecodingFailed, 0);
    EXPECT_EQ(store.FindTransactionById(99)->ResponseDecodingFailed, 0);
}

TEST_F(SinkTest, EarlyErrorNoticesAreBoundedAndTheOldestGoesFirst) {
    const uint32_t first = 1000;
    for (uint32_t i = 0; i <= kEarlyErrorNoticeLimit; ++i) sink.OnTransactionError(first + i, kProblemNoResponse);
    sink.OnNewTransaction(Head(first, 1000));
    sink.OnNewTransaction(Head(first + 1, 1000));
    sink.OnNewTransaction(Head(first + kEarlyErrorNoticeLimit, 1000));
    EXPECT_EQ(store.FindTransactionById(first)->IsError, 0) << "the oldest notice made room for the newest";
    EXPECT_EQ(store.FindTransactionById(first + 1)->IsError, 1);
    EXPECT_EQ(store.FindTransactionById(first + kEarlyErrorNoticeLimit)->IsError, 1);
}

// Not-decoded notices for Ids that never get a record are kept to the same
// bound: the oldest makes room, so a flood of them holds no more than that.
TEST_F(SinkTest, EarlyNotDecodedNoticesAreBoundedAndTheOldestGoesFirst) {
    const uint32_t first = 2000;
    for (uint32_t i = 0; i <= kEarlyErrorNoticeLimit; ++i) sink.OnDecodingFailed(first + i, 1);
    sink.OnNewTransaction(Head(first, 1000));
    sink.OnNewTransaction(Head(first + 1, 1000));
    sink.OnNewTransaction(Head(first + kEarlyErrorNoticeLimit, 1000));
    EXPECT_EQ(store.FindTransactionById(first)->ResponseDecodingFailed, 0)
        << "the oldest notice made room for the newest";
    EXPECT_EQ(store.FindTransactionById(first + 1)->ResponseDecodingFailed, 1);
    EXPECT_EQ(store.FindTransactionById(first + kEarlyErrorNoticeLimit)->ResponseDecodingFailed, 1);
}

TEST_F(SinkTest, RuleHitsCountOnlyForTheActiveProfileAndGeneration) {
    struct Case {
        const char* name;
        int rule;
        const char* profile;
        uint64_t generation;
        bool paused;
        int counted;
    } cases[] = {
        {"active", 8, "profile-1", 4, false, 1},
        {"other profile", 8, "profile-2", 4, false, 0},
        {"generation 0", 8, "profile-1", 0, false, 0},
        {"stale generation", 8, "profile-1", 3, false, 0},
        {"paused", 8, "profile-1", 4, true, 0},
        {"rule 0", 0, "profile-1", 4, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.Clear();
        shell.paused = c.paused;
        sink.OnAutoResponderHit(c.rule, c.profile, c.generation);
        sink.OnHttpModifierHit(c.rule, c.profile, c.generation);
        sink.OnHttpFilterHit(c.rule, c.profile, c.generation);
        EXPECT_EQ(store.AutoResponderHits[c.rule], c.counted);
        EXPECT_EQ(store.HttpModifierHits[c.rule], c.counted);
        EXPECT_EQ(store.HttpFilterHits[c.rule], c.counted);
    }
    EXPECT_TRUE(shell.armed.count(kTimerFilterHits));
    EXPECT_EQ(shell.paneHits.count(RuleHitKind::AutoResponder), 1u);
}

TEST_F(SinkTest, FilteredOutByACaptureOnlyRuleCountsTheGridButNotTheRule) {
    sink.OnFilteredOut(1, 7, "profile-1", 4);
    EXPECT_EQ(store.FilteredOutClient, 1);
    EXPECT_EQ(store.FilteredOutHits.count(7), 0u);
    EXPECT_EQ(grids.notes[kOutgoingGrid], "1 items were filtered out by the HTTP filter rules");
    sink.OnFilteredOut(0, 8, "profile-1", 4);
    EXPECT_EQ(store.FilteredOutServer, 1);
    EXPECT_EQ(store.FilteredOutHits[8], 1);
    sink.OnFilteredOut(0, 8, "profile-9", 4);
    EXPECT_EQ(store.FilteredOutServer, 1);
}

TEST(ProcessLabel, BitnessSuffixes) {
    struct Case {
        const char* name;
        bool is64;
        const char* label;
    } cases[] = {
        {"chrome", false, "chrome x86"},   {"chrome", true, "chrome x64"},
        {"chrome *32", true, "chrome x64"}, {"tool x64 x86", false, "tool x86"},
        {"pid:42", true, "pid:42"},          {"app  ", false, "app   x86"},
        {"", false, ""},  // no process known: no label and no badge
    };
    for (const Case& c : cases) EXPECT_EQ(FormatProcessLabel(c.name, c.is64), c.label) << c.name;
}

TEST_F(SinkTest, AppWithASuffixIsKept) {
    NewRequestMessage n = Head(2, 1000);
    n.App = "firefox X64";
    n.Is64bit = 0;
    sink.OnNewTransaction(n);
    EXPECT_EQ(store.FindTransactionById(2)->App, "firefox X64");
}

TEST_F(SinkTest, WebSocketFramesArriveOnlyAsFrames) {
    NewRequestMessage n = Head(2, 1000);
    sink.OnNewTransaction(n);
    WebSocketFramePartMessage f;
    f.Key.Id = 2;
    f.Direction = 1;
    f.OpCode = 1;
    f.Final = 1;
    f.PayloadLength = 3;
    f.IsLastPart = 1;
    f.Data = "abc";
    f.WireSize = 5;
    f.Key.Timestamp = 1500;
    sink.OnWebSocketFrame(f);
    TransactionRecord* r = store.FindTransactionById(2);
    EXPECT_EQ(r->IsWebsocket, 1);
    ASSERT_EQ(r->Response.Blocks.size(), 1u);
    EXPECT_EQ(r->Response.Blocks[0].View(), "abc");
    EXPECT_EQ(r->Timings.recvEnd, 1500);
    EXPECT_FALSE(sink.OnResponseDataOwned(2, 0, Bytes("body"), 4, 1));
    EXPECT_EQ(r->Response.Blocks.size(), 1u);
}

// A message sent while capture is paused is not kept; the next data frame
// kept on that side says messages before it are missing, since a sender
// keeping its deflate window may refer back into them. The other side, a
// control frame between and a frame kept without a gap are not marked.
TEST_F(SinkTest, TheFirstDataFrameKeptAfterAPauseOnItsSideIsMarkedAfterAGap) {
    sink.OnNewTransaction(Head(2, 1000));
    // The view's follower is handed what was not kept, then the frame after.
    std::vector<std::string> followed;
    std::vector<std::pair<bool, uint32_t>> carried;
    sink.SetWebSocketGapFollower({[&](TransactionRecord&, bool clientSide, const WebSocketFramePartMessage& m,
                                      bool known) {
                                      EXPECT_FALSE(clientSide);
                                      EXPECT_TRUE(known);
                                      followed.push_back(m.Data);
                                  },
                                  [&](TransactionRecord&, bool clientSide, uint32_t index) {
                                      carried.emplace_back(clientSide, index);
                                  }});
    auto frame = [&](uint32_t direction, uint32_t opCode, const std::string& data) {
        WebSocketFramePartMessage f;
        f.Key.Id = 2;
        f.Direction = direction;
        f.OpCode = opCode;
        f.Final = 1;
        f.Compress = opCode < 8 ? 1 : 0;
        f.PayloadLength = static_cast<uint32_t>(data.size());
        f.IsLastPart = 1;
        f.Data = data;
        f.Key.Timestamp = 1500;
        sink.OnWebSocketFrame(f);
    };
    frame(1, 1, "before");
    frame(0, 1, "asked");
    shell.paused = true;
    frame(1, 1, "dropped");
    frame(1, 1, "dropped too");
    shell.paused = false;
    frame(1, 9, "ping");
    frame(0, 1, "asked again");
    frame(1, 1, "after");
    frame(1, 1, "later");
    TransactionRecord* r = store.FindTransactionById(2);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->WebSocketMessagesWhilePaused, 2);
    std::vector<std::pair<std::string, bool>> server, client;
    for (const ContentBlock& b : r->Response.Blocks) server.emplace_back(std::string(b.View()), b.AfterGap);
    for (const ContentBlock& b : r->Request.Blocks) client.emplace_back(std::string(b.View()), b.AfterGap);
    EXPECT_EQ(server, (std::vector<std::pair<std::string, bool>>{
                          {"before", false}, {"ping", false}, {"after", true}, {"later", false}}));
    EXPECT_EQ(client, (std::vector<std::pair<std::string, bool>>{{"asked", false}, {"asked again", false}}));
    EXPECT_EQ(followed, (std::vector<std::string>{"dropped", "dropped too"}));
    EXPECT_EQ(carried, (std::vector<std::pair<bool, uint32_t>>{{false, 2}}));
}

// Payload bytes the store holds: kept frames and blocks, and the frames still
// being put together from their parts.
uint64_t HeldPayloadBytes(const TransactionStore& store) {
    uint64_t held = 0;
    for (const auto& r : store.Records())
        for (const TransactionMessage* side : {&r->Request, &r->Response}) {
            for (const ContentBlock& b : side->Blocks) held += static_cast<uint64_t>(b.Length);
            if (side->PendingFrame.Buffer) held += static_cast<uint64_t>(side->PendingFrame.KeptLength);
        }
    return held;
}

// A WebSocket deflate bomb as the service reports it: on each of many
// connections one frame of a few kilobytes on the wire that the service
// inflated, sent in parts; the connections' parts interleave. The store keeps
// each inflated payload only up to its budget, so what it holds stays within
// that budget the whole time and capture is never paused; a frame that was
// not inflated, or one no larger than the budget, is kept whole.
TEST_F(SinkTest, InflatedWebSocketFramesAreKeptWithinTheirBudget) {
    struct Case {
        const char* name;
        uint32_t payload;
        bool decoded;
        uint32_t kept;
    };
    constexpr uint32_t kBudget = kWebSocketInflatedKeptBytes;
    constexpr uint32_t kWire = 61156;
    const Case cases[] = {
        {"inflated bomb", 4 * kBudget + 5, true, kBudget},
        {"inflated at the budget", kBudget, true, kBudget},
        {"as received", kWire - 4, false, kWire - 4},
    };
    uint32_t firstId = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransactionStore& s = store;
        s.Clear();
        firstId += 100;
        constexpr uint32_t kConnections = 16;
        const uint64_t budget = uint64_t{kConnections} * kBudget + (1u << 20);
        s.SetMemoryLimit(budget);
        // Started after the clear.
        for (uint32_t i = 0; i < kConnections; ++i) sink.OnNewTransaction(Head(firstId + i, clock.CounterMs()));
        // Each part of each connection has its own letter.
        const auto byteAt = [](uint32_t connection, uint32_t offset) {
            return static_cast<char>('a' + (offset / kHttpBodyPartMax + connection) % 26);
        };
        uint64_t peak = 0;
        for (uint32_t offset = 0; offset < c.payload; offset += kHttpBodyPartMax) {
            const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(kHttpBodyPartMax), c.payload - offset);
            for (uint32_t i = 0; i < kConnections; ++i) {
                WebSocketFramePartMessage f;
                f.Key.Id = firstId + i;
                f.Key.Timestamp = 1500;
                f.Direction = 1;
                f.PacketId = 100 + i;
                f.OpCode = 2;
                f.Compress = 1;
                f.PayloadDecoded = c.decoded ? 1 : 0;
                f.PayloadLength = c.payload;
                f.Offset = offset;
                f.IsLastPart = offset + n >= c.payload ? 1 : 0;
                f.Data.assign(n, byteAt(i, offset));
                f.WireSize = kWire;
                // The process's memory as the store reads it: what it holds.
                memory = HeldPayloadBytes(s);
                clock.Advance(kMemoryCheckIntervalMs);
                sink.OnWebSocketFrame(f);
                peak = std::max(peak, HeldPayloadBytes(s));
            }
        }
        EXPECT_LE(peak, budget);
        EXPECT_FALSE(shell.paused);
        EXPECT_FALSE(s.MemoryLimitReached());
        for (uint32_t i = 0; i < kConnections; ++i) {
            TransactionRecord* r = s.FindTransactionByFeedId(firstId + i);
            ASSERT_NE(r, nullptr);
            ASSERT_EQ(r->Response.Blocks.size(), 1u);
            const ContentBlock& b = r->Response.Blocks[0];
            ASSERT_EQ(b.Length, static_cast<int>(c.kept));
            EXPECT_EQ(b.CutFromLength, c.kept < c.payload ? static_cast<int>(c.payload) : 0);
            EXPECT_EQ(b.PayloadDecoded, c.decoded);
            EXPECT_EQ(b.Payload[0], byteAt(i, 0));
            EXPECT_EQ(b.Payload[c.kept - 1], byteAt(i, c.kept - 1));
            // The whole frame counts on the wire, however little is kept.
            EXPECT_EQ(r->Response.WebSocketBytesOnWire, static_cast<int>(kWire));
            EXPECT_FALSE(r->Response.PendingFrame.Buffer);
        }
    }
}

TEST_F(SinkTest, SseEventsGrowTheResponseByTheirCapturedBytes) {
    sink.OnNewTransaction(Head(2, 1000));
    sink.OnResponse(Answer(2, 1100));
    store.FlushPendingRows();
    SseEventMessage e;
    e.Key.Id = 2;
    e.Key.Timestamp = 1300;
    e.Number = 1;
    e.IsLastPart = 1;
    e.Data = "tick";
    e.SseCapturedBytes = 40;
    sink.OnSseEvent(e);
    TransactionRecord* r = store.FindTransactionById(2);
    EXPECT_EQ(r->IsSse, 1);
    EXPECT_EQ(r->SseFirstEventNumber, 1);
    EXPECT_EQ(r->SseLastEventNumber, 1);
    ASSERT_EQ(r->SseEvents.size(), 1u);
    EXPECT_EQ(r->SseEvents[0].Data, "tick");
    EXPECT_EQ(r->Timings.recvEnd, 1300);
    ASSERT_EQ(store.PendingSizeChanges().count(2), 1u);
    EXPECT_GT(store.PendingSizeChanges().at(2).change, 0);
}

TEST_F(SinkTest, GrpcMessagesAssembleFromPartsAndStreamedRequestsGrowTheRecord) {
    NewRequestMessage head = Head(2, 1000, "https://example.org/pkg.Svc/Call");
    head.IsGrpc = 1;
    head.ContentSizeRaw = head.ContentSizeUnzip = 0;
    sink.OnNewTransaction(head);
    store.FlushPendingRows();
    GrpcMessagePartMessage part;
    part.Key.Id = 2;
    part.Direction = 1;
    part.Number = 1;
    part.Size = 6;
    part.Data = "abc";
    sink.OnGrpcMessage(part);
    part.Offset = 3;
    part.Data = "def";
    part.IsLastPart = 1;
    sink.OnGrpcMessage(part);
    TransactionRecord* r = store.FindTransactionById(2);
    ASSERT_EQ(r->ResponseGrpcMessages.size(), 1u);
    EXPECT_EQ(r->ResponseGrpcMessages[0].Payload, "abcdef");
    part.Offset = 5;
    part.Data = "xyz";
    sink.OnGrpcMessage(part);
    EXPECT_EQ(r->ResponseGrpcMessages[0].Payload, "abcdef") << "a part past the message's size is refused";

    // A streamed request part (packet id above 0) grows the request's sizes
    // and the traffic window.
    const int before = RecordByteSize(*r);
    EXPECT_TRUE(sink.OnRequestDataOwned(2, 1, Bytes("12345"), 5, 1100));
    EXPECT_EQ(r->Request.ContentSizeRaw, 5);
    EXPECT_EQ(r->Timings.sendEnd, 1100);
    EXPECT_EQ(store.PendingSizeChanges().at(2).change, RecordByteSize(*r) - before);
}

// An HTTP/2 request reported ahead of its body (no size) grows with its
// numbered parts as a gRPC request stream does; one whose head gave its size,
// or an HTTP/1 one, keeps the size its head gave, whatever parts come.
TEST_F(SinkTest, ARequestReportedAheadOfItsBodyGrowsWithItsParts) {
    struct Case {
        const char* name;
        uint32_t streamId;
        uint32_t headSize;
        int expectedRaw;
        int64_t expectedSendEnd;
    } cases[] = {
        {"HTTP/2 ahead of its body", 1, 0, 8, 1200},
        {"HTTP/2 with its size", 1, 8, 8, 0},
        {"HTTP/2 decoded body, larger than its raw size", 1, 3, 3, 0},
        {"HTTP/1 with no size", 0, 0, 0, 0},
    };
    uint32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewRequestMessage head = Head(++id, 1000);
        head.StreamId = c.streamId;
        head.ProtocolVersion = c.streamId != 0 ? 20 : 11;
        head.ContentSizeRaw = head.ContentSizeUnzip = c.headSize;
        sink.OnNewTransaction(head);
        store.FlushPendingRows();
        TransactionRecord* r = store.FindTransactionById(id);
        ASSERT_NE(r, nullptr);
        const int before = RecordByteSize(*r);
        EXPECT_TRUE(sink.OnRequestDataOwned(id, 5, Bytes("1234"), 4, 1100));
        EXPECT_TRUE(sink.OnRequestDataOwned(id, 6, Bytes("5678"), 4, 1200));
        EXPECT_EQ(r->Request.ContentSizeRaw, c.expectedRaw);
        EXPECT_EQ(r->Request.PayloadBytes, 8);
        EXPECT_EQ(r->Timings.sendEnd, c.expectedSendEnd);
        if (c.expectedRaw != static_cast<int>(c.headSize)) {
            EXPECT_EQ(store.PendingSizeChanges().at(id).change, RecordByteSize(*r) - before);
        }
    }
}

TEST_F(SinkTest, SseSummaryAndFinalStateCloseTheStream) {
    sink.OnNewTransaction(Head(2, 1000));
    sink.OnResponse(Answer(2, 1100));
    SseSummaryMessage summary;
    summary.Key.Id = 2;
    summary.Key.Timings.sendStart = 1000;
    summary.Key.Timings.recvEnd = 1400;
    summary.SseTotalEvents = 3;
    summary.SseFirstEventNumber = 1;
    summary.SseLastEventNumber = 3;
    summary.SseCapturedBytes = 90;
    summary.SseLastEventId = "e3";
    summary.SseEndedCleanly = 1;
    sink.OnSseSummary(summary);
    TransactionRecord* r = store.FindTransactionById(2);
    EXPECT_EQ(r->SseSummaryReceived, 1);
    EXPECT_EQ(r->SseTotalEvents, 3);
    EXPECT_EQ(r->SseLastEventId, "e3");
    EXPECT_EQ(r->SseCapturedBytes, 90);

    SseFinalStateMessage final;
    final.Key.Id = 2;
    final.Key.Timings.sendStart = 1000;
    final.Key.Timings.recvEnd = 1500;
    final.ContentSizeRaw = 120;
    final.ContentSizeUnzip = 120;
    final.TrailersRaw = "x-done: 1\r\n";
    const int64_t receivedBefore = store.TrafficWindow().BytesReceived;
    sink.OnSseFinalState(final);
    EXPECT_EQ(r->SseFinalResponseStateReceived, 1);
    EXPECT_EQ(r->Response.ContentSizeRaw, 120);
    EXPECT_EQ(r->TrailersRaw, "x-done: 1\r\n");
    EXPECT_EQ(store.TrafficWindow().WindowEnd, 1500);
    EXPECT_EQ(store.TrafficWindow().BytesReceived - receivedBefore, 120 - 90)
        << "only the growth beyond what the captured bytes already counted";
    EXPECT_EQ(r->Timings.value8, store.TrafficWindow().WindowStart);
}

TEST_F(SinkTest, DriverStateAndUndecryptedHosts) {
    EXPECT_EQ(store.DriverState, -1);
    shell.paused = true;
    sink.OnDriverState(1);
    EXPECT_EQ(store.DriverState, 1) << "the driver state applies even while paused";
    sink.OnUndecryptedHttps("example.org", "app");
    EXPECT_TRUE(shell.undecrypted.empty());
    shell.paused = false;
    sink.OnUndecryptedHttps("example.org", "app");
    EXPECT_TRUE(shell.Take(kTimerUndecrypted));
    shell.noticeShown = true;
    sink.OnUndecryptedHttps("example.net", "app", UndecryptedCause{kUndecryptedServerFault, 8443, "why", 0});
    EXPECT_TRUE(shell.Take(kTimerUndecrypted)) << "a report while a bar is up is checked as well";
    EXPECT_EQ(shell.undecrypted.size(), 2u);
    ASSERT_EQ(shell.undecryptedCauses.size(), 2u);
    EXPECT_EQ(shell.undecryptedCauses[1], (UndecryptedCause{kUndecryptedServerFault, 8443, "why", 0}));
    EXPECT_EQ(NormalizeHostName("Example.ORG:8443"), "example.org");
    EXPECT_EQ(NormalizeHostName("[::1]:443"), "[::1]:443");
}

}  // namespace
}  // namespace corvane
