#include "ui/toolkit/AppHelpers.h"

#include <gtest/gtest.h>

#include <string>

#include "toolkit/NumericLocale.h"

namespace corvane {
namespace {

TEST(AppHelpersTest, ParseHexColorReadsThreeFields) {
    struct Case {
        const char* text;
        COLORREF expected;
    };
    const Case cases[] = {
        {"ff8000", RGB(255, 128, 0)},
        {"FF8000", RGB(255, 128, 0)},
        {"0a0b0c", RGB(10, 11, 12)},
        {"ff80", 0},           // two fields only
        {"", 0},
        {"zz8000", 0},
        {"ff8000ee", RGB(255, 128, 0)},  // the rest is not read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseHexColor(c.text), c.expected);
    }
}

TEST(AppHelpersTest, MimeTypesFollowTheProgramsTable) {
    struct Case {
        const char* extension;
        const char* type;
    };
    const Case cases[] = {
        {"PNG", "image/png"},        {"jpg", "image/jpeg"},     {"gif", "image/gif"},
        {"xml", "application/xml"},  {"Html", "text/html"},     {"js", "application/javascript"},
        {"css", "text/css"},         {"pdf", "application/pdf"}, {"exe", "application/octet-stream"},
        {"MSI", "application/octet-stream"},
        {"jpeg", "text/text"},       {"htm", "text/text"},      {"", "text/text"},
        {".png", "text/text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(GetMimeTypeForExtension(c.extension), c.type);
    }
}

class VersionTest : public ::testing::TestWithParam<const char*> {};

TEST_P(VersionTest, CompareVersionsNumbersNotText) {
    CORVANE_USE_NUMERIC_LOCALE(GetParam());
    struct Case {
        const char* first;
        const char* second;
        bool ok;
        int order;
    };
    const Case cases[] = {
        {"1.2.10.0", "1.2.9.9", true, 1},
        {"1.2.9.9", "1.2.10.0", true, -1},
        {"3.0.0.0", "3.0.0.0", true, 0},
        {"1.0.0.-1", "1.0.0.0", true, -1},  // signed, as the numbers read
        {" 2.0.0.1", "2.0.0.0", true, 1},
        {"1.2", "1.2.0.0", false, 7},
        {"1.2.0.0", "", false, 7},
        {"1,2,3,4", "1.2.3.4", false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " vs " + c.second);
        int order = 7;
        EXPECT_EQ(CompareVersions(c.first, c.second, &order), c.ok);
        EXPECT_EQ(order, c.order);
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, VersionTest, ::testing::ValuesIn(test::kNumberTestLocales),
                         test::NumberLocaleName);

TEST(AppHelpersTest, ContentSyntaxFromTheContentType) {
    struct Case {
        const char* header;
        EditorLanguage language;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n", EditorLanguage::Html},
        {"Content-Type: text/css\r\n", EditorLanguage::Css},
        {"content-type: application/json\r\n", EditorLanguage::Json},
        {"Content-Type: application/xml\r\n", EditorLanguage::Xml},
        {"Content-Type: image/svg+xml\r\n", EditorLanguage::Xml},
        {"Content-Type: image/png\r\n", EditorLanguage::Text},
        {"Host: example.test\r\n", EditorLanguage::Text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(GetContentSyntax(c.header), c.language);
    }
}

TEST(AppHelpersTest, VersionTextsCarryTheProgramsFourNumberVersion) {
    std::string version = GetUiFileVersion();
    EXPECT_EQ(version.rfind(CORVANE_PROJECT_VERSION, 0), 0u) << version;
    int order = 7;
    ASSERT_TRUE(CompareVersions(version, version, &order));
    EXPECT_EQ(order, 0);
    EXPECT_EQ(GetAppVersionText(), "Corvane " + version);
    EXPECT_EQ(GetAppUserAgent(), "Corvane/" + version);
}

TEST(AppHelpersTest, TabPaletteAndMargins) {
    auto dark = GetTabPalette(2);
    auto light = GetTabPalette(0);
    ASSERT_TRUE(dark && light);
    EXPECT_EQ(dark->accent, 0xE2904Au);
    EXPECT_EQ(light->accent, 0xEB6325u);
    EXPECT_FALSE(GetTabPalette(1));
    EXPECT_EQ(TabFaceColor(*dark, GetTabFace(true, true)), 0x606060u);
    EXPECT_EQ(TabFaceColor(*dark, GetTabFace(true, false)), 0x404040u);
    EXPECT_EQ(TabFaceColor(*dark, GetTabFace(false, true)), 0x282828u);
    EXPECT_EQ(TabFaceColor(*light, GetTabFace(false, false)), 0xF7F7F7u);
    EXPECT_EQ(GetTabMargins(96).button, (Margins{4, 2, 4, 2}));
    EXPECT_EQ(GetTabMargins(144).header, (Margins{9, 0, 9, 0}));
}

TEST(AppHelpersTest, AccentBarFacesThePagesUnlessForced) {
    EXPECT_EQ(GetTabAccentEdge(TabPosition::Top, 0), AccentEdge::Bottom);
    EXPECT_EQ(GetTabAccentEdge(TabPosition::Bottom, 0), AccentEdge::Top);
    EXPECT_EQ(GetTabAccentEdge(TabPosition::Unknown, 0), AccentEdge::Top);
    EXPECT_EQ(GetTabAccentEdge(TabPosition::Top, 1), AccentEdge::Top);
    EXPECT_EQ(GetTabAccentEdge(TabPosition::Bottom, 2), AccentEdge::Bottom);
    EXPECT_EQ(GetTabAccentEdge(TabPosition::Left, 2), AccentEdge::Left);
    EXPECT_EQ(GetTabAccentEdge(TabPosition::Right, 0), AccentEdge::Left);
}

}  // namespace
}  // namespace corvane
