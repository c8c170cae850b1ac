#pragma once
// Small helpers the tool panes, grids and views share with the application
// object: colour and version texts, the file-type table of saved answers, the
// editor language of a header block and the themed tab look.

#include <optional>
#include <string>
#include <string_view>

#include "ui/toolkit/Color.h"

namespace corvane {

// "rrggbb" in hexadecimal, red first; black unless three fields are read.
COLORREF ParseHexColor(std::string_view text);

// An extension without its dot, in any case, to a MIME type; anything not in
// the program's table (even "jpeg" and "htm") is "text/text".
std::string GetMimeTypeForExtension(std::string_view extension);

// Two "a.b.c.d" texts: -1, 0 or 1 in *result; false unless both hold four numbers.
bool CompareVersions(std::string_view first, std::string_view second, int* result);

// The syntax editor's languages.
enum class EditorLanguage : int { Text = 0, Html = 1, Css = 2, JavaScript = 3, Json = 4, Xml = 5, Ini = 6 };
EditorLanguage GetContentSyntax(std::string_view headerBlock);

// The program's four-number version ("3.0.0.0"), "Corvane 3.0.0.0" and
// "Corvane/3.0.0.0".
std::string GetUiFileVersion();
std::string GetAppVersionText();
std::string GetAppUserAgent();

// The themed tab strip: colours by role and the margins, given at 96 dpi.
struct TabPalette {
    COLORREF face1, face2, face3, face4, face5;
    COLORREF border1, border2;
    COLORREF text1, text2, text3;
    COLORREF accent;
};
// Empty for a theme index other than light and dark: those keep their colours.
std::optional<TabPalette> GetTabPalette(int theme);

struct Margins {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Margins&) const = default;
};
struct TabMargins {
    Margins button;  // around each tab's caption
    Margins header;  // around the strip
};
TabMargins GetTabMargins(int dpi);

// The face a tab is filled with, by its state (selected and hot wins).
enum class TabFace { Normal, Hot, Selected, SelectedHot };
TabFace GetTabFace(bool selected, bool hot);
COLORREF TabFaceColor(const TabPalette& palette, TabFace face);

// Where a selected tab's accent bar goes, given where the strip stands and
// the forced edge setting (0 the edge facing the pages, 1 top, 2 bottom).
enum class TabPosition { Top, Bottom, Left, Right, Unknown };
enum class AccentEdge { Left, Top, Bottom };
AccentEdge GetTabAccentEdge(TabPosition position, int forcedEdge);

}  // namespace corvane
