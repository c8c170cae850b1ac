#pragma once
// SVG icons as 32-bit bitmaps: a stroke-only drawing recoloured by an
// injected style, rendered with librsvg and cairo at a multiple of the wanted
// size and reduced with a bicubic filter. Needs no display.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/toolkit/Color.h"
#include "ui/toolkit/Geometry.h"

namespace corvane {

struct SvgIconStyle {
    COLORREF color = 0;
    float strokeWidth = 2.0f;
    float opacity = 1.0f;  // both fill and stroke
    int size = 16;         // width and height of the square result
};

// Square, top-down rows of blue, green, red, alpha; colours premultiplied by
// alpha, as alpha blending expects them.
struct SvgBitmap {
    int size = 0;
    int renderedSize = 0;  // the supersampled size the picture was drawn at
    std::vector<uint8_t> bgra;

    const uint8_t* Pixel(int x, int y) const { return &bgra[(static_cast<size_t>(y) * size + x) * 4]; }
};

inline constexpr int kSvgMaxIconSize = 512;
inline constexpr size_t kSvgMaxTextBytes = 1024 * 1024;

// "#RRGGBB", upper-case hexadecimal.
std::string FormatHtmlColor(COLORREF color);

// Puts a <style> for the icon's colour, stroke width and opacity right after
// the root's "<svg ...>" tag; an SVG without "<svg" or without a ">" after it
// stays as it is (and renders in its own colours).
void InjectSvgStyle(std::string& svg, const SvgIconStyle& style);

// Small icons are drawn four times larger, others twice, before the reduction.
int SvgRenderSize(int size);

// Empty when the text does not parse, is too large, or the size is outside 1..kSvgMaxIconSize.
std::optional<SvgBitmap> RasterizeSvg(std::string_view svg, int size);

// Straight (not premultiplied) RGBA rows, for building a picture object.
std::vector<uint8_t> ToStraightRgba(const SvgBitmap& bitmap);

// Finds an SVG document by resource name ("RIBBON_SVG_COPY"); empty when missing.
using SvgResourceLoader = std::function<std::optional<std::string>(std::string_view name)>;

std::optional<SvgBitmap> RenderSvgIcon(const SvgResourceLoader& loader, std::string_view resourceName,
                                       const SvgIconStyle& style);

// The program's own embedded SVG documents: false when missing or empty.
bool LoadSvgResourceText(std::string_view resourceName, std::string* out);
SvgResourceLoader EmbeddedSvgResources();
std::optional<SvgBitmap> RenderSvgIcon(std::string_view resourceName, const SvgIconStyle& style);

// A "SAMPLES" body up to its first zero byte; empty when there is none.
std::string LoadSampleResource(int id);

// The ribbon's command pictures, keyed by command id and size.
class SvgImageManager {
public:
    void SetIcon(int commandId, int size, SvgBitmap bitmap);
    const SvgBitmap* Find(int commandId, int size) const;
    size_t Count() const { return icons_.size(); }

private:
    std::map<std::pair<int, int>, SvgBitmap> icons_;
};

struct RibbonSvgIcon {
    int commandId;
    const char* resourceName;
    int a;  // 1: the picture comes from SVG...
    int b;  // ...unless 1 here: such rows get theirs elsewhere
};
std::span<const RibbonSvgIcon> RibbonSvgIconTable();

// Renders the rows with A = 1 and B = 0; true when at least one icon was added.
bool LoadRibbonSvgIcons(SvgImageManager& images, const SvgIconStyle& style, const SvgResourceLoader& loader);

}  // namespace corvane
