#pragma once
// Numbers read the way the C library's scanf conversions read them (leading
// white space skipped, a sign accepted, a valid prefix enough), but through
// std::from_chars, so the process locale's decimal mark never changes what
// a text means.

#include <optional>
#include <string_view>

namespace corvane::numberscan {

// The white space scanf conversions skip.
inline bool IsScanSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// "%d" / "%ld": the number and the characters it used, or nothing when no
// digit was read or the value does not fit.
std::optional<int> ScanInt(std::string_view text, size_t* used = nullptr);
std::optional<long> ScanLong(std::string_view text, size_t* used = nullptr);
// "%g" / "%lg" in the C locale: decimal or exponent form, "inf", "nan".
std::optional<float> ScanFloat(std::string_view text, size_t* used = nullptr);
std::optional<double> ScanDouble(std::string_view text, size_t* used = nullptr);

}  // namespace corvane::numberscan
