#pragma once
// Text helpers of the grids: numbers formatted without the locale (GTK may
// set LC_NUMERIC, and a grid must show "1.500" everywhere), and ASCII-only
// case folding, the same in the filters, the sort and the highlighting.

#include <string>
#include <string_view>

namespace corvane::gridtext {

// printf's "%.Nf" in the C locale: FormatFixed(1.5, 3) is "1.500",
// FormatFixed(2.5, 0) is "2". Not-a-number and infinities print as "nan",
// "inf" and "-inf".
std::string FormatFixed(double value, int decimals);

// The number a text starts with, after leading white space, read in the C
// locale ("12.5 KB" gives 12.5, "+3" gives 3); 0 when it starts with none
// or with one out of range.
double LeadingNumber(std::string_view text);

bool ContainsNoCase(std::string_view text, std::string_view needle);

}  // namespace corvane::gridtext
