#include "rules/RegexMatcher.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <chrono>

#include "platform/base/DiagnosticSink.h"

namespace corvane {

namespace {

LogOnce gInvalidPatternLog;
LogOnce gLimitHitLog;

pcre2_code* AsCode(void* p) { return static_cast<pcre2_code*>(p); }

struct MatchDataDeleter {
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); }
};
struct CompileContextDeleter {
    void operator()(pcre2_compile_context* c) const { pcre2_compile_context_free(c); }
};
struct JitStackDeleter {
    void operator()(pcre2_jit_stack* s) const { pcre2_jit_stack_free(s); }
};

// A callout at the front of every pattern runs at each start position the
// search tries; it ends the search once the search has used up its time.
// Only every so many positions look at the clock: the positions themselves
// cost nanoseconds.
constexpr char kStartCallout[] = "(?C255)";
constexpr uint32_t kClockEveryStarts = 64;
// What PCRE2 gives compiled patterns when it is handed no stack of ours.
constexpr size_t kJitDefaultStackBytes = 32u << 10;

struct SearchGuard {
    std::chrono::steady_clock::time_point deadline;
    uint32_t starts = 0;
    bool expired = false;
};

int OnStartPosition(pcre2_callout_block*, void* data) noexcept {
    auto* guard = static_cast<SearchGuard*>(data);
    if (++guard->starts % kClockEveryStarts != 0) return 0;
    if (std::chrono::steady_clock::now() < guard->deadline) return 0;
    guard->expired = true;
    return PCRE2_ERROR_CALLOUT;
}

// Where the callout can go: after the option verbs such as "(*UTF)" or
// "(*LIMIT_MATCH=9)", which only count at the very front of a pattern.
size_t LeadingVerbsEnd(std::string_view pattern) {
    size_t pos = 0;
    while (pattern.substr(pos, 2) == "(*") {
        const size_t close = pattern.find(')', pos + 2);
        if (close == std::string_view::npos || close == pos + 2) break;
        const std::string_view verb = pattern.substr(pos + 2, close - pos - 2);
        if (verb.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_=0123456789") != std::string_view::npos) break;
        pos = close + 1;
    }
    return pos;
}

pcre2_code* Compile(std::string_view pattern, uint32_t options, pcre2_compile_context* context, int& error,
                    PCRE2_SIZE& offset) {
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &offset,
                         context);
}

}  // namespace

void RegexMatcher::CodeDeleter::operator()(void* code) const { pcre2_code_free(AsCode(code)); }

RegexMatcher::RegexMatcher(std::string_view pattern, bool ignoreCase) : RegexMatcher(pattern, ignoreCase, Limits{}) {}

RegexMatcher::RegexMatcher(std::string_view pattern, bool ignoreCase, const Limits& limits)
    : pattern_(pattern), limits_(limits) {
    std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(pcre2_compile_context_create(nullptr));
    if (!context) return;
    pcre2_set_max_pattern_length(context.get(), limits_.maxPatternBytes + sizeof kStartCallout);
    uint32_t options = PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C;
    if (ignoreCase) options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = nullptr;
    if (pattern_.size() <= limits_.maxPatternBytes) {
        const size_t front = LeadingVerbsEnd(pattern_);
        std::string guarded = pattern_.substr(0, front) + kStartCallout + pattern_.substr(front);
        code = Compile(guarded, options, context.get(), error, offset);
        // A pattern the callout would change the meaning of (one that ends
        // inside a quote, say) runs as written, with the per-position limits.
        if (!code) code = Compile(pattern_, options, context.get(), error, offset);
    } else {
        error = PCRE2_ERROR_PATTERN_TOO_LARGE;
    }
    if (!code) {
        if (gInvalidPatternLog.ShouldLog())
            LogDiagnostic("Regular expression of a rule does not compile; it never matches. error=%d, offset=%zu", error,
                          static_cast<size_t>(offset));
        return;
    }
    code_.reset(code);
    jit_ = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
}

RegexMatcher::~RegexMatcher() = default;

RegexMatcher::Outcome RegexMatcher::Find(std::string_view subject) const { return FindAt(subject, 0, nullptr); }

RegexMatcher::Outcome RegexMatcher::FindAt(std::string_view subject, size_t start, std::vector<Span>* groups) const {
    if (groups) groups->clear();
    if (!code_) return Outcome::InvalidPattern;
    if (start > subject.size()) return Outcome::NoMatch;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create_from_pattern(AsCode(code_.get()), nullptr));
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> context(pcre2_match_context_create(nullptr));
    if (!data || !context) return Outcome::LimitHit;
    pcre2_set_match_limit(context.get(), limits_.matchLimit);
    pcre2_set_depth_limit(context.get(), limits_.depthLimit);
    pcre2_set_heap_limit(context.get(), limits_.heapLimitKiB);
    SearchGuard guard;
    guard.deadline = std::chrono::steady_clock::now() + limits_.searchTimeLimit;
    pcre2_set_callout(context.get(), OnStartPosition, &guard);
    auto search = [&] {
        return pcre2_match(AsCode(code_.get()), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0,
                           data.get(), context.get());
    };
    int rc = search();
    std::unique_ptr<pcre2_jit_stack, JitStackDeleter> stack;
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT && jit_ && limits_.jitStackBytes > kJitDefaultStackBytes) {
        // Deeply nested but otherwise ordinary matches get a larger stack once.
        stack.reset(pcre2_jit_stack_create(kJitDefaultStackBytes, limits_.jitStackBytes, nullptr));
        if (stack) {
            pcre2_jit_stack_assign(context.get(), nullptr, stack.get());
            guard = SearchGuard{std::chrono::steady_clock::now() + limits_.searchTimeLimit};
            rc = search();
        }
    }
    if (rc >= 0) {
        if (groups) {
            const uint32_t pairs = pcre2_get_ovector_count(data.get());
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
            uint32_t captures = 0;
            pcre2_pattern_info(AsCode(code_.get()), PCRE2_INFO_CAPTURECOUNT, &captures);
            for (uint32_t i = 0; i <= captures; ++i) {
                Span span;
                // Groups past the match's highest set one are left unset by
                // PCRE2 and read as not taking part.
                if (i < pairs && i < static_cast<uint32_t>(rc == 0 ? pairs : rc) && ovector[2 * i] != PCRE2_UNSET) {
                    span.begin = ovector[2 * i];
                    span.end = ovector[2 * i + 1];
                    span.matched = true;
                }
                groups->push_back(span);
            }
        }
        return Outcome::Match;
    }
    if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_PARTIAL) return Outcome::NoMatch;
    if (gLimitHitLog.ShouldLog())
        LogDiagnostic("Regular expression search of a rule stopped at its limit; counted as no match. error=%d, "
                      "subjectBytes=%zu, startsTried=%u",
                      rc, subject.size(), guard.starts);
    return Outcome::LimitHit;
}

}  // namespace corvane
