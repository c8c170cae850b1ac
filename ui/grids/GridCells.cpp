#include "ui/grids/GridCells.h"

#include <algorithm>

#include "rules/HttpFilter.h"
#include "rules/RequestText.h"
#include "ui/model/TransactionRecord.h"

namespace corvane {

COLORREF BlendColor(COLORREF a, COLORREF b, int p) {
    p = std::clamp(p, 0, 100);
    COLORREF out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int ca = static_cast<int>((a >> shift) & 0xFF);
        const int cb = static_cast<int>((b >> shift) & 0xFF);
        out |= static_cast<COLORREF>((ca * p + cb * (100 - p)) / 100) << shift;
    }
    return out;
}

ApplicationLabel SplitApplicationLabel(std::string_view text) {
    ApplicationLabel label;
    if (text.empty()) return label;
    label.fullText = std::string(text);
    if (ruletext::EndsWithNoCase(text, " x86") || ruletext::EndsWithNoCase(text, " *32")) label.badge = "x86";
    label.name = StripProcessBitnessSuffix(text);
    if (label.name.empty()) label.name = label.fullText;
    return label;
}

namespace {

int GrpcMessageTotal(const TransactionRecord& r) {
    const int request = std::max(r.RequestGrpcMessageCount, static_cast<int>(r.RequestGrpcMessages.size()));
    const int response = std::max(r.ResponseGrpcMessageCount, static_cast<int>(r.ResponseGrpcMessages.size()));
    return request + response;
}

// A chip counts messages only when there are some and the transaction shows
// any sign of gRPC.
bool IsGrpcWithMessages(const TransactionRecord& r) {
    if (GrpcMessageTotal(r) <= 0) return false;
    return r.IsGrpc != 0 || !r.GrpcService.empty() || !r.GrpcMethod.empty() || !r.GrpcStatus.empty() ||
           !r.GrpcStatusMessage.empty() || r.RequestGrpcMessageCount != 0 || r.ResponseGrpcMessageCount != 0 ||
           !r.RequestGrpcMessages.empty() || !r.ResponseGrpcMessages.empty();
}

}  // namespace

std::string GetStreamCounterText(const TransactionRecord& r) {
    if (r.IsWebsocket) {
        std::string text = std::to_string(r.Request.Blocks.size() + r.Response.Blocks.size()) + " msg";
        if (r.WebSocketMessagesWhilePaused > 0)
            text += ", " + std::to_string(r.WebSocketMessagesWhilePaused) + " not kept";
        return text;
    }
    if (r.IsSse) {
        // Events not kept are said beside the events there are, never
        // counted among them.
        if (const int notKept = r.SseEventsNotKept(); notKept > 0)
            return std::to_string(r.SseEvents.size()) + " evt, " + std::to_string(notKept) + " not kept" +
                   (r.SseRestNotRead() ? ", rest not read" : "");
        if (r.SseRestNotRead()) return std::to_string(r.SseEvents.size()) + " evt, rest not read";
        return std::to_string(std::max<size_t>(std::max(r.SseTotalEvents, 0), r.SseEvents.size())) + " evt";
    }
    if (IsGrpcWithMessages(r)) return std::to_string(GrpcMessageTotal(r)) + " msg";
    return {};
}

std::string GetStreamCounterTip(const TransactionRecord& r) {
    if (r.IsWebsocket) {
        const std::string notKept = WebSocketMessagesNotKeptText(r);
        return notKept.empty() ? "Click to open the messages pane" : notKept + ". Click to open the messages pane";
    }
    if (!r.IsSse && IsGrpcWithMessages(r)) return "Click to open the messages pane";
    if (r.IsSse) {
        const std::string notKept = SseEventsNotKeptText(r);
        return notKept.empty() ? "Click to open the events pane" : notKept + ". Click to open the events pane";
    }
    return {};
}

TrafficChipLayout LayoutTrafficChip(std::string_view label, const Rect& cell, const TextMeasurer& chipFont) {
    TrafficChipLayout layout;
    layout.textRight = cell.right;
    if (label.empty()) return layout;
    const TextExtent text = chipFont.Measure(label);
    const TextExtent glyph = chipFont.Measure(kTrafficChipGlyph);
    const int gap = glyph.width > 0 ? 4 : 0;
    const int width = text.width + glyph.width + gap + 12;
    int height = std::max(text.height, glyph.height) + 2;
    if (width <= 0 || height <= 0 || width + 16 >= cell.Width()) return layout;
    height = std::min(height, std::max(cell.Height() - 4, 0));
    layout.shown = true;
    layout.chip.right = cell.right - 2;
    layout.chip.left = layout.chip.right - width;
    layout.chip.top = cell.top + (cell.Height() - height) / 2;
    layout.chip.bottom = layout.chip.top + height;
    layout.textRight = layout.chip.left - 6;
    const int free = std::max(width - text.width - glyph.width - gap, 0);
    layout.labelLeft = layout.chip.left + free / 2;
    layout.glyphLeft = layout.labelLeft + text.width + gap;
    return layout;
}

