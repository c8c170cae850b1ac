#include "platform/gui/TextPainter.h"

#include <pango/pangocairo.h>
#include <wx/dc.h>
#include <wx/fontutil.h>
#include <wx/graphics.h>

#include <array>
#include <cstring>

namespace corvane::gui {

namespace {

// Fonts a window keeps drawing in at once: regular, bold, a smaller one.
constexpr size_t kMaxFonts = 4;

void SetSource(cairo_t* cr, const wxColour& colour) {
    cairo_set_source_rgba(cr, colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0,
                          colour.Alpha() / 255.0);
}

}  // namespace

TextPainter::~TextPainter() {
    for (FontLayout& known : layouts_) g_object_unref(known.layout);
}

cairo_t* TextPainter::CairoOf(wxDC& dc) {
    wxGraphicsContext* gc = dc.GetGraphicsContext();
    if (!gc || gc->GetRenderer() != wxGraphicsRenderer::GetCairoRenderer()) return nullptr;
    return static_cast<cairo_t*>(gc->GetNativeContext());
}

void TextPainter::Fill(cairo_t* cr, const wxRect& rect, const wxColour& colour) {
    if (rect.width <= 0 || rect.height <= 0) return;
    SetSource(cr, colour);
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    cairo_fill(cr);
}

TextPainter::FontLayout& TextPainter::LayoutFor(cairo_t* cr, const wxFont& font) {
    cairo_matrix_t cairoMatrix;
    cairo_get_matrix(cr, &cairoMatrix);
    std::array<double, 6> matrix;
    static_assert(sizeof cairoMatrix == sizeof matrix);
    std::memcpy(matrix.data(), &cairoMatrix, sizeof matrix);
    for (FontLayout& known : layouts_)
        if (known.font.IsSameAs(font)) {
            // On another paint's context the font options and the
            // transformation may differ, and the layout must follow. Pango
            // takes any transformation but the identity for a change that
            // drops what it knows of the layout, so within one paint the
            // layout follows only once.
            if (cr != known.cr || cairo_get_target(cr) != known.target ||
                matrix != known.matrix) {
                pango_cairo_update_layout(cr, known.layout);
                known.cr = cr;
                known.target = cairo_get_target(cr);
                known.matrix = matrix;
            }
            return known;
        }
    if (layouts_.size() == kMaxFonts) {
        g_object_unref(layouts_.front().layout);
        layouts_.erase(layouts_.begin());
    }
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, font.GetNativeFontInfo()->description);
    // Underline and strike-through are attributes over the whole text.
    font.GTKSetPangoAttrs(layout);
    layouts_.push_back({font, layout, cr, cairo_get_target(cr), matrix, 0, -1});
    return layouts_.back();
}

int TextPainter::LineHeight(cairo_t* cr, const wxFont& font) {
    FontLayout& known = LayoutFor(cr, font);
    const unsigned serial = pango_context_get_serial(pango_layout_get_context(known.layout));
    if (known.lineHeight < 0 || known.serial != serial) {
        // The toolkit's character height is that of a "g", descender included.
        pango_layout_set_text(known.layout, "g", 1);
        int width = 0;
        pango_layout_get_pixel_size(known.layout, &width, &known.lineHeight);
        known.serial = serial;
    }
    return known.lineHeight;
}

void TextPainter::Draw(cairo_t* cr, const wxFont& font, const wxColour& colour, std::string_view text,
                       TextAlign align, int left, int right, int top, const wxRect& clip) {
    if (text.empty() || clip.width <= 0 || clip.height <= 0) return;
    PangoLayout* layout = LayoutFor(cr, font).layout;
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    PangoRectangle ink{}, logical{};
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    int x = left;
    if (align == TextAlign::Right) x = right - logical.width;
    if (align == TextAlign::Center) x = left + (right - left - logical.width) / 2;
    // Most texts fit their cell; a clip costs more than the text, so only
    // the ones that reach out of it (with a pixel to spare for the glyphs'
    // antialiased edges) are cut.
    const wxRect inked(x + ink.x - 1, top + ink.y - 1, ink.width + 2, ink.height + 2);
    const bool cut = !clip.Contains(inked);
    if (cut) {
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
        cairo_clip(cr);
    }
    SetSource(cr, colour);
    cairo_move_to(cr, x, top);
    pango_cairo_show_layout(cr, layout);
    cairo_new_path(cr);
    if (cut) cairo_restore(cr);
}

}  // namespace corvane::gui
