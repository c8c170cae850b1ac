#pragma once
// The main window's saved place: a record of our own in the profile, eleven
// little-endian 32-bit fields (44 bytes): length, flags, show state, the
// minimised and maximised positions and the normal rectangle.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr size_t kWindowPlacementSize = 44;
inline constexpr int32_t kShowNormal = 1;
inline constexpr int32_t kShowMinimized = 2;
inline constexpr int32_t kShowMaximized = 3;

struct SavedWindowPlacement {
    uint32_t flags = 0;
    int32_t showCmd = kShowNormal;
    int32_t minX = -1, minY = -1;
    int32_t maxX = -1, maxY = -1;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const SavedWindowPlacement&) const = default;
};

std::string EncodeWindowPlacement(const SavedWindowPlacement& placement);
// Any other length than 44 bytes is not a placement.
std::optional<SavedWindowPlacement> DecodeWindowPlacement(std::string_view bytes);

// A screen's work area (the screen less its panels), edges as in a placement.
struct WorkArea {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// The saved normal rectangle fitted to the work area it opens in: no wider
// or taller than the area, then moved to lie wholly inside it, so a place
// saved on a larger screen never leaves the window's edges (its status bar)
// off this one. An empty rectangle or area is returned as it came.
SavedWindowPlacement FitPlacementToWorkArea(SavedWindowPlacement placement, const WorkArea& area);

}  // namespace corvane
