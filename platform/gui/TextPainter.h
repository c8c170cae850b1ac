#pragma once
// Single lines of text drawn straight with Pango on a paint's cairo context,
// for windows that draw many short texts per paint (the grids' cells).
// Drawing through the device context makes a layout, a font object and a
// clip path for every text and lays the text out again to measure it. Here
// one Pango context lives as long as the painter and texts stay laid out
// (a bounded number, the least recently drawn given up first): a text is
// shaped once for measuring, placing and drawing, and a text the window
// keeps showing (a host, a method, a status) is not shaped again on the
// next paint. The pixels are those of wxDC::DrawText in the same font and
// colour.

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/gdicmn.h>

#include <array>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class wxDC;
typedef struct _cairo cairo_t;
typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

namespace corvane::gui {

enum class TextAlign { Left, Center, Right };

class TextPainter {
public:
    TextPainter() = default;
    ~TextPainter();
    TextPainter(const TextPainter&) = delete;
    TextPainter& operator=(const TextPainter&) = delete;

    // The cairo context that a device context draws through; null when it
    // draws some other way, and the caller then draws through the DC.
    static cairo_t* CairoOf(wxDC& dc);

    // A rectangle filled with a solid colour, as wxDC::DrawRectangle with a
    // transparent pen fills it.
    static void Fill(cairo_t* cr, const wxRect& rect, const wxColour& colour);

    // The height of a line in the font: what wxDC::GetCharHeight answers.
    int LineHeight(cairo_t* cr, const wxFont& font);

    // The width of a line of valid UTF-8 text in the font, as Draw places it.
    int Width(cairo_t* cr, const wxFont& font, std::string_view text);

    // Draws valid UTF-8 text on one line whose top is at `top`, placed in
    // [left, right) by `align` as wxDC::DrawLabel places it, and cut at
    // `clip`. A text wider than the room starts at `left` whatever its
    // alignment: its end is cut, never its beginning (a number's first digit).
    void Draw(cairo_t* cr, const wxFont& font, const wxColour& colour, std::string_view text, TextAlign align,
              int left, int right, int top, const wxRect& clip);

    // Texts kept laid out: more than a large page shows of different ones,
    // so that the texts every page repeats stay while the others come and go.
    static constexpr size_t kMaxLaidOut = 2048;
    size_t LaidOutCount() const { return laid_.size(); }

private:
    struct Font {
        wxFont font;  // held, so that its identity cannot pass to another font
        uint32_t id;
    };
    // A text laid out in a font, ready to measure and draw again.
    struct LaidOut {
        std::string key;  // the font's id, then the text
        PangoLayout* layout;
    };

    void Follow(cairo_t* cr);
    uint32_t FontId(const wxFont& font);
    PangoLayout* Layout(cairo_t* cr, const wxFont& font, std::string_view text);

    PangoContext* context_ = nullptr;
    // What the context last followed; only compared, never used.
    const void* followedCr_ = nullptr;
    const void* followedTarget_ = nullptr;
    std::array<double, 4> followedScale_{};
    std::vector<Font> fonts_;  // a few at most, the oldest dropped first
    uint32_t nextFontId_ = 1;
    std::list<LaidOut> laid_;  // most recently drawn first
    std::unordered_map<std::string_view, std::list<LaidOut>::iterator> index_;  // keys live in laid_
};

}  // namespace corvane::gui
