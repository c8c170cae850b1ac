#include "ui/views/core/JsonPrettyPrint.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <string>

namespace corvane {
namespace {

TEST(JsonPrettyPrint, KeepsMemberOrderDuplicatesNumbersAndEscapes) {
    EXPECT_EQ(PrettyPrintJson(R"({"b":1,"a":2,"a":3})").Text, "{\n   \"b\" : 1,\n   \"a\" : 2,\n   \"a\" : 3\n}\n");
    EXPECT_EQ(PrettyPrintJson("[1.0e5, -0.50]").Text, "[ 1.0e5, -0.50 ]\n");
    EXPECT_EQ(PrettyPrintJson(R"({"s":"caf\u00e9\/"} // note)").Text, "{\n   \"s\" : \"caf\\u00e9\\/\"\n}\n");
}

TEST(JsonPrettyPrint, OnlyObjectsAndArraysThatParseAreValid) {
    for (const std::string& text : {std::string(), std::string("42"), std::string("\"s\""), std::string("{"),
                                    std::string("[1] x"), std::string(100000, '[')}) {
        SCOPED_TRACE(text.substr(0, 10));
        PrettyJson p = PrettyPrintJson(text);
        EXPECT_FALSE(p.Valid);
        EXPECT_TRUE(p.Text.empty());
    }
}

// Where re-serialising changes nothing (sorted unique members, integers,
// plain strings), the layout is the styled writer's, byte for byte.
TEST(JsonPrettyPrint, LaysOutLikeTheStyledWriter) {
    const char* cases[] = {
        R"({"a":{"b":{"c":[]}},"d":{},"e":[[],{}]})",
        R"([{"a":1},{"b":[1,2,[3]]}])",
        R"({"long":[1111111111,2222222222,3333333333,4444444444,5555555555,6666666666,7777777777]})",
        R"({"short":[1111111111,2222222222,3333333333,4444444444,5555555555,66666]})",
        R"([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25])",
        R"([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24])",
        R"([[1,2],"x",null,true,{"k":"v"}])",
        R"([])",
        R"({})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        Json::Value value;
        Json::Reader reader;
        ASSERT_TRUE(reader.parse(text, value));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        Json::StyledWriter writer;
        const std::string expected = writer.write(value);
#pragma GCC diagnostic pop
        PrettyJson p = PrettyPrintJson(text);
        EXPECT_TRUE(p.Valid);
        EXPECT_EQ(p.Text, expected);
    }
}

}  // namespace
}  // namespace corvane
