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
    {32869, "Import Logs...", false, {}},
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

namespace {

constexpr PopupItem kRowCopyItems[] = {{32940, "Cell", false, {}},          {32930, "Rows", false, {}},
                                       {32926, "URLs", false, {}},          {32927, "Content Types", false, {}},
                                       {32928, "Hosts", false, {}},         {32929, "IP Addresses", false, {}},
                                       {32934, "Headers", true, {}},        {32935, "Request Body", false, {}},
                                       {32936, "Response Body", false, {}}, {33603, "As cURL", true, {}}};
constexpr PopupItem kRowSaveItems[] = {{33428, "Request Body...", false, {}}, {33427, "Response Body...", false, {}}};
constexpr PopupItem kRowCompareItems[] = {{33364, "Headers", false, {}}, {33365, "Bodies", false, {}}};
constexpr PopupItem kRowFilterItems[] = {{33461, nullptr, false, {}}, {33463, nullptr, false, {}},
                                         {33467, nullptr, false, {}}, {33466, nullptr, false, {}},
                                         {33462, nullptr, false, {}}, {33465, nullptr, true, {}},
                                         {33460, nullptr, true, {}}};
constexpr PopupItem kRowCaptureOnlyItems[] = {{33615, nullptr, false, {}}, {33616, nullptr, true, {}}};
constexpr PopupItem kRowHighlightItems[] = {
    {33393, nullptr, false, {}}, {33394, nullptr, false, {}}, {33395, nullptr, false, {}},
    {33396, nullptr, false, {}}, {33397, nullptr, false, {}}, {33398, nullptr, false, {}},
    {33399, nullptr, false, {}}, {33390, nullptr, true, {}},  {33391, nullptr, false, {}},
    {33392, nullptr, false, {}}, {33401, nullptr, true, {}}};
constexpr PopupItem kRowRespondItems[] = {{33550, nullptr, false, {}}, {33551, nullptr, false, {}},
                                          {33555, nullptr, false, {}}, {33556, nullptr, false, {}},
                                          {33557, nullptr, true, {}}};
constexpr PopupItem kRowRedirectItems[] = {{33430, nullptr, false, {}}, {33431, nullptr, false, {}},
                                           {33432, nullptr, true, {}}};
constexpr PopupItem kRowHeaderItems[] = {{33444, nullptr, false, {}}, {33449, nullptr, false, {}},
                                         {33450, nullptr, false, {}}, {33451, nullptr, true, {}}};
constexpr PopupItem kRowMenu[] = {
    {0, "Copy", false, kRowCopyItems},
    {0, "Save", false, kRowSaveItems},
    {0, "Compare", false, kRowCompareItems},
    {0, "Filter Out", true, kRowFilterItems},
    {0, "Capture Only", false, kRowCaptureOnlyItems},
    {0, "Highlight", false, kRowHighlightItems},
    {0, "Auto Respond", false, kRowRespondItems},
    {0, "Redirect", false, kRowRedirectItems},
    {0, "Modify Headers", false, kRowHeaderItems},
    {33358, nullptr, true, {}},
    {33366, nullptr, false, {}},
    {32893, nullptr, true, {}},
};

}  // namespace

std::span<const PopupItem> GridRowMenu() { return kRowMenu; }

int LeftPaneMinimumHeight(double scale) {
    return kLeftPaneButtonCount * Scaled(kButtonSize, scale) + Scaled(kBottomMargin, scale) +
           Scaled(kTopMargin, scale) + 2 * (Scaled(kGap, scale) + 5 * Scaled(kGap, scale) + Scaled(12, scale) + 1);
}

LeftPaneLayout RecalcLeftPaneLayout(int width, int height, double scale) {
    LeftPaneLayout layout;
    const int size = Scaled(kButtonSize, scale);
    // A pane shorter than its minimum height (a small screen) draws its
    // margins and gaps narrower, so that the bottom buttons stay clear of
    // the top groups; only a pane too short for the buttons alone lets them
    // overlap (the two divider lines keep a pixel each).
    const int buttons = kLeftPaneButtonCount * size;
    const int minimum = LeftPaneMinimumHeight(scale);
    double squeeze = 1.0;
    if (height < minimum && height >= buttons + 2)
        squeeze = static_cast<double>(height - buttons) / static_cast<double>(minimum - buttons);
    auto space = [&](int pixels) { return static_cast<int>(Scaled(pixels, scale) * squeeze); };
    const int step = size + space(kGap);
    const int x = std::max(0, (width - size) / 2);
    auto place = [&](int index, int y) { layout.buttons[static_cast<size_t>(index)] = PixelRect{x, y, size, size}; };
    int groupsEnd = 0;
    if (width > 0) {
        layout.topPlaced = true;
        int y = space(kTopMargin);
        const int groups[3][5] = {{0, 1, 2, 3, 4}, {5, 7, 8, -1, -1}, {6, 9, 10, -1, -1}};
        for (int g = 0; g < 3; ++g) {
            int bottom = y;
            for (int index : groups[g]) {
                if (index < 0) break;
                place(index, y);
                bottom = y + size;
                y += step;
            }
            groupsEnd = bottom;
            if (g == 2) break;
            const int dividerTop = bottom + space(kDividerBelowButton);
            layout.dividers[static_cast<size_t>(g)] = PixelRect{0, dividerTop, width, 1};
            // The line keeps a pixel of its own however narrow the gaps.
            y = dividerTop + std::max(1, space(kGroupBelowDivider));
        }
    }
    if (width > 0 && height > 0) {
        layout.bottomPlaced = true;
        int top = std::max(space(kTopMargin), height - (2 * size + space(kGap) + space(kBottomMargin)));
        if (squeeze < 1.0) top = std::max(top, groupsEnd + space(kGap));
        place(11, top);
        place(12, top + step);
    }
    return layout;
}

}  // namespace corvane
