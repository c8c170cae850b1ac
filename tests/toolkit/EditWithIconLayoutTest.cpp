#include "ui/toolkit/EditWithIconLayout.h"

#include <gtest/gtest.h>

#include "ui/toolkit/AppTheme.h"

namespace corvane {
namespace {

TEST(EditWithIconLayoutTest, MarginsScaleWithTheResolution) {
    struct Case {
        const char* name;
        int dpi;
        EditWithIconState state;
        int left, right;
    };
    const Case cases[] = {
        {"96 dpi empty", 96, {true, false, false}, 20, 6},
        {"96 dpi with text", 96, {true, false, true}, 20, 26},
        {"144 dpi empty", 144, {true, false, false}, 30, 9},
        {"144 dpi with text", 144, {true, false, true}, 30, 39},
        {"read-only with text", 144, {true, true, true}, 30, 9},
        {"disabled with text", 96, {false, false, true}, 20, 6},
        {"192 dpi with text", 192, {true, false, true}, 40, 52},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditWithIconLayout l = ComputeEditWithIconLayout({0, 0, 200, 24}, c.dpi, c.dpi, c.state);
        EXPECT_EQ(l.leftMargin, c.left);
        EXPECT_EQ(l.rightMargin, c.right);
    }
}

TEST(EditWithIconLayoutTest, IconAndClearButtonRectangles) {
    struct Case {
        const char* name;
        Rect client;
        int dpi;
        Rect search, clear;
        int glyph;
    };
    const Case cases[] = {
        // 24 high: icon 14 at (3, 5); button 16 at right - 6 - 16, centred.
        {"96 dpi, 24 high", {0, 0, 200, 24}, 96, {3, 5, 17, 19}, {178, 4, 194, 20}, 10},
        {"offset client", {10, 20, 110, 44}, 96, {13, 25, 27, 39}, {88, 24, 104, 40}, 10},
        // 144 dpi: icon 21 at 4, button 24 at right - 9 - 24.
        {"144 dpi, 36 high", {0, 0, 300, 36}, 144, {4, 7, 25, 28}, {267, 6, 291, 30}, 18},
        // Below 20 high the button is as tall as the height less 4.
        {"18 high", {0, 0, 200, 18}, 96, {3, 2, 17, 16}, {180, 2, 194, 16}, 8},
        {"20 high", {0, 0, 200, 20}, 96, {3, 3, 17, 17}, {178, 2, 194, 18}, 10},
        {"3 high: no room", {0, 0, 200, 3}, 96, {3, 0, 17, 14}, {194, 1, 194, 1}, 8},
        {"too narrow: pinned left", {0, 0, 10, 24}, 96, {3, 5, 17, 19}, {0, 4, 16, 20}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditWithIconLayout l = ComputeEditWithIconLayout(c.client, c.dpi, c.dpi, {true, false, true});
        EXPECT_EQ(l.searchIcon, c.search);
        EXPECT_EQ(l.clearButton, c.clear);
        EXPECT_EQ(l.clearGlyphSize, c.glyph);
        EXPECT_EQ(l.clearCircle, c.clear.Inflated(-c.dpi / 96, -c.dpi / 96));
    }
}

TEST(EditWithIconLayoutTest, CueTextAndRepaintArea) {
    EditWithIconLayout l = ComputeEditWithIconLayout({0, 0, 200, 24}, 96, 96, {});
    EXPECT_EQ(l.cueText, (Rect{20, 0, 194, 24}));
    EXPECT_EQ(l.iconRepaintArea, (Rect{1, 3, 194, 21}));
}

TEST(EditWithIconLayoutTest, CueTextVisibility) {
    EXPECT_TRUE(IsCueTextShown(true, false, true, true));    // empty focused box after SetCueBanner
    EXPECT_FALSE(IsCueTextShown(true, true, true, true));    // gone with the first character
    EXPECT_FALSE(IsCueTextShown(true, false, false, true));  // focused without the flag
    EXPECT_TRUE(IsCueTextShown(true, false, false, false));
    EXPECT_FALSE(IsCueTextShown(false, false, true, false));
}

TEST(EditWithIconLayoutTest, Colours) {
    COLORREF c = 0;
    EXPECT_FALSE(ClearButtonCircleColor(kThemeDark, false, true, &c));
    ASSERT_TRUE(ClearButtonCircleColor(kThemeDark, true, true, &c));
    EXPECT_EQ(c, HtmlColor(0x434C58));
    ASSERT_TRUE(ClearButtonCircleColor(kThemeDark, true, false, &c));
    EXPECT_EQ(c, HtmlColor(0x333B47));
    ASSERT_TRUE(ClearButtonCircleColor(kThemeLight, true, true, &c));
    EXPECT_EQ(c, HtmlColor(0xDDE5EE));
    ASSERT_TRUE(ClearButtonCircleColor(kThemeLight, true, false, &c));
    EXPECT_EQ(c, HtmlColor(0xEBF1F6));
    EXPECT_EQ(CueTextColor(kThemeDark), 0x787878u);
    EXPECT_EQ(CueTextColor(kThemeLight), 0xA0A0A0u);
    EXPECT_EQ(GetFilterEditColors(kThemeDark).background, 0x252525u);
    EXPECT_EQ(GetFilterEditColors(kThemeLight).frame, 0xA0A0A0u);
}

}  // namespace
}  // namespace corvane
