#include "ui/transfer/export/StyledJson.h"

#include <json/writer.h>

#include <vector>

#include "ui/model/JsonCodec.h"

namespace corvane {
namespace {

constexpr std::string_view kIndentation = "   ";
constexpr unsigned kMaxDepth = 1000;

struct Unwritable {};

void AppendQuoted(std::string_view text, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (u < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[u >> 4]);
                    out.push_back(kHex[u & 0xF]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

// Mirrors the layout rules of the library's styled stream writer with its
// default settings: every non-empty array and object opens on a line of its
// own, members and elements one per line, empty ones as "[]" and "{}".
class Writer {
public:
    Writer(std::string& out, std::string_view baseIndent) : out_(out), indentString_(baseIndent) {}

    void Write(const Json::Value& value) {
        indented_ = true;
        WriteValue(value, 0);
    }

private:
    void WriteIndent() {
        out_.push_back('\n');
        out_ += indentString_;
    }
    void WriteWithIndent(std::string_view text) {
        if (!indented_) WriteIndent();
        out_ += text;
        indented_ = false;
    }

    void WriteString(const Json::Value& value) {
        const char* begin = nullptr;
        const char* end = nullptr;
        if (!value.getString(&begin, &end)) return;
        const std::string_view text(begin, static_cast<size_t>(end - begin));
        if (JsonCodec::IsValidUtf8(text))
            AppendQuoted(text, out_);
        else
            AppendQuoted(JsonCodec::ToValidUtf8(text), out_);
    }

    void WriteValue(const Json::Value& value, unsigned depth) {
        if (depth > kMaxDepth) throw Unwritable{};
        switch (value.type()) {
            case Json::nullValue: out_ += "null"; break;
            case Json::intValue: out_ += Json::valueToString(value.asLargestInt()); break;
            case Json::uintValue: out_ += Json::valueToString(value.asLargestUInt()); break;
            case Json::realValue: out_ += Json::valueToString(value.asDouble()); break;
            case Json::stringValue: WriteString(value); break;
            case Json::booleanValue: out_ += value.asBool() ? "true" : "false"; break;
            case Json::arrayValue: {
                const Json::ArrayIndex size = value.size();
                if (size == 0) {
                    out_ += "[]";
                    break;
                }
                WriteWithIndent("[");
                indentString_ += kIndentation;
                for (Json::ArrayIndex i = 0; i < size; ++i) {
                    if (i > 0) out_.push_back(',');
                    if (!indented_) WriteIndent();
                    indented_ = true;
                    WriteValue(value[i], depth + 1);
                    indented_ = false;
                }
                indentString_.resize(indentString_.size() - kIndentation.size());
                WriteWithIndent("]");
                break;
            }
            case Json::objectValue: {
                if (value.empty()) {
                    out_ += "{}";
                    break;
                }
                WriteWithIndent("{");
                indentString_ += kIndentation;
                bool first = true;
                // The map's order is the order of the member names.
                for (auto it = value.begin(); it != value.end(); ++it) {
                    if (!first) out_.push_back(',');
                    first = false;
                    const char* end = nullptr;
                    const char* name = it.memberName(&end);
                    const std::string_view key(name, static_cast<size_t>(end - name));
                    if (!JsonCodec::IsValidUtf8(key)) throw Unwritable{};
                    if (!indented_) WriteIndent();
                    AppendQuoted(key, out_);
                    indented_ = false;
                    out_ += " : ";
                    WriteValue(*it, depth + 1);
                }
                indentString_.resize(indentString_.size() - kIndentation.size());
                WriteWithIndent("}");
                break;
            }
        }
    }

    std::string& out_;
    std::string indentString_;
    bool indented_ = true;
};

}  // namespace

bool AppendStyledJson(const Json::Value& value, std::string_view baseIndent, std::string& out) {
    const size_t before = out.size();
    try {
        Writer(out, baseIndent).Write(value);
        return true;
    } catch (const Unwritable&) {
        out.resize(before);
        return false;
    }
}

}  // namespace corvane
