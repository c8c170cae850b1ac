#include "ui/toolkit/SvgIcon.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "toolkit/NumericLocale.h"

namespace corvane {
namespace {

// A stroke-only picture on the 24 x 24 view box, in currentColor.
constexpr char kIcon[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" fill=\"none\" "
    "stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
    "<circle cx=\"11\" cy=\"11\" r=\"7\"/><path d=\"M21 21l-4.35-4.35\"/><path d=\"M8 11h6\"/></svg>";

// The same picture drawn directly by librsvg at the target size: the
// reference the reduced bitmap's coverage is held against.
std::vector<uint8_t> DirectAlpha(const std::string& svg, int size) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    EXPECT_TRUE(handle != nullptr);
    if (!handle) return {};
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport{0, 0, static_cast<double>(size), static_cast<double>(size)};
    EXPECT_TRUE(rsvg_handle_render_document(handle, cr, &viewport, nullptr));
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    std::vector<uint8_t> alpha(static_cast<size_t>(size) * size);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) alpha[static_cast<size_t>(y) * size + x] = data[y * stride + x * 4 + 3];
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return alpha;
}

std::string StyledIcon(const SvgIconStyle& style) {
    std::string svg = kIcon;
    InjectSvgStyle(svg, style);
    return svg;
}

TEST(SvgIconTest, FormatHtmlColorIsRedFirstUpperCase) {
    EXPECT_EQ(FormatHtmlColor(RGB(0x12, 0xAB, 0xFF)), "#12ABFF");
    EXPECT_EQ(FormatHtmlColor(0), "#000000");
    EXPECT_EQ(FormatHtmlColor(HtmlColor(0x5C6370)), "#5C6370");
}

class SvgStyleTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SvgStyleTest, StyleGoesRightAfterTheRootTag) {
    CORVANE_USE_NUMERIC_LOCALE(GetParam());
    const SvgIconStyle style{RGB(0x5C, 0x63, 0x70), 1.4f, 0.5f, 24};
    const std::string css =
        "<style>* { color: #5C6370; stroke-width: 1.40; fill-opacity: 0.50; stroke-opacity: 0.50; "
        "stroke-linecap: round; stroke-linejoin: round }</style>";
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "<svg a='1'><path/></svg>", "<svg a='1'>" + css + "<path/></svg>"},
        {"after a declaration", "<?xml version='1.0'?>\n<svg><g/></svg>",
         "<?xml version='1.0'?>\n<svg>" + css + "<g/></svg>"},
        {"tag at the very end", "<svg>", "<svg>" + css},
        {"no <svg", "<SVG><path/></SVG>", "<SVG><path/></SVG>"},
        {"no > after <svg", "<g></g><svg width='1'", "<g></g><svg width='1'"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string svg = c.in;
        InjectSvgStyle(svg, style);
        EXPECT_EQ(svg, c.out);
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, SvgStyleTest, ::testing::ValuesIn(test::kNumberTestLocales), test::NumberLocaleName);

TEST(SvgIconTest, SmallIconsAreSupersampledFourTimesOthersTwice) {
    EXPECT_EQ(SvgRenderSize(1), 4);
    EXPECT_EQ(SvgRenderSize(16), 64);
    EXPECT_EQ(SvgRenderSize(17), 34);
    EXPECT_EQ(SvgRenderSize(24), 48);
}

TEST(SvgIconTest, RasterizedIconsArePremultipliedAndCoverLikeADirectRendering) {
    struct Case {
        int size;
        int rendered;
    };
    for (const Case& c : {Case{16, 64}, Case{24, 48}, Case{32, 64}}) {
        SCOPED_TRACE(c.size);
        const SvgIconStyle style{RGB(0x20, 0x80, 0xC0), 2.0f, 1.0f, c.size};
        const std::string svg = StyledIcon(style);
        std::optional<SvgBitmap> bitmap = RasterizeSvg(svg, c.size);
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->size, c.size);
        EXPECT_EQ(bitmap->renderedSize, c.rendered);
        ASSERT_EQ(bitmap->bgra.size(), static_cast<size_t>(c.size) * c.size * 4);

        const std::vector<uint8_t> direct = DirectAlpha(svg, c.size);
        ASSERT_EQ(direct.size(), static_cast<size_t>(c.size) * c.size);
        double ours = 0, theirs = 0, diff = 0;
        int partial = 0;
        for (int y = 0; y < c.size; ++y) {
            for (int x = 0; x < c.size; ++x) {
                const uint8_t* p = bitmap->Pixel(x, y);
                ASSERT_LE(p[0], p[3]) << x << "," << y;
                ASSERT_LE(p[1], p[3]) << x << "," << y;
                ASSERT_LE(p[2], p[3]) << x << "," << y;
                if (p[3] > 0 && p[3] < 255) ++partial;
                const uint8_t d = direct[static_cast<size_t>(y) * c.size + x];
                ours += p[3];
                theirs += d;
                diff += std::abs(int(p[3]) - int(d));
            }
        }
        ASSERT_GT(theirs, 0);
        // The same ink, spread the same way.
        EXPECT_NEAR(ours / theirs, 1.0, 0.06);
        EXPECT_LT(diff / theirs, 0.12);
        EXPECT_GT(partial, 0) << "edges are smoothed";

        // Solid pixels carry the style's colour.
        std::vector<uint8_t> rgba = ToStraightRgba(*bitmap);
        int solid = 0;
        for (size_t i = 0; i < rgba.size(); i += 4) {
            if (rgba[i + 3] < 250) continue;
            ++solid;
            EXPECT_NEAR(rgba[i], 0x20, 3);
            EXPECT_NEAR(rgba[i + 1], 0x80, 3);
            EXPECT_NEAR(rgba[i + 2], 0xC0, 3);
        }
        EXPECT_GT(solid, 0);
    }
}

