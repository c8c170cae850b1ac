#pragma once
// The rules a new catalog starts with: exclusions of chatty background
// programs and the stock highlighting. Executable names are kept as they were
// shipped; on Linux they simply match no process.

#include <vector>

#include "rules/RuleRecords.h"

namespace corvane {

inline constexpr size_t kDefaultHttpFilterRuleCount = 38;
inline constexpr size_t kDefaultHighlightingRuleCount = 19;

// Append the default rows, in table order and without ids, to the list.
void AddDefaultHttpFilterRules(std::vector<HttpFilterRule>& list);
void AddDefaultHighlighting(std::vector<HighlightingRule>& list);

}  // namespace corvane
