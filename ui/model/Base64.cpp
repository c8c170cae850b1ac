#include "ui/model/Base64.h"

#include <array>

namespace corvane {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> MakeDecodeTable() {
    std::array<int8_t, 256> table{};
    for (auto& v : table) v = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}
constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

}  // namespace

void EncodeBase64To(const uint8_t* data, size_t size, char* out) {
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    if (size - i == 1) {
        uint32_t v = uint32_t{data[i]} << 16;
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = '=';
        *out++ = '=';
    } else if (size - i == 2) {
        uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = '=';
    }
}

std::string EncodeBase64(const uint8_t* data, size_t size) {
    std::string out(EncodedBase64Size(size), '\0');
    EncodeBase64To(data, size, out.data());
    return out;
}

std::optional<size_t> DecodeBase64To(std::string_view text, uint8_t* out) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* const end = p + text.size();
    uint8_t* const start = out;
    // Four characters of the alphabet at a time while the text is clean.
    while (end - p >= 4) {
        const int a = kDecode[p[0]], b = kDecode[p[1]], c = kDecode[p[2]], d = kDecode[p[3]];
        if ((a | b | c | d) < 0) break;
        const uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
        out[0] = static_cast<uint8_t>(v >> 16);
        out[1] = static_cast<uint8_t>(v >> 8);
        out[2] = static_cast<uint8_t>(v);
        out += 3;
        p += 4;
    }
    uint32_t acc = 0;
    int bits = 0;
    for (; p < end; ++p) {
        int8_t v = kDecode[*p];
        if (v < 0) continue;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *out++ = static_cast<uint8_t>((acc >> bits) & 0xFF);
        }
    }
    // Six leftover bits cannot be a whole byte: the text was cut.
    if (bits >= 6) return std::nullopt;
    return static_cast<size_t>(out - start);
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    std::string out(DecodedBase64MaxSize(text.size()), '\0');
    std::optional<size_t> n = DecodeBase64To(text, reinterpret_cast<uint8_t*>(out.data()));
    if (!n) return std::nullopt;
    out.resize(*n);
    return out;
}

}  // namespace corvane
