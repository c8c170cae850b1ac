#include "platform/text/WindowText.h"

#include "platform/text/CodePage.h"

namespace corvane {
namespace {

bool PlainAscii(std::string_view bytes) {
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 0 || b >= 0x80) return false;
    }
    return true;
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

std::u16string WideFromUtf16(std::string_view bytes, bool littleEndian) {
    std::u16string wide;
    wide.reserve(bytes.size() / 2 + 1);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<uint8_t>(bytes[i]), b = static_cast<uint8_t>(bytes[i + 1]);
        wide.push_back(littleEndian ? static_cast<char16_t>(a | (b << 8)) : static_cast<char16_t>((a << 8) | b));
    }
    // A lone last byte is a character cut short: shown, not dropped.
    if (bytes.size() % 2 != 0) wide.push_back(u'\uFFFD');
    return wide;
}

// Decodes from a code page, one U+FFFD per byte that does not convert;
// nothing when the code page cannot be converted here.
bool DecodeFrom(uint32_t codePage, std::string_view bytes, std::string& out) {
    std::u16string wide;
    if (codePage == kCodePageUtf16Le || codePage == kCodePageUtf16Be) {
        wide = WideFromUtf16(bytes, codePage == kCodePageUtf16Le);
    } else {
        auto decoded = MultiByteToUtf16(codePage, bytes, false);
        if (!decoded.ok()) return false;
        wide = std::move(decoded).value();
    }
    auto utf8 = Utf16ToUtf8(wide, false);
    if (!utf8.ok()) return false;
    out = std::move(utf8).value();
    return true;
}

void ShowNuls(std::string& text) {
    if (text.find('\0') == std::string::npos) return;
    std::string shown;
    shown.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\0')
            shown += kShownNul;
        else
            shown += c;
    }
    text = std::move(shown);
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t cp = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (n - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            if (!IsContinuation(p[i + k])) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000)) return false;  // overlong
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        if (cp > 0x10FFFF) return false;
        i += length;
    }
    return true;
}

size_t WithoutCutUtf8Tail(std::string_view bytes) {
    const size_t n = bytes.size();
    // A sequence is at most four bytes: its lead is among the last four.
    for (size_t back = 1; back <= 4 && back <= n; ++back) {
        const auto b = static_cast<unsigned char>(bytes[n - back]);
        if (IsContinuation(b)) continue;
        const size_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        return length > back ? n - back : n;
    }
    return n;
}

std::string_view DisplayTextView(std::string_view bytes, std::string& scratch, uint32_t codePage) {
    if (PlainAscii(bytes)) return bytes;
    scratch.clear();
    const bool known = codePage != 0 && codePage != kCodePageUtf8;
    if (!(known && DecodeFrom(codePage, bytes, scratch))) {
        if (IsValidUtf8(bytes))
            scratch.assign(bytes);
        else if (!DecodeFrom(codePage == kCodePageUtf8 ? kCodePageUtf8 : GetAnsiCodePage(), bytes, scratch))
            scratch.assign(bytes.size(), '?');  // no converter at all: still one sign per byte
    }
    ShowNuls(scratch);
    return scratch;
}

std::string DisplayText(std::string_view bytes, uint32_t codePage) {
    std::string scratch;
    const std::string_view shown = DisplayTextView(bytes, scratch, codePage);
    if (shown.data() == bytes.data()) return std::string(bytes);
    return scratch;
}

}  // namespace corvane
