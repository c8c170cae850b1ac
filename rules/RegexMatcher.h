#pragma once
// The one way rules run regular expressions: PCRE2 with budgets, so that a
// pattern from a settings file can neither crash the service nor hang a
// capture thread. A pattern that does not compile, or a search that hits a
// budget, is simply "no match" (logged once per process run).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace corvane {

class RegexMatcher {
public:
    struct Limits {
        // Backtracking steps one search may spend over the whole subject; the
        // per-start-position limit PCRE2 applies is derived from it, because
        // PCRE2 counts steps per start position only.
        uint64_t matchBudget = 50'000'000;
        uint32_t maxMatchLimit = 10'000'000;
        uint32_t minMatchLimit = 10;
        uint32_t depthLimit = 100'000;
        uint32_t heapLimitKiB = 16 * 1024;  // per search; many capture threads may search at once
        size_t maxPatternBytes = 64 * 1024;
    };

    enum class Outcome { Match, NoMatch, InvalidPattern, LimitHit };

    // ECMAScript-like flavour: "$" only at the very end, \uhhhh escapes,
    // unset back references match empty.
    explicit RegexMatcher(std::string_view pattern, bool ignoreCase = true);
    RegexMatcher(std::string_view pattern, bool ignoreCase, const Limits& limits);
    ~RegexMatcher();
    RegexMatcher(const RegexMatcher&) = delete;
    RegexMatcher& operator=(const RegexMatcher&) = delete;

    bool IsValid() const { return code_ != nullptr; }
    const std::string& Pattern() const { return pattern_; }

    // Searches anywhere in the subject. Safe to call from many threads at once.
    Outcome Find(std::string_view subject) const;
    bool Search(std::string_view subject) const { return Find(subject) == Outcome::Match; }

private:
    struct CodeDeleter {
        void operator()(void* code) const;
    };
    std::string pattern_;
    Limits limits_;
    std::unique_ptr<void, CodeDeleter> code_;
};

}  // namespace corvane
