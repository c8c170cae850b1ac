#include "ui/toolkit/EditWithIconLayout.h"

#include <algorithm>

#include "ui/toolkit/AppTheme.h"

namespace corvane {
namespace {

constexpr int kLeftMargin = 20;
constexpr int kRightMargin = 6;
constexpr int kClearButtonRoom = 20;
constexpr int kSearchIconSize = 14;
constexpr int kSearchIconLeft = 3;
constexpr int kClearButtonSize = 16;
constexpr int kClearButtonInset = 4;  // vertical room kept above and below, together
constexpr int kClearButtonRight = 6;
constexpr int kMinGlyph = 8;

}  // namespace

EditWithIconLayout ComputeEditWithIconLayout(const Rect& client, int dpiX, int dpiY, const EditWithIconState& state) {
    auto sx = [dpiX](int v) { return ScaleForDpi(v, dpiX); };
    auto sy = [dpiY](int v) { return ScaleForDpi(v, dpiY); };
    EditWithIconLayout out;
    const bool clearShown = IsClearButtonShown(state);
    out.leftMargin = sx(kLeftMargin);
    out.rightMargin = sx(kRightMargin) + (clearShown ? sx(kClearButtonRoom) : 0);

    const int h = client.Height();
    const int icon = sx(kSearchIconSize);
    const int iconTop = client.top + std::max(0, (h - icon) / 2);
    out.searchIcon = {client.left + sx(kSearchIconLeft), iconTop, client.left + sx(kSearchIconLeft) + icon,
                      iconTop + icon};

    const int room = std::max(h - sy(kClearButtonInset), 0);
    const int size = sx(kClearButtonSize) < room ? sx(kClearButtonSize) : room;
    const int left = std::max(client.right - sx(kClearButtonRight) - size, client.left);
    const int top = client.top + std::max(0, (h - size) / 2);
    out.clearButton = {left, top, left + size, top + size};
    out.clearCircle = out.clearButton.Inflated(-sx(1), -sy(1));
    const int glyph = size - 6;  // the button is square
    out.clearGlyphSize = glyph < kMinGlyph ? kMinGlyph : glyph;

    out.cueText = {client.left + sx(kLeftMargin), client.top, client.right - sx(kRightMargin), client.bottom};
    out.iconRepaintArea = UnionRect(out.searchIcon.Inflated(sx(2), sy(2)), out.clearButton);
    return out;
}

bool ClearButtonCircleColor(int theme, bool hot, bool pressed, COLORREF* color) {
    if (!hot) return false;
    const bool dark = theme == kThemeDark;
    if (pressed)
        *color = dark ? HtmlColor(0x434C58) : HtmlColor(0xDDE5EE);
    else
        *color = dark ? HtmlColor(0x333B47) : HtmlColor(0xEBF1F6);
    return true;
}

COLORREF CueTextColor(int theme) { return theme == kThemeDark ? 0x787878 : 0xA0A0A0; }

FilterEditColors GetFilterEditColors(int theme) {
    if (theme == kThemeDark) return {0x252525, 0xE1E1E1, 0x787878, 0xE1E1E1};
    return {0xFFFFFF, 0x0C0C0C, 0xA0A0A0, 0x0C0C0C};
}

bool IsCueTextShown(bool hasCueText, bool hasText, bool showWhileFocused, bool focused) {
    return hasCueText && !hasText && (showWhileFocused || !focused);
}

}  // namespace corvane
