#include "ui/views/streams/StreamViews.h"

#include <gtest/gtest.h>

#include "ui/model/TransactionRecord.h"
#include "ui/views/streams/StreamText.h"
#include "ui/views/streams/WebSocketDecoding.h"
#include "views/streams/WebSocketFixtures.h"

namespace corvane {
namespace {

using test::AddFrame;
using test::FrameSpec;
using test::MakeWebSocketRecord;

struct RowSummary {
    int Number;
    std::string Direction;
    std::string Type;
    std::string Bytes;
    std::string Preview;
    bool operator==(const RowSummary&) const = default;
};

void PrintTo(const RowSummary& r, std::ostream* os) {
    *os << "{" << r.Number << ", " << r.Direction << ", " << r.Type << ", " << r.Bytes << ", " << r.Preview << "}";
}

std::vector<RowSummary> Summaries(const StreamView& view) {
    std::vector<RowSummary> out;
    for (const StreamRow& r : view.Rows)
        out.push_back({r.Number, r.DirectionText, r.TypeText, r.BytesText, r.PreviewText});
    return out;
}

ContentBlock BodyChunk() {
    ContentBlock b;
    b.IsWebSocket = false;
    return b;
}

TEST(WebSocketViewTest, AFrameKeptInPartSaysItsLengthAndWhatIsKept) {
    auto r = MakeWebSocketRecord("");
    AddFrame(*r, false, {.OpCode = 2, .Payload = "kept", .Timing = 1000, .PacketId = 1});
    AddFrame(*r, false, {.OpCode = 2, .Payload = "whole", .Timing = 1100, .PacketId = 2});
    r->Response.Blocks[0].CutFromLength = 8 << 20;
    const StreamView v = BuildWebSocketView(r.get());
    ASSERT_EQ(v.Rows.size(), 2u);
    EXPECT_EQ(v.Rows[0].BytesText, "8388608 (4 kept)");
    EXPECT_EQ(v.Rows[1].BytesText, "5");
}

TEST(WebSocketViewTest, RowsInTimeOrderWithTheClientFirstOnATie) {
    auto r = MakeWebSocketRecord("");
    r->Timings.sendStart = 1000;
    r->Request.Blocks.push_back(BodyChunk());
    AddFrame(*r, false, {.OpCode = 1, .Payload = "server at 2000", .Timing = 2000, .PacketId = 5});
    AddFrame(*r, true, {.OpCode = 1, .Payload = "client at 2000", .Timing = 2000, .PacketId = 5});
    AddFrame(*r, true, {.OpCode = 9, .Payload = "", .Timing = 1500, .PacketId = 9});
    AddFrame(*r, false, {.OpCode = 1, .Payload = "later packet", .Timing = 2000, .PacketId = 6});
    AddFrame(*r, false, {.OpCode = 8, .Payload = "\x03\xE8", .Timing = 900, .PacketId = 1});
    StreamView v = BuildWebSocketView(r.get());
    std::vector<RowSummary> expected = {
        {1, "Received", "Close", "2", "No text payload"},
        {2, "Sent", "Ping", "0", ""},
        {3, "Sent", "Text", "14", "client at 2000"},
        {4, "Received", "Text", "14", "server at 2000"},
        {5, "Received", "Text", "12", "later packet"},
    };
    EXPECT_EQ(Summaries(v), expected);
    EXPECT_EQ(v.Kind, "WebSocket");
    EXPECT_EQ(v.Rows[0].OffsetText, "900");  // before the stream's start: the raw time
    EXPECT_EQ(v.Rows[2].OffsetText, "1.000");
    EXPECT_EQ(v.Rows[2].BlockIndex, 1u);
    EXPECT_EQ(v.Rows[2].Ready, 0);
    EXPECT_EQ(v.RequestBlocksSeen, 3u);  // the body chunk is counted
    EXPECT_EQ(v.ResponseBlocksSeen, 3u);
    EXPECT_EQ(v.ResponseHeaderSnapshot, r->Response.HeaderText);
    EXPECT_TRUE(BuildWebSocketView(nullptr).Rows.empty());
}

TEST(WebSocketViewTest, Updates) {
    struct Case {
        const char* name;
        void (*change)(TransactionRecord&, StreamView&);
        int result;
        size_t rows;
    } cases[] = {
        {"nothing_new", [](TransactionRecord&, StreamView&) {}, 0, 2},
        {"later_frames", [](TransactionRecord& r, StreamView&) {
             AddFrame(r, true, {.Payload = "c", .Timing = 30, .PacketId = 30});
             AddFrame(r, false, {.Payload = "d", .Timing = 40, .PacketId = 40});
         }, 1, 4},
        {"only_a_body_chunk", [](TransactionRecord& r, StreamView&) { r.Response.Blocks.push_back(BodyChunk()); }, 0, 2},
        {"earlier_frame", [](TransactionRecord& r, StreamView&) {
             AddFrame(r, true, {.Payload = "late", .Timing = 15, .PacketId = 15});
         }, 2, 2},
        {"server_after_client_on_a_tie", [](TransactionRecord& r, StreamView&) {
             AddFrame(r, false, {.Payload = "tie", .Timing = 20, .PacketId = 20});
         }, 1, 3},
        {"header_changed", [](TransactionRecord& r, StreamView&) {
             r.Response.HeaderText += "Sec-WebSocket-Extensions: permessage-deflate\r\n";
         }, 2, 2},
        {"fewer_blocks", [](TransactionRecord& r, StreamView&) { r.Request.Blocks.pop_back(); }, 2, 2},
        {"other_kind", [](TransactionRecord&, StreamView& v) { v.Kind = "SSE"; }, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = MakeWebSocketRecord("");
        AddFrame(*r, false, {.Payload = "a", .Timing = 10, .PacketId = 10});
        AddFrame(*r, true, {.Payload = "b", .Timing = 20, .PacketId = 20});
        StreamView v = BuildWebSocketView(r.get());
        c.change(*r, v);
        EXPECT_EQ(UpdateWebSocketView(r.get(), v), c.result);
        EXPECT_EQ(v.Rows.size(), c.rows);
        for (size_t i = 0; i < v.Rows.size(); ++i) EXPECT_EQ(v.Rows[i].Number, static_cast<int>(i) + 1);
        if (c.result != 2) {
            EXPECT_EQ(v.RequestBlocksSeen, r->Request.Blocks.size());
            EXPECT_EQ(v.ResponseBlocksSeen, r->Response.Blocks.size());
        }
    }
    StreamView v;
    EXPECT_EQ(UpdateWebSocketView(nullptr, v), 2);
}

TEST(WebSocketViewTest, AppendedRowsAreTheSameAsABuiltView) {
    auto r = MakeWebSocketRecord("");
    StreamView v = BuildWebSocketView(r.get());
    for (int i = 1; i <= 40; ++i) {
        AddFrame(*r, i % 3 == 0, {.OpCode = i % 5 == 0 ? 2 : 1, .Payload = "m" + std::to_string(i), .Timing = i * 10});
        if (i % 7 == 0) {
            ASSERT_EQ(UpdateWebSocketView(r.get(), v), 1);
        }
    }
    UpdateWebSocketView(r.get(), v);
    EXPECT_EQ(Summaries(v), Summaries(BuildWebSocketView(r.get())));
}

TEST(WebSocketRowDetailsTest, DecodesOnSelectionAndSharesDetailsWithTheCache) {
    auto r = MakeWebSocketRecord("permessage-deflate");
    test::MessageDeflater d;
    AddFrame(*r, false, {.OpCode = 1, .Compress = true, .Payload = d.Compress("first"), .Timing = 1});
    AddFrame(*r, false, {.OpCode = 1, .Compress = true, .Payload = d.Compress("{\"second\":2}"), .Timing = 2});
    StreamView v = BuildWebSocketView(r.get());
    EXPECT_EQ(v.Rows[1].PreviewText, kWebSocketKeptNote);

    StreamRow& row = v.Rows[1];
    ASSERT_TRUE(EnsureRowDetails(r.get(), v.Kind, row));
    EXPECT_EQ(row.Ready, 1);
    EXPECT_EQ(row.PreviewText, "{\"second\":2}");
    EXPECT_EQ(RowDisplayTexts(row).Json, 1);
    EXPECT_EQ(RowDisplayTexts(row).Raw, "{\"second\":2}");
    ASSERT_NE(row.Details, nullptr);
    EXPECT_TRUE(row.Texts.Raw.empty());  // shared, not copied
    auto* state = dynamic_cast<WebSocketPayloadDecoder*>(r->WebSocketState.get());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->Cache(false).Entries.at(1).Details, row.Details);

    // Another view of the same frame takes the built details from the cache.
    StreamView again = BuildWebSocketView(r.get());
    EnsureWebSocketRowDetails(r.get(), again.Rows[1]);
    EXPECT_EQ(again.Rows[1].Details, row.Details);
    EXPECT_FALSE(EnsureRowDetails(r.get(), v.Kind, row));  // already built
}

TEST(WebSocketRowDetailsTest, AFrameThatIsGoneLeavesTheRowToBeTriedAgain) {
    auto r = MakeWebSocketRecord("");
    AddFrame(*r, true, {.Payload = "kept", .Timing = 1});
    StreamView v = BuildWebSocketView(r.get());
    r->Request.Blocks[0].PacketId = 999;
    EXPECT_FALSE(EnsureRowDetails(r.get(), v.Kind, v.Rows[0]));
    EXPECT_EQ(v.Rows[0].Ready, 0);
    EXPECT_EQ(v.Rows[0].PreviewText, "kept");
    std::vector<PropertyLine> lines = RowDisplayLines(v.Kind, v.Rows[0]);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], (PropertyLine{"Direction", "Sent", 1}));
    r->Request.Blocks[0].PacketId = v.Rows[0].PacketId;
    EXPECT_TRUE(EnsureRowDetails(r.get(), v.Kind, v.Rows[0]));
}

