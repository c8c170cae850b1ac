#include "ui/toolkit/SvgIconButtonModel.h"

#include <algorithm>

#include "ui/toolkit/AppTheme.h"

namespace corvane {
namespace {

constexpr float kIconStrokeWidth = 1.4f;
constexpr int kIconSize = 24;
constexpr int kPictureInset = 4;

// Each channel moved `percent` of the way from `from` to `to`, truncated towards zero.
COLORREF Blend(COLORREF from, COLORREF to, int percent) {
    auto channel = [percent](int f, int t) { return f + (t - f) * percent / 100; };
    return RGB(channel(GetRValue(from), GetRValue(to)), channel(GetGValue(from), GetGValue(to)),
               channel(GetBValue(from), GetBValue(to)));
}

}  // namespace

SvgIconButtonColors GetSvgIconButtonColors(int theme) {
    if (theme != kThemeDark) return {HtmlColor(0x5C6370), HtmlColor(0x2C3038), HtmlColor(0x0C0C0C)};
    const COLORREF base = HtmlColor(0xC6C6C6);
    return {Blend(base, AppBackColorFor(kThemeDark), 16), Blend(base, HtmlColor(0xFFFFFF), 42), HtmlColor(0x555555)};
}

SvgIconStyle SvgIconButtonStyle(COLORREF color, int dpi) {
    return SvgIconStyle{color, kIconStrokeWidth, 1.0f, ScaleForDpi(kIconSize, dpi)};
}

COLORREF SvgIconButtonBackColor(int theme) {
    return theme == kThemeDark ? HtmlColor(0x252525) : HtmlColor(0xFFFFFF);
}

Rect SvgIconButtonPictureRect(const Rect& item, int dpi) {
    const int inset = ScaleForDpi(kPictureInset, dpi);
    const int dx = std::min(inset, item.Width() / 2);
    const int dy = std::min(inset, item.Height() / 2);
    return item.Inflated(-dx, -dy);
}

IconButtonPicture ChooseIconButtonPicture(bool disabled, bool pressed, bool hot) {
    if (disabled) return IconButtonPicture::Disabled;
    if (pressed || hot) return IconButtonPicture::Hot;
    return IconButtonPicture::Normal;
}

bool IconButtonMouse::OnMouseMove(bool inside) {
    const bool changed = hot_ != inside;
    hot_ = inside;
    return changed;
}

bool IconButtonMouse::OnMouseLeave() {
    tracking_ = false;
    const bool changed = hot_;
    hot_ = false;
    return changed;
}

bool IconButtonMouse::OnButtonDown(bool inside) {
    pressed_ = inside;
    return pressed_;
}

bool IconButtonMouse::OnButtonUp(bool inside, bool enabled, bool* redraw) {
    const bool click = pressed_ && enabled && inside;
    pressed_ = false;
    hot_ = inside;
    if (redraw) *redraw = true;
    return click;
}

bool IconButtonMouse::OnEnable(bool enabled) {
    pressed_ = false;
    if (!enabled) hot_ = false;
    return true;
}

bool IconButtonMouse::OnKillFocus() {
    pressed_ = false;
    return true;
}

std::pair<std::string, std::string> SplitTooltipTitle(std::string_view text) {
    const size_t lf = text.find('\n');
    if (lf == std::string_view::npos) return {std::string(text), std::string()};
    return {std::string(text.substr(0, lf)), std::string(text.substr(lf + 1))};
}

}  // namespace corvane
