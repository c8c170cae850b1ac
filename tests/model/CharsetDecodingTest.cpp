#include "ui/model/CharsetDecoding.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

DecodedBodyText Decode(const std::string& bytes, const char* declared) {
    return DecodeBodyText(bytes.data(), static_cast<int>(bytes.size()), declared);
}

TEST(CharsetNames, NormalizeAndContentType) {
    EXPECT_EQ(NormalizeCharsetName("\""), "\"");
    EXPECT_EQ(NormalizeCharsetName("  \" Shift_JIS \"  "), "shift_jis");
    EXPECT_EQ(GetCharsetFromContentType("text/html; Charset=\"UTF-8\""), "utf-8");
    EXPECT_EQ(GetCharsetFromContentType("text/html"), "");
    EXPECT_EQ(GetCharsetFromContentType("text/html; flag; charset=koi8-r; charset=utf-8"), "koi8-r");
    EXPECT_EQ(LookupCodePage("LATIN1"), 28591u);
    EXPECT_EQ(LookupCodePage("windows-31j"), 0u);
    EXPECT_EQ(LookupCodePage(""), 0u);
    EXPECT_EQ(CodePageToCharsetName(1251), "windows-1251");
    EXPECT_EQ(CodePageToCharsetName(437), "cp437");
}

TEST(CharsetDecoding, Table) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* declared;
        std::string text;
        const char* charset;
        int guessed;
        bool invalid, lossy, binary;
    } cases[] = {
        {"windows-1252", "caf\xe9 \x80", "windows-1252", "caf\xc3\xa9 \xe2\x82\xac", "windows-1252", 0, false, false, false},
        {"windows-1252 undefined bytes", "a\x81\x8d\x8f\x90\x9d", "windows-1252", "a\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d",
         "windows-1252", 0, false, false, false},
        {"guessed 1252 with an undefined byte", "\xe9\x90", "", "\xc3\xa9\xc2\x90", "windows-1252", 1, false, false, false},
        {"windows-1251", "\xcf\xf0\xe8", "cp1251", "\xd0\x9f\xd1\x80\xd0\xb8", "windows-1251", 0, false, false, false},
        {"iso-8859-2", "\xb1\xe6", "ISO-8859-2", "\xc4\x85\xc4\x87", "iso-8859-2", 0, false, false, false},
        {"shift_jis", "\x93\xfa\x96\x7b", "\"Shift_JIS\"", "\xe6\x97\xa5\xe6\x9c\xac", "shift_jis", 0, false, false, false},
        {"utf-16le without BOM", std::string("h\0i\0", 4), "utf-16le", "hi", "utf-16le", 0, false, false, false},
        {"utf-16le with BOM", std::string("\xff\xfeh\0", 4), "utf-16", "\xef\xbb\xbfh", "utf-16le", 0, false, false, false},
        {"utf-16be without BOM", std::string("\0h\0i", 4), "utf-16be", "hi", "utf-16be", 0, false, false, false},
        {"utf-16be with BOM", std::string("\xfe\xff\0h", 4), "UTF-16BE", "\xef\xbb\xbfh", "utf-16be", 0, false, false, false},
        {"odd-length utf-16", std::string("h\0i", 3), "utf-16le", "h", "utf-16le", 0, false, true, false},
        {"lone surrogate", std::string("\x00\xd8h\0", 4), "utf-16le", "\xef\xbf\xbdh", "utf-16le", 0, false, true, false},
        {"utf-16 NUL character", std::string("\0\0", 2), "utf-16le", "", "utf-16le", 0, false, false, true},
        {"undeclared utf-8", "\xc3\xa9t\xc3\xa9", "", "\xc3\xa9t\xc3\xa9", "utf-8", 1, false, false, false},
        {"undeclared not utf-8", "\xe9t\xe9", "", "\xc3\xa9t\xc3\xa9", "windows-1252", 1, false, false, false},
        {"unknown name", "abc", "foo", "abc", "utf-8", 1, true, false, false},
        {"unavailable name", "abc", "windows-31j", "abc", "utf-8", 1, true, false, false},
        {"invalid utf-8 declared", "a\xff" "b", "utf-8", "a\xef\xbf\xbd" "b", "utf-8", 0, false, true, false},
        {"NUL byte is binary", std::string("a\0b", 3), "utf-8", "", "utf-8", 0, false, false, true},
        {"empty body", "", "utf-8", "", "utf-8", 1, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedBodyText d = Decode(c.bytes, c.declared);
        EXPECT_EQ(d.Text, c.text);
        EXPECT_EQ(d.Charset, c.charset);
        EXPECT_EQ(d.CharsetGuessed, c.guessed);
        EXPECT_EQ(d.DeclaredCharsetInvalid, c.invalid);
        EXPECT_EQ(d.Lossy, c.lossy);
        EXPECT_EQ(d.Binary, c.binary);
    }
}

}  // namespace
}  // namespace corvane
