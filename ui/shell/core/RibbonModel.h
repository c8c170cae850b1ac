#pragma once
// The ribbon's own arithmetic, without a toolkit: where the rules-profile
// selector goes in the tab row and how its caption is shortened, what its
// drop-down lists, and the greyed picture of a disabled command.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class RulesCatalog;

// Every "&" doubled, so no character is taken as a keyboard mnemonic.
std::string EscapeAmpersands(std::string_view text);

struct RibbonCaptionLayout {
    int selectorLeft = 0;
    int selectorRight = 0;
    int tabsRight = 0;  // the new right bound of the tabs
};

// Pixel values already scaled for the screen.
RibbonCaptionLayout ComputeRibbonCaptionLayout(int left, int right, int desiredWidth, int minWidth, int maxWidth,
                                               int rightMargin, int gapToTabs);

// The caption's pixel width as the bar would draw it.
using CaptionMeasure = std::function<int(std::string_view)>;

// The escaped caption when it fits `room`; otherwise the longest head of
// the caption (escaped) followed by "...", or "..." alone when no head fits.
std::string ShortenCaption(std::string_view caption, int room, const CaptionMeasure& measure);

// The selector's values at 96 dpi.
struct RibbonSelectorMetrics {
    int textPadding = 24;
    int minWidth = 136;
    int maxWidth = 200;
    int rightMargin = 4;
    int gapToTabs = 6;
};

// The whole placement of the selector in a tab row from `left` to `right`:
// its layout and the caption it shows.
struct RibbonSelectorPlacement {
    RibbonCaptionLayout layout;
    std::string caption;
};
RibbonSelectorPlacement LayoutTabRowCaption(std::string_view captionText, int left, int right, double scale,
                                            const CaptionMeasure& measure);

// The selector's text and its drop-down: one item per profile, then the
// manage item in a group of its own.
struct ProfileMenuItem {
    int command = 0;
    std::string caption;
    int parameter = 0;  // position + 1
    bool checked = false;
    bool beginsGroup = false;
};
struct RulesProfileMenu {
    bool valid = false;  // false: no active profile, nothing to change
    std::string selectorText;
    std::vector<std::string> profileIds;
    std::vector<ProfileMenuItem> items;
};
inline constexpr char kRulesSelectorInitialText[] = "Rules";
RulesProfileMenu BuildRulesProfileMenu(const RulesCatalog& catalog);

// Straight RGBA rows. The disabled picture of a command: grey, with every
// alpha scaled to 45 % (an opaque alpha first when the picture has none).
struct IconPicture {
    int width = 0;
    int height = 0;
    bool hasAlpha = true;
    std::vector<uint8_t> rgba;  // width * height * 4
};
IconPicture MakeDisabledPicture(const IconPicture& picture);

}  // namespace corvane
