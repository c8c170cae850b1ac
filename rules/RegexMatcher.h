#pragma once
// The one way rules run regular expressions: PCRE2 with budgets, so that a
// pattern from a settings file can neither crash the service nor hang a
// capture thread. A pattern that does not compile, or a search that hits a
// limit, is simply "no match" (logged once per process run). Patterns are
// compiled to machine code where the system allows it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class RegexMatcher {
public:
    struct Limits {
        // Backtracking steps and nesting PCRE2 may spend on one search from
        // one start position: an ordinary pattern walks a 64 KiB URL (the
        // longest request line) many times over within it, while a pattern
        // that explodes stops at its first position within a few milliseconds.
        uint32_t matchLimit = 1'000'000;
        uint32_t depthLimit = 100'000;
        uint32_t heapLimitKiB = 16 * 1024;  // per search; many capture threads may search at once
        // Stack of the compiled (JIT) form when its small default is not enough.
        size_t jitStackBytes = 1u << 20;
        // The whole search over every start position, for patterns that cost
        // a little at each of them; checked at each start position.
        std::chrono::microseconds searchTimeLimit{25'000};
        size_t maxPatternBytes = 64 * 1024;
    };

    enum class Outcome { Match, NoMatch, InvalidPattern, LimitHit };

    // Where a match or one of its groups lies in the subject, in bytes; a
    // group that took no part in the match is not `matched`.
    struct Span {
        size_t begin = 0;
        size_t end = 0;
        bool matched = false;
        bool operator==(const Span&) const = default;
    };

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
    // The first match at or after `start`, with the same budgets as Find. On
    // a match `groups` (when given) holds the whole match first, then every
    // group of the pattern in order.
    Outcome FindAt(std::string_view subject, size_t start, std::vector<Span>* groups) const;

private:
    struct CodeDeleter {
        void operator()(void* code) const;
    };
    std::string pattern_;
    Limits limits_;
    std::unique_ptr<void, CodeDeleter> code_;
    bool jit_ = false;
};

}  // namespace corvane
