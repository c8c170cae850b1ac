#pragma once
// COLORREF values (red in the low byte) as toolkit colours, and SVG pictures
// as toolkit bitmaps, for the application dialogs.

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/image.h>

#include <string_view>

#include "ui/toolkit/Color.h"
#include "ui/toolkit/SvgIcon.h"

namespace corvane {

inline wxColour ToWx(COLORREF c) {
    return wxColour(static_cast<unsigned char>(GetRValue(c)), static_cast<unsigned char>(GetGValue(c)),
                    static_cast<unsigned char>(GetBValue(c)));
}

inline wxBitmap ToWxBitmap(const SvgBitmap& svg) {
    const std::vector<uint8_t> rgba = ToStraightRgba(svg);
    wxImage image(svg.size, svg.size);
    image.InitAlpha();
    for (int y = 0; y < svg.size; ++y)
        for (int x = 0; x < svg.size; ++x) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * svg.size + x) * 4];
            image.SetRGB(x, y, p[0], p[1], p[2]);
            image.SetAlpha(x, y, p[3]);
        }
    return wxBitmap(image);
}

// An SVG text of our own, recoloured, as a bitmap; an empty bitmap when it
// does not render.
inline wxBitmap SvgTextBitmap(std::string_view svg, const SvgIconStyle& style) {
    std::string text(svg);
    InjectSvgStyle(text, style);
    std::optional<SvgBitmap> bitmap = RasterizeSvg(text, style.size);
    return bitmap ? ToWxBitmap(*bitmap) : wxBitmap();
}

inline wxBitmap SvgResourceBitmap(std::string_view name, const SvgIconStyle& style) {
    std::optional<SvgBitmap> bitmap = RenderSvgIcon(name, style);
    return bitmap ? ToWxBitmap(*bitmap) : wxBitmap();
}

}  // namespace corvane
