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
