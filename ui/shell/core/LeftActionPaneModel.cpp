#include "ui/shell/core/LeftActionPaneModel.h"

#include <algorithm>
#include <cmath>

namespace corvane {
namespace {

constexpr PopupItem kModifyPopup[] = {{32830, nullptr, true, {}}, {32841, nullptr, false, {}}};
constexpr PopupItem kPerformancePopup[] = {
    {32906, nullptr, false, {}}, {32901, nullptr, false, {}}, {32907, nullptr, false, {}}, {32900, nullptr, false, {}}};

constexpr PopupItem kExportSubmenu[] = {
    {32784, nullptr, false, {}}, {32786, nullptr, false, {}}, {32785, nullptr, false, {}}, {32787, nullptr, false, {}}};
constexpr PopupItem kSessionSubmenu[] = {{32837, nullptr, false, {}}, {32838, nullptr, false, {}}};
constexpr PopupItem kSettingsFileSubmenu[] = {{32895, "Export Settings", false, {}},
                                              {32896, "Import Settings", false, {}}};
constexpr PopupItem kExportImportPopup[] = {
    {32777, "Export", false, kExportSubmenu},
    {32836, "Session", false, kSessionSubmenu},
    {32894, "Settings", true, kSettingsFileSubmenu},
    {33613, "Import from HAR...", true, {}},
    {33614, "Import from SAZ...", false, {}},
    {33611, "Import from Fiddler...", false, {}},
};

constexpr PopupItem kThemeSubmenu[] = {{kCmdThemeDark, nullptr, false, {}}, {kCmdThemeLight, nullptr, false, {}}};
constexpr PopupItem kLayoutSubmenu[] = {{32792, nullptr, false, {}}, {32793, nullptr, false, {}}};
constexpr PopupItem kPanesSubmenu[] = {
    {32804, nullptr, false, {}}, {32805, nullptr, false, {}}, {59396, nullptr, true, {}},
    {59395, nullptr, false, {}}, {32851, nullptr, false, {}}, {32906, nullptr, true, {}},
    {32901, nullptr, false, {}}, {32907, nullptr, false, {}}, {32900, nullptr, false, {}},
    {33354, nullptr, true, {}},
};
constexpr PopupItem kMcpSubmenu[] = {{kCmdEnableMcp, "Enable MCP", false, {}},
                                     {33602, "MCP Server Settings", false, {}}};
constexpr PopupItem kSettingsPopup[] = {
    {50005, "Theme", true, kThemeSubmenu},      {33379, "Layout", false, kLayoutSubmenu},
    {32854, "Panes", false, kPanesSubmenu},     {33604, "MCP Server", true, kMcpSubmenu},
    {32897, nullptr, true, {}},                 {32840, nullptr, false, {}},
};
constexpr PopupItem kHelpPopup[] = {{166, nullptr, false, {}},
                                    {33374, nullptr, false, {}},
                                    {33372, nullptr, false, {}},
                                    {33380, nullptr, true, {}},
                                    {57664, nullptr, true, {}}};

constexpr LeftPaneButton kButtons[kLeftPaneButtonCount] = {
    {6, "RIBBON_SVG_HTTP_SUBMITTER", 32829, nullptr, {}},
    {9, "RIBBON_SVG_LEFT_FILTER", 33460, nullptr, {}},
    {13, "RIBBON_SVG_LEFT_HIGHLIGHT", 33375, nullptr, {}},
    {14, "RIBBON_SVG_LEFT_AUTOREPLY", 32845, nullptr, {}},
    {3, "RIBBON_SVG_LEFT_MODIFY", 0, "Modify\nChange headers and redirect connections", kModifyPopup},
    {8, "RIBBON_SVG_TIMELINE", 32851, nullptr, {}},
    {4, "RIBBON_SVG_LEFT_PERFORMANCE", 0, "Performance\nResponse times and payload sizes", kPerformancePopup},
    {15, "RIBBON_SVG_SUMMARY", 59396, nullptr, {}},
    {10, "RIBBON_SVG_VIEW_STRUCTURE", 59395, nullptr, {}},
    {11, "RIBBON_SVG_CONVERTER", 33354, nullptr, {}},
    {12, "RIBBON_SVG_DATA", 0, "Export/Import\nExport and import traffic, sessions and settings", kExportImportPopup},
    {5, "RIBBON_SVG_APP_SETTINGS", 0, "Settings\nLayout, workspace and application settings", kSettingsPopup},
    {7, "RIBBON_SVG_SUPPORT_REQUEST", 0, "Help\nSupport, updates and product information", kHelpPopup},
};

// Pixel values at 96 dpi.
constexpr int kButtonSize = 32;
constexpr int kGap = 10;
constexpr int kTopMargin = 8;
constexpr int kBottomMargin = 6;
constexpr int kDividerBelowButton = 12;
constexpr int kGroupBelowDivider = 11;

int Scaled(int pixels, double scale) { return static_cast<int>(std::lround(pixels * scale)); }

}  // namespace

std::span<const LeftPaneButton> LeftPaneButtons() { return kButtons; }

int LeftPaneMinimumHeight(double scale) {
    return kLeftPaneButtonCount * Scaled(kButtonSize, scale) + Scaled(kBottomMargin, scale) +
           Scaled(kTopMargin, scale) + 2 * (Scaled(kGap, scale) + 5 * Scaled(kGap, scale) + Scaled(12, scale) + 1);
}

LeftPaneLayout RecalcLeftPaneLayout(int width, int height, double scale) {
    LeftPaneLayout layout;
    const int size = Scaled(kButtonSize, scale);
    const int step = size + Scaled(kGap, scale);
    const int x = std::max(0, (width - size) / 2);
    auto place = [&](int index, int y) { layout.buttons[static_cast<size_t>(index)] = PixelRect{x, y, size, size}; };
    if (width > 0) {
        layout.topPlaced = true;
        int y = Scaled(kTopMargin, scale);
        const int groups[3][5] = {{0, 1, 2, 3, 4}, {5, 7, 8, -1, -1}, {6, 9, 10, -1, -1}};
        for (int g = 0; g < 3; ++g) {
            int bottom = y;
            for (int index : groups[g]) {
                if (index < 0) break;
                place(index, y);
                bottom = y + size;
                y += step;
            }
            if (g == 2) break;
            const int dividerTop = bottom + Scaled(kDividerBelowButton, scale);
            layout.dividers[static_cast<size_t>(g)] = PixelRect{0, dividerTop, width, 1};
            y = dividerTop + Scaled(kGroupBelowDivider, scale);
        }
    }
    if (width > 0 && height > 0) {
        layout.bottomPlaced = true;
        const int top = std::max(Scaled(kTopMargin, scale), height - (2 * size + Scaled(kGap, scale) + Scaled(kBottomMargin, scale)));
        place(11, top);
        place(12, top + step);
    }
    return layout;
}

}  // namespace corvane
