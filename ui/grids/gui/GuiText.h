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

inline wxString ToWx(std::string_view text) {
    // Most captions are ASCII: valid as they are, with no copy to make.
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return wxString::FromUTF8Unchecked(text.data(), text.size());
    const std::string valid = LenientUtf8(text);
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