std::unique_ptr<TransactionRecord> SseRecord(int events) {
    auto r = std::make_unique<TransactionRecord>();
    r->IsSse = 1;
    r->Timings.sendStart = 10000;
    for (int i = 1; i <= events; ++i) {
        SseEvent e;
        e.Number = i;
        e.Data = i % 2 ? "{\"n\":" + std::to_string(i) + "}" : "";
        e.HasEventType = i % 3 == 0;
        e.EventType = i % 3 == 0 ? "tick" : "";
        e.Timing = i == 1 ? 9000 : 10000 + i * 100;
        r->SseEvents.push_back(e);
    }
    return r;
}

TEST(SseViewTest, RowsKeepShortTextsAndMakeDetailsWhenSelected) {
    auto r = SseRecord(3);
    StreamView v = BuildSseView(r.get());
    std::vector<RowSummary> expected = {
        {1, "Received", "Message", "7", "{\"n\":1}"},
        {2, "Received", "Message", "0", ""},
        {3, "Received", "tick", "7", "{\"n\":3}"},
    };
    EXPECT_EQ(Summaries(v), expected);
    EXPECT_EQ(v.Rows[0].OffsetText, "9000");
    EXPECT_EQ(v.Rows[1].OffsetText, "0.200");
    for (const StreamRow& row : v.Rows) {
        EXPECT_EQ(row.Ready, 0);
        EXPECT_TRUE(row.Lines.empty());
        EXPECT_TRUE(row.Texts.Hex.empty());
    }
    ASSERT_TRUE(EnsureRowDetails(r.get(), v.Kind, v.Rows[1]));
    EXPECT_EQ(v.Rows[1].Texts.Formatted, "(no data)");
    EXPECT_EQ(v.Rows[1].PreferredTab, 1);
    std::optional<RowDetails> searched = MakeRowDetailsForSearch(r.get(), v.Kind, v.Rows[2]);
    ASSERT_TRUE(searched);
    EXPECT_EQ(searched->Texts.Raw, "{\"n\":3}");
    EXPECT_EQ(v.Rows[2].Ready, 0);  // nothing kept
}

