#pragma once
// Scrolling of the property grid's list by whole rows, and the own scroll
// bar beside it, without a window: the wheel remainder carried between
// events, the row clamp, the bar's layout and its scroll codes.

#include <optional>

#include "ui/toolkit/Geometry.h"

namespace corvane {

inline constexpr int kWheelDelta = 120;
// The wheel setting's value for "scroll one page per notch".
inline constexpr int kWheelPageScroll = -1;
inline constexpr int kDefaultWheelLines = 3;
inline constexpr int kDefaultRowHeight = 20;

// Rows that fit the list: at least 1; 1 without a list window.
int VisibleRows(bool viewExists, int clientHeight, int itemHeight);
// The highest top row that still fills the list.
int MaxTopRow(int rowCount, int visibleRows);
int ClampTopRow(int topRow, int rowCount, int visibleRows);

// Gathers wheel deltas (touchpads send small ones) into whole notches.
class WheelScroller {
public:
    // The list's new top row, or nothing when it does not move. `linesPerNotch`
    // is the wheel setting: kWheelPageScroll pages, 0 never scrolls. A
    // positive delta scrolls up.
    std::optional<int> Scroll(int delta, int linesPerNotch, int visibleRows, int rowCount, int topRow);
    int Remainder() const { return remainder_; }

private:
    int remainder_ = 0;
};

// The own bar: the list narrows by the bar's width plus 1 while rows overflow.
struct ScrollBarLayout {
    bool barShown = false;
    Rect bar;
    int viewRight = 0;
};
ScrollBarLayout LayoutScrollBar(const Rect& gridClient, const Rect& view, int visibleRows, int rowCount,
                                int barWidth);

struct ScrollInfo {
    int min = 0;
    int max = 0;
    int page = 0;
    int pos = 0;
    bool operator==(const ScrollInfo&) const = default;
};
// What the bar shows for the list's top row (lowered to the last full page).
ScrollInfo ScrollInfoFor(int topRow, int rowCount, int visibleRows);

enum class ScrollCode { LineUp, LineDown, PageUp, PageDown, ThumbPosition, ThumbTrack, Top, Bottom, EndScroll };
// The top row a scroll code of the own bar asks for, clamped to full pages.
int TopRowForScrollCode(ScrollCode code, const ScrollInfo& info, int thumbPosition, int rowCount, int visibleRows);

}  // namespace corvane
