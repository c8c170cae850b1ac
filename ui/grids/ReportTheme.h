#pragma once
// The report control's colours ("ReportControl" section of the theme): one
// table per application theme, read by every grid, the quick-filter bar and
// the picker. COLORREF values, red in the low byte.

#include <string>
#include <string_view>

#include "ui/toolkit/Color.h"

namespace corvane {

struct ReportColors {
    COLORREF windowBack = 0;
    COLORREF windowText = 0;
    COLORREF highlight = 0;      // the selected rows of the focused grid
    COLORREF highlightText = 0;
    COLORREF selectedRow = 0;    // the selected rows while another window has the focus
    COLORREF selectedRowText = 0;
    COLORREF groupBoxBack = 0;   // the band above the header and the quick-filter bar
    COLORREF gridLine = 0;
    COLORREF controlBack = 0;    // chips and buttons
    COLORREF emptyText = 0;      // the empty-list note
};

// kThemeDark gives the dark table; every other theme the light one.
const ReportColors& ReportThemeColors(int theme);

// Captured text is arbitrary bytes: every byte sequence that is not UTF-8
// becomes U+FFFD, one per bad byte, so nothing is lost silently and the
// toolkit always gets valid text.
std::string LenientUtf8(std::string_view bytes);

}  // namespace corvane
