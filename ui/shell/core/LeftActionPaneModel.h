#pragma once
// The left action pane: its thirteen buttons (what each shows and does),
// the popups four of them open, and where everything goes in the pane.

#include <array>
#include <span>

namespace corvane {

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

struct PopupItem {
    int command = 0;
    const char* caption = nullptr;  // null: the command's own title
    bool beginsGroup = false;
    std::span<const PopupItem> submenu;
};

struct LeftPaneButton {
    int controlId;
    const char* svgResource;
    int command;                 // sent to the frame; 0 for a popup button
    const char* literalTooltip;  // null: the command's tooltip
    std::span<const PopupItem> popup;
};

inline constexpr int kLeftPaneButtonCount = 13;
std::span<const LeftPaneButton> LeftPaneButtons();

// The theme and MCP items whose checks the frame sets.
inline constexpr int kCmdThemeLight = 32806;
inline constexpr int kCmdThemeDark = 32808;
inline constexpr int kCmdEnableMcp = 33605;

struct LeftPaneLayout {
    bool topPlaced = false;     // buttons 0..10 and the dividers
    bool bottomPlaced = false;  // buttons 11 and 12
    std::array<PixelRect, kLeftPaneButtonCount> buttons{};
    std::array<PixelRect, 2> dividers{};
};

// Pixel values scaled from 96 dpi by `scale`.
LeftPaneLayout RecalcLeftPaneLayout(int width, int height, double scale);
// The height that shows every button: 576 at 96 dpi.
int LeftPaneMinimumHeight(double scale);

}  // namespace corvane
