#pragma once
// The regular-expression tester without its window: where its text comes
// from, the search and the replacement. Both run through the rules' own
// regular-expression engine with its budgets, over at most kTesterInputCap
// bytes, so no pattern can hang or crash the window; a search that hits a
// budget reads as not found, as it does in the grids.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/RegexMatcher.h"

namespace corvane {

enum class TesterSource : int {
    RequestHeaders = 0,
    RequestContent = 1,
    ResponseHeaders = 2,
    ResponseContent = 3,
    CustomText = 4,
};
const std::vector<std::string>& TesterSourceCaptions();

// The selected transaction's texts, as captured.
struct TesterTransactionTexts {
    std::string RequestHeaders;
    std::string RequestBody;
    std::string ResponseHeaders;
    std::string ResponseBody;
};

inline constexpr size_t kTesterInputCap = size_t{4} << 20;
// The pause after the last keystroke before a search runs.
inline constexpr std::chrono::milliseconds kTesterSearchPause{250};
// The whole replacement, over every match, stops after this long.
inline constexpr std::chrono::milliseconds kTesterReplaceBudget{500};

inline constexpr char kTesterFoundColor[] = "33aa33";
inline constexpr char kTesterNotFoundColor[] = "cc3300";
inline constexpr char kTesterInvalidLabel[] = "Invalid Regex";
inline constexpr char kTesterInvalidOutput[] = "Invalid regex pattern";

// The text the tester searches and whether it was captured (searched as it
// is) or typed (its \r, \n and \t sequences are turned into control
// characters first). Without a transaction every source is the typed text.
struct TesterText {
    std::string Text;
    bool Captured = false;
};
TesterText TesterSourceText(TesterSource source, const TesterTransactionTexts* transaction,
                            std::string_view typedText);

struct TesterSearchResult {
    std::string Label;  // empty when nothing was searched
    bool Found = false;
};
TesterSearchResult RunTesterSearch(std::string_view pattern, const TesterText& text);
// Empty unless pattern, replacement and text all hold something.
std::string RunTesterReplace(std::string_view pattern, std::string_view replacement, const TesterText& text);

// One match's replacement text, with ECMAScript's $&, $1..$99, $$, $` and $'.
std::string ExpandEcmaReplacement(std::string_view replacement, std::string_view subject,
                                  const std::vector<RegexMatcher::Span>& groups);
// Every match replaced, left to right; an empty match moves on by one byte.
// Stops, keeping the rest as it is, at a search budget or past `budget`.
std::string ReplaceAllMatches(const RegexMatcher& matcher, std::string_view subject, std::string_view replacement,
                              std::chrono::milliseconds budget = kTesterReplaceBudget);

}  // namespace corvane
