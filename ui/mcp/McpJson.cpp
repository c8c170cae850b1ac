#include "ui/mcp/McpJson.h"

#include "ui/model/JsonCodec.h"

namespace corvane {

namespace {

// A line may be 1 MiB; nothing the protocol carries nests deeply, so a deep
// nesting is refused as a parse error instead of walking it.
constexpr size_t kMaxMessageBytes = (size_t{1} << 20) + 16;
constexpr unsigned kMaxMessageDepth = 64;

// The JSON number grammar, strictly: the reader is laxer ("1.", "007"), and
// only a text that is a JSON number may go into a reply as it is.
bool IsJsonNumberText(std::string_view t) {
    size_t i = 0;
    auto digits = [&] {
        size_t from = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        return i - from;
    };
    if (i < t.size() && t[i] == '-') ++i;
    if (i < t.size() && t[i] == '0')
        ++i;
    else if (digits() == 0)
        return false;
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (digits() == 0) return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == t.size();
}

}  // namespace

McpId McpId::FromRequest(std::string_view line, const Json::Value& value) {
    McpId id(value);
    if (!value.isNumeric()) return id;
    const ptrdiff_t start = value.getOffsetStart();
    const ptrdiff_t limit = value.getOffsetLimit();
    if (start < 0 || limit <= start || static_cast<size_t>(limit) > line.size()) return id;
    std::string_view text = line.substr(static_cast<size_t>(start), static_cast<size_t>(limit - start));
    if (IsJsonNumberText(text)) id.numberText_ = std::string(text);
    return id;
}

std::string McpId::Text() const { return numberText_.empty() ? ToCompactJson(value_) : numberText_; }

std::string ToCompactJson(const Json::Value& value) {
    Result<std::string> text = JsonCodec::WriteCompact(value);
    if (!text) return {};
    std::string out = std::move(text).value();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

Result<Json::Value> ParseMcpJson(std::string_view text) {
    JsonLimits limits;
    limits.maxBytes = kMaxMessageBytes;
    limits.maxDepth = kMaxMessageDepth;
    return JsonCodec::Parse(text, limits);
}

}  // namespace corvane