ChipPalette DefaultChipPalette(bool dark) {
    ChipPalette p;
    p.background = dark ? 0x252525 : 0xFFFFFF;
    p.text = dark ? 0xE1E1E1 : 0x0C0C0C;
    p.accent = p.text;
    return p;
}

ChipColors ChipColorsFor(ChipState state, bool enabled, bool dark, const ChipPalette& palette) {
    if (!enabled) state = ChipState::Disabled;
    ChipColors c;
    c.text = palette.text;
    switch (state) {
        case ChipState::Pressed:
            c.text = BlendColor(palette.text, 0xFFFFFF, 96);
            c.filled = true;
            c.fill = BlendColor(palette.accent, palette.background, dark ? 34 : 60);
            c.border = c.fill;
            break;
        case ChipState::Hot:
            c.filled = true;
            c.fill = BlendColor(palette.text, palette.background, dark ? 30 : 13);
            c.border = BlendColor(palette.text, palette.background, dark ? 38 : 24);
            break;
        default:
            c.border = BlendColor(palette.text, palette.background, dark ? 28 : 16);
            break;
    }
    return c;
}

BadgeLayout LayoutBadge(std::string_view badge, const Rect& cell, const TextMeasurer& badgeFont) {
    BadgeLayout layout;
    layout.contentRight = cell.right;
    if (badge.empty()) return layout;
    const int shrunkLeft = cell.left + 2;
    const int shrunkRight = cell.right - 2;
    const TextExtent text = badgeFont.Measure(badge);
    if (text.width + 18 >= shrunkRight - shrunkLeft) return layout;
    layout.drawn = true;
    layout.contentRight = cell.right - text.width - 16;
    const int height = std::min(cell.Height() - 4, text.height + 2);
    layout.badge.left = shrunkRight - text.width - 10;
    layout.badge.right = shrunkRight;
    layout.badge.top = cell.top + (cell.Height() - height) / 2;
    layout.badge.bottom = layout.badge.top + height;
    return layout;
}

ExpandGlyphPlace PlaceExpandGlyph(const Rect& rect, bool expanded, double scale) {
    auto scaled = [&](int px) { return static_cast<int>(px * scale + 0.5); };
    ExpandGlyphPlace place;
    place.height = expanded ? scaled(5) : scaled(8) - 1;
    place.left = rect.left + scaled(7);
    place.top = rect.Height() - place.height >= 0 ? rect.top + (rect.Height() - place.height) / 2 : rect.top;
    place.boxSize = scaled(15);
    return place;
}

bool CellTextShownWhole(std::string_view caption, int cellWidth, bool wordBreak, const TextMeasurer& cellFont) {
    if (wordBreak || caption.empty()) return false;
    const size_t lineBreak = caption.find_first_of("\r\n");
    if (lineBreak != std::string_view::npos) {
        // Only a break that ends the text is allowed.
        const std::string_view rest = caption.substr(lineBreak);
        if (rest != "\n" && rest != "\r\n" && rest != "\r") return false;
        caption = caption.substr(0, lineBreak);
    }
    return cellFont.Measure(caption).width <= cellWidth - 4;
}

std::string FitCellCaption(std::string_view caption, int width, const TextMeasurer& font) {
    if (font.Measure(caption).width <= width) return std::string(caption);
    // Whole characters only: drop the last one until the rest and the mark fit.
    std::string_view kept = caption;
    std::string shown;
    while (!kept.empty()) {
        size_t end = kept.size() - 1;
        while (end > 0 && (static_cast<unsigned char>(kept[end]) & 0xC0) == 0x80) --end;
        kept = kept.substr(0, end);
        shown.assign(kept);
        shown += kCutMark;
        if (font.Measure(shown).width <= width) return shown;
    }
    return font.Measure(kCutMark).width <= width ? std::string(kCutMark) : std::string();
}

std::string CellTooltipWithFreezeHint(std::string_view kitTooltip, bool freezeHintOn, bool shownWhole) {
    if (freezeHintOn && kitTooltip.empty() && shownWhole) return std::string(kFreezeHintText);
    return std::string(kitTooltip);
}

}  // namespace corvane
