#include "ui/model/XmlText.h"

#include <algorithm>
#include <cstdint>

namespace corvane {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

bool IsAllowedAscii(unsigned char c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r'; }

// Length of the XML character at the start of `s`, 0 when XML cannot carry it.
size_t XmlCharLength(std::string_view s) {
    const auto c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) return IsAllowedAscii(c) ? 1 : 0;
    const size_t n = ValidUtf8SequenceLength(s);
    // U+FFFE and U+FFFF are the only valid UTF-8 characters XML 1.0 refuses.
    if (n == 3 && c == 0xEF && static_cast<unsigned char>(s[1]) == 0xBF && static_cast<unsigned char>(s[2]) >= 0xBE)
        return 0;
    return n;
}

}  // namespace

size_t ValidUtf8SequenceLength(std::string_view s) {
    auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(0);
    if (c < 0x80) return 1;
    size_t n;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (s.size() < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

bool IsXmlText(std::string_view bytes) {
    const size_t size = bytes.size();
    size_t i = 0;
    while (i < size) {
        // Plain ASCII text goes byte by byte without the sequence decoder.
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x80) {
            ++i;
            continue;
        }
        const size_t n = XmlCharLength(bytes.substr(i));
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string ToXmlText(std::string_view bytes) {
    if (IsXmlText(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = XmlCharLength(bytes.substr(i));
        if (n == 0) {
            // One replacement per refused character, or per byte that is
            // no character at all.
            out += kReplacement;
            i += std::max<size_t>(ValidUtf8SequenceLength(bytes.substr(i)), 1);
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace corvane
