#pragma once
// Text on its way to the toolkit: captured bytes as window text, and text
// measured in a device context's current font for the cells' layouts.

#include <wx/dc.h>
#include <wx/string.h>

#include <string>
#include <string_view>

#include "platform/gui/WindowText.h"
#include "platform/text/WindowText.h"
#include "ui/grids/GridCells.h"
#include "ui/grids/ReportTheme.h"

namespace corvane {

// Captured bytes as the window shows them: the one conversion every window
// uses, so a cell of Latin-1 or with a NUL reads as it does everywhere else.
// The text itself when it is ASCII, as most captions are (no copy to make),
// else its shown form kept in `scratch`.
inline std::string_view ValidUtf8(std::string_view text, std::string& scratch) {
    return DisplayTextView(text, scratch);
}

inline wxString ToWx(std::string_view text) { return gui::WindowText(text); }

class DcMeasurer final : public TextMeasurer {
public:
    explicit DcMeasurer(wxDC& dc) : dc_(dc) {}
    TextExtent Measure(std::string_view text) const override {
        const wxSize size = dc_.GetTextExtent(ToWx(text));
        return {size.x, size.y};
    }

private:
    wxDC& dc_;
};

}  // namespace corvane
