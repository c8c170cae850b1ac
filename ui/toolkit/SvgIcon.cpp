#include "ui/toolkit/SvgIcon.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "ui/resources/Resources.h"

namespace corvane {
namespace {

constexpr int kSmallIconLimit = 16;

struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct SurfaceDestroy {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDestroy {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};

// "%.2f" without the process locale.
std::string FormatFixed2(double value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    if (r.ec != std::errc()) return "0.00";
    return std::string(buf, r.ptr);
}

double CubicWeight(double x) {
    // Catmull-Rom: sharp enough for thin strokes, and exact on flat areas.
    constexpr double a = -0.5;
    x = std::fabs(x);
    if (x < 1) return ((a + 2) * x - (a + 3)) * x * x + 1;
    if (x < 2) return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
    return 0;
}

struct Tap {
    int first = 0;
    std::vector<double> weights;
};

// The filter taps of each output column (or row) of a reduction from `from`
// to `to` samples: the cubic kernel widened by the reduction factor, so every
// source sample counts.
std::vector<Tap> ReductionTaps(int from, int to) {
    const double scale = static_cast<double>(from) / to;
    const double support = 2.0 * std::max(scale, 1.0);
    const double stretch = std::max(scale, 1.0);
    std::vector<Tap> taps(to);
    for (int i = 0; i < to; ++i) {
        const double centre = (i + 0.5) * scale - 0.5;
        int first = static_cast<int>(std::floor(centre - support)) + 1;
        int last = static_cast<int>(std::ceil(centre + support)) - 1;
        first = std::max(first, 0);
        last = std::min(last, from - 1);
        Tap tap;
        tap.first = first;
        double sum = 0;
        for (int s = first; s <= last; ++s) {
            double w = CubicWeight((s - centre) / stretch);
            tap.weights.push_back(w);
            sum += w;
        }
        if (sum != 0)
            for (double& w : tap.weights) w /= sum;
        taps[i] = std::move(tap);
    }
    return taps;
}

// Bicubic reduction of premultiplied BGRA rows; the result stays premultiplied.
std::vector<uint8_t> Reduce(const uint8_t* src, int srcSize, size_t stride, int size) {
    const std::vector<Tap> taps = ReductionTaps(srcSize, size);
    // Columns first, into floating rows of the full height.
    std::vector<double> columns(static_cast<size_t>(srcSize) * size * 4);
    for (int y = 0; y < srcSize; ++y) {
        const uint8_t* row = src + static_cast<size_t>(y) * stride;
        for (int x = 0; x < size; ++x) {
            double acc[4] = {0, 0, 0, 0};
            const Tap& t = taps[x];
            for (size_t k = 0; k < t.weights.size(); ++k) {
                const uint8_t* p = row + static_cast<size_t>(t.first + static_cast<int>(k)) * 4;
                for (int c = 0; c < 4; ++c) acc[c] += p[c] * t.weights[k];
            }
            double* out = &columns[(static_cast<size_t>(y) * size + x) * 4];
            for (int c = 0; c < 4; ++c) out[c] = acc[c];
        }
    }
    std::vector<uint8_t> out(static_cast<size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        const Tap& t = taps[y];
        for (int x = 0; x < size; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < t.weights.size(); ++k) {
                const double* p = &columns[(static_cast<size_t>(t.first + static_cast<int>(k)) * size + x) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += p[c] * t.weights[k];
            }
            uint8_t* dst = &out[(static_cast<size_t>(y) * size + x) * 4];
            // The cubic overshoots next to hard edges; scaling the whole pixel
            // back keeps its hue where clamping alpha alone would shift it.
            if (acc[3] > 255.0) {
                const double factor = 255.0 / acc[3];
                for (double& v : acc) v *= factor;
            }
            const int alpha = static_cast<int>(std::lround(std::clamp(acc[3], 0.0, 255.0)));
            dst[3] = static_cast<uint8_t>(alpha);
            // The cubic's overshoot must not leave a colour above its alpha.
            for (int c = 0; c < 3; ++c)
                dst[c] = static_cast<uint8_t>(std::min<long>(std::lround(std::clamp(acc[c], 0.0, 255.0)), alpha));
        }
    }
    return out;
}

constexpr RibbonSvgIcon kRibbonSvgIcons[] = {
    {32831, "RIBBON_SVG_CAPTURE_START", 1, 0},     {32832, "RIBBON_SVG_CAPTURE_STOP", 1, 0},
    {32783, "RIBBON_SVG_CLEAR_LOGS", 1, 1},        {32777, "RIBBON_SVG_EXPORT_DATA", 1, 0},
    {32784, "RIBBON_SVG_EXPORT_EXCEL", 0, 1},      {32786, "RIBBON_SVG_EXPORT_JSON", 0, 1},
    {32785, "RIBBON_SVG_EXPORT_XML", 0, 1},        {32787, "RIBBON_SVG_EXPORT_TSV", 0, 1},
    {32836, "RIBBON_SVG_SESSION", 1, 0},           {32837, "RIBBON_SVG_EXPORT_SESSION", 0, 1},
    {32838, "RIBBON_SVG_IMPORT_SESSION", 1, 1},    {32894, "RIBBON_SVG_APP_SETTINGS", 1, 1},
    {32806, "RIBBON_SVG_THEME_WHITE", 1, 0},       {32808, "RIBBON_SVG_THEME_DARK", 1, 0},
    {32840, "RIBBON_SVG_RESET_UI", 1, 0},          {300, "RIBBON_SVG_SYSTEM_MENU", 1, 1},
    {32810, "RIBBON_SVG_FIND_ADVANCED", 1, 0},     {57634, "RIBBON_SVG_COPY", 1, 0},
    {59396, "RIBBON_SVG_SUMMARY", 1, 0},           {32851, "RIBBON_SVG_TIMELINE", 1, 1},
    {59395, "RIBBON_SVG_VIEW_STRUCTURE", 1, 1},    {33460, "RIBBON_SVG_FILTER_RULES", 1, 0},
    {33375, "RIBBON_SVG_HIGHLIGHT_RULES", 1, 1},   {32845, "RIBBON_SVG_AUTO_RESPONDER", 1, 1},
    {32830, "RIBBON_SVG_MODIFY_HEADERS", 1, 1},    {32893, "RIBBON_SVG_EDIT_RESUBMIT", 1, 0},
    {32829, "RIBBON_SVG_HTTP_SUBMITTER", 1, 0},    {33357, "RIBBON_SVG_BOOKMARKS", 1, 0},
    {33359, "RIBBON_SVG_BOOKMARKS_NEXT", 0, 1},    {33360, "RIBBON_SVG_BOOKMARKS_CLEAR", 0, 1},
    {33366, "RIBBON_SVG_HIDE_SELECTED", 1, 0},     {32809, "RIBBON_SVG_SELECT_ALL", 1, 0},
    {33354, "RIBBON_SVG_CONVERTER", 1, 0},         {33429, "RIBBON_SVG_SAVE_CONTENT", 1, 0},
    {32841, "RIBBON_SVG_TCP_REDIRECT", 1, 1},      {32906, "RIBBON_SVG_DOMAINS", 1, 0},
    {32901, "RIBBON_SVG_TYPES", 1, 0},             {32907, "RIBBON_SVG_DURATIONS", 1, 0},
    {32900, "RIBBON_SVG_SIZES", 1, 0},             {32854, "RIBBON_SVG_VIEW_PANES", 1, 0},
    {32792, "RIBBON_SVG_LAYOUT_BOTTOM", 1, 0},     {32793, "RIBBON_SVG_LAYOUT_RIGHT", 1, 0},
    {166, "RIBBON_SVG_HELP_WEBSITE", 1, 0},        {33371, "RIBBON_SVG_SUPPORT_REQUEST", 1, 0},
    {33372, "RIBBON_SVG_SUBMIT_FEEDBACK", 1, 0},   {57664, "RIBBON_SVG_ABOUT", 1, 1},
};

}  // namespace

std::string FormatHtmlColor(COLORREF color) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", GetRValue(color), GetGValue(color), GetBValue(color));
    return buf;
}

void InjectSvgStyle(std::string& svg, const SvgIconStyle& style) {
    const size_t open = svg.find("<svg");
    if (open == std::string::npos) return;
    const size_t close = svg.find('>', open);
    if (close == std::string::npos) return;
    const std::string opacity = FormatFixed2(style.opacity);
    const std::string css = "<style>* { color: " + FormatHtmlColor(style.color) +
                            "; stroke-width: " + FormatFixed2(style.strokeWidth) + "; fill-opacity: " + opacity +
                            "; stroke-opacity: " + opacity + "; stroke-linecap: round; stroke-linejoin: round }</style>";
    svg.insert(std::min(close + 1, svg.size()), css);
}

int SvgRenderSize(int size) { return size <= kSmallIconLimit ? 4 * size : 2 * size; }

std::optional<SvgBitmap> RasterizeSvg(std::string_view svg, int size) {
    if (size < 1 || size > kSvgMaxIconSize || svg.empty() || svg.size() > kSvgMaxTextBytes) return std::nullopt;

    GError* rawError = nullptr;
    std::unique_ptr<RsvgHandle, GObjectUnref> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &rawError));
    std::unique_ptr<GError, ErrorFree> error(rawError);
    if (!handle || error) return std::nullopt;

    const int rendered = SvgRenderSize(size);
    std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, rendered, rendered));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    {
        std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(surface.get()));
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
        const RsvgRectangle viewport{0, 0, static_cast<double>(rendered), static_cast<double>(rendered)};
        GError* renderError = nullptr;
        const gboolean ok = rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &renderError);
        std::unique_ptr<GError, ErrorFree> renderFailure(renderError);
        if (!ok || renderFailure) return std::nullopt;
    }
    cairo_surface_flush(surface.get());
    const uint8_t* data = cairo_image_surface_get_data(surface.get());
    if (!data) return std::nullopt;

    SvgBitmap bitmap;
    bitmap.size = size;
    bitmap.renderedSize = rendered;
    // Cairo's 32-bit pixels are premultiplied native-endian ARGB: blue, green,
    // red, alpha in memory on this platform, the order the bitmap keeps.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel order assumes a little-endian machine");
    bitmap.bgra = Reduce(data, rendered, static_cast<size_t>(cairo_image_surface_get_stride(surface.get())), size);
    return bitmap;
}

