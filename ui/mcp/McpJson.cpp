#include "ui/mcp/McpJson.h"

#include "ui/model/JsonCodec.h"

namespace corvane {

namespace {

// A line may be 1 MiB; nothing the protocol carries nests deeply, so a deep
// nesting is refused as a parse error instead of walking it.
constexpr size_t kMaxMessageBytes = (size_t{1} << 20) + 16;
constexpr unsigned kMaxMessageDepth = 64;

}  // namespace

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
