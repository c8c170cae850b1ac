#include "ui/shell/ShellIcons.h"

#include "platform/gui/WindowKit.h"
#include "ui/shell/core/RibbonModel.h"
#include "ui/toolkit/AppTheme.h"

namespace corvane {
namespace {

constexpr COLORREF kDarkIconColor = 0xC6C6C6;
constexpr COLORREF kLightIconColor = 0x606060;
constexpr float kRibbonStrokeWidth = 1.4f;

}  // namespace

SvgIconStyle RibbonIconStyle(int theme, int size) {
    SvgIconStyle style;
    style.color = theme == kThemeDark ? kDarkIconColor : kLightIconColor;
    style.strokeWidth = kRibbonStrokeWidth;
    style.opacity = 1.0f;
    style.size = size;
    return style;
}

std::string_view RibbonIconResource(int commandId) {
    for (const RibbonSvgIcon& row : RibbonSvgIconTable())
        if (row.commandId == commandId) return row.resourceName;
    // Commands the icon table leaves out borrow the nearest picture.
    switch (commandId) {
        case 57636: return "RIBBON_SVG_FIND_ADVANCED";
        case 33424: return "RIBBON_SVG_DATA";
        case 32828: return "RIBBON_SVG_VIEW_PANES";
        case 33480: return "RIBBON_SVG_VIEW_STRUCTURE";
        case 33373: return "RIBBON_SVG_GUIDED_TOUR";
        case 32858: return "RIBBON_SVG_MANUAL";
        case 32892: return "RIBBON_SVG_API";
        case 33376: return "FIRST_RUN_SVG_SHIELD_CHECK";
        default: return {};
    }
}

wxBitmap RenderIconBitmap(std::string_view resource, const SvgIconStyle& style) {
    if (resource.empty()) return wxBitmap();
    std::optional<SvgBitmap> picture = RenderSvgIcon(resource, style);
    if (!picture) return wxBitmap();
    wxImage image = gui::ImageFromRgba(ToStraightRgba(*picture), picture->size, picture->size);
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

CommandPictures LoadPngIcon(const wxImage& image) {
    CommandPictures pictures;
    if (!image.IsOk()) return pictures;
    pictures.normal = wxBitmap(image);
    IconPicture rgba;
    rgba.width = image.GetWidth();
    rgba.height = image.GetHeight();
    rgba.hasAlpha = image.HasAlpha();
    const unsigned char* rgb = image.GetData();
    const unsigned char* alpha = image.GetAlpha();
    const size_t pixels = static_cast<size_t>(rgba.width) * static_cast<size_t>(rgba.height);
    rgba.rgba.resize(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
        rgba.rgba[i * 4] = rgb[i * 3];
        rgba.rgba[i * 4 + 1] = rgb[i * 3 + 1];
        rgba.rgba[i * 4 + 2] = rgb[i * 3 + 2];
        rgba.rgba[i * 4 + 3] = alpha ? alpha[i] : 255;
    }
    const IconPicture grey = MakeDisabledPicture(rgba);
    wxImage disabled = gui::ImageFromRgba(grey.rgba, grey.width, grey.height);
    if (disabled.IsOk()) pictures.disabled = wxBitmap(disabled);
    return pictures;
}

}  // namespace corvane
