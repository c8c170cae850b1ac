#include "ui/grids/ReportTheme.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/toolkit/AppTheme.h"

namespace corvane {
namespace {

TEST(LenientUtf8, KeepsValidTextAndMarksEachBadByte) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const std::string bad = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"ascii", "GET /a?b=c", "GET /a?b=c"},
        {"two three and four byte forms", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"a lone Latin-1 byte", "caf\xE9!", "caf" + bad + "!"},
        {"a sequence cut at the end", "ab\xE2\x82", "ab" + bad + bad},
        {"an overlong slash", "\xC0\xAF", bad + bad},
        {"a surrogate half", "\xED\xA0\x80", bad + bad + bad},
        {"past U+10FFFF", "\xF4\x90\x80\x80", bad + bad + bad + bad},
        {"a stray continuation byte", "a\x80z", "a" + bad + "z"},
        {"a zero byte stays", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LenientUtf8(c.in), c.out);
    }
}

TEST(ReportThemeColors, EachThemeHasItsOwnReadableTable) {
    for (int theme : {kThemeLight, kThemeDark}) {
        SCOPED_TRACE(theme);
        const ReportColors& c = ReportThemeColors(theme);
        EXPECT_NE(c.windowBack, c.windowText);
        EXPECT_NE(c.highlight, c.highlightText);
        EXPECT_NE(c.groupBoxBack, c.windowText);
    }
    EXPECT_NE(ReportThemeColors(kThemeLight).windowBack, ReportThemeColors(kThemeDark).windowBack);
    EXPECT_EQ(&ReportThemeColors(kIndexNotRead), &ReportThemeColors(kThemeLight)) << "unknown themes read as light";
}

}  // namespace
}  // namespace corvane
