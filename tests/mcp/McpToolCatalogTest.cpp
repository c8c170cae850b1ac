#include "ui/mcp/McpToolCatalog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ui/mcp/McpJson.h"

namespace corvane {
namespace {

TEST(McpToolCatalogTest, InputSchemaTextsAreByteExact) {
    const std::string empty = R"({"type":"object","additionalProperties":false})";
    const std::string list =
        R"({"type":"object","properties":{"host":{"type":"string"},"method":{"type":"string"},"status":{"type":"string"},"application":{"type":"string"},"urlContains":{"type":"string"},"isClient":{"type":"boolean"},"skip":{"type":"integer","minimum":0,"maximum":2147483647},"limit":{"type":"integer","minimum":1,"maximum":2147483647}},"additionalProperties":false})";
    const std::string detail =
        R"({"type":"object","properties":{"id":{"type":"integer","minimum":1,"maximum":4294967295},"side":{"type":"string","enum":["request","response"]},"byteOffset":{"type":"integer","minimum":0,"maximum":2147483647},"maxBytes":{"type":"integer","minimum":1,"maximum":2147483647},"toFile":{"type":"boolean"}},"required":["id"],"additionalProperties":false})";
    const std::string id =
        R"({"type":"object","properties":{"id":{"type":"integer","minimum":1,"maximum":4294967295}},"required":["id"],"additionalProperties":false})";
    const std::string search =
        R"({"type":"object","properties":{"query":{"type":"string"},"caseSensitive":{"type":"boolean"},"cursor":{"type":"integer","minimum":0,"maximum":4294967295},"limit":{"type":"integer","minimum":1,"maximum":2147483647}},"required":["query"],"additionalProperties":false})";

    const std::string endpointPage =
        R"({"type":"object","properties":{"cursor":{"type":"integer","minimum":0,"maximum":4294967295},"limit":{"type":"integer","minimum":1,"maximum":2147483647}},"additionalProperties":false})";

    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    const std::pair<const char*, std::string> expected[] = {
        {"get_capture_status", empty}, {"list_transactions", list}, {"get_transaction", detail},
        {"export_as_curl", id},        {"search_transactions", search}, {"list_endpoints", endpointPage},
        {"get_session_stats", empty},  {"diagnose_capture", empty}};
    ASSERT_EQ(registry.size(), 8u);
    for (size_t i = 0; i < registry.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(registry[i].name, expected[i].first) << "catalogue order";
        EXPECT_EQ(registry[i].inputSchemaText, expected[i].second);
        EXPECT_TRUE(registry[i].inputSchema.isObject());
        EXPECT_TRUE(registry[i].outputSchema.isObject());
        EXPECT_FALSE(registry[i].title.empty());
        EXPECT_FALSE(registry[i].description.empty());
        // Only schemas with required arguments carry a "required" member.
        EXPECT_EQ(registry[i].inputSchema.isMember("required"), expected[i].second.find("required") != std::string::npos);
    }
}

std::string ReadGolden(const std::string& name) {
    std::ifstream in(std::string(CORVANE_MCP_GOLDEN_DIR) + "/" + name + ".json", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

TEST(McpToolCatalogTest, OutputSchemasMatchTheirGoldenBytes) {
    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    for (const auto& tool : registry) {
        SCOPED_TRACE(tool.name);
        EXPECT_EQ(tool.outputSchemaText, ReadGolden(tool.name));
        EXPECT_EQ(ToCompactJson(tool.outputSchema), tool.outputSchemaText);
    }
}

std::vector<std::string> Strings(const Json::Value& array) {
    std::vector<std::string> out;
    for (const auto& v : array) out.push_back(v.asString());
    return out;
}

TEST(McpToolCatalogTest, SummaryAndDetailRequireTheirNamesInTableOrder) {
    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    const std::vector<std::string> summary = {
        "id",          "isClient",     "method",        "url",          "host",       "path",
        "scheme",      "status",       "version",       "application",  "user",       "ip",
        "hasHttpError", "hasConnectionError", "outcome", "isModified",   "isWebsocket", "isSse",
        "isGrpc",      "requestContentType", "responseContentType", "requestBodySize", "responseBodySize",
        "durationMs"};
    ASSERT_EQ(summary.size(), 24u);
    const Json::Value& list = FindMcpTool(registry, "list_transactions")->outputSchema;
    EXPECT_EQ(Strings(list["properties"]["transactions"]["items"]["required"]), summary);
    std::vector<std::string> detail = summary;
    detail.insert(detail.end(), {"request", "response", "body"});
    EXPECT_EQ(Strings(FindMcpTool(registry, "get_transaction")->outputSchema["required"]), detail);
    // A count map takes any member name and has nothing else.
    const Json::Value& hosts = FindMcpTool(registry, "get_session_stats")->outputSchema["properties"]["hosts"];
    EXPECT_EQ(ToCompactJson(hosts), R"({"additionalProperties":{"minimum":0,"type":"integer"},"type":"object"})");
    EXPECT_EQ(FindMcpTool(registry, "Get_Transaction"), nullptr);
    EXPECT_EQ(FindMcpTool(registry, "get_transaction"), &registry[2]);
}

}  // namespace
}  // namespace corvane
