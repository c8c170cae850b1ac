#include "ui/shell/core/RibbonModel.h"

#include <algorithm>
#include <cmath>

#include "rules/RulesCatalog.h"
#include "ui/shell/core/CommandTable.h"

namespace corvane {
namespace {

constexpr char kEllipsis[] = "...";
// A disabled picture keeps this share (in percent) of each pixel's alpha.
constexpr int kDisabledAlphaPercent = 45;

int Scaled(int pixels, double scale) { return static_cast<int>(std::lround(pixels * scale)); }

}  // namespace

std::string EscapeAmpersands(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '&') out += '&';
    }
    return out;
}

RibbonCaptionLayout ComputeRibbonCaptionLayout(int left, int right, int desiredWidth, int minWidth, int maxWidth,
                                               int rightMargin, int gapToTabs) {
    const int edge = std::max(left, std::max(left, right) - rightMargin);
    const int available = edge - left;
    const int upper = std::max(minWidth, maxWidth);
    const int width = std::min(std::clamp(desiredWidth, minWidth, upper), available);
    RibbonCaptionLayout layout;
    layout.selectorRight = edge;
    layout.selectorLeft = edge - width;
    layout.tabsRight = std::max(left, layout.selectorLeft - gapToTabs);
    return layout;
}

std::string ShortenCaption(std::string_view caption, int room, const CaptionMeasure& measure) {
    std::string escaped = EscapeAmpersands(caption);
    if (measure(escaped) <= room) return escaped;
    // The longest head that fits with the ellipsis; heads only grow wider,
    // so the search halves the range each time.
    std::string best = kEllipsis;
    size_t low = 0, high = caption.size();
    while (low <= high) {
        const size_t n = low + (high - low) / 2;
        std::string candidate = EscapeAmpersands(caption.substr(0, n)) + kEllipsis;
        if (measure(candidate) <= room) {
            best = std::move(candidate);
            low = n + 1;
        } else {
            if (n == 0) break;
            high = n - 1;
        }
    }
    return best;
}

RibbonSelectorPlacement LayoutTabRowCaption(std::string_view captionText, int left, int right, double scale,
                                            const CaptionMeasure& measure) {
    const RibbonSelectorMetrics m;
    const int padding = Scaled(m.textPadding, scale);
    const int desired = measure(EscapeAmpersands(captionText)) + padding;
    RibbonSelectorPlacement placement;
    placement.layout = ComputeRibbonCaptionLayout(left, right, desired, Scaled(m.minWidth, scale),
                                                  Scaled(m.maxWidth, scale), Scaled(m.rightMargin, scale),
                                                  Scaled(m.gapToTabs, scale));
    const int room = std::max(0, placement.layout.selectorRight - placement.layout.selectorLeft - padding);
    placement.caption = ShortenCaption(captionText, room, measure);
    return placement;
}

RulesProfileMenu BuildRulesProfileMenu(const RulesCatalog& catalog) {
    RulesProfileMenu menu;
    const RulesProfile* active = catalog.ActiveProfile();
    if (!active) return menu;
    menu.valid = true;
    menu.selectorText = std::string(kRulesSelectorInitialText) + ": " + active->Name;
    int position = 0;
    for (const RulesProfile& profile : catalog.Profiles) {
        menu.profileIds.push_back(profile.Id);
        menu.items.push_back(
            ProfileMenuItem{kCmdProfileItem, EscapeAmpersands(profile.Name), ++position, profile.Id == active->Id, false});
    }
    menu.items.push_back(ProfileMenuItem{kCmdManageProfiles, CommandTitle(kCmdManageProfiles), 0, false, true});
    return menu;
}

IconPicture MakeDisabledPicture(const IconPicture& picture) {
    IconPicture out = picture;
    out.hasAlpha = true;
    const size_t pixels = static_cast<size_t>(std::max(0, picture.width)) * static_cast<size_t>(std::max(0, picture.height));
    if (out.rgba.size() < pixels * 4) out.rgba.resize(pixels * 4, 0);
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* p = &out.rgba[i * 4];
        // The usual luminance weights, so the grey keeps the picture's shapes.
        const int grey = static_cast<int>(std::lround(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]));
        p[0] = p[1] = p[2] = static_cast<uint8_t>(std::clamp(grey, 0, 255));
        const int alpha = picture.hasAlpha ? p[3] : 255;
        p[3] = static_cast<uint8_t>(alpha * kDisabledAlphaPercent / 100);
    }
    return out;
}

}  // namespace corvane
