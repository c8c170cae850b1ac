#include "ui/views/streams/MessagesPanePresenter.h"

#include <gtest/gtest.h>

#include "ui/model/TransactionRecord.h"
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
