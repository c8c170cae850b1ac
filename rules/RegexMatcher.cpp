#include "rules/RegexMatcher.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>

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

}  // namespace

void RegexMatcher::CodeDeleter::operator()(void* code) const { pcre2_code_free(AsCode(code)); }

RegexMatcher::RegexMatcher(std::string_view pattern, bool ignoreCase) : RegexMatcher(pattern, ignoreCase, Limits{}) {}

RegexMatcher::RegexMatcher(std::string_view pattern, bool ignoreCase, const Limits& limits)
    : pattern_(pattern), limits_(limits) {
    std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(pcre2_compile_context_create(nullptr));
    if (!context) return;
    pcre2_set_max_pattern_length(context.get(), limits_.maxPatternBytes);
    uint32_t options = PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C;
    if (ignoreCase) options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(), options, &error,
                                     &offset, context.get());
    if (!code) {
        if (gInvalidPatternLog.ShouldLog())
            LogDiagnostic("Regular expression of a rule does not compile; it never matches. error=%d, offset=%zu", error,
                          static_cast<size_t>(offset));
        return;
    }
    code_.reset(code);
}

RegexMatcher::~RegexMatcher() = default;

RegexMatcher::Outcome RegexMatcher::Find(std::string_view subject) const {
    if (!code_) return Outcome::InvalidPattern;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create_from_pattern(AsCode(code_.get()), nullptr));
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> context(pcre2_match_context_create(nullptr));
    if (!data || !context) return Outcome::LimitHit;
    // PCRE2 gives every start position the full limit, so a long subject gets
    // a smaller one: the whole search then stays within the budget.
    const uint64_t perStart = limits_.matchBudget / (static_cast<uint64_t>(subject.size()) + 1);
    const uint32_t limit = static_cast<uint32_t>(
        std::clamp<uint64_t>(perStart, limits_.minMatchLimit, limits_.maxMatchLimit));
    pcre2_set_match_limit(context.get(), limit);
    pcre2_set_depth_limit(context.get(), limits_.depthLimit);
    pcre2_set_heap_limit(context.get(), limits_.heapLimitKiB);
    const int rc = pcre2_match(AsCode(code_.get()), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                               data.get(), context.get());
    if (rc >= 0) return Outcome::Match;
    if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_PARTIAL) return Outcome::NoMatch;
    if (gLimitHitLog.ShouldLog())
        LogDiagnostic("Regular expression search of a rule stopped at its limit; counted as no match. error=%d, "
                      "subjectBytes=%zu",
                      rc, subject.size());
    return Outcome::LimitHit;
}

}  // namespace corvane
