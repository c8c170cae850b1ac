#include "rules/SettingsXmlFormat.h"

#include <tinyxml2.h>

#include <charconv>
#include <limits>

namespace corvane {

namespace {

bool IsUnreserved(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    switch (c) {
        case '!': case '\'': case '(': case ')': case '*': case '-': case '.': case '/': case ':': case '_': case '~':
            return true;
        default:
            return false;
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string EscapeAttributeValue(std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

std::string UnescapeAttributeValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out.push_back(value[i]);
            continue;
        }
        if (i + 2 >= value.size()) return std::string(value);
        int hi = HexValue(value[i + 1]);
        int lo = HexValue(value[i + 2]);
        if (hi < 0 || lo < 0) return std::string(value);
        char byte = static_cast<char>(hi * 16 + lo);
        if (byte == '\0') return std::string(value);
        out.push_back(byte);
        i += 2;
    }
    return out;
}

void WriteEscapedAttribute(tinyxml2::XMLElement& element, const char* name, std::string_view value) {
    element.SetAttribute(name, EscapeAttributeValue(value).c_str());
}

std::string ReadEscapedAttribute(const tinyxml2::XMLElement& element, const char* name, std::string_view fallback) {
    const char* v = element.Attribute(name);
    if (!v) return std::string(fallback);
    return UnescapeAttributeValue(v);
}

std::string FormatUInt64(uint64_t value) { return std::to_string(value); }

int32_t ReadLenientInt(const tinyxml2::XMLElement& element, const char* name, int32_t fallback) {
    const char* v = element.Attribute(name);
    if (!v) return fallback;
    std::string_view text(v);
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return fallback;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > int64_t{1} << 32) value = int64_t{1} << 32;  // saturates below
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

std::optional<int32_t> QueryStrictInt(const tinyxml2::XMLElement& element, const char* name) {
    const char* v = element.Attribute(name);
    if (!v || !*v) return std::nullopt;
    std::string_view text(v);
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i < text.size() && text[i] == '+') {  // from_chars takes "-" but not "+"
        ++i;
        if (i < text.size() && text[i] == '-') return std::nullopt;
    }
    int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value, 10);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<int32_t> QueryStrictBool(const tinyxml2::XMLElement& element, const char* name) {
    auto v = QueryStrictInt(element, name);
    if (!v || (*v != 0 && *v != 1)) return std::nullopt;
    return v;
}

std::optional<uint64_t> ParseUInt64Text(std::string_view text, bool* overflow) {
    if (overflow) *overflow = false;
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value, 10);
    if (ec == std::errc::result_out_of_range) {
        if (overflow) *overflow = true;
        return std::nullopt;
    }
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The number after "profile-" as a base-10 unsigned read of the whole text.
// Such a read also takes a minus sign (after leading blanks) and wraps the
// value around: "-1" would read as all ones. A signed number is marked
// `negative` so that the document is refused like one whose number is all
// ones or overflows, instead of moving the profile counter to the top of
// its range. Text that is not a number at all gives no value.
std::optional<uint64_t> ParseProfileNumber(std::string_view text, bool& overflow, bool& negative) {
    overflow = false;
    negative = false;
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i < text.size() && text[i] == '-') {
        std::string_view rest = text.substr(i + 1);
        if (rest.empty() || rest.front() < '0' || rest.front() > '9') return std::nullopt;
        bool restOverflow = false;
        auto magnitude = ParseUInt64Text(rest, &restOverflow);
        negative = magnitude.has_value() || restOverflow;
        return std::nullopt;
    }
    return ParseUInt64Text(text, &overflow);
}

std::optional<uint64_t> QueryStrictUInt64(const tinyxml2::XMLElement& element, const char* name) {
    const char* v = element.Attribute(name);
    if (!v || !*v || *v == '-') return std::nullopt;
    auto value = ParseUInt64Text(v);
    if (!value || *value == ~uint64_t{0}) return std::nullopt;
    return value;
}

}  // namespace corvane