TEST(SvgIconTest, WithoutTheStyleTheDocumentsOwnColoursShow) {
    // currentColor without a colour of its own is black.
    std::optional<SvgBitmap> bitmap = RasterizeSvg(kIcon, 24);
    ASSERT_TRUE(bitmap);
    bool ink = false;
    for (size_t i = 0; i < bitmap->bgra.size(); i += 4) {
        if (bitmap->bgra[i + 3] == 0) continue;
        ink = true;
        EXPECT_EQ(bitmap->bgra[i] + bitmap->bgra[i + 1] + bitmap->bgra[i + 2], 0);
    }
    EXPECT_TRUE(ink);
}

TEST(SvgIconTest, BadInputGivesNoBitmap) {
    EXPECT_FALSE(RasterizeSvg("", 16));
    EXPECT_FALSE(RasterizeSvg("not svg at all", 16));
    EXPECT_FALSE(RasterizeSvg("<svg xmlns=\"http://www.w3.org/2000/svg\"><path", 16));
    EXPECT_FALSE(RasterizeSvg(kIcon, 0));
    EXPECT_FALSE(RasterizeSvg(kIcon, -4));
    EXPECT_FALSE(RasterizeSvg(kIcon, kSvgMaxIconSize + 1));
    EXPECT_FALSE(RasterizeSvg(std::string(kSvgMaxTextBytes + 1, ' '), 16));
    EXPECT_TRUE(RasterizeSvg(kIcon, kSvgMaxIconSize));
}

TEST(SvgIconTest, RibbonIconsOnlyForRowsWithAAndNotB) {
    std::set<std::string> asked;
    SvgResourceLoader loader = [&](std::string_view name) -> std::optional<std::string> {
        asked.insert(std::string(name));
        if (name == "RIBBON_SVG_COPY") return std::nullopt;  // a missing resource is skipped
        return std::string(kIcon);
    };
    SvgImageManager images;
    const SvgIconStyle style{HtmlColor(0x5C6370), 1.4f, 1.0f, 16};
    ASSERT_TRUE(LoadRibbonSvgIcons(images, style, loader));

    size_t rendered = 0;
    for (const RibbonSvgIcon& row : RibbonSvgIconTable()) {
        SCOPED_TRACE(row.resourceName);
        const bool wanted = row.a == 1 && row.b == 0 && std::string(row.resourceName) != "RIBBON_SVG_COPY";
        EXPECT_EQ(images.Find(row.commandId, 16) != nullptr, wanted);
        if (wanted) ++rendered;
    }
    EXPECT_EQ(images.Count(), rendered);
    // Rows with both flags set get no SVG icon although their resource exists.
    EXPECT_EQ(images.Find(32783, 16), nullptr);   // RIBBON_SVG_CLEAR_LOGS, A = 1, B = 1
    EXPECT_EQ(images.Find(57664, 16), nullptr);   // RIBBON_SVG_ABOUT, A = 1, B = 1
    EXPECT_NE(images.Find(32831, 16), nullptr);   // RIBBON_SVG_CAPTURE_START
    EXPECT_EQ(images.Find(32831, 24), nullptr);   // keyed by size too
    EXPECT_EQ(RibbonSvgIconTable().size(), 46u);

    SvgImageManager none;
    EXPECT_FALSE(LoadRibbonSvgIcons(none, style, [](std::string_view) { return std::nullopt; }));
}

}  // namespace
}  // namespace corvane
