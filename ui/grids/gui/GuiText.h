#pragma once
// Text on its way to the toolkit: captured bytes as valid text, and text
// measured in a device context's current font for the cells' layouts.

#include <wx/dc.h>
#include <wx/string.h>

#include <string>
#include <string_view>

#include "ui/grids/GridCells.h"
#include "ui/grids/ReportTheme.h"

namespace corvane {

// The text as valid UTF-8: itself when it is ASCII, as most captions are
// (no copy to make), else its lenient reading kept in `scratch`.
inline std::string_view ValidUtf8(std::string_view text, std::string& scratch) {
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return text;
    scratch = LenientUtf8(text);
    return scratch;
}

inline wxString ToWx(std::string_view text) {
    std::string scratch;
    const std::string_view valid = ValidUtf8(text, scratch);
    return wxString::FromUTF8Unchecked(valid.data(), valid.size());
}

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