TEST(SseViewTest, RefreshKeepsUnchangedRowsAndRemakesChangedOnes) {
    auto r = SseRecord(4);
    StreamView view = BuildSseView(r.get());
    ASSERT_TRUE(EnsureRowDetails(r.get(), view.Kind, view.Rows[0]));
    view.Rows[0].DetailsGeneration = 3;
    ASSERT_TRUE(EnsureRowDetails(r.get(), view.Kind, view.Rows[3]));
    StreamRow replacedBefore = view.Rows[2];
    r->SseEvents[2].Data = "replaced with more";
    SseEvent added;
    added.Number = 5;
    added.Data = "five";
    added.Timing = 20000;
    r->SseEvents.push_back(added);
    RefreshSseView(r.get(), view);
    ASSERT_EQ(view.Rows.size(), 5u);
    EXPECT_EQ(view.Rows[0].Ready, 1);
    EXPECT_EQ(view.Rows[0].DetailsGeneration, 3);
    EXPECT_EQ(view.Rows[2].PreviewText, "replaced with more");
    EXPECT_EQ(view.Rows[3].Ready, 0);  // rows after a changed one are made again
    EXPECT_EQ(view.Rows[4].PreviewText, "five");
    EXPECT_EQ(Summaries(view), Summaries(BuildSseView(r.get())));
    // Details asked for a row whose event was replaced since are not made from the new one.
    EXPECT_FALSE(EnsureRowDetails(r.get(), view.Kind, replacedBefore));
    // A new stream start moves every offset: the view is made again.
    r->Timings.value8 = 10100;
    RefreshSseView(r.get(), view);
    EXPECT_EQ(view.Rows[0].Ready, 0);
    EXPECT_EQ(view.Rows[1].OffsetText, "0.100");
    // Events gone: the view shrinks.
    r->SseEvents.resize(2);
    RefreshSseView(r.get(), view);
    EXPECT_EQ(Summaries(view), Summaries(BuildSseView(r.get())));
}

