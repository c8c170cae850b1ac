#include "ui/tools/rules/RuleRowLook.h"

#include <algorithm>

#include "ui/toolkit/AppTheme.h"

namespace corvane {

namespace {

uint32_t Channel(COLORREF c, int shift) { return (static_cast<uint32_t>(c) >> shift) & 0xFF; }

}  // namespace

COLORREF BlendThemeColor(COLORREF background, COLORREF text, int percentDark, int percentLight, int theme) {
    const int p = std::clamp(theme == kThemeDark ? percentDark : percentLight, 0, 100);
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        const uint32_t mixed = (Channel(background, shift) * static_cast<uint32_t>(100 - p) +
                                Channel(text, shift) * static_cast<uint32_t>(p)) /
                               100;
        out |= mixed << shift;
    }
    return static_cast<COLORREF>(out);
}

COLORREF RuleRowBackground(RuleRowState state, COLORREF background, COLORREF text, int theme) {
    switch (state) {
        case RuleRowState::Hovered: return BlendThemeColor(background, text, 18, 12, theme);
        case RuleRowState::Selected: return BlendThemeColor(background, text, 12, 9, theme);
        default: return background;
    }
}

COLORREF RuleButtonFace(COLORREF background, COLORREF text, int theme) {
    return BlendThemeColor(background, text, 22, 16, theme);
}

int ThemedScrollBarWidth(int systemWidth) { return std::max(systemWidth - 4, 10); }

}  // namespace corvane
