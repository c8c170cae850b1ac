#include <gtest/gtest.h>

#include <string>

#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/MessageBarModel.h"
#include "ui/model/TrustHints.h"
#include "ui/toolkit/MessageMarkup.h"

namespace corvane {
namespace {

std::string AllText(const MessageMarkup& m) {
    std::string out;
    for (const MarkupTextBlock& b : m.blocks)
        for (const MarkupSpan& s : b.spans) out += s.text;
    return out;
}

TEST(MessageBarTest, EscapeMarkupText) {
    EXPECT_EQ(EscapeMarkupText("a<b>&c"), "a&lt;b&gt;&amp;c");
    EXPECT_EQ(EscapeMarkupText("&lt;"), "&amp;lt;");
    EXPECT_EQ(EscapeMarkupText(""), "");
}

TEST(MessageBarTest, UndecryptedBarShowsNamesLiterally) {
    struct Case {
        const char* name;
        const char* application;
        const char* host;
        std::string shown;
    };
    const Case cases[] = {
        {"plain", "curl", "api.example.test",
         "HTTPS from curl to api.example.test was not decrypted and is missing from the session."},
        {"markup characters", "a<b>&c", "<x>&amp;",
         "HTTPS from a<b>&c to <x>&amp; was not decrypted and is missing from the session."},
        {"closing tags in a name", "</TextBlock></StackPanel><Run>", "h",
         "HTTPS from </TextBlock></StackPanel><Run> to h was not decrypted and is missing from the session."},
        {"empty application", "", "h.test",
         "HTTPS from An application to h.test was not decrypted and is missing from the session."},
    };
    for (int theme : {kThemeLight, kThemeDark}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " theme " + std::to_string(theme));
            std::string markup = BuildUndecryptedTrafficMarkup(theme, c.application, c.host);
            MessageMarkup parsed = ParseMessageMarkup(markup);
            ASSERT_TRUE(parsed.isMarkup) << markup;
            EXPECT_EQ(AllText(parsed), c.shown);
            ASSERT_EQ(parsed.blocks.size(), 1u);
            ASSERT_EQ(parsed.blocks[0].spans.size(), 1u);
            EXPECT_EQ(parsed.blocks[0].spans[0].foreground, GetMessageBarColors(theme).markupForeground);
        }
    }
}

TEST(MessageBarTest, UndecryptedBarMarkupIsTheKitsFormat) {
    EXPECT_EQ(BuildUndecryptedTrafficMarkup(kThemeDark, "a&b", "h"),
              "<StackPanel Orientation='Horizontal' VerticalAlignment='Center' Margin='2,0,16,0'>"
              "<TextBlock Padding='10,0,10,0' VerticalAlignment='Center' Foreground='#E6EDF5'>"
              "HTTPS from a&amp;b to h was not decrypted and is missing from the session."
              "</TextBlock></StackPanel>");
}

// A reason and a host from the traffic stay text in the bar whatever the cause.
TEST(MessageBarTest, UndecryptedBarEscapesTheReasonToo) {
    const UndecryptedCause cause{kUndecryptedServerFault, 443, "bad <b>name</b> & more", 0};
    MessageMarkup parsed = ParseMessageMarkup(BuildUndecryptedTrafficMarkup(kThemeLight, "curl", "h<x>", cause));
    ASSERT_TRUE(parsed.isMarkup);
    EXPECT_EQ(AllText(parsed), FormatUndecryptedHttpsText("curl", "h<x>", cause));
}

