#include "ui/toolkit/EditorModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ui/toolkit/AppTheme.h"
#include "toolkit/MemoryProfile.h"
#include "ui/toolkit/TextHelpers.h"

namespace corvane {
namespace {

std::vector<std::string> Words(const char* list) {
    std::istringstream in(list);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

bool Has(const std::vector<std::string>& words, const std::string& w) {
    return std::find(words.begin(), words.end(), w) != words.end();
}

TEST(EditorModelTest, LanguagesChooseLexerAndKeywords) {
    struct Case {
        int language;
        int lexer;
        size_t lists;  // non-empty keyword lists
    };
    const Case cases[] = {
        {0, kLexerNull, 0},      {1, kLexerHtml, 2}, {2, kLexerCss, 2},       {3, kLexerCpp, 3},
        {4, kLexerJson, 1},      {5, kLexerXml, 0},  {6, kLexerMakefile, 0},  {7, kLexerNull, 0},
        {-1, kLexerNull, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        EditorLexerSetup l = GetEditorLanguage(c.language);
        EXPECT_EQ(l.lexer, c.lexer);
        size_t lists = 0;
        for (const char* k : l.keywords) lists += Words(k).empty() ? 0 : 1;
        EXPECT_EQ(lists, c.lists);
    }
}

TEST(EditorModelTest, KeywordListsHoldTheirNames) {
    const std::vector<std::string> reserved = Words(GetEditorLanguage(3).keywords[0]);
    EXPECT_EQ(reserved.size(), 66u);
    EXPECT_TRUE(Has(reserved, "debugger"));
    EXPECT_TRUE(Has(reserved, "yield"));
    EXPECT_EQ(Words(GetEditorLanguage(3).keywords[1]).size(), 97u);
    EXPECT_EQ(Words(GetEditorLanguage(3).keywords[2]).size(), 17u);
    EXPECT_EQ(Words(GetEditorLanguage(2).keywords[1]).size(), 39u);
    EXPECT_EQ(std::string(GetEditorLanguage(4).keywords[0]), "false null true");
    // HTML's second list is the script words, as inside <script>.
    EXPECT_EQ(Words(GetEditorLanguage(1).keywords[1]), reserved);

    const std::vector<std::string> html = Words(GetEditorLanguage(1).keywords[0]);
    EXPECT_EQ(html.front(), "!doctype");
    EXPECT_EQ(html.back(), "xmp");
    for (const char* name : {"marquee", "bgsound", "isindex", "multicol", "spacer", "nobr", "plaintext", "listing",
                             "datafld", "dataformatas", "datapagesize", "datasrc", "onabort", "onwaiting", "svg:svg",
                             "xml", "xmlns"})
        EXPECT_TRUE(Has(html, name)) << name;
    const std::vector<std::string> css = Words(GetEditorLanguage(2).keywords[0]);
    EXPECT_EQ(css.front(), "align-content");
    EXPECT_EQ(css.back(), "z-index");
    for (const char* name : {"azimuth", "cue", "elevation", "pause", "pitch", "richness", "speak", "stress", "volume",
                             "box-flex", "drop-initial-size", "line-stacking", "marquee-speed", "nav-index",
                             "ruby-align", "target-name", "voice-family"})
        EXPECT_TRUE(Has(css, name)) << name;
    // The lexers look names up in lower case, sorted and without repeats.
    for (const auto* list : {&html, &css}) {
        EXPECT_TRUE(std::is_sorted(list->begin(), list->end()));
        EXPECT_EQ(std::set<std::string>(list->begin(), list->end()).size(), list->size());
        for (const std::string& w : *list) EXPECT_EQ(w.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
    }
}

TEST(EditorModelTest, ThemeColoursOfEveryStyle) {
    for (int theme : {kThemeLight, kThemeDark}) {
        SCOPED_TRACE(theme);
        const bool dark = theme == kThemeDark;
        const EditorThemeColors c = GetEditorThemeColors(theme);
        EXPECT_EQ(c.text, HtmlColor(dark ? 0xF8F8F8 : 0x0C0C0C));
        EXPECT_EQ(c.background, HtmlColor(dark ? 0x252525 : 0xFFFFFF));
        EXPECT_EQ(c.marker, HtmlColor(dark ? 0x4B4B4B : 0xA0A0A0));
        EXPECT_EQ(c.selection, HtmlColor(dark ? 0x204080 : 0x80C6FF));
        // Plain text and language 7: every style but the margins is text on background.
        for (int language : {0, 7}) {
            auto styles = GetEditorStyles(language, theme);
            for (int s = 0; s < kEditorStyleCount; ++s) {
                if (s == kStyleLineNumber || s == kStyleIndentGuide) continue;
                EXPECT_EQ(styles[s], (EditorStyleColors{c.text, c.background})) << s;
            }
            EXPECT_EQ(styles[kStyleLineNumber],
                      dark ? (EditorStyleColors{HtmlColor(0xAAAAAA), HtmlColor(0x333333)})
                           : (EditorStyleColors{HtmlColor(0x333333), HtmlColor(0xF8F8F8)}));
            EXPECT_EQ(styles[kStyleIndentGuide].fore, HtmlColor(0xAAAAAA));
        }
    }
}

TEST(EditorModelTest, LanguageStyles) {
    struct Case {
        const char* name;
        int language, theme, style;
        uint32_t fore;
        std::optional<uint32_t> back;  // none: the theme's background
    };
    const Case cases[] = {
        {"html tag", 1, kThemeLight, 1, 0x0000FF, {}},
        {"html entity on yellow", 1, kThemeLight, 10, 0x000000, 0xFEFDE0},
        {"html value on yellow", 1, kThemeLight, 19, 0xFF8000, 0xFEFDE0},
        {"html sgml", 1, kThemeLight, 21, 0x000000, 0xA6CAF0},
        {"html dark attribute", 1, kThemeDark, 3, 0xFF6400, {}},
        {"html dark sgml keeps the dark background", 1, kThemeDark, 21, 0x61CE3C, {}},
        {"css pseudo-class", 2, kThemeLight, 4, 0xFF8080, {}},
        {"css dark directive", 2, kThemeDark, 12, 0xFBDE2D, {}},
        {"js second keyword list", 3, kThemeLight, 16, 0x8000FF, {}},
        {"js dark regex", 3, kThemeDark, 14, 0x61CE3C, {}},
        {"json property", 4, kThemeLight, 4, 0x0000FF, {}},
        {"json dark error", 4, kThemeDark, 13, 0x924A65, {}},
        {"xml declaration", 5, kThemeLight, 13, 0xFF0000, 0xFFFF00},
        {"xml dark declaration", 5, kThemeDark, 12, 0x7F90AA, {}},
        {"header default", 6, kThemeLight, 0, 0x006000, {}},
        {"header name", 6, kThemeDark, 5, 0xFF6400, {}},
        {"unlisted style keeps the text colour", 4, kThemeLight, 20, 0x0C0C0C, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EditorStyleColors s = GetEditorStyles(c.language, c.theme)[c.style];
        EXPECT_EQ(s.fore, HtmlColor(c.fore));
        EXPECT_EQ(s.back, c.back ? HtmlColor(*c.back) : GetEditorThemeColors(c.theme).background);
    }
}

TEST(EditorModelTest, FoldProperties) {
    auto props = GetEditorFoldProperties();
    ASSERT_EQ(props.size(), 16u);
    EXPECT_EQ(props.front(), (std::pair<std::string, std::string>{"fold", "1"}));
    EXPECT_EQ(props.back(), (std::pair<std::string, std::string>{"fold.flags", "64"}));
}

TEST(EditorModelTest, SettingsAreKeyedByControlId) {
    EXPECT_EQ(EditorSettingName("WrapMode", 1243), "WrapMode_1243");
    EXPECT_EQ(EditorSettingName("HexView", 7), "HexView_7");

    test::MemoryProfile profile;
    EditorSettings defaults = LoadEditorSettings(profile, 1001);
    EXPECT_FALSE(defaults.wrap);
    EXPECT_TRUE(defaults.lineNumbers);
    EXPECT_TRUE(defaults.foldMargin);
    EXPECT_TRUE(defaults.hexView);

    ASSERT_TRUE(StoreEditorSetting(profile, "WrapMode", 1001, true).ok());
    ASSERT_TRUE(StoreEditorSetting(profile, "LineNumbers", 1001, false).ok());
    EXPECT_EQ(profile.values.at("Settings\\WrapMode_1001"), 1);
    // A second editor with the same id starts with the first one's settings; another id does not.
    EditorSettings same = LoadEditorSettings(profile, 1001);
    EXPECT_TRUE(same.wrap);
    EXPECT_FALSE(same.lineNumbers);
    EXPECT_FALSE(LoadEditorSettings(profile, 1002).wrap);
}

TEST(EditorModelTest, ForcedNoWrapRestoresTheUsersChoice) {
    EditorWrapState state(true);
    state.SetTextNoWrap(true);
    EXPECT_FALSE(state.Wrapping());
    EXPECT_TRUE(state.ForcedOff());
    state.SetTextNoWrap(true);  // still forced: nothing saved over
    state.SetTextNoWrap(false);
    EXPECT_TRUE(state.Wrapping());
    EXPECT_FALSE(state.ForcedOff());

    EditorWrapState off(false);
    off.SetTextNoWrap(true);
    off.SetTextNoWrap(false);
    EXPECT_FALSE(off.Wrapping());
}

TEST(EditorModelTest, ContextMenuRules) {
    EditorMenuState s;
    s.readOnly = true;
    s.wrapping = true;
    s.wrapForcedOff = true;
    s.hexView = false;
    const std::vector<EditorMenuItem> expected = {
        {kCmdCopy, false, false}, {kCmdPaste, false, false}, {kCmdSelectAll, true, false},
        {kCmdWordWrap, false, true}, {kCmdHexView, true, false}};
    EXPECT_EQ(BuildEditorContextMenu(s), expected);

    EditorMenuState other;
    other.hasSelection = true;
    other.hideHexItem = true;
    other.hasOwnerCommand = true;
    const std::vector<EditorMenuItem> expectedOther = {
        {kCmdCopy, true, false}, {kCmdPaste, true, false}, {kCmdSelectAll, true, false},
        {kCmdWordWrap, true, false}, {kCmdOwnerCommand, true, false}};
    EXPECT_EQ(BuildEditorContextMenu(other), expectedOther);
}

TEST(EditorModelTest, FindRangesAndFlags) {
    EXPECT_EQ(EditorFindFlags(true, false), 4);
    EXPECT_EQ(EditorFindFlags(false, true), 2);
    EXPECT_EQ(EditorFindFlags(true, true), 6);
    EXPECT_EQ(GetEditorFindRange(true, 10, 3, 50), (EditorFindRange{11, 50}));
    EXPECT_EQ(GetEditorFindRange(false, 10, 3, 50), (EditorFindRange{2, 0}));
    EXPECT_EQ(GetEditorFindRange(false, 10, -1, 50), (EditorFindRange{9, 0}));

    // A match starting exactly at the caret is skipped searching down.
    const std::string text = "abc abc abc";
    const EditorFindRange down = GetEditorFindRange(true, 4, 4, static_cast<long long>(text.size()));
    EXPECT_EQ(FindTextInBuffer(text, "abc", down.start, down.end, down.end, true), 8);
}

TEST(EditorModelTest, AcceleratorsAndMarginText) {
    const std::vector<EditorAccelerator> keys = GetEditorAccelerators();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].command, kCmdWordWrap);
    EXPECT_TRUE(keys[0].ctrl);
    EXPECT_EQ(keys[0].key, 'W');
    EXPECT_EQ(keys[1].key, 'F');
    EXPECT_EQ(keys[2].key, kKeyF3);
    EXPECT_FALSE(keys[2].ctrl);
    EXPECT_EQ(LineNumberWidthText(1234), "_1234");
}

}  // namespace
}  // namespace corvane
