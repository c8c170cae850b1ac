#include "ui/grids/ReportTheme.h"

#include "ui/toolkit/AppTheme.h"

namespace corvane {
namespace {

const ReportColors kLight{
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 120, 215),   RGB(255, 255, 255), RGB(204, 228, 247),
    RGB(0, 0, 0),       RGB(240, 240, 240), RGB(232, 232, 232), RGB(250, 250, 250), RGB(128, 128, 128),
};
const ReportColors kDark{
    RGB(30, 30, 30),    RGB(222, 222, 222), RGB(38, 79, 120),   RGB(255, 255, 255), RGB(55, 55, 61),
    RGB(222, 222, 222), RGB(45, 45, 48),    RGB(50, 50, 50),    RGB(51, 51, 55),    RGB(150, 150, 150),
};

// The length of the UTF-8 sequence that starts at `i`, or 0 when the bytes
// there are not one (overlong forms, surrogates and values past U+10FFFF
// included).
size_t SequenceLength(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return n;
}

}  // namespace

const ReportColors& ReportThemeColors(int theme) { return theme == kThemeDark ? kDark : kLight; }

std::string LenientUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = SequenceLength(bytes, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(bytes.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace corvane
