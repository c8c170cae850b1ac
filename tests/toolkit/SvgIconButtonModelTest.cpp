#include "ui/toolkit/SvgIconButtonModel.h"

#include <gtest/gtest.h>

#include "ui/toolkit/AppTheme.h"

namespace corvane {
namespace {

TEST(SvgIconButtonModelTest, ColoursByTheme) {
    const SvgIconButtonColors light = GetSvgIconButtonColors(kThemeLight);
    EXPECT_EQ(light.normal, HtmlColor(0x5C6370));
    EXPECT_EQ(light.hot, HtmlColor(0x2C3038));
    EXPECT_EQ(light.disabled, HtmlColor(0x0C0C0C));
    const SvgIconButtonColors dark = GetSvgIconButtonColors(kThemeDark);
    EXPECT_EQ(dark.normal, HtmlColor(0xADADAD));  // 16 % towards the dark background
    EXPECT_EQ(dark.hot, HtmlColor(0xDDDDDD));     // 42 % towards white
    EXPECT_EQ(dark.disabled, HtmlColor(0x555555));
    EXPECT_EQ(SvgIconButtonBackColor(kThemeDark), HtmlColor(0x252525));
    EXPECT_EQ(SvgIconButtonBackColor(kThemeLight), HtmlColor(0xFFFFFF));
    const SvgIconStyle style = SvgIconButtonStyle(dark.hot, 144);
    EXPECT_EQ(style.size, 36);
    EXPECT_FLOAT_EQ(style.strokeWidth, 1.4f);
    EXPECT_FLOAT_EQ(style.opacity, 1.0f);
}

TEST(SvgIconButtonModelTest, PictureRectangleAndChoice) {
    EXPECT_EQ(SvgIconButtonPictureRect({0, 0, 40, 32}, 96), (Rect{4, 4, 36, 28}));
    EXPECT_EQ(SvgIconButtonPictureRect({0, 0, 40, 32}, 192), (Rect{8, 8, 32, 24}));
    EXPECT_EQ(SvgIconButtonPictureRect({0, 0, 6, 40}, 96), (Rect{3, 4, 3, 36}));  // at most half the width
    EXPECT_EQ(ChooseIconButtonPicture(true, true, true), IconButtonPicture::Disabled);
    EXPECT_EQ(ChooseIconButtonPicture(false, true, false), IconButtonPicture::Hot);
    EXPECT_EQ(ChooseIconButtonPicture(false, false, true), IconButtonPicture::Hot);
    EXPECT_EQ(ChooseIconButtonPicture(false, false, false), IconButtonPicture::Normal);
}

TEST(SvgIconButtonModelTest, ClickNeedsPressAndReleaseInsideWhileEnabled) {
    struct Case {
        const char* name;
        bool downInside, upInside, enabled, click;
    };
    const Case cases[] = {
        {"inside, enabled", true, true, true, true},
        {"released outside", true, false, true, false},
        {"pressed outside", false, true, true, false},
        {"disabled", true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IconButtonMouse mouse;
        mouse.OnMouseMove(true);
        EXPECT_EQ(mouse.OnButtonDown(c.downInside), c.downInside);  // capture only on a press inside
        bool redraw = false;
        EXPECT_EQ(mouse.OnButtonUp(c.upInside, c.enabled, &redraw), c.click);
        EXPECT_TRUE(redraw);
        EXPECT_FALSE(mouse.pressed());
        EXPECT_EQ(mouse.hot(), c.upInside);
    }
}

TEST(SvgIconButtonModelTest, HotPressedAndTrackingStates) {
    IconButtonMouse mouse;
    EXPECT_TRUE(mouse.OnMouseMove(true));
    EXPECT_FALSE(mouse.OnMouseMove(true));  // no change, no redraw
    EXPECT_TRUE(mouse.NeedsLeaveTracking());
    mouse.SetTracking(true);
    EXPECT_FALSE(mouse.NeedsLeaveTracking());
    EXPECT_TRUE(mouse.OnMouseLeave());
    EXPECT_FALSE(mouse.hot());
    EXPECT_FALSE(mouse.OnMouseLeave());

    mouse.OnMouseMove(true);
    mouse.OnButtonDown(true);
    mouse.OnKillFocus();
    EXPECT_FALSE(mouse.pressed());
    EXPECT_TRUE(mouse.hot());
    mouse.OnButtonDown(true);
    mouse.OnEnable(false);
    EXPECT_FALSE(mouse.pressed());
    EXPECT_FALSE(mouse.hot());
}

TEST(SvgIconButtonModelTest, TooltipTitleAndDescription) {
    EXPECT_EQ(SplitTooltipTitle("Filter\nShow only matching traffic"),
              (std::pair<std::string, std::string>{"Filter", "Show only matching traffic"}));
    EXPECT_EQ(SplitTooltipTitle("Filter"), (std::pair<std::string, std::string>{"Filter", ""}));
    EXPECT_EQ(SplitTooltipTitle("a\nb\nc"), (std::pair<std::string, std::string>{"a", "b\nc"}));
}

}  // namespace
}  // namespace corvane
