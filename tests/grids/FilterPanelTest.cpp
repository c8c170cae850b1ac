#include "ui/grids/FilterPanel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/grids/FieldPicker.h"
#include "ui/grids/Grid.h"

namespace corvane {
namespace {

class NoObserver : public LayoutObserver {
public:
    void OnGridLayoutChanged() override {}
};

// One column (item 0) holding the given texts.
class OneColumnGrid {
public:
    explicit OneColumnGrid(std::vector<std::string> cells) : grid(observer) {
        ReportColumn c;
        c.ItemIndex = 0;
        c.Caption = "Type Category (internal)";
        grid.Model().AddColumn(c);
        for (std::string& cell : cells)
            grid.Model().AddRecord(std::make_unique<ValueRecord>(std::vector<std::string>{std::move(cell)}));
    }
    NoObserver observer;
    CGrid grid;
};

TEST(FilterPanel, NormalisesTheStoredTypeValue) {
    using Action = NormalizedFilterValue::Action;
    struct Case {
        const char* stored;
        Action action;
        const char* value;
    };
    const Case cases[] = {
        {"HTML", Action::Store, "web"},
        {"image", Action::Store, "web"},
        {"web", Action::Keep, "web"},
        {"JSON", Action::Keep, "JSON"},  // differs only in case: unchanged
        {" json \nxml", Action::Store, "json"},
        {"font", Action::Erase, "font"},
        {"video", Action::Erase, "video"},  // names no chip
        {"  ", Action::Erase, ""},
        {"", Action::Keep, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const NormalizedFilterValue n = NormalizeTypeFilterValue(c.stored, TypeFilterGroups());
        EXPECT_EQ(n.action, c.action);
        EXPECT_EQ(n.value, c.value);
    }

    OneColumnGrid g({});
    g.grid.ColumnFilterMap[0] = "HTML";
    EXPECT_TRUE(NormalizeFieldFilter(g.grid, 0, TypeFilterGroups()));
    EXPECT_EQ(g.grid.ColumnFilterMap[0], "web");
    EXPECT_FALSE(NormalizeFieldFilter(g.grid, 0, TypeFilterGroups())) << "already normal";
    g.grid.ColumnFilterMap[0] = "Font";
    EXPECT_TRUE(NormalizeFieldFilter(g.grid, 0, TypeFilterGroups()));
    EXPECT_EQ(g.grid.ColumnFilterMap.count(0), 0u);
    g.grid.ColumnFilterMap[7] = "font";
    EXPECT_FALSE(NormalizeFieldFilter(g.grid, 7, TypeFilterGroups())) << "no such column";
}

TEST(FilterPanel, ButtonCaptions) {
    const FieldFilterSpec& app = FieldFilterSpecs()[0];
    const FieldFilterSpec& type = FieldFilterSpecs()[2];
    EXPECT_EQ(FieldButtonCaption(app, ""), "All applications");
    EXPECT_EQ(FieldButtonCaption(app, "curl"), "curl");
    EXPECT_EQ(FieldButtonCaption(type, "HTML"), "Web");
    EXPECT_EQ(FieldButtonCaption(type, "websocket"), "WS");
    EXPECT_EQ(FieldButtonCaption(type, "font"), "All types");
    EXPECT_EQ(type.buttonId, 1170);
    EXPECT_EQ(type.mode, PickerMode::Chips);
}

TEST(FilterPanel, FrozenTextClampsTheCount) {
    struct Case {
        int count;
        const char* text;
    };
    const Case cases[] = {
        {10, "Grid frozen - 10 new"},
        {99999, "Grid frozen - 99999 new"},
        {100000, "Grid frozen - 99999+ new"},
        {-5, "Grid frozen - 0 new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        FilterBarLayoutInput in;
        in.newRowCount = c.count;
        const FilterBarLayout l = ComputeFilterBarLayout(in);
        EXPECT_EQ(FormatFrozenText(l.displayedCount, l.overflow), c.text);
    }
}

TEST(FilterPanel, BarLayoutDropsTheFilteredOutIndicatorFirst) {
    FilterBarLayoutInput in;
    in.rightEdge = 1000;
    in.leftLimit = 400;
    in.filteredOutShown = true;
    in.filteredOutWidth = 60;
    FilterBarLayout l = ComputeFilterBarLayout(in);
    // c = 992; room = 992 - 400 - 8 - 190 = 394 >= 68: it fits.
    EXPECT_FALSE(l.hideFilteredOut);
    EXPECT_EQ(l.filteredOutLeft, 932);
    EXPECT_EQ(l.filteredOutRight, 992);
    EXPECT_EQ(l.frozenRight, 924);
    EXPECT_EQ(l.frozenLeft, 734);

    in.leftLimit = 727;  // room = 992 - 727 - 8 - 190 = 67 < 68
    l = ComputeFilterBarLayout(in);
    EXPECT_TRUE(l.hideFilteredOut);
    EXPECT_EQ(l.frozenRight, 992);
    EXPECT_EQ(l.frozenLeft, 802);

    in.leftLimit = 726;  // exactly 68: fits
    EXPECT_FALSE(ComputeFilterBarLayout(in).hideFilteredOut);

    in.filteredOutShown = false;
    l = ComputeFilterBarLayout(in);
    EXPECT_FALSE(l.hideFilteredOut);
    EXPECT_EQ(l.filteredOutRight, 0);
    EXPECT_EQ(l.frozenRight, 992);

    in.filteredOutShown = true;
    in.filteredOutWidth = 0;
    EXPECT_FALSE(ComputeFilterBarLayout(in).hideFilteredOut) << "a zero width has nothing to hide";
}

std::vector<std::string> Titles(const std::vector<FilterPickItem>& items) {
    std::vector<std::string> out;
    for (const FilterPickItem& i : items) out.push_back(i.title);
    return out;
}

TEST(FieldPicker, ColumnValuesAreCutTrimmedAndOfferedOnce) {
    OneColumnGrid g({"text/html; charset=utf-8", "Text/HTML", "  ", "zeta", "alpha", "TEXT/html ;x"});
    g.grid.ColumnFilterMap[0] = "stored-only";
    EXPECT_EQ(Titles(BuildColumnValues(g.grid, 0)),
              (std::vector<std::string>{"[Empty]", "alpha", "stored-only", "text/html", "zeta"}));

    g.grid.ColumnFilterMap[0] = "TEXT/HTML";
    const std::vector<FilterPickItem> items = BuildColumnValues(g.grid, 0);
    EXPECT_EQ(Titles(items), (std::vector<std::string>{"[Empty]", "alpha", "TEXT/HTML", "zeta"}))
        << "the stored spelling comes first and wins";

    EXPECT_TRUE(BuildColumnValues(g.grid, -1).empty());
    EXPECT_EQ(Titles(BuildColumnValues(g.grid, 5)), (std::vector<std::string>{})) << "no such column, no stored value";
}

std::vector<std::string> RowTitles(const PickList& list) {
    std::vector<std::string> out;
    for (const PickRow& r : list.rows) out.push_back(r.item.title);
    return out;
}

TEST(FieldPicker, GroupedListShowsHeadersAboveTheirFirstMatch) {
    const auto& items = TypeFilterGroups();
    PickList all = FillPickList(items, "", true, "No types found", "");
    EXPECT_EQ(all.rows.size(), items.size());
    EXPECT_EQ(all.rows[0].bits, kPickRowHeader);
    EXPECT_EQ(all.rows[1].bits, kPickRowSelectable | kPickRowIndented);

    PickList some = FillPickList(items, " S ", true, "No types found", "sse");
    // "General" has no title holding an "s": its header stays away.
    EXPECT_EQ(RowTitles(some), (std::vector<std::string>{"Data", "JSON", "Streaming", "WS", "SSE"}));
    EXPECT_EQ(some.selected, 4);
    EXPECT_EQ(some.topRow, 2);

    PickList none = FillPickList(items, "zzz", true, "No types found", "json");
    ASSERT_EQ(none.rows.size(), 1u);
    EXPECT_EQ(none.rows[0].bits, kPickRowNothingFound);
    EXPECT_EQ(none.rows[0].item.title, "No types found");
    EXPECT_EQ(none.selected, -1);
    EXPECT_FALSE(MoveSelection(none, 1)) << "the nothing-found row is never picked";
}

TEST(FieldPicker, MoveSelectionSkipsHeadersAndStopsAtTheEnds) {
    PickList list = FillPickList(TypeFilterGroups(), "", true, "", "");
    ASSERT_EQ(list.selected, -1);
    EXPECT_TRUE(MoveSelection(list, 1));
    EXPECT_EQ(list.selected, 1) << "Down from nothing: the first selectable row";
    EXPECT_FALSE(MoveSelection(list, -1));
    EXPECT_EQ(list.selected, 1) << "at the top the selection stays";
    list.selected = 3;
    EXPECT_TRUE(MoveSelection(list, 1));
    EXPECT_EQ(list.selected, 5) << "the header is skipped";
    EXPECT_EQ(list.topRow, 2);

    PickList fromBottom = FillPickList(TypeFilterGroups(), "", true, "", "");
    EXPECT_TRUE(MoveSelection(fromBottom, -1));
    EXPECT_EQ(fromBottom.selected, 12) << "Up from nothing: the last selectable row";
    EXPECT_FALSE(MoveSelection(fromBottom, 1));
    EXPECT_EQ(fromBottom.selected, 12);
}

TEST(FieldPicker, WheelMovesByNotchesWithinTheRows) {
    EXPECT_EQ(WheelTopRow(100, 10, 50, -120, 3), 53);
    EXPECT_EQ(WheelTopRow(100, 10, 50, -240, 3), 56) << "twice as far as 120";
    EXPECT_EQ(WheelTopRow(100, 10, 50, 120, 3), 47);
    EXPECT_EQ(WheelTopRow(100, 10, 50, 30, 3), 47) << "less than a notch still moves one";
    EXPECT_EQ(WheelTopRow(100, 10, 89, -120, 3), 90) << "clamped at the last page";
    EXPECT_EQ(WheelTopRow(100, 10, 1, 120, 3), 0);
    EXPECT_EQ(WheelTopRow(100, 10, 50, -120, 0), 51) << "no lines setting reads as one";
    EXPECT_EQ(WheelTopRow(8, 10, 0, -120, 3), 0) << "all rows fit: nothing scrolls";
}

TEST(FieldPicker, ChipsAreCappedAtOneHundred) {
    std::vector<FilterPickItem> items;
    items.push_back({"Group", "", false, true});
    for (int i = 0; i < 150; ++i) items.push_back({"v" + std::to_string(i), "k" + std::to_string(i), true, false});
    const ChipFace face = BuildChips(items, "K7");
    ASSERT_EQ(face.chips.size(), 100u);
    EXPECT_EQ(face.chips.back().id, 5099);
    ASSERT_EQ(face.groups.size(), 1u);
    EXPECT_EQ(face.groups[0].label, "GROUP");
    EXPECT_EQ(face.groups[0].labelId, 5100);
    EXPECT_EQ(face.groups[0].chips.size(), 100u);
    int checked = 0;
    for (const auto& chip : face.chips) checked += chip.checked;
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(face.chips[7].checked);
}

TEST(FieldPicker, ChipGroupsFollowTheHeaders) {
    const ChipFace face = BuildChips(TypeFilterGroups(), "web");
    ASSERT_EQ(face.groups.size(), 3u);
    EXPECT_EQ(face.groups[1].label, "GENERAL");
    EXPECT_EQ(face.groups[1].chips, (std::vector<int>{3, 4, 5, 6}));
    EXPECT_EQ(face.chips.size(), 10u);
    EXPECT_TRUE(face.chips[3].checked);
    const ChipFace loose = BuildChips({{"a", "a", true, false}, {"", "", false, true}, {"b", "b", true, false}}, "");
    ASSERT_EQ(loose.groups.size(), 2u);
    EXPECT_EQ(loose.groups[0].labelId, 0) << "chips before any header form an unlabelled group";
    EXPECT_EQ(loose.groups[1].labelId, 0) << "a header without a title has no label";
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(FilterPanel, BarPlacesTheSearchBoxAndIndicators) {
    FilterBarInput in;
    in.client = {0, 0, 800, 30};
    in.buttonsRight = 400;
    in.searchWidth = 200;
    in.searchHeight = 20;
    in.searchTop = 2;
    in.filteredOutExists = true;
    in.filteredOutFlag = true;
    in.filteredOutWidth = 60;
    FilterBarPlacement p = LayoutFilterBar(in);
    EXPECT_EQ(p.searchBox, (Rect{598, 2, 798, 22}));
    EXPECT_FALSE(p.frozenShown);
    ASSERT_TRUE(p.filteredOutShown);
    EXPECT_EQ(p.filteredOut, (Rect{530, 2, 590, 22}));

    in.buttonsRight = 523;  // 530 < 523 + 8: no room
    EXPECT_FALSE(LayoutFilterBar(in).filteredOutShown);
    in.buttonsRight = 522;
    EXPECT_TRUE(LayoutFilterBar(in).filteredOutShown);

    in.client.right = 500;  // too narrow: the box goes right of the buttons, past the edge
    in.buttonsRight = 400;
    p = LayoutFilterBar(in);
    EXPECT_EQ(p.searchBox.left, 408);
    EXPECT_EQ(p.searchBox.right, 608);
    EXPECT_FALSE(p.filteredOutShown);

    in.client.right = 800;
    in.frozen = true;
    in.newRowCount = 5;
    p = LayoutFilterBar(in);
    ASSERT_TRUE(p.frozenShown);
    EXPECT_EQ(p.frozenIndicator, (Rect{400, 2, 590, 22}));
    EXPECT_EQ(p.frozenText, "Grid frozen - 5 new");
    EXPECT_FALSE(p.filteredOutShown) << "the frozen indicator takes the room first";

    in.buttonsRight = 100;
    p = LayoutFilterBar(in);
    ASSERT_TRUE(p.filteredOutShown);
    EXPECT_EQ(p.filteredOut, (Rect{530, 2, 590, 22}));
    EXPECT_EQ(p.frozenIndicator, (Rect{332, 2, 522, 22}));
}

class Pitch7Font : public TextMeasurer {
public:
    TextExtent Measure(std::string_view text) const override { return {static_cast<int>(text.size()) * 7, 13}; }
};

TEST(FieldPicker, ChipGroupsWrapIntoRows) {
    const ChipFace face = BuildChips(TypeFilterGroups(), "");
    Pitch7Font font;
    const ChipFacePlaces p = LayoutChipGroups(face, Rect{0, 0, 200, 300}, font, 14);
    EXPECT_EQ(p.labels[0], (Rect{10, 10, 190, 24}));
    EXPECT_EQ(p.chips[0], (Rect{10, 28, 58, 48}));   // JSON: 28 + 20 wide
    EXPECT_EQ(p.chips[1], (Rect{63, 28, 104, 48}));  // XML, 5 after it
    EXPECT_EQ(p.chips[2], (Rect{10, 53, 93, 73}));   // "Form data" does not fit the row: a new one, 25 lower
    EXPECT_EQ(p.labels[1], (Rect{10, 83, 190, 97})) << "10 between groups";
    const ChipFacePlaces narrow = LayoutChipGroups(face, Rect{0, 0, 60, 300}, font, 14);
    EXPECT_EQ(narrow.chips[2].Width(), 40) << "a chip is never wider than the room";
}

TEST(FieldPicker, ListFaceLeavesRoomForTheScrollBar) {
    const PickerListPlaces withBar = LayoutPickerList(Rect{0, 0, 300, 200}, 20, true, 8);
    EXPECT_EQ(withBar.searchBox, (Rect{1, 1, 299, 21}));
    EXPECT_EQ(withBar.list, (Rect{1, 22, 290, 199}));
    EXPECT_EQ(withBar.scrollBar, (Rect{291, 22, 299, 199}));
    const PickerListPlaces noBar = LayoutPickerList(Rect{0, 0, 300, 200}, 20, false, 8);
    EXPECT_EQ(noBar.list, (Rect{1, 22, 299, 199}));
    EXPECT_TRUE(noBar.scrollBar.IsEmpty());
    const PickerListPlaces tiny = LayoutPickerList(Rect{0, 0, 1, 10}, 20, true, 8);
    EXPECT_TRUE(tiny.list.IsEmpty());
}

}  // namespace
}  // namespace corvane
