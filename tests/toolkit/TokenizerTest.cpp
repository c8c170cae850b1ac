#include "ui/toolkit/Tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/NumericLocale.h"

namespace corvane {
namespace {

std::vector<std::string> AllTokens(CTokenizer& t) {
    std::vector<std::string> out;
    while (t.HasMoreTokens()) out.push_back(t.NextToken(false, "<default>"));
    return out;
}

TEST(TokenizerTest, EmptyTokensBetweenDelimitersAreEmptyStringsAndTheEndGivesTheDefault) {
    CTokenizer t("a,,b", ",");
    EXPECT_EQ(t.NextToken(false, "d"), "a");
    EXPECT_EQ(t.NextToken(false, "d"), "");
    EXPECT_EQ(t.NextToken(false, "d"), "b");
    EXPECT_FALSE(t.HasMoreTokens());
    EXPECT_EQ(t.NextToken(false, "d"), "d");
    // The raw reader has no default: at the end it returns what it collected.
    EXPECT_EQ(t.NextTokenRaw(), "");
}

TEST(TokenizerTest, AnyDelimiterOfTheSetEndsAToken) {
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"a;b c", {"a", "b", "c"}},
        {"a; b", {"a", "", "b"}},   // two different adjacent delimiters
        {"a b;", {"a", "b"}},       // a trailing delimiter adds no token
        {";a", {"", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CTokenizer t(c.text, "; ");
        EXPECT_EQ(AllTokens(t), c.tokens);
    }
}

TEST(TokenizerTest, QuotedTokenSkipsToItsDelimiter) {
    CTokenizer t("\"abc\"x,rest", ",");
    EXPECT_EQ(t.NextToken(true, "d"), "abc");
    EXPECT_EQ(t.Position(), 7u);
    EXPECT_EQ(t.NextToken(false, "d"), "rest");

    CTokenizer inside("\"a,b\",c", ",");
    EXPECT_EQ(inside.NextToken(true, "d"), "a,b");
    EXPECT_EQ(inside.NextToken(true, "d"), "");  // no quote left: empty, position at the end
    EXPECT_FALSE(inside.HasMoreTokens());

    CTokenizer empty("\"\",x", ",");
    EXPECT_EQ(empty.NextToken(true, "d"), "");
    EXPECT_EQ(empty.NextToken(false, "d"), "x");

    CTokenizer unclosed("\"abc", ",");
    EXPECT_EQ(unclosed.NextToken(true, "d"), "abc");
    EXPECT_FALSE(unclosed.HasMoreTokens());
}

TEST(TokenizerTest, SetTextRestartsAndSetDelimitersKeepsThePosition) {
    CTokenizer t("a b,c", " ");
    EXPECT_EQ(t.NextToken(), "a");
    t.SetDelimiters(",");
    EXPECT_EQ(t.Position(), 2u);
    EXPECT_EQ(t.NextToken(), "b");
    t.SetText("x y");
    EXPECT_EQ(t.Position(), 0u);
    EXPECT_EQ(t.NextToken(), "x y");
}

TEST(TokenizerTest, BooleansFromNumbersAndWords) {
    struct Case {
        const char* token;
        bool withFalseDefault;
        bool withTrueDefault;
    };
    const Case cases[] = {
        {"TRUE", true, true}, {"false", false, false}, {"FaLsE", false, false}, {"2", true, true},
        {"0", false, false},  {"-1", true, true},      {"yes", false, true},    {"", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        CTokenizer a(c.token, ",");
        EXPECT_EQ(a.NextBool(false), c.withFalseDefault);
        CTokenizer b(c.token, ",");
        EXPECT_EQ(b.NextBool(true), c.withTrueDefault);
    }
}

// The typed readers read as the C library's conversions do, under every locale.
class TokenizerNumberTest : public ::testing::TestWithParam<const char*> {};

TEST_P(TokenizerNumberTest, Integers) {
    CORVANE_USE_NUMERIC_LOCALE(GetParam());
    struct Case {
        const char* token;
        int asInt;
        long asLong;
    };
    const Case cases[] = {
        {"42", 42, 42},      {" 7", 7, 7},       {"-3", -3, -3},     {"+4", 4, 4},
        {"12abc", 12, 12},   {"abc", -99, -99},  {"", -99, -99},     {"+-1", -99, -99},
        {"1.9", 1, 1},       {"99999999999", -99, 99999999999L},  // too big for an int
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        CTokenizer t(c.token, ";");
        EXPECT_EQ(t.NextInt(-99), c.asInt);
        CTokenizer l(c.token, ";");
        EXPECT_EQ(l.NextLong(-99), c.asLong);
    }
    // A last token without a trailing delimiter reads like any other.
    CTokenizer list("1;2", ";");
    EXPECT_EQ(list.NextInt(0), 1);
    EXPECT_EQ(list.NextInt(0), 2);
    EXPECT_EQ(list.NextInt(-1), -1);
}

TEST_P(TokenizerNumberTest, FloatingPointReadsACommaAsADecimalPoint) {
    CORVANE_USE_NUMERIC_LOCALE(GetParam());
    struct Case {
        const char* text;
        double expected;
    };
    const Case cases[] = {
        {"1,25", 1.25},  {"1.25", 1.25}, {" -0,5", -0.5}, {"+2.5e2", 250.0},
        {"3.5kg", 3.5},  {"letters", -1}, {"", -1},        {"1,2,3", 1.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CTokenizer d(c.text, ";");
        EXPECT_DOUBLE_EQ(d.NextDouble(-1), c.expected);
        CTokenizer f(c.text, ";");
        EXPECT_FLOAT_EQ(f.NextFloat(-1.0f), static_cast<float>(c.expected));
    }
    CTokenizer list("1,5;x;7", ";");
    EXPECT_DOUBLE_EQ(list.NextDouble(0), 1.5);
    EXPECT_DOUBLE_EQ(list.NextDouble(9), 9);
    EXPECT_DOUBLE_EQ(list.NextDouble(0), 7);
}

INSTANTIATE_TEST_SUITE_P(Locales, TokenizerNumberTest, ::testing::ValuesIn(test::kNumberTestLocales),
                         test::NumberLocaleName);

}  // namespace
}  // namespace corvane
