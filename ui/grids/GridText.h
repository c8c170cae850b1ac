#pragma once
// Numbers as the grids show them, formatted without the locale: GTK may set
// LC_NUMERIC, and a grid must show "1.500" everywhere.

#include <string>
#include <string_view>

namespace corvane::gridtext {

// printf's "%.Nf" in the C locale: FormatFixed(1.5, 3) is "1.500",
// FormatFixed(2.5, 0) is "2". Not-a-number and infinities print as "nan",
// "inf" and "-inf".
std::string FormatFixed(double value, int decimals);

}  // namespace corvane::gridtext
