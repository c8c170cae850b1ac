// Worst-case regular expression searches over a 1 MiB URL, beside a plain
// case-insensitive substring search of the same URL (the peer) and the limit
// a capture thread may be held up by one rule.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "rules/HttpFilter.h"
#include "rules/RegexMatcher.h"

using namespace corvane;

namespace {

constexpr double kLimitMs = 1000.0;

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

}  // namespace

int main() {
    std::string allA = "http://h/" + std::string(1u << 20, 'a');
    allA.back() = '!';
    // Runs of four keep every start position just under its share of the
    // budget, so the search walks the whole URL: the slowest case.
    std::string body(1u << 20, 'a');
    for (size_t i = 4; i < body.size(); i += 5) body[i] = 'x';
    body.back() = 'b';
    const std::string segments = "http://h/" + body;

    const RegexMatcher nested("(a+)+$");
    const RegexMatcher perPosition("(a+)+b");
    volatile bool sink = false;
    const double nestedMs = BestOfMs(3, [&] { sink = nested.Search(allA); });
    const double perPositionMs = BestOfMs(3, [&] { sink = perPosition.Search(segments); });
    const double containsMs = BestOfMs(3, [&] { sink = MatchUrl(1, allA, "aaab"); });
    const double worst = std::max(nestedMs, perPositionMs);
    (void)sink;
    std::printf("rules_bench regex_nested_1mib_ms=%.3f regex_per_position_1mib_ms=%.3f contains_1mib_ms=%.3f "
                "limit_ms=%.0f within_limit=%d\n",
                nestedMs, perPositionMs, containsMs, kLimitMs, worst <= kLimitMs ? 1 : 0);
    return worst <= kLimitMs ? 0 : 1;
}
