#pragma once
// Numbers as the grids show them, formatted without the locale: GTK may set
// LC_NUMERIC, and a grid must show "1.500" everywhere.

#include <optional>
#include <string>
#include <string_view>

namespace corvane::gridtext {

// printf's "%.Nf" in the C locale: FormatFixed(1.5, 3) is "1.500",
// FormatFixed(2.5, 0) is "2". Not-a-number and infinities print as "nan",
// "inf" and "-inf".
std::string FormatFixed(double value, int decimals);

// The number FormatFixed(value, decimals) reads back as in the C locale,
// without making the text; nothing where that cannot be told cheaply: a
// value within a rounding error of a tie between two texts, one too large
// to scale exactly, one not finite. Highlighting compares a number cell
// against a rule on every row; this spares it the text and its scan.
std::optional<double> FixedValue(double value, int decimals);

}  // namespace corvane::gridtext
