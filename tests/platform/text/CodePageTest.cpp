#include "platform/text/CodePage.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(CodePage, KnownCodePagesHaveConverters) {
    for (uint32_t cp : {65001u, 20127u, 28591u, 28592u, 932u, 936u, 949u, 950u, 51932u, 54936u, 1250u, 1252u,
                        1258u, 874u, 866u, 20866u, 21866u, 437u, 1200u, 1201u})
        EXPECT_TRUE(IsValidCodePage(cp)) << cp;
    EXPECT_FALSE(IsValidCodePage(0));
    EXPECT_FALSE(IsValidCodePage(99999));
}

TEST(CodePage, StrictStopsLossyReplaces) {
    auto good = MultiByteToUtf16(1252, "caf\xe9 \x80", true);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.value(), u"caf\u00e9 \u20ac");

    auto strict = MultiByteToUtf16(65001, "a\xff" "b", true);
    ASSERT_FALSE(strict.ok());
    EXPECT_EQ(strict.error(), CodePageError::NoUnicodeTranslation);
    auto lossy = MultiByteToUtf16(65001, "a\xff" "b", false);
    ASSERT_TRUE(lossy.ok());
    EXPECT_EQ(lossy.value(), u"a\ufffdb");

    auto cut = MultiByteToUtf16(65001, "ab\xe2\x82", false);
    ASSERT_TRUE(cut.ok());
    EXPECT_EQ(cut.value().substr(0, 3), u"ab\ufffd");

    EXPECT_EQ(MultiByteToUtf16(99999, "x", true).error(), CodePageError::Unsupported);
}

// The five bytes code page 1252 leaves undefined read as the C1 controls of
// the same number, strictly and without a replacement, wherever they stand.
TEST(CodePage, Windows1252UndefinedBytesPassThrough) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"each alone", "\x81\x8d\x8f\x90\x9d", u"\u0081\u008d\u008f\u0090\u009d"},
        {"among defined bytes", "a\x80\x81\xe9\x9d\x9f", u"a\u20ac\u0081\u00e9\u009d\u0178"},
        {"at the end", "caf\xe9\x8f", u"caf\u00e9\u008f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool strict : {true, false}) {
            auto r = MultiByteToUtf16(1252, c.bytes, strict);
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r.value(), c.text);
        }
    }
    // Past the conversion buffer, too.
    std::string longText(10000, 'x');
    longText[9000] = '\x90';
    auto r = MultiByteToUtf16(1252, longText, true);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value()[9000], u'\u0090');
    EXPECT_EQ(r.value().size(), 10000u);
    // Other code pages keep their own rules: 0xAA is no character of 1253
    // (Greek) and stays refused there.
    EXPECT_FALSE(MultiByteToUtf16(1253, "\xaa", true).ok());
}

TEST(CodePage, LongInputCrossesTheConversionBuffer) {
    std::string text(20000, 'x');
    text[15000] = '\xff';
    auto lossy = MultiByteToUtf16(65001, text, false);
    ASSERT_TRUE(lossy.ok());
    EXPECT_EQ(lossy.value().size(), 20000u);
    EXPECT_EQ(lossy.value()[15000], u'\ufffd');
}

TEST(CodePage, Utf16ToUtf8Surrogates) {
    EXPECT_EQ(Utf16ToUtf8(u"\U0001F600\u00e9", true).value(), "\xf0\x9f\x98\x80\xc3\xa9");
    std::u16string lone = u"a";
    lone.push_back(static_cast<char16_t>(0xD800));
    EXPECT_FALSE(Utf16ToUtf8(lone, true).ok());
    EXPECT_EQ(Utf16ToUtf8(lone, false).value(), "a\xef\xbf\xbd");
}

}  // namespace
}  // namespace corvane
