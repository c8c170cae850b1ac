#include "rules/RegexMatcher.h"

#include <gtest/gtest.h>

#include <chrono>

namespace corvane {
namespace {

TEST(RegexMatcher, SearchesAnywhereIgnoringCase) {
    struct Case {
        const char* pattern;
        const char* subject;
        bool match;
    } cases[] = {
        {"REPORT[.]PDF$", "http://h/files/report.pdf", true},
        {"REPORT[.]PDF$", "http://h/files/report.pdf\n", false},  // "$" is the very end only
        {"^http://h/", "http://H/x", true},
        {"/api/v[0-9]+/", "https://x/api/v12/users", true},
        {"\\u0041", "a", true},
        {"(", "(", false},
        {"[", "[", false},
        {"a{2,1}", "aa", false},
        {"(a)\\1", "aa", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(RegexMatcher(c.pattern).Search(c.subject), c.match);
    }
    EXPECT_FALSE(RegexMatcher("(").IsValid());
    EXPECT_EQ(RegexMatcher("(").Find("("), RegexMatcher::Outcome::InvalidPattern);
}

// The budget is spread over start positions, so even a pattern that
// backtracks a little at every position of a huge subject stops in time.
TEST(RegexMatcher, CatastrophicPatternsStopWithinTheBudget) {
    std::string allA(1u << 20, 'a');
    allA.back() = '!';
    // Short runs keep each start position just under its share of the budget,
    // so the search walks the whole subject.
    std::string segments(1u << 20, 'a');
    for (size_t i = 3; i < segments.size(); i += 4) segments[i] = 'x';
    segments.back() = 'b';  // present, so the search cannot give up early
    struct Case {
        const char* pattern;
        const std::string* subject;
    } cases[] = {{"(a+)+$", &allA}, {"(a+)+b", &segments}, {"(a*)*b", &segments},
                   {"(a|aa)+$", &allA}, {"(.*a){12}!x", &allA}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const auto start = std::chrono::steady_clock::now();
        const auto outcome = RegexMatcher(c.pattern).Find(*c.subject);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (c.subject == &allA) {
            EXPECT_NE(outcome, RegexMatcher::Outcome::Match);
        }
        // Generous: the search is budgeted to well under a second.
        EXPECT_LT(elapsed, std::chrono::seconds(20));
    }
}

TEST(RegexMatcher, OrdinaryPatternsStillMatchLongSubjects) {
    std::string url = "https://h/" + std::string(200000, 'q') + "/report.pdf";
    EXPECT_TRUE(RegexMatcher("report\\.pdf$").Search(url));
    EXPECT_TRUE(RegexMatcher("^https://h/q+/").Search(url));
}

}  // namespace
}  // namespace corvane
