#include "ui/shell/core/WindowPlacement.h"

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

}  // namespace corvane
