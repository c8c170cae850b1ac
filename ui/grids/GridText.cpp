#include "ui/grids/GridText.h"

#include <charconv>
#include <cmath>


namespace corvane::gridtext {

std::string FormatFixed(double value, int decimals) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (decimals < 0) decimals = 0;
    if (decimals > 17) decimals = 17;
    // Up to 309 integer digits, a sign, a point and 17 decimals.
    char buf[340];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return {};
    return std::string(buf, end);
}

}  // namespace corvane::gridtext
