#include "ui/grids/GridText.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "ui/model/TextUtil.h"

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

double LeadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && modeltext::IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // from_chars takes no sign of its own but "+"; strtod's "-" and "+" are
    // handled above, and a second sign makes no number.
    if (i >= text.size() || text[i] == '+' || text[i] == '-') return 0;
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value, std::chars_format::general);
    // Out of range ("1e999") counts as no number rather than a guess.
    if (ec != std::errc() || ptr == text.data() + i) return 0;
    return negative ? -value : value;
}

bool ContainsNoCase(std::string_view text, std::string_view needle) {
    if (needle.empty()) return true;
    if (needle.size() > text.size()) return false;
    const char first = modeltext::LowerChar(needle[0]);
    for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
        if (modeltext::LowerChar(text[i]) != first) continue;
        if (modeltext::EqualsNoCase(text.substr(i, needle.size()), needle)) return true;
    }
    return false;
}

}  // namespace corvane::gridtext
