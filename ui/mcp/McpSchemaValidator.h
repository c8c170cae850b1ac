#pragma once
// The small JSON Schema subset the tool schemas use: type, enum, minimum,
// maximum, required, properties, additionalProperties and items. A check
// stops at the first failure and reports one message naming where it failed.

#include <json/value.h>

#include <string>
#include <string_view>

#include "ui/mcp/McpToolCatalog.h"

namespace corvane {

bool ValidateJsonSchema(const Json::Value& schema, const Json::Value& value, const std::string& path, std::string& error);
bool ValidateToolArguments(const McpToolRegistry& registry, std::string_view name, const Json::Value& arguments,
                           std::string& error);
bool ValidateToolResult(const McpToolRegistry& registry, std::string_view name, const Json::Value& result,
                        std::string& error);
// "arguments.<name>" with a plain name gives the name.
bool GetTopLevelArgumentName(const std::string& path, std::string& name);

}  // namespace corvane