TEST(GrpcViewTest, RequestMessagesFirstThenResponses) {
    TransactionRecord r;
    r.IsGrpc = 1;
    r.Timings.value8 = 1000;
    r.Timings.sendStart = 1100;
    r.Timings.recvStart = 1000;
    r.GrpcStatus = "0";
    for (int i = 1; i <= 2; ++i) {
        GrpcMessage& resp = r.FindOrAddGrpcMessage(1, i);
        resp.Payload = "resp" + std::to_string(i);
        resp.Size = 5;
    }
    GrpcMessage& req = r.FindOrAddGrpcMessage(0, 1);
    req.Payload = std::string("\x00\x01", 2);
    req.Size = 2;
    StreamView v = BuildGrpcView(&r);
    std::vector<RowSummary> expected = {
        {1, "Sent", "Request", "2", "(protobuf 2 B)"},
        {2, "Received", "Response", "5", "resp1"},
        {3, "Received", "Response", "5", "resp2"},
    };
    EXPECT_EQ(Summaries(v), expected);
    EXPECT_EQ(v.Rows[0].OffsetText, "0.100");
    EXPECT_EQ(v.Rows[1].OffsetText, "0.000");
    ASSERT_FALSE(v.StreamLines.empty());
    ASSERT_TRUE(EnsureRowDetails(&r, v.Kind, v.Rows[2]));
    EXPECT_EQ(v.Rows[2].Texts.Raw, "resp2");
    EXPECT_EQ(v.Rows[2].Lines.back(), (PropertyLine{"Message index", "2", 2}));

    // A later request message moves every response row down: they are made
    // again; a response that grew is made again; the rest stay.
    ASSERT_TRUE(EnsureRowDetails(&r, v.Kind, v.Rows[0]));
    r.ResponseGrpcMessages[1].Payload = "resp2 grew";
    r.ResponseGrpcMessages[1].Size = 10;
    RefreshGrpcView(&r, v);
    EXPECT_EQ(v.Rows[0].Ready, 1);
    EXPECT_EQ(v.Rows[2].PreviewText, "resp2 grew");
    EXPECT_EQ(v.Rows[2].Ready, 0);
    GrpcMessage& second = r.FindOrAddGrpcMessage(0, 2);
    second.Payload = "req2";
    second.Size = 4;
    RefreshGrpcView(&r, v);
    EXPECT_EQ(v.Rows[0].Ready, 1);
    EXPECT_EQ(Summaries(v), Summaries(BuildGrpcView(&r)));
    EXPECT_EQ(v.Rows[1].PreviewText, "req2");
}

TEST(ViewComparisonTest, CarryOverAndEquality) {
    auto r = MakeWebSocketRecord("");
    AddFrame(*r, true, {.Payload = "one", .Timing = 1});
    AddFrame(*r, false, {.Payload = "two", .Timing = 2});
    StreamView shown = BuildWebSocketView(r.get());
    ASSERT_TRUE(EnsureRowDetails(r.get(), shown.Kind, shown.Rows[1]));
    shown.Rows[1].DetailsGeneration = 4;
    AddFrame(*r, true, {.Payload = "three", .Timing = 3});
    StreamView fresh = BuildWebSocketView(r.get());
    EXPECT_FALSE(AreRowsEqual(fresh, shown));
    CarryOverRowDetails(fresh, shown);
    EXPECT_EQ(fresh.Rows[1].Details, shown.Rows[1].Details);
    EXPECT_EQ(fresh.Rows[1].DetailsGeneration, 4);
    EXPECT_EQ(fresh.Rows[1].Ready, 1);
    EXPECT_EQ(fresh.Rows[0].Ready, 0);

    StreamView same = BuildWebSocketView(r.get());
    StreamView other = same;
    EXPECT_TRUE(AreRowsEqual(same, other));
    other.Rows[2].OffsetText = "x";
    EXPECT_FALSE(AreRowsEqual(same, other));
    other = same;
    other.Kind = "SSE";
    EXPECT_FALSE(AreRowsEqual(same, other));
    CarryOverRowDetails(other, shown);
    EXPECT_EQ(other.Rows[1].Details, nullptr);
    // A row whose frame changed size does not take the old details.
    StreamView changed = BuildWebSocketView(r.get());
    changed.Rows[1].BytesText = "99";
    CarryOverRowDetails(changed, shown);
    EXPECT_EQ(changed.Rows[1].Details, nullptr);
}

}  // namespace
}  // namespace corvane
