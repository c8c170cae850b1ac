#pragma once
// What the transaction grids' own cells show, without drawing: the
// application label with its bitness badge, the stream counter of the "Url"
// cell, the traffic chip's geometry (measured through an injected text
// measurer) and colours, and colour blending. Colours are COLORREF values,
// red in the low byte.

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/toolkit/Color.h"
#include "ui/toolkit/Geometry.h"

namespace corvane {

struct TransactionRecord;

// Per channel p per cent of a plus (100 - p) per cent of b, integer division;
// p is clamped to 0..100.
COLORREF BlendColor(COLORREF a, COLORREF b, int p);

struct ApplicationLabel {
    std::string fullText;
    std::string name;   // without the bitness suffix
    std::string badge;  // "x86" for a 32-bit process, else empty
};
ApplicationLabel SplitApplicationLabel(std::string_view text);

// "12 msg" for WebSocket frames and gRPC messages, "3 evt" for server-sent
// events, empty when the transaction streams nothing.
std::string GetStreamCounterText(const TransactionRecord& record);
// The chip's tooltip: an invitation to open the messages or events pane.
std::string GetStreamCounterTip(const TransactionRecord& record);

// The tag in a chip button's flags by which a click is known as a chip click.
inline constexpr uint32_t kTrafficChipButtonTag = 1001;
// The glyph after the chip's label.
inline constexpr std::string_view kTrafficChipGlyph = "\xE2\x96\xB8";  // U+25B8

struct TextExtent {
    int width = 0;
    int height = 0;
};

// Measures text in one font (the view passes the chip font, the cell font one
// pixel smaller); tests pass a fixed-pitch fake.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    virtual TextExtent Measure(std::string_view text) const = 0;
};

struct TrafficChipLayout {
    bool shown = false;  // false: no chip, an empty button rectangle, nothing drawn
    Rect chip;
    int textRight = 0;   // the new right edge of the cell's own text
    int labelLeft = 0;
    int glyphLeft = 0;
};

// Sizes are in pixels at the view's resolution.
TrafficChipLayout LayoutTrafficChip(std::string_view label, const Rect& cell, const TextMeasurer& chipFont);

enum class ChipState : int { Normal = 1, Hot = 2, Pressed = 3, Disabled = 4 };

// The three colours a chip starts from: the report's "ControlBack",
// "WindowText" and "Highlight".
struct ChipPalette {
    COLORREF background = 0;
    COLORREF text = 0;
    COLORREF accent = 0;
};
// Without a paint manager: the application's own back and text colours, the
// text colour doubling as accent.
ChipPalette DefaultChipPalette(bool dark);

struct ChipColors {
    COLORREF text = 0;
    bool filled = false;
    COLORREF fill = 0;
    COLORREF border = 0;
};
// A disabled button draws as state 4 whatever its state.
ChipColors ChipColorsFor(ChipState state, bool enabled, bool dark, const ChipPalette& palette);

// The badge of an application cell ("x86") at the cell's right edge, in the
// badge font (the cell font one pixel smaller); not drawn when it leaves too
// little room, and the cell then draws as plain text.
struct BadgeLayout {
    bool drawn = false;
    int contentRight = 0;  // the right edge of the cell's own content
    Rect badge;
};
BadgeLayout LayoutBadge(std::string_view badge, const Rect& cell, const TextMeasurer& badgeFont);
inline constexpr COLORREF BadgeTextColor(bool dark) { return dark ? 0x9A9A9A : 0x606060; }

// Where the expand/collapse glyph of a tree row goes, centred vertically in
// its rectangle; `scale` turns 96-dpi pixels into the screen's. The shapes
// are the theme's; the glyph box the view reserves is 15 by 15.
struct ExpandGlyphPlace {
    int left = 0;
    int top = 0;
    int height = 0;
    int boxSize = 0;
};
ExpandGlyphPlace PlaceExpandGlyph(const Rect& rect, bool expanded, double scale);

inline constexpr std::string_view kFreezeHintText = "Hold Ctrl to freeze the grid";

// Whether a cell's caption is shown whole: not empty, no line break but one
// at its very end, not wrapped, and at most the cell width less 4 pixels.
bool CellTextShownWhole(std::string_view caption, int cellWidth, bool wordBreak, const TextMeasurer& cellFont);
// The mark a caption cut to fit its cell ends with.
inline constexpr std::string_view kCutMark = "\xE2\x80\xA6";
// What a cell `width` pixels wide shows of its caption: all of it when it
// fits; else its leading characters that fit followed by the cut mark (the
// mark alone when none fits, nothing when not even the mark fits), so a
// number too wide for its column never reads as another number.
std::string FitCellCaption(std::string_view caption, int width, const TextMeasurer& font);

// The cell's tooltip: the kit's own answer, or the freeze hint where the hint
// is on, the kit has nothing to say and the text is shown whole.
std::string CellTooltipWithFreezeHint(std::string_view kitTooltip, bool freezeHintOn, bool shownWhole);

}  // namespace corvane
