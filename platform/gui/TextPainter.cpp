#include "platform/gui/TextPainter.h"

#include <pango/pangocairo.h>
#include <wx/dc.h>
#include <wx/fontutil.h>
#include <wx/graphics.h>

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
    for (LaidOut& text : laid_) g_object_unref(text.layout);
    if (context_) g_object_unref(context_);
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

void TextPainter::Follow(cairo_t* cr) {
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    const std::array<double, 4> scale{matrix.xx, matrix.yx, matrix.xy, matrix.yy};
    if (context_ && cr == followedCr_ && cairo_get_target(cr) == followedTarget_ && scale == followedScale_) return;
    if (!context_) context_ = pango_cairo_create_context(cr);
    // The context takes the paint's font options and scale. A scrolled
    // window's paint is moved by a translation, which changes no glyph but
    // would make Pango lay every text out again on each paint; the context
    // follows the transformation without it, and the texts stay laid out.
    matrix.x0 = matrix.y0 = 0;
    cairo_save(cr);
    cairo_set_matrix(cr, &matrix);
    pango_cairo_update_context(cr, context_);
    cairo_restore(cr);
    followedCr_ = cr;
    followedTarget_ = cairo_get_target(cr);
    followedScale_ = scale;
}

uint32_t TextPainter::FontId(const wxFont& font) {
    for (const Font& known : fonts_)
        if (known.font.IsSameAs(font)) return known.id;
    // A dropped font's texts are never found again and age out.
    if (fonts_.size() == kMaxFonts) fonts_.erase(fonts_.begin());
    fonts_.push_back({font, nextFontId_++});
    return fonts_.back().id;
}

PangoLayout* TextPainter::Layout(cairo_t* cr, const wxFont& font, std::string_view text) {
    Follow(cr);
    const uint32_t id = FontId(font);
    std::string key(reinterpret_cast<const char*>(&id), sizeof id);
    key.append(text);
    if (const auto found = index_.find(key); found != index_.end()) {
        laid_.splice(laid_.begin(), laid_, found->second);
        // Laid out again by Pango itself if the context changed since.
        return found->second->layout;
    }
    PangoLayout* layout = nullptr;
    if (laid_.size() == kMaxLaidOut) {
        // The least recently drawn text gives its layout to this one.
        index_.erase(laid_.back().key);
        layout = laid_.back().layout;
        laid_.pop_back();
        pango_layout_set_attributes(layout, nullptr);
    } else {
        layout = pango_layout_new(context_);
    }
    pango_layout_set_font_description(layout, font.GetNativeFontInfo()->description);
    // Underline and strike-through are attributes over the whole text.
    font.GTKSetPangoAttrs(layout);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    laid_.push_front({std::move(key), layout});
    index_.emplace(laid_.front().key, laid_.begin());
    return layout;
}

int TextPainter::LineHeight(cairo_t* cr, const wxFont& font) {
    // The toolkit's character height is that of a "g", descender included.
    int width = 0, height = 0;
    pango_layout_get_pixel_size(Layout(cr, font, "g"), &width, &height);
    return height;
}

int TextPainter::Width(cairo_t* cr, const wxFont& font, std::string_view text) {
    if (text.empty()) return 0;
    PangoRectangle logical{};
    pango_layout_get_pixel_extents(Layout(cr, font, text), nullptr, &logical);
    return logical.width;
}

void TextPainter::Draw(cairo_t* cr, const wxFont& font, const wxColour& colour, std::string_view text,
                       TextAlign align, int left, int right, int top, const wxRect& clip) {
    if (text.empty() || clip.width <= 0 || clip.height <= 0) return;
    PangoLayout* layout = Layout(cr, font, text);
    PangoRectangle ink{}, logical{};
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    int x = left;
    const bool fits = logical.width <= right - left;
    if (fits && align == TextAlign::Right) x = right - logical.width;
    if (fits && align == TextAlign::Center) x = left + (right - left - logical.width) / 2;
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