TEST(MessageBarTest, EveryBarsMarkupParsesWithItsColours) {
    for (int theme : {kThemeLight, kThemeDark}) {
        const MessageBarColors colors = GetMessageBarColors(theme);
        for (const std::string& markup :
             {FormatUpdateBarMarkup(theme), BuildInstallSslMarkup(theme), BuildFiddlerImportMarkup(theme),
              BuildServiceGoneMarkup(theme), BuildServiceBackMarkup(theme)}) {
            SCOPED_TRACE(markup);
            MessageMarkup parsed = ParseMessageMarkup(markup);
            ASSERT_TRUE(parsed.isMarkup);
            EXPECT_TRUE(parsed.horizontal);
            EXPECT_EQ(parsed.margin, (Margins{2, 0, 16, 0}));
            ASSERT_EQ(parsed.blocks.size(), 1u);
            EXPECT_EQ(parsed.blocks[0].padding, (Margins{10, 0, 10, 0}));
            EXPECT_EQ(parsed.blocks[0].spans.front().foreground, colors.markupForeground);
        }
        // The update, install and service-gone bars explain in the secondary colour.
        for (const std::string& markup :
             {FormatUpdateBarMarkup(theme), BuildInstallSslMarkup(theme), BuildServiceGoneMarkup(theme)}) {
            MessageMarkup parsed = ParseMessageMarkup(markup);
            ASSERT_EQ(parsed.blocks[0].spans.size(), 2u);
            EXPECT_EQ(parsed.blocks[0].spans[1].foreground, colors.markupSecondary);
        }
    }
}

