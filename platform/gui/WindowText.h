#pragma once
// The one way bytes from traffic, files or users become a window's text:
// platform/text's DisplayText (valid UTF-8 as it is, otherwise decoded from
// the known charset or Windows-1252, a NUL shown as U+2400), never an empty
// string for bytes that are not. wxString::FromUTF8 gives an empty string for
// anything that is not UTF-8, which blanks the window instead.

#include <wx/string.h>

#include <cstdint>
#include <string_view>

namespace corvane::gui {

// `codePage` as for DisplayText: 0 when no charset is known.
wxString WindowText(std::string_view bytes, uint32_t codePage = 0);

}  // namespace corvane::gui
