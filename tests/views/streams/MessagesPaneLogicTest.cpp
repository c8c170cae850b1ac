#include "ui/views/streams/MessagesPaneLogic.h"

#include <gtest/gtest.h>

#include "ui/model/TransactionRecord.h"
#include "ui/views/streams/StreamViews.h"
#include "views/streams/WebSocketFixtures.h"

namespace corvane {
namespace {

using test::AddFrame;

std::vector<int> Passing(const TransactionRecord* r, const StreamView& v, const StreamFilter& f) {
    std::vector<int> numbers;
    for (const StreamRow& row : v.Rows)
        if (RowPassesFilter(r, v.Kind, row, f)) numbers.push_back(row.Number);
    return numbers;
}

TEST(MessagesPaneFilterTest, WebSocketRows) {
    auto r = test::MakeWebSocketRecord("");
    AddFrame(*r, true, {.OpCode = 1, .Payload = "Hello World", .Timing = 1});
    AddFrame(*r, false, {.OpCode = 1, .Payload = "{\"Answer\":42}", .Timing = 2});
    AddFrame(*r, false, {.OpCode = 9, .Payload = "", .Timing = 3});
    AddFrame(*r, true, {.OpCode = 8, .Payload = "\x03\xE8" "bye", .Timing = 4});
    StreamView v = BuildWebSocketView(r.get());
    struct Case {
        const char* name;
        StreamFilter filter;
        std::vector<int> rows;
    } cases[] = {
        {"everything", {}, {1, 2, 3, 4}},
        {"type", {.Type = "Text"}, {1, 2}},
        {"type_is_case_sensitive", {.Type = "text"}, {}},
        {"sent", {.Direction = 1}, {1, 4}},
        {"received", {.Direction = 2}, {2, 3}},
        {"blank_search", {.Search = "   "}, {1, 2, 3, 4}},
        {"search_ignores_case", {.Search = " WORLD "}, {1}},
        {"search_type_text", {.Search = "ping"}, {3}},
        {"search_line_value_opcode", {.Search = "close (8)"}, {4}},
        {"search_and_direction", {.Direction = 2, .Search = "answer"}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Passing(r.get(), v, c.filter), c.rows);
    }
}

TEST(MessagesPaneFilterTest, SearchFindsTextsOfSseRowsWithoutKeepingThem) {
    auto r = std::make_unique<TransactionRecord>();
    SseEvent e;
    e.Number = 1;
    e.Data = std::string(300, 'a') + " needle-in-the-tail";
    r->SseEvents.push_back(e);
    e.Number = 2;
    e.Data = "other";
    e.HasEventId = 1;
    e.EventId = "ID-77";
    r->SseEvents.push_back(e);
    StreamView v = BuildSseView(r.get());
    EXPECT_EQ(Passing(r.get(), v, {.Search = "NEEDLE"}), std::vector<int>{1});
    EXPECT_EQ(Passing(r.get(), v, {.Search = "id-77"}), std::vector<int>{2});
    EXPECT_EQ(v.Rows[0].Ready, 0);
}

TEST(MessagesPaneTypeFilterTest, MergeAndLimit) {
    EXPECT_EQ(MergeUniqueStrings({"a", "b"}, {"b", "", "c", "a", "d"}, 3), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(MergeUniqueStrings({"a", "b", "c"}, {"d"}, 2), (std::vector<std::string>{"a", "b"}));

    StreamView v;
    v.Kind = kKindSse;
    for (int i = 0; i < 100; ++i) {
        StreamRow row;
        row.TypeText = "t" + std::to_string(i % 80);
        v.Rows.push_back(row);
    }
    TypeFilterModel types;
    TypeFilterModel::Outcome first = types.Refresh(v, true);
    EXPECT_TRUE(first.Refilled);
    EXPECT_EQ(types.Known().size(), kMaxTypeFilterEntries);
    EXPECT_EQ(types.Items().front(), "All types");
    EXPECT_EQ(types.Items().size(), kMaxTypeFilterEntries + 1);
    // Nothing new: the combo is left alone.
    EXPECT_FALSE(types.Refresh(v, false).Refilled);
}

TEST(MessagesPaneTypeFilterTest, ChosenTypeStaysWhileListedAndFallsBackWhenGone) {
    auto view = [](std::vector<std::string> types) {
        StreamView v;
        v.Kind = kKindSse;
        for (std::string& t : types) {
            StreamRow row;
            row.TypeText = std::move(t);
            v.Rows.push_back(std::move(row));
        }
        return v;
    };
    TypeFilterModel types;
    types.Refresh(view({"Message", "tick"}), true);
    types.Select("tick");
    StreamView grown = view({"Message", "tick", "tock"});
    TypeFilterModel::Outcome appended = types.Refresh(grown, false);
    EXPECT_TRUE(appended.Refilled);
    EXPECT_FALSE(appended.SelectionLost);
    EXPECT_EQ(types.Selected(), "tick");
    // Another stream loaded: its types only.
    TypeFilterModel::Outcome reloaded = types.Refresh(view({"Message"}), true);
    EXPECT_TRUE(reloaded.SelectionLost);
    EXPECT_EQ(types.Selected(), "");
    EXPECT_EQ(types.Items(), (std::vector<std::string>{"All types", "Message"}));
    // Cleared view: only "All types".
    types.Refresh(StreamView(), true);
    EXPECT_EQ(types.Items(), std::vector<std::string>{"All types"});
}

TEST(MessagesPanePlaceholderTest, ByKindRowsAndFilter) {
    StreamView v;
    EXPECT_NE(GetPlaceholderText(v, 0).find("Select a WebSocket, SSE or gRPC stream"), std::string::npos);
    for (const char* kind : {kKindWebSocket, kKindSse, kKindGrpc}) {
        v.Kind = kind;
        std::string note = GetPlaceholderText(v, 0);
        EXPECT_NE(note.find(kind), std::string::npos) << note;
    }
    v.Rows.resize(2);
    EXPECT_EQ(GetPlaceholderText(v, 0), "No messages match the current filter.");
    EXPECT_EQ(GetPlaceholderText(v, 1), "");
    MessageEditorText none = ChooseEditorText(v, nullptr, kTabPretty, 1);
    EXPECT_TRUE(none.Clear);
    MessageEditorText hint = ChooseEditorText(v, nullptr, kTabPretty, 0);
    EXPECT_FALSE(hint.Clear);
    EXPECT_FALSE(hint.Content);
}

TEST(MessagesPaneDetailsTest, GrpcRowLinesJoinTheirSideAndCallLinesSurroundThem) {
    StreamView v;
    v.Kind = kKindGrpc;
    v.StreamLines = {{"Protocol", "HTTP/2", 0}, {"gRPC Status", "0 OK", 2}, {"Request Messages", "1", 1},
                     {"x-debug", "1", 3}};
    StreamRow row;
    row.Direction = 2;
    row.Lines = {{"Direction", "Received", 2}, {"Type", "Response", 0}, {"Bytes", "5", 2}};
    std::vector<DetailsCategory> grid = BuildDetailsGrid(v, &row);
    ASSERT_EQ(grid.size(), 4u);
    EXPECT_EQ(grid[0].Caption, "Call");
    EXPECT_EQ(grid[0].Lines, (std::vector<PropertyLine>{{"Protocol", "HTTP/2", 0}}));
    EXPECT_EQ(grid[1].Caption, "Request");
    EXPECT_EQ(grid[2].Caption, "Response");
    EXPECT_EQ(grid[2].Lines, (std::vector<PropertyLine>{{"Direction", "Received", 2},
                                                         {"Type", "Response", 2},
                                                         {"Bytes", "5", 2},
                                                         {"gRPC Status", "0 OK", 2}}));
    EXPECT_EQ(grid[3].Caption, "Trailers");
    // With no row the call's own lines still show.
    EXPECT_EQ(BuildDetailsGrid(v, nullptr).size(), 4u);

    StreamView ws;
    ws.Kind = kKindWebSocket;
    StreamRow frame;
    frame.Lines = {{"Final", "Yes", 0}, {"Masked", "No", 1}, {"Odd", "x", 9}};
    std::vector<DetailsCategory> wsGrid = BuildDetailsGrid(ws, &frame);
    ASSERT_EQ(wsGrid.size(), 2u);
    EXPECT_EQ(wsGrid[0].Caption, "Frame");
    EXPECT_EQ(wsGrid[0].Lines.size(), 2u);  // a category past 3 counts as 0
    EXPECT_EQ(wsGrid[1].Caption, "Sent");
    EXPECT_STREQ(CategoryCaption(kKindSse, 2), "Event");
}

TEST(MessagesPaneDetailsTest, EditorTextAndTabChoice) {
    StreamView v;
    v.Kind = kKindSse;
    StreamRow row;
    row.Ready = 1;
    row.Texts = {"{\n}", "{}", "7B 7D", 1};
    row.PreferredTab = kTabRawText;
    EXPECT_EQ(ChooseEditorText(v, &row, kTabPretty, 1).Text, "{\n}");
    EXPECT_TRUE(ChooseEditorText(v, &row, kTabPretty, 1).Json);
    EXPECT_EQ(ChooseEditorText(v, &row, kTabRawText, 1).Text, "{}");
    EXPECT_FALSE(ChooseEditorText(v, &row, kTabRawText, 1).Json);
    EXPECT_EQ(ChooseEditorText(v, &row, kTabHex, 1).Text, "7B 7D");
    EXPECT_TRUE(ChooseEditorText(v, &row, kTabHex, 1).Content);
    EXPECT_EQ(ChooseTab(kTabPretty, false, row), kTabRawText);
    EXPECT_EQ(ChooseTab(kTabHex, true, row), kTabHex);
    row.PreferredTab = -1;
    EXPECT_EQ(ChooseTab(kTabHex, false, row), kTabHex);
    row.Details = std::make_shared<WebSocketFrameDetails>();
    row.Details->PreferredTab = kTabHex;
    EXPECT_EQ(ChooseTab(kTabPretty, false, row), kTabHex);

    StreamView ws;
    ws.Kind = kKindWebSocket;
    StreamRow pending;
    pending.Ready = 0;
    pending.PreviewText = "preview";
    EXPECT_EQ(ChooseEditorText(ws, &pending, kTabPretty, 1).Text, "preview");
}

TEST(MessagesPaneApplyViewTest, Decisions) {
    auto r = test::MakeWebSocketRecord("");
    AddFrame(*r, true, {.Payload = "a", .Timing = 1});
    AddFrame(*r, false, {.Payload = "b", .Timing = 2});
    StreamView two = BuildWebSocketView(r.get());
    StreamView one = two;
    one.Rows.pop_back();
    StreamView moved = two;
    moved.Rows[1].OffsetText = "5";
    StreamView sse = two;
    sse.Kind = kKindSse;
    struct Case {
        const char* name;
        bool sameRecord;
        const StreamView* shown;
        const StreamView* fresh;
        bool built;
        ApplyViewAction action;
    } cases[] = {
        {"other_record", false, &two, &two, true, ApplyViewAction::Load},
        {"other_kind", true, &two, &sse, true, ApplyViewAction::Load},
        {"fewer_rows", true, &two, &one, true, ApplyViewAction::Load},
        {"more_rows", true, &one, &two, true, ApplyViewAction::Append},
        {"same_rows_built", true, &two, &two, true, ApplyViewAction::Keep},
        {"same_rows_not_built", true, &two, &two, false, ApplyViewAction::ReplaceRows},
        {"same_count_changed", true, &two, &moved, true, ApplyViewAction::ReplaceRows},
        {"sse_same_count", true, &sse, &sse, true, ApplyViewAction::ReplaceRows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecideApplyView(c.sameRecord, *c.shown, *c.fresh, c.built), c.action);
    }
}

TEST(MessagesPaneLayoutTest, FilterRowGridScrollBarAndTabs) {
    PaneLayout l = ComputePaneLayout({.ClientWidth = 612, .ClientHeight = 506, .TypeComboWidth = 50,
                                      .DirectionComboWidth = 60, .ScrollBarVisible = true,
                                      .SystemScrollBarWidth = 17});
    ASSERT_TRUE(l.Valid);
    ASSERT_TRUE(l.PlaceBody);
    // Inner width 600; inner height 500, 472 below the filter row.
    EXPECT_EQ(l.TypeCombo, (PaneRect{6, 0, 90, 22}));
    EXPECT_EQ(l.DirectionCombo, (PaneRect{100, 0, 76, 22}));
    EXPECT_EQ(l.Search, (PaneRect{180, 0, 426, 22}));
    // Details 212, grid share 260.
    EXPECT_EQ(l.Grid, (PaneRect{6, 28, 600 - 14, 256}));
    EXPECT_EQ(l.ScrollBar, (PaneRect{6 + 586 + 1, 28, 13, 256}));
    EXPECT_EQ(l.Tabs, (PaneRect{6, 288, 600, 500 - 288}));

    PaneLayout small = ComputePaneLayout({.ClientWidth = 112, .ClientHeight = 206, .TypeComboWidth = 500,
                                          .DirectionComboWidth = 130, .ScrollBarVisible = true,
                                          .SystemScrollBarWidth = 12});
    ASSERT_TRUE(small.PlaceBody);
    EXPECT_EQ(small.TypeCombo.Width, 60);
    EXPECT_EQ(small.DirectionCombo.Width, 76);
    EXPECT_EQ(small.Search.Width, 40);
    // 172 below the filter row: details 150, so the grid takes min(168, 130).
    EXPECT_EQ(small.Grid.Height, 130);
    EXPECT_EQ(small.Grid.Width, 100 - 11);
    EXPECT_EQ(small.ScrollBar.Width, 10);

    EXPECT_FALSE(ComputePaneLayout({.ClientWidth = 12, .ClientHeight = 100}).Valid);
    PaneLayout flat = ComputePaneLayout({.ClientWidth = 100, .ClientHeight = 30});
    EXPECT_TRUE(flat.Valid);
    EXPECT_FALSE(flat.PlaceBody);
}

// The combos are as wide as their longest choice whenever the row has room
// for them beside a 40-pixel search box, so "All types" and "All directions"
// never show cut at the pane's default width (360).
TEST(MessagesPaneLayoutTest, FilterCombosFitTheirLongestChoice) {
    struct Case {
        const char* name;
        int clientWidth, typeNeeds, directionNeeds;
        int typeWidth, directionWidth, searchWidth;
    };
    const Case cases[] = {
        {"default pane width", 360, 112, 138, 112, 138, 90},
        {"exactly room for both and the search", 310, 112, 138, 112, 138, 40},
        {"a pixel short shares the room", 309, 112, 138, 111, 137, 41},
        {"narrow: shared down to the floors", 150, 112, 138, 60, 76, 40},
        {"short choices keep the old least widths", 360, 40, 50, 90, 76, 174},
        {"wide pane keeps them at their need", 1200, 150, 160, 150, 160, 1188 - 318},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PaneLayout l = ComputePaneLayout({.ClientWidth = c.clientWidth, .ClientHeight = 400,
                                                .TypeComboWidth = c.typeNeeds, .DirectionComboWidth = c.directionNeeds});
        ASSERT_TRUE(l.Valid);
        EXPECT_EQ(l.TypeCombo.Width, c.typeWidth);
        EXPECT_EQ(l.DirectionCombo.Width, c.directionWidth);
        EXPECT_EQ(l.DirectionCombo.X, l.TypeCombo.X + l.TypeCombo.Width + 4);
        EXPECT_EQ(l.Search.X, l.TypeCombo.X + l.TypeCombo.Width + l.DirectionCombo.Width + 8);
        EXPECT_EQ(l.Search.Width, c.searchWidth);
    }
}

TEST(MessagesPaneRefreshTest, RepeatedSelectionsOfTheShownRecordRefreshOnce) {
    TransactionRecord a, b;
    PaneRefreshCoalescer c;
    using A = PaneRefreshCoalescer::Action;
    EXPECT_EQ(c.OnSelected(&a, true, nullptr, true), A::ShowNow);
    EXPECT_EQ(c.OnSelected(&a, true, &a, true), A::ArmTimer);
    EXPECT_EQ(c.OnSelected(&a, true, &a, true), A::None);
    EXPECT_EQ(c.OnSelected(&a, true, &a, true), A::None);
    EXPECT_EQ(c.OnTimer(&a), &a);
    EXPECT_FALSE(c.TimerArmed());
    EXPECT_EQ(c.OnTimer(&a), nullptr);
    // The pending record is dropped when another one is shown meanwhile.
    EXPECT_EQ(c.OnSelected(&a, true, &a, true), A::ArmTimer);
    EXPECT_EQ(c.OnTimer(&b), nullptr);
    // A record that is not a stream, or none, empties the pane and cancels.
    EXPECT_EQ(c.OnSelected(&a, true, &a, true), A::ArmTimer);
    EXPECT_EQ(c.OnSelected(&b, false, &a, true), A::Clear);
    EXPECT_FALSE(c.TimerArmed());
    EXPECT_EQ(c.OnSelected(nullptr, true, &a, true), A::Clear);
    EXPECT_EQ(c.OnSelected(&b, true, &a, true), A::ShowNow);
    EXPECT_EQ(c.OnSelected(&a, true, &a, false), A::None);
}

}  // namespace
}  // namespace corvane
