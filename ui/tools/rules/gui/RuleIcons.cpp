#include "ui/tools/rules/gui/RuleIcons.h"

#include <wx/image.h>

#include <cstring>

#include "ui/toolkit/SvgIcon.h"

namespace corvane {

namespace {

constexpr char kHead[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" fill=\"none\" "
    "stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">";

const char* Drawing(RuleIcon icon) {
    switch (icon) {
        case RuleIcon::Add: return "<path d=\"M12 5v14M5 12h14\"/>";
        case RuleIcon::Edit: return "<path d=\"M4 20h4L19 9l-4-4L4 16z\"/><path d=\"M13 7l4 4\"/>";
        case RuleIcon::Delete: return "<path d=\"M5 7h14M10 7V4h4v3M7 7l1 13h8l1-13\"/>";
        case RuleIcon::Export: return "<path d=\"M12 15V3M7 8l5-5 5 5\"/><path d=\"M5 13v7h14v-7\"/>";
        case RuleIcon::ResetHits: return "<path d=\"M4 12a8 8 0 1 0 3-6.2\"/><path d=\"M4 3v5h5\"/>";
        case RuleIcon::Save: return "<path d=\"M5 12l5 5 9-10\"/>";
    }
    return "";
}

}  // namespace

wxBitmap RuleIconBitmap(RuleIcon icon, COLORREF color, int size) {
    std::string svg = std::string(kHead) + Drawing(icon) + "</svg>";
    SvgIconStyle style;
    style.color = color;
    style.size = size;
    InjectSvgStyle(svg, style);
    const std::optional<SvgBitmap> bitmap = RasterizeSvg(svg, size);
    if (!bitmap) return wxBitmap();
    const std::vector<uint8_t> rgba = ToStraightRgba(*bitmap);
    wxImage image(bitmap->size, bitmap->size);
    image.InitAlpha();
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    const size_t pixels = static_cast<size_t>(bitmap->size) * bitmap->size;
    for (size_t i = 0; i < pixels; ++i) {
        rgb[i * 3] = rgba[i * 4];
        rgb[i * 3 + 1] = rgba[i * 4 + 1];
        rgb[i * 3 + 2] = rgba[i * 4 + 2];
        alpha[i] = rgba[i * 4 + 3];
    }
    return wxBitmap(image);
}

}  // namespace corvane
