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

}  // namespace corvane
