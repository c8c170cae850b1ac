#include "ui/views/streams/MessagesPanePresenter.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "ui/model/TransactionRecord.h"
#include "ui/views/streams/StreamText.h"
#include "ui/views/streams/WebSocketDecoding.h"
#include "views/streams/WebSocketFixtures.h"

namespace corvane {
namespace {

using test::AddFrame;

std::unique_ptr<TransactionRecord> WebSocket(int frames) {
    auto r = test::MakeWebSocketRecord("");
    for (int i = 1; i <= frames; ++i)
        AddFrame(*r, i % 2 == 1, {.OpCode = i % 4 == 0 ? 9 : 1, .Payload = "frame " + std::to_string(i), .Timing = i});
    return r;
}

void AddFrames(TransactionRecord& r, int from, int to) {
    for (int i = from; i <= to; ++i)
        AddFrame(r, i % 2 == 1, {.OpCode = i % 4 == 0 ? 9 : 1, .Payload = "frame " + std::to_string(i), .Timing = i});
}

std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

TEST(MessagesPanePresenterTest, GrowingConnectionKeepsSelectionTabAndGrid) {
    auto r = WebSocket(6);
    MessagesPanePresenter pane;
    pane.ShowStream(r.get());
    EXPECT_EQ(pane.GridRows(), Range(1, 6));
    EXPECT_EQ(pane.SelectedNumber(), 1);
    EXPECT_EQ(pane.View().Rows[0].Ready, 1);  // the selected frame's details are made
    EXPECT_EQ(pane.View().Rows[1].Ready, 0);
    pane.SelectRow(3);
    pane.ChooseTab(kTabHex);
    const int refills = pane.Refills();

    AddFrames(*r, 7, 9);
    pane.ShowStream(r.get());
    EXPECT_EQ(pane.GridRows(), Range(1, 9));
    EXPECT_EQ(pane.Refills(), refills);  // appended, not filled again
    EXPECT_EQ(pane.SelectedNumber(), 3);
    EXPECT_EQ(pane.CurrentTab(), kTabHex);
    pane.ShowStream(r.get());  // nothing new
    EXPECT_EQ(pane.Refills(), refills);

    // A frame that sorts before the last one: the view is loaded again.
    AddFrame(*r, false, {.Payload = "late", .Timing = 0, .PacketId = 0});
    r->Response.Blocks.back().Timing = 2;
    pane.ShowStream(r.get());
    EXPECT_EQ(pane.GridRows().size(), 10u);
    EXPECT_GT(pane.Refills(), refills);
    EXPECT_EQ(pane.SelectedNumber(), 1);
    EXPECT_EQ(pane.CurrentTab(), kTabHex);  // the same kind keeps the chosen tab
}

TEST(MessagesPanePresenterTest, RowsWaitWhileADropDownIsOpen) {
    auto r = WebSocket(4);
    MessagesPanePresenter pane;
    pane.ShowStream(r.get());
    pane.SelectRow(2);
    pane.SetDropDownOpen(true);
    AddFrames(*r, 5, 8);
    pane.ShowStream(r.get());
    EXPECT_EQ(pane.GridRows(), Range(1, 4));
    EXPECT_TRUE(pane.DeferredRefresh());
    pane.SetDropDownOpen(false);
    EXPECT_FALSE(pane.DeferredRefresh());
    EXPECT_EQ(pane.GridRows(), Range(1, 8));
    EXPECT_EQ(pane.SelectedNumber(), 2);
}

TEST(MessagesPanePresenterTest, FiltersAndAVanishedType) {
    auto r = WebSocket(8);
    MessagesPanePresenter pane;
    pane.ShowStream(r.get());
    EXPECT_EQ(pane.Types().Items(), (std::vector<std::string>{"All types", "Text", "Ping"}));
    pane.SelectRow(6);
    StreamFilter pings;
    pings.Type = "Ping";
    pane.SetFilter(pings);
    EXPECT_EQ(pane.GridRows(), (std::vector<int>{4, 8}));
    EXPECT_EQ(pane.SelectedNumber(), 4);  // the selected row was filtered out
    StreamFilter search;
    search.Search = "  FRAME 7 ";
    pane.SetFilter(search);
    EXPECT_EQ(pane.GridRows(), std::vector<int>{7});

    StreamFilter none;
    none.Search = "nothing like it";
    pane.SetFilter(none);
    EXPECT_TRUE(pane.GridRows().empty());
    EXPECT_EQ(pane.SelectedNumber(), 0);
    EXPECT_EQ(pane.Text().Text, "No messages match the current filter.");

    // Another connection without pings: the chosen type falls back to all.
    pane.SetFilter(pings);
    auto texts = test::MakeWebSocketRecord("");
    AddFrame(*texts, true, {.Payload = "only text", .Timing = 1});
    pane.ShowStream(texts.get());
    EXPECT_EQ(pane.Filter().Type, "");
    EXPECT_EQ(pane.GridRows(), std::vector<int>{1});
}

size_t TextBytes(const std::vector<PropertyLine>& lines, const StreamRowTexts& texts) {
    size_t bytes = texts.Formatted.size() + texts.Raw.size() + texts.Hex.size();
    for (const PropertyLine& l : lines) bytes += l.Name.size() + l.Value.size();
    return bytes;
}

// A JSON message of `size` bytes that does not repeat, as a hot-reload
// server's are.
std::string JsonMessage(int n, size_t size) {
    std::string m = "{\"seq\":" + std::to_string(n) + ",\"data\":\"";
    uint32_t x = 2166136261u ^ static_cast<uint32_t>(n);
    while (m.size() + 2 < size) {
        x = x * 1664525u + 1013904223u;
        m += std::to_string(x % 100000);
        m += ' ';
    }
    m.resize(size - 2);
    return m + "\"}";
}

// A user holding the Down key through a long compressed connection: what the
// rows and the decoder hold of the texts built for them stays bounded, and a
// row whose texts were let go shows the same texts when it is shown again.
TEST(MessagesPanePresenterTest, SteppingThroughALongConnectionHoldsBoundedTexts) {
    constexpr int kMessages = 500;
    constexpr size_t kMessageBytes = 30 << 10;
    auto r = test::MakeWebSocketRecord("permessage-deflate");
    test::MessageDeflater deflater;
    for (int i = 0; i < kMessages; ++i)
        AddFrame(*r, false, {.OpCode = 1, .Compress = true, .Payload = deflater.Compress(JsonMessage(i, kMessageBytes)),
                             .Timing = i + 1});
    MessagesPanePresenter pane;
    auto row = [&](int number) { return std::as_const(pane).FindRow(number); };
    pane.ShowStream(r.get());
    ASSERT_EQ(pane.SelectedNumber(), 1);
    auto shown = [&] {
        std::vector<std::string> texts;
        for (int tab : {kTabPretty, kTabRawText, kTabHex}) {
            pane.ChooseTab(tab);
            texts.push_back(pane.Text().Text);
        }
        for (const DetailsCategory& c : pane.Details())
            for (const PropertyLine& l : c.Lines) texts.push_back(l.Name + "=" + l.Value);
        return texts;
    };
    const std::vector<std::string> first = shown();
    ASSERT_NE(first[1].find("\"seq\":0,"), std::string::npos);
    const size_t oneRow = TextBytes(row(1)->Details->Lines, row(1)->Details->Texts);
    ASSERT_GT(oneRow, kMessageBytes * 3);

    WebSocketPayloadDecoder& state = EnsureWebSocketDecodeState(*r);
    size_t mostHeld = 0;
    int uncountedAt = 0;  // the first row at which the decoder did not count what it keeps
    for (int n = 2; n <= kMessages; ++n) {
        pane.SelectRow(n);
        ASSERT_EQ(pane.SelectedNumber(), n);
        // Every details object held by a row or the decoder's cache, once.
        std::set<const WebSocketFrameDetails*> held;
        size_t rowsOwn = 0;
        for (const StreamRow& row : pane.View().Rows) {
            if (row.Details) held.insert(row.Details.get());
            rowsOwn += TextBytes(row.Lines, row.Texts);
        }
        size_t cached = 0;
        for (const auto& [index, entry] : state.Cache(false).Entries) {
            if (!entry.Details) continue;
            cached += TextBytes(entry.Details->Lines, entry.Details->Texts);
            held.insert(entry.Details.get());
        }
        size_t bytes = rowsOwn;
        for (const WebSocketFrameDetails* d : held) bytes += TextBytes(d->Lines, d->Texts);
        mostHeld = std::max(mostHeld, bytes);
        if (uncountedAt == 0 && state.HeldBytes() < state.CachedBytes() + cached) uncountedAt = n;
    }
    EXPECT_EQ(uncountedAt, 0) << "the decoder held " << state.HeldBytes() << " bytes by its count";
    EXPECT_LE(mostHeld, kMaxKeptDetailsBytes + oneRow) << "held " << mostHeld << " bytes of texts";
    // Every row stepped through still shows its decoded preview.
    for (int n = 1; n <= kMessages; ++n)
        ASSERT_EQ(row(n)->PreviewText, MakeOneLinePreview(JsonMessage(n - 1, kMessageBytes))) << n;

    // The first row's texts were let go everywhere: shown again, they are built again, the same.
    EXPECT_FALSE(row(1)->Details);
    EXPECT_FALSE(state.Cache(false).Entries.at(0).Details);
    const int generation = row(1)->DetailsGeneration;
    pane.SelectRow(1);
    EXPECT_GT(row(1)->DetailsGeneration, generation);
    EXPECT_EQ(shown(), first);
}

TEST(MessagesPanePresenterTest, OtherRecordsAndKinds) {
    MessagesPanePresenter pane;
    TransactionRecord plain;
    pane.ShowStream(&plain);
    EXPECT_EQ(pane.ShownRecord(), nullptr);
    EXPECT_NE(pane.Text().Text.find("Select a WebSocket"), std::string::npos);
    EXPECT_TRUE(pane.Details().empty());

    auto ws = WebSocket(2);
    pane.ShowStream(ws.get());
    pane.ChooseTab(kTabHex);

    TransactionRecord sse;
    sse.IsSse = 1;
    SseEvent e;
    e.Number = 1;
    e.Data = "";
    sse.SseEvents.push_back(e);
    pane.ShowStream(&sse);
    EXPECT_FALSE(pane.UserChoseTab());
    EXPECT_EQ(pane.CurrentTab(), kTabRawText);  // the event's own choice: it has no data
    EXPECT_EQ(pane.Text().Text, "");
    ASSERT_FALSE(pane.Details().empty());
    EXPECT_EQ(pane.Details()[0].Caption, "General");

    // The stream grows: the new event is appended, the selection stays.
    e.Number = 2;
    e.Data = "second";
    sse.SseEvents.push_back(e);
    const int refills = pane.Refills();
    pane.ShowStream(&sse);
    EXPECT_EQ(pane.GridRows(), Range(1, 2));
    EXPECT_EQ(pane.Refills(), refills);
    EXPECT_EQ(pane.SelectedNumber(), 1);

    // A gRPC call whose messages are all filtered out still shows its own lines.
    TransactionRecord grpc;
    grpc.IsGrpc = 1;
    grpc.GrpcStatus = "14";
    GrpcMessage& m = grpc.FindOrAddGrpcMessage(1, 1);
    m.Payload = "x";
    m.Size = 1;
    pane.ShowStream(&grpc);
    StreamFilter sent;
    sent.Direction = 1;
    pane.SetFilter(sent);
    EXPECT_TRUE(pane.GridRows().empty());
    std::vector<DetailsCategory> details = pane.Details();
    ASSERT_FALSE(details.empty());
    EXPECT_EQ(details.back().Caption, "Response");
    EXPECT_EQ(details.back().Lines, (std::vector<PropertyLine>{{"gRPC Status", "14 UNAVAILABLE", 2},
                                                               {"Response Messages", "1", 2},
                                                               {"Response Captured Payloads", "1", 2}}));
}

}  // namespace
}  // namespace corvane
