#include "ui/toolkit/ThemeColors.h"

#include "ui/toolkit/AppTheme.h"

namespace corvane {
namespace {

constexpr COLORREF kDarkMark = HtmlColor(0xD0D0D0);
constexpr COLORREF kDarkMarkDisabled = HtmlColor(0x808080);
constexpr int kDefaultComboItemHeight = 22;

}  // namespace

COLORREF GetThemeBackColorFor(WindowPlacement placement, int theme) {
    if (theme != kThemeDark) return HtmlColor(0xFFFFFF);
    return placement == WindowPlacement::Child ? HtmlColor(0x252525) : HtmlColor(0x333333);
}

COLORREF GetThemeDialogTextColor(int theme) {
    return theme == kThemeDark ? HtmlColor(0xD0D0D0) : HtmlColor(0x0C0C0C);
}

ButtonColors DefaultButtonColors() {
    ButtonColors c{};
    c.Back = HtmlColor(0xFDFDFD);
    c.BackHilite = HtmlColor(0xE5F1FB);
    c.BackPushed = HtmlColor(0xCCE4F7);
    c.BackDisabled = HtmlColor(0xF4F4F4);
    c.Border = HtmlColor(0xABABAB);
    c.BorderHilite = HtmlColor(0x0078D7);
    c.BorderPushed = HtmlColor(0x005499);
    c.BorderDefault = HtmlColor(0x0078D7);
    c.BorderDisabled = HtmlColor(0xBFBFBF);
    c.Text = HtmlColor(0x0C0C0C);
    c.TextCheck = HtmlColor(0x0C0C0C);
    c.TextHilite = HtmlColor(0x0C0C0C);
    c.TextPushed = HtmlColor(0x0C0C0C);
    c.TextDisabled = HtmlColor(0x838383);
    c.Mark = HtmlColor(0x0C0C0C);
    c.MarkHilite = HtmlColor(0x0C0C0C);
    c.MarkPushed = HtmlColor(0x0C0C0C);
    c.MarkDisabled = HtmlColor(0xBFBFBF);
    return c;
}

ButtonColors ThemedButtonColors(int theme, ButtonKind kind, WindowPlacement parent, bool buttonCreated) {
    ButtonColors c = DefaultButtonColors();
    if (theme != kThemeDark) return c;
    const COLORREF b = GetThemeBackColorFor(buttonCreated ? parent : WindowPlacement::NotCreated, theme);
    const bool raised = buttonCreated && (kind == ButtonKind::PushButton || kind == ButtonKind::DefaultPushButton ||
                                          kind == ButtonKind::PushLikeCheck);
    c.Back = raised ? Lighten(b, 0.08) : b;
    c.BackHilite = Lighten(b, 0.12);
    c.BackPushed = Lighten(b, 0.05);
    c.BackDisabled = b;
    c.Border = Lighten(b, 0.22);
    c.BorderHilite = Lighten(b, 0.23);
    c.BorderPushed = Lighten(b, 0.31);
    c.BorderDefault = Lighten(b, 0.23);
    c.BorderDisabled = Lighten(b, 0.22);
    c.Mark = c.MarkHilite = c.MarkPushed = kDarkMark;
    c.MarkDisabled = kDarkMarkDisabled;
    return c;
}

COLORREF ThemedButtonTextColor(int theme, bool enabled, std::optional<COLORREF> ownColor, COLORREF baseColor) {
    if (!enabled || ownColor) return baseColor;
    return GetThemeDialogTextColor(theme);
}

std::optional<FillAndFrame> IconButtonBackground(int theme, bool hot, bool pushed, bool checked) {
    const bool dark = theme == kThemeDark;
    if (pushed || checked)
        return dark ? FillAndFrame{HtmlColor(0x3A3A3A), HtmlColor(0x535353)}
                    : FillAndFrame{HtmlColor(0xE7F0FC), HtmlColor(0xB8CFEA)};
    if (hot)
        return dark ? FillAndFrame{HtmlColor(0x303030), HtmlColor(0x464646)}
                    : FillAndFrame{HtmlColor(0xF0F6FF), HtmlColor(0xC9DAEF)};
    return std::nullopt;
}

ButtonColors ActionButtonColors(int theme, WindowPlacement placement) {
    ButtonColors c = ThemedButtonColors(theme, ButtonKind::PushButton, placement);
    const bool dark = theme == kThemeDark;
    c.BackHilite = dark ? HtmlColor(0x404040) : HtmlColor(0xF0F0F0);
    c.BorderHilite = dark ? HtmlColor(0x565656) : HtmlColor(0xBABABA);
    c.BackPushed = dark ? HtmlColor(0x2F2F2F) : HtmlColor(0xE6E6E6);
    c.BorderPushed = dark ? HtmlColor(0x686868) : HtmlColor(0xA8A8A8);
    c.TextHilite = c.TextPushed = dark ? HtmlColor(0xF0F0F0) : HtmlColor(0x1F1F1F);
    return c;
}

COLORREF ThemedStaticDisabledTextColor(int theme) {
    return theme == kThemeDark ? HtmlColor(0x8A8A8A) : HtmlColor(0x707070);
}

void ComboBoxColors::SetTheme(int theme) {
    if (theme == kThemeLight) {
        text_ = HtmlColor(0x0C0C0C);
        back_ = HtmlColor(0xFFFFFF);
    } else if (theme == kThemeDark) {
        text_ = HtmlColor(0xABABAB);
        back_ = HtmlColor(0x252525);
    }
}

bool ComboCloseUpFocus::OnCloseUp(bool targetExists, bool targetEnabled) {
    const bool move = accepted_ && targetExists && targetEnabled;
    accepted_ = false;
    return move;
}

int GetComboDropDownHeight(const ComboMetrics& m, int maxVisibleItems) {
    const int field = m.selectionFieldHeight > 0 ? m.selectionFieldHeight : kDefaultComboItemHeight;
    const int item = m.itemHeight > 0 ? m.itemHeight : kDefaultComboItemHeight;
    const int count = m.itemCount > 0 ? m.itemCount : 1;
    const int visible = (maxVisibleItems <= 0 || count < maxVisibleItems) ? count : maxVisibleItems;
    return field + item * visible + 2 * (m.edge + m.border);
}

int GetComboDropDownWidth(bool isWindow, int widestItemText, int edge, int border, int scrollBarWidth) {
    if (!isWindow) return 0;
    return widestItemText + 2 * edge + 2 * border + scrollBarWidth;
}

}  // namespace corvane
