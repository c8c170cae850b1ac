#include "ui/model/StyledJson.h"

#include <json/writer.h>

#include <array>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "ui/model/JsonCodec.h"

namespace corvane {
namespace {

constexpr std::string_view kIndentation = "   ";
constexpr unsigned kMaxDepth = 1000;

struct Unwritable {};

constexpr uint8_t kPlain = 0;
constexpr uint8_t kEscaped = 1;
constexpr uint8_t kBeyondAscii = 2;

constexpr std::array<uint8_t, 256> MakeByteKinds() {
    std::array<uint8_t, 256> kinds{};
    for (int b = 0; b < 256; ++b)
        kinds[b] = b < 0x20 || b == '"' || b == '\\' ? kEscaped : b >= 0x80 ? kBeyondAscii : kPlain;
    return kinds;
}
constexpr std::array<uint8_t, 256> kByteKind = MakeByteKinds();

// Appends the quoted, escaped text; true when every byte was ASCII (and so
// the text is valid UTF-8 without a further look).
bool AppendQuoted(std::string_view text, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    bool ascii = true;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        // Runs that need no escape go in whole.
        const char* q = p;
        while (q < end) {
            const uint8_t kind = kByteKind[static_cast<unsigned char>(*q)];
            if (kind == kEscaped) break;
            if (kind == kBeyondAscii) ascii = false;
            ++q;
        }
        out.append(p, static_cast<size_t>(q - p));
        if (q == end) break;
        const unsigned char u = static_cast<unsigned char>(*q);
        switch (u) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(kHex[u >> 4]);
                out.push_back(kHex[u & 0xF]);
        }
        p = q + 1;
    }
    out.push_back('"');
    return ascii;
}

template <class Integer>
std::string_view IntegerText(Integer value, char (&buf)[24]) {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    return std::string_view(buf, static_cast<size_t>(end - buf));
}

void WriteValue(StyledJsonWriter& writer, const Json::Value& value, unsigned depth) {
    if (depth > kMaxDepth) throw Unwritable{};
    switch (value.type()) {
        case Json::nullValue: writer.Null(); break;
        case Json::intValue: writer.Int(value.asLargestInt()); break;
        case Json::uintValue: writer.UInt(value.asLargestUInt()); break;
        case Json::realValue: writer.Double(value.asDouble()); break;
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            if (value.getString(&begin, &end))
                writer.String(std::string_view(begin, static_cast<size_t>(end - begin)));
            else
                writer.NoText();
            break;
        }
        case Json::booleanValue: writer.Bool(value.asBool()); break;
        case Json::arrayValue: {
            writer.BeginArray();
            const Json::ArrayIndex size = value.size();
            for (Json::ArrayIndex i = 0; i < size; ++i) WriteValue(writer, value[i], depth + 1);
            writer.End();
            break;
        }
        case Json::objectValue: {
            writer.BeginObject();
            // The map's order is the order of the member names.
            for (auto it = value.begin(); it != value.end(); ++it) {
                const char* end = nullptr;
                const char* name = it.memberName(&end);
                const std::string_view key(name, static_cast<size_t>(end - name));
                if (!JsonCodec::IsValidUtf8(key)) throw Unwritable{};
                writer.Key(key);
                WriteValue(writer, *it, depth + 1);
            }
            writer.End();
            break;
        }
    }
}

}  // namespace

StyledJsonWriter::StyledJsonWriter(std::string& out, std::string_view baseIndent)
    : out_(out), indentString_(baseIndent) {}

void StyledJsonWriter::WriteIndent() {
    out_.push_back('\n');
    out_ += indentString_;
}

void StyledJsonWriter::WriteWithIndent(std::string_view text) {
    if (!indented_) WriteIndent();
    out_ += text;
    indented_ = false;
}

// A container's bracket waits for its first child: without one it is
// written as "[]" or "{}" on the line it stands on.
void StyledJsonWriter::OpenPending() {
    if (levels_.empty() || levels_.back().opened) return;
    Level& level = levels_.back();
    WriteWithIndent(level.object ? "{" : "[");
    indentString_ += kIndentation;
    level.opened = true;
}

