#pragma once
// Single lines of text drawn straight with Pango on a paint's cairo context,
// for windows that draw many short texts per paint (the grids' cells).
// Drawing through the device context makes a layout, a font object and a
// clip path for every text and lays the text out again to measure it; here
// one layout per font lives as long as the painter, so a text is shaped once
// whether it is measured, placed and drawn, and nothing else is made per
// text. The pixels are those of wxDC::DrawText in the same font and colour.

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/gdicmn.h>

#include <array>
#include <string_view>
#include <vector>

class wxDC;
typedef struct _cairo cairo_t;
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

    // Draws valid UTF-8 text on one line whose top is at `top`, placed in
    // [left, right) by `align` as wxDC::DrawLabel places it (it may start
    // left of `left` when it is wider), and cut at `clip`.
    void Draw(cairo_t* cr, const wxFont& font, const wxColour& colour, std::string_view text, TextAlign align,
              int left, int right, int top, const wxRect& clip);

private:
    struct FontLayout {
        wxFont font;  // held, so that its identity cannot be taken by another font
        PangoLayout* layout;
        // The context the layout last followed; only compared, never used.
        const void* cr;
        const void* target;
        std::array<double, 6> matrix;
        unsigned serial;  // the layout's context when the line height was taken
        int lineHeight;
    };
    FontLayout& LayoutFor(cairo_t* cr, const wxFont& font);

    std::vector<FontLayout> layouts_;  // a few fonts at most, the oldest dropped first
};

}  // namespace corvane::gui
