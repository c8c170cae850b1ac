// The column header's menu: what it offers for the clicked column and what a
// choice does to the grid.

#include <gtest/gtest.h>

#include "ui/shell/commands/GridHeaderMenu.h"

namespace corvane {
namespace {

using Kind = GridHeaderAction::Kind;

std::vector<GridHeaderColumn> Columns() {
    return {{0, "#", true, true, HeaderAlignment::Right},
            {3, "URL", true, true, HeaderAlignment::Left},
            {5, "Host", false, true, HeaderAlignment::Center},
            {7, "", true, true, HeaderAlignment::Left},        // the marker: no caption
            {9, "Internal", true, false, HeaderAlignment::Left}};  // never offered
}

const GridHeaderMenuItem* ItemOf(const std::vector<GridHeaderMenuItem>& items, int id) {
    for (const GridHeaderMenuItem& item : items)
        if (item.Id == id) return &item;
    return nullptr;
}

TEST(GridHeaderMenu, OffersCaptionedColumnsAndTheClickedColumnsState) {
    const GridHeaderMenu menu = BuildGridHeaderMenu(Columns(), 5, true);
    ASSERT_EQ(menu.Columns.size(), 3u) << "no uncaptioned or unoffered column";
    EXPECT_EQ(menu.Columns[0].Id, kHeaderColumnBase + 0);
    EXPECT_EQ(menu.Columns[2].Text, "Host");
    EXPECT_FALSE(menu.Columns[2].Checked) << "checked while shown";
    EXPECT_TRUE(menu.Columns[1].Checked);
    EXPECT_TRUE(ItemOf(menu.Alignments, kHeaderAlignCenter)->Checked);
    EXPECT_FALSE(ItemOf(menu.Alignments, kHeaderAlignLeft)->Checked);
    EXPECT_TRUE(ItemOf(menu.Items, kHeaderRemoveColumn)->Enabled);
    EXPECT_TRUE(ItemOf(menu.Items, kHeaderAutoWidths)->Checked);
    ASSERT_NE(ItemOf(menu.Items, kHeaderResetColumns), nullptr);

    const GridHeaderMenu marker = BuildGridHeaderMenu(Columns(), 7, false);
    EXPECT_FALSE(ItemOf(marker.Items, kHeaderRemoveColumn)->Enabled) << "a column without caption stays";
    EXPECT_FALSE(ItemOf(marker.Items, kHeaderAutoWidths)->Checked);
    const GridHeaderMenu beside = BuildGridHeaderMenu(Columns(), -1, false);
    EXPECT_FALSE(ItemOf(beside.Items, kHeaderRemoveColumn)->Enabled);
    EXPECT_FALSE(ItemOf(beside.Alignments, kHeaderAlignLeft)->Enabled) << "no column to align";
}

TEST(GridHeaderMenu, ChoicesAndWhatTheyDo) {
    struct Case {
        const char* name;
        int clicked;
        int chosen;
        Kind what;
        int item;
        HeaderAlignment alignment;
    } cases[] = {
        {"nothing chosen", 3, 0, Kind::None, -1, HeaderAlignment::Left},
        {"remove the clicked column", 3, kHeaderRemoveColumn, Kind::HideColumn, 3, HeaderAlignment::Left},
        {"remove beside every column", -1, kHeaderRemoveColumn, Kind::None, -1, HeaderAlignment::Left},
        {"remove the uncaptioned marker", 7, kHeaderRemoveColumn, Kind::None, -1, HeaderAlignment::Left},
        {"automatic widths", -1, kHeaderAutoWidths, Kind::ToggleAutoWidths, -1, HeaderAlignment::Left},
        {"align right", 3, kHeaderAlignRight, Kind::Align, 3, HeaderAlignment::Right},
        {"align centre", 0, kHeaderAlignCenter, Kind::Align, 0, HeaderAlignment::Center},
        {"align beside every column", -1, kHeaderAlignLeft, Kind::None, -1, HeaderAlignment::Left},
        {"reset", 3, kHeaderResetColumns, Kind::ResetColumns, -1, HeaderAlignment::Left},
        {"hide a shown column", 3, kHeaderColumnBase + 0, Kind::HideColumn, 0, HeaderAlignment::Left},
        {"show a hidden column", 3, kHeaderColumnBase + 5, Kind::ShowColumn, 5, HeaderAlignment::Left},
        {"a column never offered", 3, kHeaderColumnBase + 9, Kind::None, -1, HeaderAlignment::Left},
        {"a column that does not exist", 3, kHeaderColumnBase + 40, Kind::None, -1, HeaderAlignment::Left},
        {"an id between the groups", 3, 13, Kind::None, -1, HeaderAlignment::Left},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GridHeaderAction action = DecideGridHeaderChoice(Columns(), c.clicked, c.chosen);
        EXPECT_EQ(action.What, c.what);
        if (c.what != Kind::None && c.what != Kind::ToggleAutoWidths && c.what != Kind::ResetColumns) {
            EXPECT_EQ(action.ItemIndex, c.item);
        }
        if (c.what == Kind::Align) {
            EXPECT_EQ(action.Alignment, c.alignment);
        }
    }
}

}  // namespace
}  // namespace corvane
