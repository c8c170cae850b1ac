#include "ui/transfer/Utf8Strict.h"

#include <cstdint>

namespace corvane {
namespace {

// Reads one sequence at `i`; returns its length, 0 when invalid.
size_t ReadSequence(std::string_view s, size_t i, char32_t& cp) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = at(i);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t length;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() - i < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char b = at(i + k);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

bool IsValidUtf8Strict(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        char32_t cp;
        const size_t n = ReadSequence(bytes, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

bool DecodeUtf8Strict(std::string_view bytes, std::u32string& out) {
    out.clear();
    for (size_t i = 0; i < bytes.size();) {
        char32_t cp;
        const size_t n = ReadSequence(bytes, i, cp);
        if (n == 0) {
            out.clear();
            return false;
        }
        out.push_back(cp);
        i += n;
    }
    return true;
}

}  // namespace corvane