std::vector<uint8_t> ToStraightRgba(const SvgBitmap& bitmap) {
    std::vector<uint8_t> out(bitmap.bgra.size());
    for (size_t i = 0; i + 3 < bitmap.bgra.size(); i += 4) {
        const unsigned a = bitmap.bgra[i + 3];
        auto straight = [a](unsigned c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
        out[i] = static_cast<uint8_t>(straight(bitmap.bgra[i + 2]));
        out[i + 1] = static_cast<uint8_t>(straight(bitmap.bgra[i + 1]));
        out[i + 2] = static_cast<uint8_t>(straight(bitmap.bgra[i]));
        out[i + 3] = static_cast<uint8_t>(a);
    }
    return out;
}

std::optional<SvgBitmap> RenderSvgIcon(const SvgResourceLoader& loader, std::string_view resourceName,
                                       const SvgIconStyle& style) {
    if (!loader) return std::nullopt;
    std::optional<std::string> text = loader(resourceName);
    if (!text || text->empty()) return std::nullopt;
    InjectSvgStyle(*text, style);
    return RasterizeSvg(*text, style.size);
}

bool LoadSvgResourceText(std::string_view resourceName, std::string* out) {
    std::optional<std::string_view> text = resources::FindSvg(resourceName);
    if (!text || text->empty()) return false;
    if (out) out->assign(*text);
    return true;
}

SvgResourceLoader EmbeddedSvgResources() {
    return [](std::string_view name) -> std::optional<std::string> {
        std::string text;
        if (!LoadSvgResourceText(name, &text)) return std::nullopt;
        return text;
    };
}

std::optional<SvgBitmap> RenderSvgIcon(std::string_view resourceName, const SvgIconStyle& style) {
    return RenderSvgIcon(EmbeddedSvgResources(), resourceName, style);
}

std::string LoadSampleResource(int id) {
    std::optional<std::string_view> body = resources::FindSample(id);
    if (!body) return {};
    return std::string(body->substr(0, body->find('\0')));
}

void SvgImageManager::SetIcon(int commandId, int size, SvgBitmap bitmap) {
    icons_[{commandId, size}] = std::move(bitmap);
}

const SvgBitmap* SvgImageManager::Find(int commandId, int size) const {
    auto it = icons_.find({commandId, size});
    return it == icons_.end() ? nullptr : &it->second;
}

std::span<const RibbonSvgIcon> RibbonSvgIconTable() { return kRibbonSvgIcons; }

bool LoadRibbonSvgIcons(SvgImageManager& images, const SvgIconStyle& style, const SvgResourceLoader& loader) {
    bool added = false;
    for (const RibbonSvgIcon& row : kRibbonSvgIcons) {
        if (row.a != 1 || row.b != 0) continue;
        std::optional<SvgBitmap> bitmap = RenderSvgIcon(loader, row.resourceName, style);
        if (!bitmap) continue;
        images.SetIcon(row.commandId, style.size, std::move(*bitmap));
        added = true;
    }
    return added;
}

}  // namespace corvane
