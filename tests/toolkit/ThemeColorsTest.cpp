#include "ui/toolkit/ThemeColors.h"

#include <gtest/gtest.h>

#include "ui/toolkit/AppTheme.h"

namespace corvane {
namespace {

TEST(ThemeColorsTest, DialogBackgroundByPlacement) {
    struct Case {
        const char* name;
        WindowPlacement placement;
        int theme;
        uint32_t html;
    };
    const Case cases[] = {
        {"dark docked pane", WindowPlacement::Child, kThemeDark, 0x252525},
        {"dark top-level", WindowPlacement::TopLevel, kThemeDark, 0x333333},
        {"dark, not created yet", WindowPlacement::NotCreated, kThemeDark, 0x333333},
        {"light docked pane", WindowPlacement::Child, kThemeLight, 0xFFFFFF},
        {"light top-level", WindowPlacement::TopLevel, kThemeLight, 0xFFFFFF},
        {"unknown theme paints light", WindowPlacement::Child, 1, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetThemeBackColorFor(c.placement, c.theme), HtmlColor(c.html));
    }
    EXPECT_EQ(GetThemeDialogTextColor(kThemeDark), HtmlColor(0xD0D0D0));
    EXPECT_EQ(GetThemeDialogTextColor(kThemeLight), HtmlColor(0x0C0C0C));
}

TEST(ThemeColorsTest, DarkButtonsLightenTheirParentsBackground) {
    struct Case {
        const char* name;
        ButtonKind kind;
        WindowPlacement parent;
        uint32_t back, hot, pushed, disabled, border, borderPushed;
    };
    const Case cases[] = {
        {"push button, docked pane", ButtonKind::PushButton, WindowPlacement::Child,
         0x363636, 0x3F3F3F, 0x2F2F2F, 0x252525, 0x545454, 0x686868},
        {"push button, top-level", ButtonKind::PushButton, WindowPlacement::TopLevel,
         0x434343, 0x4B4B4B, 0x3D3D3D, 0x333333, 0x5F5F5F, 0x727272},
        {"default push button", ButtonKind::DefaultPushButton, WindowPlacement::Child,
         0x363636, 0x3F3F3F, 0x2F2F2F, 0x252525, 0x545454, 0x686868},
        {"push-like check box", ButtonKind::PushLikeCheck, WindowPlacement::Child,
         0x363636, 0x3F3F3F, 0x2F2F2F, 0x252525, 0x545454, 0x686868},
        {"check box keeps the dialog's colour", ButtonKind::CheckBox, WindowPlacement::Child,
         0x252525, 0x3F3F3F, 0x2F2F2F, 0x252525, 0x545454, 0x686868},
        {"radio in a top-level dialog", ButtonKind::RadioButton, WindowPlacement::TopLevel,
         0x333333, 0x4B4B4B, 0x3D3D3D, 0x333333, 0x5F5F5F, 0x727272},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ButtonColors b = ThemedButtonColors(kThemeDark, c.kind, c.parent);
        EXPECT_EQ(b.Back, HtmlColor(c.back));
        EXPECT_EQ(b.BackHilite, HtmlColor(c.hot));
        EXPECT_EQ(b.BackPushed, HtmlColor(c.pushed));
        EXPECT_EQ(b.BackDisabled, HtmlColor(c.disabled));
        EXPECT_EQ(b.Border, HtmlColor(c.border));
        EXPECT_EQ(b.BorderPushed, HtmlColor(c.borderPushed));
        EXPECT_EQ(b.Mark, HtmlColor(0xD0D0D0));
        EXPECT_EQ(b.MarkDisabled, HtmlColor(0x808080));
    }
    // A button without a window yet: parent unknown (#333333), plain background.
    ButtonColors early = ThemedButtonColors(kThemeDark, ButtonKind::PushButton, WindowPlacement::Child, false);
    EXPECT_EQ(early.Back, HtmlColor(0x333333));
    EXPECT_EQ(early.BackHilite, HtmlColor(0x4B4B4B));
}

TEST(ThemeColorsTest, LightButtonsKeepTheBaseColours) {
    ButtonColors light = ThemedButtonColors(kThemeLight, ButtonKind::PushButton, WindowPlacement::Child);
    ButtonColors base = DefaultButtonColors();
    EXPECT_EQ(light.Back, base.Back);
    EXPECT_EQ(light.BackHilite, base.BackHilite);
    EXPECT_EQ(light.Mark, base.Mark);
}

TEST(ThemeColorsTest, ButtonTextColour) {
    const COLORREF base = HtmlColor(0x123456);
    EXPECT_EQ(ThemedButtonTextColor(kThemeDark, true, std::nullopt, base), HtmlColor(0xD0D0D0));
    EXPECT_EQ(ThemedButtonTextColor(kThemeLight, true, std::nullopt, base), HtmlColor(0x0C0C0C));
    EXPECT_EQ(ThemedButtonTextColor(kThemeDark, false, std::nullopt, base), base);
    EXPECT_EQ(ThemedButtonTextColor(kThemeDark, true, HtmlColor(0xFF0000), base), base);
}

TEST(ThemeColorsTest, IconButtonDrawsNothingAtRest) {
    struct Case {
        const char* name;
        int theme;
        bool hot, pushed, checked;
        std::optional<FillAndFrame> expected;
    };
    const Case cases[] = {
        {"light at rest", kThemeLight, false, false, false, std::nullopt},
        {"dark at rest", kThemeDark, false, false, false, std::nullopt},
        {"light hot", kThemeLight, true, false, false, FillAndFrame{HtmlColor(0xF0F6FF), HtmlColor(0xC9DAEF)}},
        {"dark hot", kThemeDark, true, false, false, FillAndFrame{HtmlColor(0x303030), HtmlColor(0x464646)}},
        {"pushed wins over hot", kThemeDark, true, true, false, FillAndFrame{HtmlColor(0x3A3A3A), HtmlColor(0x535353)}},
        {"light checked", kThemeLight, false, false, true, FillAndFrame{HtmlColor(0xE7F0FC), HtmlColor(0xB8CFEA)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IconButtonBackground(c.theme, c.hot, c.pushed, c.checked), c.expected);
    }
}

TEST(ThemeColorsTest, ActionButtonAndStaticColours) {
    ButtonColors dark = ActionButtonColors(kThemeDark);
    EXPECT_EQ(dark.BackHilite, HtmlColor(0x404040));
    EXPECT_EQ(dark.BorderPushed, HtmlColor(0x686868));
    EXPECT_EQ(dark.TextPushed, HtmlColor(0xF0F0F0));
    ButtonColors light = ActionButtonColors(kThemeLight);
    EXPECT_EQ(light.BackPushed, HtmlColor(0xE6E6E6));
    EXPECT_EQ(light.TextHilite, HtmlColor(0x1F1F1F));
    EXPECT_EQ(ThemedStaticDisabledTextColor(kThemeLight), HtmlColor(0x707070));
    EXPECT_EQ(ThemedStaticDisabledTextColor(kThemeDark), HtmlColor(0x8A8A8A));
}

// A disabled action button in a dark pane takes the theme's disabled face
// and frame, not the light look's white; its hot and pushed faces stay its own.
TEST(ThemeColorsTest, ActionButtonStartsFromTheThemedPushButton) {
    struct Case {
        const char* name;
        int theme;
        WindowPlacement placement;
        COLORREF back, backDisabled, borderDisabled, textDisabled;
    };
    const Case cases[] = {
        {"dark docked", kThemeDark, WindowPlacement::Child, HtmlColor(0x363636), HtmlColor(0x252525),
         HtmlColor(0x545454), HtmlColor(0x838383)},
        {"dark top-level", kThemeDark, WindowPlacement::TopLevel, HtmlColor(0x434343), HtmlColor(0x333333),
         Lighten(HtmlColor(0x333333), 0.22), HtmlColor(0x838383)},
        {"light", kThemeLight, WindowPlacement::Child, HtmlColor(0xFDFDFD), HtmlColor(0xF4F4F4), HtmlColor(0xBFBFBF),
         HtmlColor(0x838383)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ButtonColors b = ActionButtonColors(c.theme, c.placement);
        EXPECT_EQ(b.Back, c.back);
        EXPECT_EQ(b.BackDisabled, c.backDisabled);
        EXPECT_EQ(b.BorderDisabled, c.borderDisabled);
        EXPECT_EQ(b.TextDisabled, c.textDisabled);
        EXPECT_EQ(b.BackHilite, c.theme == kThemeDark ? HtmlColor(0x404040) : HtmlColor(0xF0F0F0));
    }
}

TEST(ThemeColorsTest, ComboColoursFollowTheTheme) {
    ComboBoxColors combo;
    combo.SetTheme(kThemeDark);
    EXPECT_EQ(combo.Text(), HtmlColor(0xABABAB));
    EXPECT_EQ(combo.Back(), HtmlColor(0x252525));
    combo.SetTheme(1);  // neither light nor dark: the colours stay
    EXPECT_EQ(combo.Back(), HtmlColor(0x252525));
    combo.SetTheme(kThemeLight);
    EXPECT_EQ(combo.Text(), HtmlColor(0x0C0C0C));
    EXPECT_EQ(combo.Back(), HtmlColor(0xFFFFFF));
}

TEST(ThemeColorsTest, ComboFocusMovesOnlyAfterAnAcceptedItem) {
    struct Case {
        const char* name;
        bool accept, cancel, exists, enabled, moves;
    };
    const Case cases[] = {
        {"accepted, enabled target", true, false, true, true, true},
        {"Escape", false, true, true, true, false},
        {"closed without a choice", false, false, true, true, false},
        {"disabled target", true, false, true, false, false},
        {"no target", true, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComboCloseUpFocus focus;
        if (c.accept) focus.OnSelectionAccepted();
        if (c.cancel) focus.OnSelectionCancelled();
        EXPECT_EQ(focus.OnCloseUp(c.exists, c.enabled), c.moves);
        EXPECT_FALSE(focus.OnCloseUp(true, true)) << "the acceptance is used up";
    }
}

TEST(ThemeColorsTest, ComboDropDownSize) {
    struct Case {
        const char* name;
        ComboMetrics metrics;
        int maxVisible;
        int expected;
    };
    const Case cases[] = {
        {"empty combo counts one item", {20, 18, 0, 2, 1}, 10, 20 + 18 + 6},
        {"fewer items than the maximum", {20, 18, 3, 2, 1}, 10, 20 + 54 + 6},
        {"capped at the maximum", {20, 18, 30, 2, 1}, 10, 20 + 180 + 6},
        {"no maximum shows all", {20, 18, 30, 2, 1}, 0, 20 + 540 + 6},
        {"unknown heights count 22", {0, -1, 2, 2, 1}, 5, 22 + 44 + 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetComboDropDownHeight(c.metrics, c.maxVisible), c.expected);
    }
    EXPECT_EQ(GetComboDropDownWidth(false, 100, 2, 1, 17), 0);
    EXPECT_EQ(GetComboDropDownWidth(true, 100, 2, 1, 17), 123);
}

}  // namespace
}  // namespace corvane