// The service-gone bar gives a remedy that works as written for the service
// the window works with, and the markup carries its shell words unchanged.
TEST(MessageBarTest, TheServiceGoneBarsRemedyFitsTheService) {
    struct Case {
        bool installed;
        std::string path;
        std::string says;
        bool unitRemoved = false;
    } cases[] = {
        {true, "", "Start it again: sudo systemctl reset-failed corvane && sudo systemctl start corvane."},
        // "/remove" deleted the unit: systemctl knows it no more.
        {true, "/opt/it's here/CorvaneSvc",
         "The installed service was removed; install it again: sudo '/opt/it'\\''s here/CorvaneSvc' /install.", true},
        {true, "", "The installed service was removed; install it again: sudo CorvaneSvc /install.", true},
        {false, "/opt/it's here/CorvaneSvc",
         "Start it again in a terminal: '/opt/it'\\''s here/CorvaneSvc' /run (this window takes it up when it is "
         "back)."},
        {false, "", "Start it again in a terminal: CorvaneSvc /run (this window takes it up when it is back)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const MessageMarkup parsed =
            ParseMessageMarkup(BuildServiceGoneMarkup(kThemeLight, ServiceGoneRemedy(c.installed, c.path, c.unitRemoved)));
        ASSERT_TRUE(parsed.isMarkup);
        const std::string text = AllText(parsed);
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_EQ(text.find("scripts/run"), std::string::npos) << text;
        EXPECT_EQ(text.find("systemctl") == std::string::npos, !c.installed || c.unitRemoved) << text;
    }
}

TEST(MessageBarTest, MarkupOutsideTheSubsetIsShownAsPlainText) {
    const char* cases[] = {
        "<StackPanel><TextBlock>unclosed</StackPanel>",
        "plain words & more",
        "",
        "<Image Source='x'/>",
        "<StackPanel><Button>x</Button></StackPanel>",
        "<TextBlock Foreground='red'>named colour</TextBlock>",
        "<TextBlock FontSize='40'>unknown attribute</TextBlock>",
        "<TextBlock Padding='1,2,3'>three numbers</TextBlock>",
        "<TextBlock Padding='-1'>negative</TextBlock>",
        "<StackPanel Orientation='Diagonal'/>",
        "<StackPanel>loose text</StackPanel>",
        "<TextBlock><Run><Run>nested</Run></Run></TextBlock>",
        "<TextBlock>a</TextBlock><TextBlock>b</TextBlock>",
        "<!-- note --><TextBlock>a</TextBlock>",
        "<StackPanel><StackPanel/></StackPanel>",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        MessageMarkup m = ParseMessageMarkup(text);
        EXPECT_FALSE(m.isMarkup);
        EXPECT_EQ(m.plainText, text);
        EXPECT_EQ(AllText(m), text);
        // Drawn through Pango, the plain text stays text.
        EXPECT_EQ(ToPangoMarkup(m.blocks.at(0)), EscapePangoText(text));
    }
    std::string huge = "<TextBlock>" + std::string(kMessageMarkupMaxBytes, 'x') + "</TextBlock>";
    EXPECT_FALSE(ParseMessageMarkup(huge).isMarkup);
}

TEST(MessageBarTest, RunsCarryTheirOwnColourAndWeight) {
    MessageMarkup m = ParseMessageMarkup(
        "<TextBlock Foreground='#112233'>a <Run FontWeight='Bold'>b&amp;</Run><Run Foreground='#445566'>c</Run>"
        "</TextBlock>");
    ASSERT_TRUE(m.isMarkup);
    ASSERT_EQ(m.blocks.size(), 1u);
    const std::vector<MarkupSpan> expected = {
        {"a ", "#112233", false}, {"b&", "#112233", true}, {"c", "#445566", false}};
    EXPECT_EQ(m.blocks[0].spans, expected);
    EXPECT_EQ(ToPangoMarkup(m.blocks[0]),
              "<span foreground='#112233'>a </span><span foreground='#112233' weight='bold'>b&amp;</span>"
              "<span foreground='#445566'>c</span>");
}

TEST(MessageBarTest, BarAndButtonColours) {
    const MessageBarColors light = GetMessageBarColors(kThemeLight);
    EXPECT_EQ(light.background, HtmlColor(0xF3F5F7));
    EXPECT_EQ(light.border, HtmlColor(0xD5DCE3));
    EXPECT_EQ(light.text, HtmlColor(0x1F2933));
    const MessageBarColors dark = GetMessageBarColors(kThemeDark);
    EXPECT_EQ(dark.background, HtmlColor(0x202631));
    EXPECT_EQ(dark.border, HtmlColor(0x2D3440));
    EXPECT_EQ(dark.text, HtmlColor(0xE6EDF5));

    using K = MessageBarButtonKind;
    struct Case {
        const char* name;
        K kind;
        int theme;
        bool pressed, hot;
        uint32_t fill, frame, text;
    };
    const Case cases[] = {
        {"primary", K::Primary, kThemeLight, false, false, 0x4C7AB5, 0x3A6297, 0xFFFFFF},
        {"primary dark is the same", K::Primary, kThemeDark, false, false, 0x4C7AB5, 0x3A6297, 0xFFFFFF},
        {"primary hot", K::Primary, kThemeDark, false, true, 0x5A87C0, 0x3A6297, 0xFFFFFF},
        {"primary pressed wins over hot", K::Primary, kThemeLight, true, true, 0x3A6297, 0x3A6297, 0xFFFFFF},
        {"secondary light", K::Secondary, kThemeLight, false, false, 0xE3E8EF, 0xC4CDD8, 0x1F2933},
        {"secondary light hot", K::Secondary, kThemeLight, false, true, 0xDCE3EC, 0xC4CDD8, 0x1F2933},
        {"secondary light pressed", K::Secondary, kThemeLight, true, true, 0xD4DBE5, 0xC4CDD8, 0x1F2933},
        {"secondary dark", K::Secondary, kThemeDark, false, false, 0x2D3440, 0x434D5B, 0xE6EDF5},
        {"secondary dark hot", K::Secondary, kThemeDark, false, true, 0x384352, 0x434D5B, 0xE6EDF5},
        {"secondary dark pressed", K::Secondary, kThemeDark, true, false, 0x252C37, 0x434D5B, 0xE6EDF5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetMessageBarButtonPaint(c.kind, c.theme, c.pressed, c.hot),
                  (ButtonPaint{HtmlColor(c.fill), HtmlColor(c.frame), HtmlColor(c.text)}));
    }
}

TEST(MessageBarTest, CloseGlyphGeometry) {
    struct Case {
        const char* name;
        Rect button;
        Rect square;
        Point from1, to1, from2, to2;
    };
    const Case cases[] = {
        // 24 x 24: side capped at 20, arms 10 (14 clamped), centre (21, 21).
        {"large square button", {10, 10, 34, 34}, {12, 12, 32, 32}, {16, 16}, {26, 26}, {16, 26}, {26, 16}},
        // 30 x 16: side 16, arms 10, centre (14, 7).
        {"wide button", {0, 0, 30, 16}, {7, 0, 23, 16}, {9, 2}, {19, 12}, {9, 12}, {19, 2}},
        // 13 x 13: side 13, arms 8 (7 clamped up), centre (6, 6).
        {"small button", {0, 0, 13, 13}, {0, 0, 13, 13}, {2, 2}, {10, 10}, {2, 10}, {10, 2}},
        // Odd leftover: 25 wide gives (25 - 20) / 2 = 2 on the left; centre (11, 9).
        {"odd width", {0, 0, 25, 20}, {2, 0, 22, 20}, {6, 4}, {16, 14}, {6, 14}, {16, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloseGlyph g = GetCloseGlyph(c.button, kThemeLight, false);
        EXPECT_EQ(g.square, c.square);
        EXPECT_EQ(g.from1, c.from1);
        EXPECT_EQ(g.to1, c.to1);
        EXPECT_EQ(g.from2, c.from2);
        EXPECT_EQ(g.to2, c.to2);
        EXPECT_EQ(g.penWidth, 2);
    }
    EXPECT_EQ(GetCloseGlyph({0, 0, 20, 20}, kThemeLight, false).color, HtmlColor(0x6B7A89));
    EXPECT_EQ(GetCloseGlyph({0, 0, 20, 20}, kThemeDark, false).color, HtmlColor(0xA9B4C0));
    EXPECT_EQ(GetCloseGlyph({0, 0, 20, 20}, kThemeLight, true).color, HtmlColor(0x1F2933));
    EXPECT_EQ(GetCloseGlyph({0, 0, 20, 20}, kThemeDark, true).color, HtmlColor(0xE6EDF5));
}

TEST(MessageBarTest, ButtonKindsAndLists) {
    MessageBarButtonMap map;
    EXPECT_FALSE(map.KindOf(kUndecryptedTrafficCommand));
    map.SetButtonKind(kUndecryptedTrafficCommand, MessageBarButtonKind::Secondary);
    map.SetButtonKind(kUndecryptedTrafficCommand, MessageBarButtonKind::Primary);
    EXPECT_EQ(map.KindOf(kUndecryptedTrafficCommand), MessageBarButtonKind::Primary);
    for (const auto& buttons : {UndecryptedTrafficBarButtons(), UpdateBarButtons(), FiddlerImportBarButtons(),
                                InstallSslBarButtons()}) {
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_EQ(buttons[1].id, kMessageBarCloseId);
        EXPECT_EQ(buttons[1].tooltip, "Close");
    }
    EXPECT_EQ(UndecryptedTrafficBarButtons()[0].caption, "Why?");
    // A client passed through can be intercepted again from the bar; a
    // server's fault or a refusal that passed nothing offers no such button.
    const std::vector<MessageBarButton> passed =
        UndecryptedTrafficBarButtons(UndecryptedCause{kUndecryptedClientRefused, 443, "", 600000});
    ASSERT_EQ(passed.size(), 3u);
    EXPECT_EQ(passed[1].id, kEndTlsPassThroughCommand);
    EXPECT_EQ(passed[1].caption, "Decrypt Again");
    EXPECT_EQ(passed[2].id, kMessageBarCloseId);
    for (const UndecryptedCause& cause : {UndecryptedCause{kUndecryptedClientRefused, 443, "", 0},
                                          UndecryptedCause{kUndecryptedServerFault, 443, "x", 0}})
        EXPECT_EQ(UndecryptedTrafficBarButtons(cause).size(), 2u);
    EXPECT_EQ(UpdateBarButtons()[0].id, kUpdateDownloadCommand);
    EXPECT_EQ(FiddlerImportBarButtons()[0].caption, "Import");
}

TEST(MessageBarTest, AtMostOneBarIsShown) {
    MessageBarSet bars;
    EXPECT_TRUE(bars.CanShow());
    bars.OnShown(MessageBarKind::UndecryptedTraffic);
    EXPECT_FALSE(bars.CanShow());
    bars.OnClosed(MessageBarKind::Update);  // not the current one: nothing changes
    EXPECT_EQ(bars.Current(), MessageBarKind::UndecryptedTraffic);
    bars.OnClosed(MessageBarKind::UndecryptedTraffic);
    EXPECT_TRUE(bars.CanShow());
    bars.OnShown(MessageBarKind::InstallSsl);
    EXPECT_EQ(bars.CloseCurrentBar(), MessageBarKind::InstallSsl);
    EXPECT_EQ(bars.CloseCurrentBar(), std::nullopt);
    EXPECT_TRUE(bars.CanShow());

    EXPECT_EQ(MessageBarHeight(20), 36);
    EXPECT_EQ(MessageBarHeight(36), 36);
    EXPECT_EQ(MessageBarHeight(50), 50);
}

}  // namespace
}  // namespace corvane
