#include "ui/toolkit/NumberScan.h"

#include <charconv>
#include <system_error>

namespace corvane::numberscan {
namespace {

// Skips white space and an explicit "+" (from_chars takes only "-"); returns
// the offset where the number itself starts.
size_t NumberStart(std::string_view text, bool* plus) {
    size_t i = 0;
    while (i < text.size() && IsScanSpace(text[i])) ++i;
    *plus = false;
    if (i < text.size() && text[i] == '+') {
        *plus = true;
        ++i;
    }
    return i;
}

template <class T>
std::optional<T> Scan(std::string_view text, size_t* used) {
    bool plus = false;
    size_t start = NumberStart(text, &plus);
    // "+-5" is no number for scanf either.
    if (plus && start < text.size() && text[start] == '-') return std::nullopt;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    T value{};
    std::from_chars_result r;
    if constexpr (std::is_floating_point_v<T>)
        r = std::from_chars(first, last, value, std::chars_format::general);
    else
        r = std::from_chars(first, last, value, 10);
    if (r.ec != std::errc()) return std::nullopt;
    if (used) *used = static_cast<size_t>(r.ptr - text.data());
    return value;
}

}  // namespace

std::optional<int> ScanInt(std::string_view text, size_t* used) { return Scan<int>(text, used); }
std::optional<long> ScanLong(std::string_view text, size_t* used) { return Scan<long>(text, used); }
std::optional<float> ScanFloat(std::string_view text, size_t* used) { return Scan<float>(text, used); }
std::optional<double> ScanDouble(std::string_view text, size_t* used) { return Scan<double>(text, used); }

}  // namespace corvane::numberscan
