#pragma once
// Colours are kept as COLORREF values, red in the low byte, as every theme
// table of the desktop program is written; `HtmlColor` turns the #RRGGBB form
// (red first) into one, so tables can be copied as they read.

#include <algorithm>
#include <cstdint>

namespace corvane {

using COLORREF = uint32_t;

constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b) {
    return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}
constexpr unsigned GetRValue(COLORREF c) { return c & 0xFF; }
constexpr unsigned GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr unsigned GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }

// 0xRRGGBB as written "#RRGGBB".
constexpr COLORREF HtmlColor(uint32_t rrggbb) {
    return RGB((rrggbb >> 16) & 0xFF, (rrggbb >> 8) & 0xFF, rrggbb & 0xFF);
}

// Each channel moved a fraction x towards white, truncated.
inline COLORREF Lighten(COLORREF base, double x) {
    auto channel = [x](unsigned v) {
        double out = v * (1.0 - x) + 255.0 * x;
        return std::min(255u, static_cast<unsigned>(out));
    };
    return RGB(channel(GetRValue(base)), channel(GetGValue(base)), channel(GetBValue(base)));
}

}  // namespace corvane
