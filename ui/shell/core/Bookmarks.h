#pragma once
// Where "next bookmark" goes in a grid's display order.

#include <vector>

namespace corvane {

// The first bookmarked row after `focused`, wrapping to the top and stopping
// before `focused`; -1 when there is none (also when the only bookmarked row
// is the focused one). `focused` may be -1 (no focus: search from the top).
int FindNextBookmarkedRow(const std::vector<bool>& bookmarked, int focused);

}  // namespace corvane
