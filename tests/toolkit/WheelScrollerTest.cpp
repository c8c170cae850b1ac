#include "ui/toolkit/WheelScroller.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvane {
namespace {

TEST(WheelScrollerTest, ScrollsByWholeNotches) {
    struct Step {
        int delta;
        std::optional<int> top;  // the new top row, none when the list stays
    };
    struct Case {
        const char* name;
        int lines;
        int visible, rows, top;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"three deltas of 40 make one notch", 3, 10, 100, 50, {{-40, {}}, {-40, {}}, {-40, 53}}},
        {"up by one notch", 3, 10, 100, 50, {{120, 47}}},
        {"two notches at once", 3, 10, 100, 50, {{-240, 56}}},
        {"page mode moves visible rows less one", kWheelPageScroll, 10, 100, 50, {{-120, 59}, {120, 50}}},
        {"page mode with one visible row moves one", kWheelPageScroll, 1, 100, 50, {{-120, 51}}},
        {"lines 0 never scrolls", 0, 10, 100, 50, {{-120, {}}, {-480, {}}, {120, {}}}},
        {"clamped at the last full page", 3, 10, 20, 9, {{-120, 10}, {-120, {}}}},
        {"clamped at the top", 3, 10, 100, 1, {{120, 0}, {120, {}}}},
        {"everything fits", 3, 10, 5, 0, {{-120, {}}}},
        {"remainder carries across directions", 3, 10, 100, 50, {{100, {}}, {-90, {}}, {110, 47}}},
        {"a large setting", 40, 10, 100, 50, {{-120, 90}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WheelScroller scroller;
        int top = c.top;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            std::optional<int> next = scroller.Scroll(c.steps[i].delta, c.lines, c.visible, c.rows, top);
            EXPECT_EQ(next, c.steps[i].top);
            if (next) top = *next;
        }
    }
}

TEST(WheelScrollerTest, DeltaIsASigned16BitValue) {
    WheelScroller scroller;
    // 0xFF88 is -120 as the wheel message carries it.
    EXPECT_EQ(scroller.Scroll(0xFF88, 3, 10, 100, 50), 53);
}

TEST(WheelScrollerTest, VisibleRowsAndClamp) {
    EXPECT_EQ(VisibleRows(false, 400, 20), 1);
    EXPECT_EQ(VisibleRows(true, 400, 20), 20);
    EXPECT_EQ(VisibleRows(true, 400, 0), 20);  // unknown item height counts 20
    EXPECT_EQ(VisibleRows(true, 5, 20), 1);
    EXPECT_EQ(ClampTopRow(95, 100, 10), 90);
    EXPECT_EQ(ClampTopRow(-3, 100, 10), 0);
    EXPECT_EQ(ClampTopRow(4, 5, 10), 0);
}

TEST(WheelScrollerTest, OwnBarAppearsOnlyWhileRowsOverflow) {
    const Rect grid{0, 0, 300, 200};
    // Everything fits: the view spans the grid, no bar.
    ScrollBarLayout fits = LayoutScrollBar(grid, {0, 0, 288, 200}, 10, 10, 11);
    EXPECT_FALSE(fits.barShown);
    EXPECT_EQ(fits.viewRight, 300);
    // Overflow: the view narrows by the bar's width plus 1, the bar at its right.
    ScrollBarLayout over = LayoutScrollBar(grid, {0, 0, 300, 200}, 10, 11, 11);
    EXPECT_TRUE(over.barShown);
    EXPECT_EQ(over.viewRight, 288);
    EXPECT_EQ(over.bar, (Rect{289, 0, 300, 200}));
    // A view without width is left where it is.
    ScrollBarLayout collapsed = LayoutScrollBar(grid, {0, 0, 0, 200}, 1, 50, 11);
    EXPECT_EQ(collapsed.viewRight, 0);
}

TEST(WheelScrollerTest, ScrollCodesOfTheOwnBar) {
    const int rows = 100, visible = 10;
    const ScrollInfo info = ScrollInfoFor(40, rows, visible);
    EXPECT_EQ(info, (ScrollInfo{0, 99, 10, 40}));
    EXPECT_EQ(ScrollInfoFor(95, rows, visible).pos, 90);
    EXPECT_EQ(ScrollInfoFor(0, 0, 1), (ScrollInfo{0, 0, 1, 0}));
    struct Case {
        ScrollCode code;
        int thumb;
        int top;
    };
    const Case cases[] = {
        {ScrollCode::LineUp, 0, 39},         {ScrollCode::LineDown, 0, 41},
        {ScrollCode::PageUp, 0, 31},         {ScrollCode::PageDown, 0, 49},
        {ScrollCode::Top, 0, 0},             {ScrollCode::Bottom, 0, 90},
        {ScrollCode::ThumbTrack, 97, 90},    {ScrollCode::ThumbPosition, 12, 12},
        {ScrollCode::EndScroll, 0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        EXPECT_EQ(TopRowForScrollCode(c.code, info, c.thumb, rows, visible), c.top);
    }
}

}  // namespace
}  // namespace corvane
