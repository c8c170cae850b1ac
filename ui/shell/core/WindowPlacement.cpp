#include "ui/shell/core/WindowPlacement.h"

#include <algorithm>
#include <array>

namespace corvane {
namespace {

void Put(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t Get(std::string_view in, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
    return v;
}

}  // namespace

std::string EncodeWindowPlacement(const SavedWindowPlacement& p) {
    std::string out;
    out.reserve(kWindowPlacementSize);
    Put(out, static_cast<uint32_t>(kWindowPlacementSize));
    Put(out, p.flags);
    for (int32_t v : {p.showCmd, p.minX, p.minY, p.maxX, p.maxY, p.left, p.top, p.right, p.bottom})
        Put(out, static_cast<uint32_t>(v));
    return out;
}

std::optional<SavedWindowPlacement> DecodeWindowPlacement(std::string_view bytes) {
    if (bytes.size() != kWindowPlacementSize) return std::nullopt;
    SavedWindowPlacement p;
    p.flags = Get(bytes, 4);
    std::array<int32_t*, 9> fields{&p.showCmd, &p.minX, &p.minY, &p.maxX, &p.maxY, &p.left, &p.top, &p.right, &p.bottom};
    for (size_t i = 0; i < fields.size(); ++i) *fields[i] = static_cast<int32_t>(Get(bytes, 8 + 4 * i));
    return p;
}

SavedWindowPlacement FitPlacementToWorkArea(SavedWindowPlacement p, const WorkArea& area) {
    // 64-bit sums: the fields come from the profile and may be anything.
    const int64_t width = int64_t{p.right} - p.left, height = int64_t{p.bottom} - p.top;
    const int64_t areaWidth = int64_t{area.right} - area.left, areaHeight = int64_t{area.bottom} - area.top;
    if (width <= 0 || height <= 0 || areaWidth <= 0 || areaHeight <= 0) return p;
    const int64_t w = std::min(width, areaWidth), h = std::min(height, areaHeight);
    const int64_t left = std::clamp<int64_t>(p.left, area.left, area.right - w);
    const int64_t top = std::clamp<int64_t>(p.top, area.top, area.bottom - h);
    p.left = static_cast<int32_t>(left);
    p.top = static_cast<int32_t>(top);
    p.right = static_cast<int32_t>(left + w);
    p.bottom = static_cast<int32_t>(top + h);
    return p;
}

}  // namespace corvane
