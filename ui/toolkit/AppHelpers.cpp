#include "ui/toolkit/AppHelpers.h"

#include <array>

#include "ui/model/ContentClassification.h"
#include "ui/model/TextUtil.h"
#include "ui/toolkit/Geometry.h"
#include "ui/toolkit/NumberScan.h"

#ifndef CORVANE_UI_FILE_VERSION
#error "the build passes the program's version"
#endif

namespace corvane {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One hexadecimal field of at most two digits, after optional white space.
std::optional<unsigned> ScanHexField(std::string_view text, size_t* pos) {
    size_t i = *pos;
    while (i < text.size() && numberscan::IsScanSpace(text[i])) ++i;
    unsigned value = 0;
    size_t digits = 0;
    while (digits < 2 && i < text.size() && HexDigit(text[i]) >= 0) {
        value = value * 16 + static_cast<unsigned>(HexDigit(text[i]));
        ++i;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    *pos = i;
    return value;
}

struct MimeRow {
    const char* extension;
    const char* type;
};
constexpr MimeRow kMimeTypes[] = {
    {"jpg", "image/jpeg"},           {"png", "image/png"},       {"gif", "image/gif"},
    {"xml", "application/xml"},      {"html", "text/html"},      {"js", "application/javascript"},
    {"css", "text/css"},             {"pdf", "application/pdf"}, {"exe", "application/octet-stream"},
    {"msi", "application/octet-stream"},
};
constexpr char kUnknownMimeType[] = "text/text";

bool ScanVersion(std::string_view text, std::array<int, 4>* parts) {
    size_t pos = 0;
    for (size_t i = 0; i < parts->size(); ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.') return false;
            ++pos;
        }
        size_t used = 0;
        std::optional<int> n = numberscan::ScanInt(text.substr(pos), &used);
        if (!n) return false;
        (*parts)[i] = *n;
        pos += used;
    }
    return true;
}

}  // namespace

COLORREF ParseHexColor(std::string_view text) {
    size_t pos = 0;
    std::optional<unsigned> r = ScanHexField(text, &pos);
    std::optional<unsigned> g = r ? ScanHexField(text, &pos) : std::nullopt;
    std::optional<unsigned> b = g ? ScanHexField(text, &pos) : std::nullopt;
    if (!b) return 0;
    return RGB(*r, *g, *b);
}

std::string GetMimeTypeForExtension(std::string_view extension) {
    std::string lower = modeltext::Lower(extension);
    for (const MimeRow& row : kMimeTypes)
        if (lower == row.extension) return row.type;
    return kUnknownMimeType;
}

bool CompareVersions(std::string_view first, std::string_view second, int* result) {
    std::array<int, 4> a{}, b{};
    if (!ScanVersion(first, &a) || !ScanVersion(second, &b)) return false;
    int order = 0;
    for (size_t i = 0; i < a.size() && order == 0; ++i) order = a[i] < b[i] ? -1 : (a[i] > b[i] ? 1 : 0);
    if (result) *result = order;
    return true;
}

EditorLanguage GetContentSyntax(std::string_view headerBlock) {
    std::string word = ClassifyHeaderContentType(headerBlock, "");
    if (word == "html") return EditorLanguage::Html;
    if (word == "css") return EditorLanguage::Css;
    if (word == "js") return EditorLanguage::JavaScript;
    if (word == "json") return EditorLanguage::Json;
    if (word == "xml" || word == "svg") return EditorLanguage::Xml;
    return EditorLanguage::Text;
}

std::string GetUiFileVersion() { return CORVANE_UI_FILE_VERSION; }
std::string GetAppVersionText() { return "Corvane " + GetUiFileVersion(); }
std::string GetAppUserAgent() { return "Corvane/" + GetUiFileVersion(); }

std::optional<TabPalette> GetTabPalette(int theme) {
    if (theme == 2)
        return TabPalette{0x202020, 0x202020, 0x282828, 0x404040, 0x606060, 0x303030,
                          0x333333, 0xB8B8B8, 0xE6E6E6, 0xF2F2F2, 0xE2904A};
    if (theme == 0)
        return TabPalette{0xFFFFFF, 0xF7F7F7, 0xFAF4F0, 0xFFFFFF, 0xFFFFFF, 0xD0D0D0,
                          0xD0D0D0, 0x555555, 0x111111, 0x111111, 0xEB6325};
    return std::nullopt;
}

TabMargins GetTabMargins(int dpi) {
    auto s = [dpi](int v) { return ScaleForDpi(v, dpi); };
    return TabMargins{{s(4), s(2), s(4), s(2)}, {s(6), 0, s(6), 0}};
}

TabFace GetTabFace(bool selected, bool hot) {
    if (selected) return hot ? TabFace::SelectedHot : TabFace::Selected;
    return hot ? TabFace::Hot : TabFace::Normal;
}

COLORREF TabFaceColor(const TabPalette& palette, TabFace face) {
    switch (face) {
        case TabFace::SelectedHot: return palette.face5;
        case TabFace::Selected: return palette.face4;
        case TabFace::Hot: return palette.face3;
        case TabFace::Normal: break;
    }
    return palette.face2;
}

AccentEdge GetTabAccentEdge(TabPosition position, int forcedEdge) {
    if (position == TabPosition::Left || position == TabPosition::Right) return AccentEdge::Left;
    if (forcedEdge == 1) return AccentEdge::Top;
    if (forcedEdge == 2) return AccentEdge::Bottom;
    // Tabs on top face the pages with their bottom edge.
    if (position == TabPosition::Top) return AccentEdge::Bottom;
    return AccentEdge::Top;
}

}  // namespace corvane
