#include "ui/shell/core/Bookmarks.h"

#include <cstddef>

namespace corvane {

int FindNextBookmarkedRow(const std::vector<bool>& bookmarked, int focused) {
    const int count = static_cast<int>(bookmarked.size());
    if (focused < -1 || focused >= count) focused = -1;
    for (int row = focused + 1; row < count; ++row)
        if (bookmarked[static_cast<std::size_t>(row)]) return row;
    for (int row = 0; row < focused; ++row)
        if (bookmarked[static_cast<std::size_t>(row)]) return row;
    return -1;
}

}  // namespace corvane
