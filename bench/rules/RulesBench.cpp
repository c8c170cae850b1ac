// Regular expression searches of URL rules: ordinary patterns over URLs of
// 2 KiB to the 64 KiB a request line may hold, beside a plain case-insensitive
// substring search of the same URL (the peer), and patterns that explode,
// each against the time a capture thread may be held up by one rule.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/support/Smoke.h"
#include "rules/HttpFilter.h"
#include "rules/RegexMatcher.h"

using namespace corvane;

namespace {

// A pattern that explodes at its first start position must stop within this.
constexpr double kExplodingLimitMs = 5.0;
// Any search, however the pattern behaves at every position, ends within this
// (the matcher's whole-search limit plus the last position's share).
constexpr double kWholeSearchLimitMs = 50.0;

template <class F>
double BestOfMs(int runs, F&& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

std::string LongUrl(size_t size) {
    std::string url = "https://www.example.com/download?token=abc&session=";
    url.resize(size, 'q');
    return url;
}

}  // namespace

int main() {
    volatile bool sink = false;
    bool ordinaryOk = true;
    double ordinaryMs[3] = {};
    double containsMs[3] = {};
    const size_t sizes[3] = {2u << 10, 8u << 10, 64u << 10};
    const RegexMatcher ordinary("example.*session.*q$");
    for (int i = 0; i < 3; ++i) {
        const std::string url = LongUrl(sizes[i]);
        ordinaryOk = ordinaryOk && ordinary.Find(url) == RegexMatcher::Outcome::Match;
        ordinaryMs[i] = BestOfMs(20, [&] { sink = ordinary.Search(url); });
        containsMs[i] = BestOfMs(20, [&] { sink = MatchUrl(1, url, "session=qqqx"); });
    }

    // A rule without a compiled pattern at hand compiles it for one search.
    const std::string shortUrl = LongUrl(2u << 10);
    const double compileAndSearchUs =
        1000 * BestOfMs(20, [&] { sink = RegexMatcher("/download\\?token=[a-z]+").Search(shortUrl); });

    std::string allA(100u << 10, 'a');
    allA.back() = '!';
    const RegexMatcher nested("(a+)+$");
    const bool nestedLimit = nested.Find(allA) == RegexMatcher::Outcome::LimitHit;
    const double nestedMs = BestOfMs(5, [&] { sink = nested.Search(allA); });

    // A little backtracking at each of a million start positions.
    std::string pairs;
    for (size_t i = 0; i < (1u << 20); ++i) pairs += (i % 2) ? 'b' : 'a';
    pairs += "!c";
    const RegexMatcher perPosition("(?:a|b){1,30}c");
    const bool perPositionLimit = perPosition.Find(pairs) == RegexMatcher::Outcome::LimitHit;
    const double perPositionMs = BestOfMs(3, [&] { sink = perPosition.Search(pairs); });
    (void)sink;

    const bool met = ordinaryOk && nestedLimit && perPositionLimit && nestedMs <= kExplodingLimitMs &&
                     perPositionMs <= kWholeSearchLimitMs;
    std::printf("rules_bench regex_2k_ms=%.4f regex_8k_ms=%.4f regex_64k_ms=%.4f contains_2k_ms=%.4f "
                "contains_8k_ms=%.4f contains_64k_ms=%.4f ordinary_matched=%d compile_and_search_2k_us=%.1f "
                "regex_nested_100k_ms=%.3f "
                "nested_limit_reported=%d nested_limit_ms=%.0f regex_per_position_1mib_ms=%.3f "
                "per_position_limit_reported=%d whole_search_limit_ms=%.0f within_limits=%d\n",
                ordinaryMs[0], ordinaryMs[1], ordinaryMs[2], containsMs[0], containsMs[1], containsMs[2],
                ordinaryOk ? 1 : 0, compileAndSearchUs, nestedMs, nestedLimit ? 1 : 0, kExplodingLimitMs, perPositionMs,
                perPositionLimit ? 1 : 0, kWholeSearchLimitMs, met ? 1 : 0);
    // A smoke pass's times are no measurement: only what each search found counts.
    const bool found = ordinaryOk && nestedLimit && perPositionLimit;
    return (bench::SmokeRun() ? found : met) ? 0 : 1;
}
