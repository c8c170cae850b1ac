#include "rules/RegexMatcher.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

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
        {"(*UTF)^ABC", "abc", true},  // option verbs stay at the very front
        {"a|^b", "xb", false},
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
TEST(RegexMatcher, CatastrophicPatternsStopAtTheirLimit) {
    std::string allA(1u << 20, 'a');
    allA.back() = '!';
    // Short runs keep each start position just under its share of the budget,
    // so the search walks the whole subject.
    std::string segments(1u << 20, 'a');
    for (size_t i = 3; i < segments.size(); i += 4) segments[i] = 'x';
    segments.back() = 'b';  // present, so the search cannot give up early
    using Outcome = RegexMatcher::Outcome;
    struct Case {
        const char* pattern;
        const std::string* subject;
        // What a search that keeps its budget may answer: the true answer
        // when it gets there in time, else that it stopped at the limit.
        std::vector<Outcome> allowed;
    } cases[] = {
        {"(a+)+$", &allA, {Outcome::LimitHit}},
        {"(a+)+b", &segments, {Outcome::Match, Outcome::LimitHit}},
        {"(a*)*b", &segments, {Outcome::Match, Outcome::LimitHit}},
        {"(a|aa)+$", &allA, {Outcome::LimitHit}},
        {"(.*a){12}!x", &allA, {Outcome::NoMatch, Outcome::LimitHit}},
    };
    const RegexMatcher::Limits limits;
    // What each outcome may be is checked here; how long a search takes
    // against its budget is a figure of the rules benchmark (the nested and
    // per-position searches), where a loaded machine cannot fail it. The
    // bound here only ends a search that never stops.
    const auto bound = std::chrono::seconds(30) * test::WaitScale();
    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        // On a thread of its own, so a search that does not keep its budget
        // fails the test at the bound instead of hanging it; such a thread is
        // left running on what it owns.
        auto matcher = std::make_shared<const RegexMatcher>(c.pattern, true, limits);
        auto subject = std::make_shared<const std::string>(*c.subject);
        std::promise<Outcome> promise;
        std::future<Outcome> result = promise.get_future();
        std::thread([matcher, subject, promise = std::move(promise)]() mutable {
            promise.set_value(matcher->Find(*subject));
        }).detach();
        if (result.wait_for(bound) != std::future_status::ready) {
            ADD_FAILURE() << "the search still ran after " << ms(bound) << " ms: its budget of "
                          << ms(limits.searchTimeLimit) << " ms is not kept";
            continue;
        }
        const Outcome outcome = result.get();
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), outcome), c.allowed.end())
            << "outcome " << static_cast<int>(outcome) << " is not one the budget allows";
    }
}

TEST(RegexMatcher, OrdinaryPatternsStillMatchLongSubjects) {
    std::string url = "https://h/" + std::string(200000, 'q') + "/report.pdf";
    EXPECT_TRUE(RegexMatcher("report\\.pdf$").Search(url));
    EXPECT_TRUE(RegexMatcher("^https://h/q+/").Search(url));
}

// A URL of the given size: the pattern's words near its start, then filler,
// so a greedy ".*" has to walk back over the whole URL.
std::string LongUrl(size_t size) {
    std::string url = "https://www.example.com/download?token=abc&session=";
    url.resize(size, 'q');
    return url;
}

// The search budget belongs to the whole search, whatever the URL's length:
// an ordinary pattern decides every URL a request line can carry (64 KiB).
TEST(RegexMatcher, OrdinaryPatternsDecideUrlsUpToARequestLine) {
    struct Case {
        const char* pattern;
        bool match;
    } cases[] = {
        {"example.*token", true},
        {"example.*session.*q$", true},
        {"^https://[^/]+/download\\?", true},
        {"(token|session)=[a-z]+&", true},
        {"example.*missing", false},
        {"^http://", false},
        {"session=q+x", false},
    };
    for (size_t size : {size_t{2} << 10, size_t{8} << 10, size_t{64} << 10}) {
        const std::string url = LongUrl(size);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.pattern) + " on " + std::to_string(size) + " bytes");
            EXPECT_EQ(RegexMatcher(c.pattern).Find(url),
                      c.match ? RegexMatcher::Outcome::Match : RegexMatcher::Outcome::NoMatch);
        }
    }
}

// Patterns that explode are stopped and say so: at their first start
// position (match, depth or stack limit) or, when each position costs a
// little, by the limit on the whole search.
TEST(RegexMatcher, PathologicalPatternsReportTheLimit) {
    std::string allA(100u << 10, 'a');
    allA.back() = '!';
    std::string pairs;
    for (size_t i = 0; i < (1u << 20); ++i) pairs += (i % 2) ? 'b' : 'a';
    pairs += "!c";
    RegexMatcher::Limits tight;
    tight.searchTimeLimit = std::chrono::microseconds(1);
    struct Case {
        const char* pattern;
        const std::string* subject;
        RegexMatcher::Limits limits;
    } cases[] = {
        {"(a+)+$", &allA, {}},
        {"(a|aa)+$", &allA, {}},
        {"^(\\w+\\s?)*$", &allA, {}},
        {"(?:a|b){1,30}c", &pairs, tight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(RegexMatcher(c.pattern, true, c.limits).Find(*c.subject), RegexMatcher::Outcome::LimitHit);
    }
}

}  // namespace
}  // namespace corvane
