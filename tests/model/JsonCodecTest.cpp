#include "ui/model/JsonCodec.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(JsonCodec, ParseErrorsAreValues) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    } cases[] = {
        {"object", "{\"a\":[1,2,{\"b\":null}]}", true},
        {"trailing garbage", "{} x", false},
        {"truncated", "{\"a\":", false},
        {"not json", "abc", false},
        {"too deep", std::string(100, '[') + std::string(100, ']'), false},
        {"at the depth limit", std::string(60, '[') + std::string(60, ']'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = JsonCodec::Parse(c.text);
        EXPECT_EQ(parsed.ok(), c.ok);
        if (!parsed.ok()) {
            EXPECT_FALSE(parsed.error().empty());
        }
    }
    JsonLimits small;
    small.maxBytes = 4;
    EXPECT_FALSE(JsonCodec::Parse("[1,2,3]", small).ok());
}

TEST(JsonCodec, WritesOnlyValidUtf8) {
    Json::Value v(Json::objectValue);
    v["ok"] = "caf\xc3\xa9";
    v["latin1"] = "caf\xe9";
    v["bad\xff"] = std::string("x\xed\xa0\x80y", 5);  // an encoded surrogate
    auto text = JsonCodec::WriteCompact(v);
    ASSERT_TRUE(text.ok());
    EXPECT_TRUE(JsonCodec::IsValidUtf8(text.value()));
    EXPECT_EQ(text.value().find('\n'), std::string::npos);
    auto back = JsonCodec::Parse(text.value());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value()["ok"].asString(), "caf\xc3\xa9");
    EXPECT_EQ(back.value()["latin1"].asString(), "caf\xef\xbf\xbd");
    EXPECT_EQ(back.value()["bad\xef\xbf\xbd"].asString(), "x\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdy");
    auto styled = JsonCodec::WriteStyled(v);
    ASSERT_TRUE(styled.ok());
    EXPECT_NE(styled.value().find('\n'), std::string::npos);
}

TEST(JsonCodec, Utf8Validation) {
    EXPECT_TRUE(JsonCodec::IsValidUtf8("\xf0\x9f\x98\x80 \xc3\xa9"));
    EXPECT_FALSE(JsonCodec::IsValidUtf8("\xc0\xaf"));  // overlong
    EXPECT_FALSE(JsonCodec::IsValidUtf8("\xf4\x90\x80\x80"));  // past U+10FFFF
    EXPECT_FALSE(JsonCodec::IsValidUtf8("\xe2\x82"));  // cut
    EXPECT_EQ(JsonCodec::ToValidUtf8("a\xe2\x82"), "a\xef\xbf\xbd\xef\xbf\xbd");
}

}  // namespace
}  // namespace corvane
