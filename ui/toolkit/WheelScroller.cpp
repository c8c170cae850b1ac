#include "ui/toolkit/WheelScroller.h"

#include <algorithm>
#include <cstdint>

namespace corvane {

int VisibleRows(bool viewExists, int clientHeight, int itemHeight) {
    if (!viewExists) return 1;
    if (itemHeight <= 0) itemHeight = kDefaultRowHeight;
    return std::max(1, clientHeight / itemHeight);
}

int MaxTopRow(int rowCount, int visibleRows) { return std::max(rowCount - visibleRows, 0); }

int ClampTopRow(int topRow, int rowCount, int visibleRows) {
    return std::clamp(topRow, 0, MaxTopRow(rowCount, visibleRows));
}

std::optional<int> WheelScroller::Scroll(int delta, int linesPerNotch, int visibleRows, int rowCount, int topRow) {
    // Wheel deltas travel as signed 16-bit values.
    remainder_ += static_cast<int16_t>(delta);
    if (remainder_ > -kWheelDelta && remainder_ < kWheelDelta) return std::nullopt;
    const int notches = remainder_ / kWheelDelta;
    remainder_ %= kWheelDelta;

    if (linesPerNotch == 0) return std::nullopt;
    int lines = linesPerNotch == kWheelPageScroll ? std::max(visibleRows - 1, 1) : std::max(linesPerNotch, 1);
    const long long wanted = static_cast<long long>(topRow) - static_cast<long long>(notches) * lines;
    const int next = static_cast<int>(std::clamp<long long>(wanted, 0, MaxTopRow(rowCount, visibleRows)));
    if (next == topRow) return std::nullopt;
    return next;
}

ScrollBarLayout LayoutScrollBar(const Rect& gridClient, const Rect& view, int visibleRows, int rowCount,
                                int barWidth) {
    ScrollBarLayout out;
    const bool overflow = visibleRows < rowCount;
    out.viewRight = view.right;
    const int wantedRight = gridClient.right - (overflow ? barWidth + 1 : 0);
    if (view.right != wantedRight && view.Width() > 0) out.viewRight = wantedRight;
    if (overflow) {
        out.barShown = true;
        out.bar = {out.viewRight + 1, view.top, out.viewRight + 1 + barWidth, view.bottom};
    }
    return out;
}

ScrollInfo ScrollInfoFor(int topRow, int rowCount, int visibleRows) {
    ScrollInfo info;
    info.max = std::max(rowCount - 1, 0);
    info.page = visibleRows;
    info.pos = std::min(topRow, MaxTopRow(rowCount, visibleRows));
    return info;
}

int TopRowForScrollCode(ScrollCode code, const ScrollInfo& info, int thumbPosition, int rowCount, int visibleRows) {
    const int step = std::max(info.page - 1, 1);
    int top = info.pos;
    switch (code) {
        case ScrollCode::LineUp: top = info.pos - 1; break;
        case ScrollCode::LineDown: top = info.pos + 1; break;
        case ScrollCode::PageUp: top = info.pos - step; break;
        case ScrollCode::PageDown: top = info.pos + step; break;
        case ScrollCode::Top: top = info.min; break;
        case ScrollCode::Bottom: top = info.max; break;
        case ScrollCode::ThumbPosition:
        case ScrollCode::ThumbTrack: top = thumbPosition; break;
        case ScrollCode::EndScroll: break;
    }
    return ClampTopRow(top, rowCount, visibleRows);
}

}  // namespace corvane
