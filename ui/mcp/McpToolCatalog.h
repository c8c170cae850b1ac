#pragma once
// The fixed list of the read-only tools offered to AI clients, each with its
// input schema (a text, byte for byte what clients see) and output schema
// (built in memory and rendered compact).

#include <json/value.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct McpToolDescriptor {
    McpToolDescriptor(std::string name, std::string title, std::string description, std::string inputSchemaText,
                      std::string outputSchemaText);

    std::string name;
    std::string title;
    std::string description;
    std::string inputSchemaText;
    std::string outputSchemaText;
    // The texts parsed; null unless the text parses to an object.
    Json::Value inputSchema;
    Json::Value outputSchema;
};

using McpToolRegistry = std::vector<McpToolDescriptor>;

void BuildMcpToolCatalog(McpToolRegistry& registry);
void AddMcpTool(McpToolRegistry& registry, std::string name, std::string title, std::string description,
                std::string inputSchemaText, const Json::Value& outputSchema);
// Exact, case-sensitive lookup; null when absent.
const McpToolDescriptor* FindMcpTool(const McpToolRegistry& registry, std::string_view name);

// The input schema texts, as published.
const std::string& McpEmptyInputSchemaText();
const std::string& McpListFilterSchemaText();
const std::string& McpTransactionRequestSchemaText();
const std::string& McpTransactionIdSchemaText();
const std::string& McpSearchRequestSchemaText();
// list_endpoints: "cursor" (where the page starts) and "limit".
const std::string& McpEndpointPageSchemaText();

}  // namespace corvane