void StyledJsonWriter::BeforeValue() {
    if (levels_.empty()) return;
    OpenPending();
    Level& level = levels_.back();
    if (level.object) return;  // the member's key placed it
    if (level.any) out_.push_back(',');
    level.any = true;
    if (!indented_) WriteIndent();
    indented_ = true;
}

void StyledJsonWriter::BeginObject() {
    BeforeValue();
    levels_.push_back(Level{true, false, false});
}

void StyledJsonWriter::BeginArray() {
    BeforeValue();
    levels_.push_back(Level{false, false, false});
}

void StyledJsonWriter::End() {
    const Level level = levels_.back();
    levels_.pop_back();
    if (!level.opened) {
        out_ += level.object ? "{}" : "[]";
    } else {
        indentString_.resize(indentString_.size() - kIndentation.size());
        WriteWithIndent(level.object ? "}" : "]");
    }
    AfterValue();
}

void StyledJsonWriter::Key(std::string_view name) {
    OpenPending();
    Level& level = levels_.back();
    if (level.any) out_.push_back(',');
    level.any = true;
    if (!indented_) WriteIndent();
    AppendQuoted(name, out_);
    indented_ = false;
    out_ += " : ";
}

void StyledJsonWriter::Scalar(std::string_view text) {
    BeforeValue();
    out_ += text;
    AfterValue();
}

void StyledJsonWriter::String(std::string_view text) {
    BeforeValue();
    // Written at once; only text with bytes past ASCII is checked, and
    // written again made valid where it is not UTF-8.
    const size_t start = out_.size();
    if (!AppendQuoted(text, out_) && !JsonCodec::IsValidUtf8(text)) {
        out_.resize(start);
        AppendQuoted(JsonCodec::ToValidUtf8(text), out_);
    }
    AfterValue();
}

void StyledJsonWriter::Int(int64_t value) {
    char buf[24];
    Scalar(IntegerText(value, buf));
}

void StyledJsonWriter::UInt(uint64_t value) {
    char buf[24];
    Scalar(IntegerText(value, buf));
}

// A double as the shortest digits that read back as the same number (0.022,
// never 0.021999999999999999), laid out as "%.17g" lays them out (fixed
// below 1e17 and from 1e-4 on, else with an exponent), ".0" added where that
// shows no fraction or exponent, the finite stand-ins for NaN and the
// infinities; without the C library's printf.
void StyledJsonWriter::Double(double value) {
    if (!std::isfinite(value)) {
        Scalar(std::isnan(value) ? "null" : value < 0 ? "-1e+9999" : "1e+9999");
        return;
    }
    char buf[48];
    char* const last = buf + sizeof buf - 2;  // room for ".0"
    // 17 digits, sign, point and exponent always fit.
    char* end = std::to_chars(buf, last, value, std::chars_format::scientific).ptr;
    const std::string_view scientific(buf, static_cast<size_t>(end - buf));
    const size_t e = scientific.find('e');
    int exponent = 0;
    std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1), scientific.data() + scientific.size(),
                    exponent);
    int digits = 0;
    for (size_t i = 0; i < e; ++i) digits += scientific[i] >= '0' && scientific[i] <= '9';
    if (exponent >= -4 && exponent < 17) end = std::to_chars(buf, last, value, std::chars_format::fixed,
                                                           std::max(digits - 1 - exponent, 0)).ptr;
    std::string_view text(buf, static_cast<size_t>(end - buf));
    if (text.find_first_of(".e") == std::string_view::npos) {
        *end++ = '.';
        *end++ = '0';
        text = std::string_view(buf, static_cast<size_t>(end - buf));
    }
    Scalar(text);
}
void StyledJsonWriter::Bool(bool value) { Scalar(value ? "true" : "false"); }
void StyledJsonWriter::Null() { Scalar("null"); }
void StyledJsonWriter::NoText() { Scalar({}); }

bool AppendStyledJson(const Json::Value& value, std::string_view baseIndent, std::string& out) {
    const size_t before = out.size();
    try {
        StyledJsonWriter writer(out, baseIndent);
        WriteValue(writer, value, 0);
        return true;
    } catch (const Unwritable&) {
        out.resize(before);
        return false;
    }
}

}  // namespace corvane
