#include "ui/tools/rules/RegexTesterModel.h"

#include <gtest/gtest.h>

#include <chrono>

namespace corvane {
namespace {

TesterText Typed(std::string text) { return {std::move(text), false}; }
TesterText Captured(std::string text) { return {std::move(text), true}; }

TEST(RegexMatcherSpans, GivesTheMatchAndItsGroups) {
    const RegexMatcher matcher("(b+)(x)?(c)");
    std::vector<RegexMatcher::Span> groups;
    ASSERT_EQ(matcher.FindAt("aabbc-bc", 0, &groups), RegexMatcher::Outcome::Match);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0], (RegexMatcher::Span{2, 5, true}));
    EXPECT_EQ(groups[1], (RegexMatcher::Span{2, 4, true}));
    EXPECT_FALSE(groups[2].matched);
    EXPECT_EQ(groups[3], (RegexMatcher::Span{4, 5, true}));
    ASSERT_EQ(matcher.FindAt("aabbc-bc", 5, &groups), RegexMatcher::Outcome::Match);
    EXPECT_EQ(groups[0], (RegexMatcher::Span{6, 8, true}));
    EXPECT_EQ(matcher.FindAt("aabbc-bc", 7, &groups), RegexMatcher::Outcome::NoMatch);
    EXPECT_EQ(matcher.FindAt("abc", 9, &groups), RegexMatcher::Outcome::NoMatch);
}

TEST(RegexTester, SearchesAndLabels) {
    struct Case {
        const char* pattern;
        TesterText text;
        const char* label;
        bool found;
    } cases[] = {
        {"abc", Typed("xxABCxx"), "Search Result: Found", true},
        {"a\\tb", Typed("a\tb"), "Search Result: Found", true},
        {"a\tb", Typed("a\\tb"), "Search Result: Found", true},  // typed a, backslash, t, b is a TAB
        {"^a\\nb$", Typed("a\\nb"), "Search Result: Found", true},
        {"zzz", Typed("abc"), "Search Result: Not Found", false},
        {"(", Typed("abc"), "Invalid Regex", false},
        {"", Typed("abc"), "", false},
        {"abc", Typed(""), "", false},
        // Captured text is searched as captured: its backslash and n stay two characters.
        {"a[\\\\]nb", Captured("{\"v\":\"a\\nb\"}"), "Search Result: Found", true},
        {"a\\nb", Captured("{\"v\":\"a\\nb\"}"), "Search Result: Not Found", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const TesterSearchResult result = RunTesterSearch(c.pattern, c.text);
        EXPECT_EQ(result.Label, c.label);
        EXPECT_EQ(result.Found, c.found);
    }
}

TEST(RegexTester, ReplacesWithEcmaScriptFormat) {
    struct Case {
        const char* pattern;
        const char* replacement;
        const char* text;
        const char* output;
    } cases[] = {
        {"b", "[$&]", "abcb", "a[b]c[b]"},
        {"(\\w+)@(\\w+)", "$2 at $1", "me@host", "host at me"},
        {"x", "$$", "axb", "a$b"},
        {"x", "<$`|$'>", "axb", "a<a|b>b"},
        {"(a)", "$2$1", "a", "$2a"},       // a group the pattern lacks stays as written
        {"(a)", "$10", "a", "a0"},         // one digit when two name no group
        {"(a)", "$0", "a", "$0"},
        {"x*", "-", "ab", "-a-b-"},        // empty matches move on by one
        {"x*", "-", "a\xc3\xa9" "b", "-a-\xc3\xa9-b-"},  // ... character, never into a UTF-8 sequence
        {"x*", "-", "\xe2\x82\xac\xf0\x9f\x98\x80", "-\xe2\x82\xac-\xf0\x9f\x98\x80-"},
        {"ABC", "x", "abcABC", "xx"},
        {"b", "\\t", "abc", "a\tc"},       // the replacement is unescaped
        {"b", "", "abc", ""},              // an empty replacement gives no output
        {"(", "x", "abc", "Invalid regex pattern"},
        {"z", "x", "abc", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " -> " + c.replacement);
        EXPECT_EQ(RunTesterReplace(c.pattern, c.replacement, Typed(c.text)), c.output);
    }
}

TEST(RegexTester, SourcesComeFromTheTransactionOrTheTypedText) {
    const TesterTransactionTexts transaction{"GET / HTTP/1.1\r\n", "q=1", "HTTP/1.1 200 OK\r\n", "{\"a\":\"\\n\"}"};
    EXPECT_EQ(TesterSourceText(TesterSource::ResponseContent, &transaction, "typed").Text, transaction.ResponseBody);
    EXPECT_TRUE(TesterSourceText(TesterSource::RequestHeaders, &transaction, "typed").Captured);
    EXPECT_FALSE(TesterSourceText(TesterSource::CustomText, &transaction, "typed").Captured);
    // Without a transaction the input keeps what it holds.
    const TesterText none = TesterSourceText(TesterSource::RequestContent, nullptr, "typed");
    EXPECT_EQ(none.Text, "typed");
    EXPECT_FALSE(none.Captured);
    EXPECT_EQ(TesterSourceCaptions().size(), 5u);
}

// The pattern explodes on every start position; the budgets end it and it
// reads as not found.
TEST(RegexTester, ACatastrophicPatternOverOneMebibyteReturnsAsNotFound) {
    std::string text(1u << 20, 'a');
    text.back() = '!';
    const auto start = std::chrono::steady_clock::now();
    const TesterSearchResult result = RunTesterSearch("(a+)+$", Typed(text));
    EXPECT_EQ(result.Label, "Search Result: Not Found");
    EXPECT_FALSE(result.Found);
    const std::string output = RunTesterReplace("(a+)+$", "x", Typed(text));
    EXPECT_EQ(output.size(), text.size());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(RegexTester, ReplacingStopsAtItsBudgetKeepingTheRest) {
    const std::string text(1u << 20, 'a');
    const RegexMatcher matcher("a");
    const std::string output = ReplaceAllMatches(matcher, text, "b", std::chrono::milliseconds(0));
    ASSERT_EQ(output.size(), text.size());
    EXPECT_EQ(output.front(), 'b');
    EXPECT_EQ(output.back(), 'a');
}

}  // namespace
}  // namespace corvane
