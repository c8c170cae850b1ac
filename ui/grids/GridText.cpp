#include "ui/grids/GridText.h"

#include <algorithm>
#include <array>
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

std::optional<double> FixedValue(double value, int decimals) {
    // Every power of ten up to 10^17 is exact in a double.
    static constexpr std::array<double, 18> kScales{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                                    1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
    if (!std::isfinite(value)) return std::nullopt;
    const double scale = kScales[static_cast<size_t>(std::clamp(decimals, 0, 17))];
    const double scaled = value * scale;
    // Below 2^52 the scaled value's fraction is exact and every whole
    // number of units is too.
    if (!(std::fabs(scaled) < 0x1p52)) return std::nullopt;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    // The product is off the exact one by at most half a unit in its last
    // place; as near as twice that to a half, the text's rounding (of the
    // exact value, ties to even) could go either way.
    if (std::fabs(fraction - 0.5) <= std::fabs(scaled) * 0x1p-52) return std::nullopt;
    const double units = fraction < 0.5 ? whole : whole + 1;
    // A whole number of units below 2^53 over an exact power of ten: one
    // correctly rounded division, as the scan of the decimal text is.
    if (units == 0) return std::copysign(0.0, value);
    return units / scale;
}

}  // namespace corvane::gridtext
