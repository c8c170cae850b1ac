#include "platform/text/WindowText.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

using namespace std::string_literals;

struct Case {
    const char* name;
    std::string bytes;
    uint32_t codePage;
    std::string shown;
};

TEST(DisplayText, EveryInputIsShownAndNeverBlank) {
    const Case cases[] = {
        {"ascii as it is", "plain text", 0, "plain text"},
        {"valid utf-8 as it is", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", 0, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"latin-1 without a charset reads as windows-1252", "caf\xE9 \x80", 0, "caf\xC3\xA9 \xE2\x82\xAC"},
        {"a sequence cut at the end is not utf-8", "ab\xE2\x82", 0, "ab\xC3\xA2\xE2\x80\x9A"},
        {"an overlong form is not utf-8", "\xC0\xAF", 0, "\xC3\x80\xC2\xAF"},
        {"an encoded surrogate is not utf-8", "\xED\xA0\x80", 0, "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"a nul shows as its sign and the text goes on", "a\0b"s, 0, "a\xE2\x90\x80" "b"},
        {"a nul in latin-1", "\xE9\0\xE9"s, 0, "\xC3\xA9\xE2\x90\x80\xC3\xA9"},
        {"the declared charset wins over a utf-8 reading", "\xC3\xA9", 28591, "\xC3\x83\xC2\xA9"},
        {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", 20866, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"utf-16le with a lone last byte", "h\0i\0!"s, 1200, "hi\xEF\xBF\xBD"},
        {"declared utf-8 that is not: each bad byte replaced", "a\xFF" "b", 65001, "a\xEF\xBF\xBD" "b"},
        {"a code page without a converter counts as none", "caf\xE9", 99999, "caf\xC3\xA9"},
        {"empty stays empty", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = DisplayText(c.bytes, c.codePage);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(IsValidUtf8(shown));
        EXPECT_EQ(shown.find('\0'), std::string::npos);
    }
}

TEST(DisplayText, EveryByteValueAloneIsShown) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string shown = DisplayText(std::string(1, static_cast<char>(b)));
        EXPECT_FALSE(shown.empty());
        EXPECT_TRUE(IsValidUtf8(shown));
    }
}

TEST(DisplayText, AsciiIsHandedBackWithoutACopy) {
    const std::string text = "GET /index.html";
    std::string scratch;
    EXPECT_EQ(DisplayTextView(text, scratch).data(), text.data());
    EXPECT_TRUE(scratch.empty());
}

TEST(WithoutCutUtf8Tail, LeavesOutOnlyACharacterCutShortAtTheEnd) {
    const struct {
        const char* name;
        std::string bytes;
        size_t kept;
    } cases[] = {
        {"whole text", "caf\xC3\xA9", 5},
        {"two-byte lead alone", "caf\xC3", 3},
        {"three-byte sequence missing one", "ab\xE2\x82", 2},
        {"four-byte sequence missing one", "ab\xF0\x9F\x98", 2},
        {"four-byte sequence whole", "ab\xF0\x9F\x98\x80", 6},
        {"latin-1 letter that is no lead", "caf\xE9 x", 6},
        {"stray continuation bytes are not a cut", "ab\x82\x82", 4},
        {"ascii", "abc", 3},
        {"empty", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WithoutCutUtf8Tail(c.bytes), c.kept);
    }
}

TEST(IsValidUtf8, TellsWellFormedFromBroken) {
    EXPECT_TRUE(IsValidUtf8("\xF4\x8F\xBF\xBF"));   // U+10FFFF
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // past it
    EXPECT_FALSE(IsValidUtf8("\xE0\x9F\xBF"));      // overlong
    EXPECT_FALSE(IsValidUtf8("\x80"));
    EXPECT_FALSE(IsValidUtf8("\xC3"));
}

}  // namespace
}  // namespace corvane
