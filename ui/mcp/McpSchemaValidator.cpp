#include "ui/mcp/McpSchemaValidator.h"

namespace corvane {

namespace {

const char kArgumentsPath[] = "arguments";

bool HasType(const Json::Value& value, const std::string& type) {
    if (type == "string") return value.isString();
    // Integral also admits a real with zero fraction in [-2^63, 2^64).
    if (type == "integer") return value.isIntegral();
    if (type == "number") return value.isNumeric();
    if (type == "boolean") return value.isBool();
    if (type == "array") return value.isArray();
    if (type == "object") return value.isObject();
    return false;
}

// "argument '<name>' <tail>" for direct members of the arguments object,
// else "value at '<path>' <tail>".
std::string ValueMessage(const std::string& path, const std::string& tail) {
    std::string name;
    if (GetTopLevelArgumentName(path, name)) return "argument '" + name + "' " + tail;
    return "value at '" + path + "' " + tail;
}

}  // namespace

bool GetTopLevelArgumentName(const std::string& path, std::string& name) {
    static const std::string prefix = std::string(kArgumentsPath) + ".";
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
    std::string rest = path.substr(prefix.size());
    if (rest.find_first_of(".[") != std::string::npos) return false;
    name = std::move(rest);
    return true;
}

bool ValidateJsonSchema(const Json::Value& schema, const Json::Value& value, const std::string& path, std::string& error) {
    if (!schema.isObject()) {
        error = "schema at '" + path + "' must be an object";
        return false;
    }
    if (schema.isMember("type")) {
        const Json::Value& type = schema["type"];
        if (!type.isString()) {
            error = "schema type at '" + path + "' must be a string";
            return false;
        }
        const std::string typeName = type.asString();
        if (!HasType(value, typeName)) {
            if (path == kArgumentsPath)
                error = "arguments must be an object";
            else
                error = ValueMessage(path, "must be of type " + typeName);
            return false;
        }
    }
    if (schema.isMember("enum") && schema["enum"].isArray()) {
        bool found = false;
        for (const Json::Value& allowed : schema["enum"]) {
            if (allowed == value) {
                found = true;
                break;
            }
        }
        if (!found) {
            error = ValueMessage(path, "is not one of the allowed values");
            return false;
        }
    }
    if (schema.isMember("minimum") && schema["minimum"].isNumeric() && value.isNumeric() &&
        schema["minimum"].asDouble() > value.asDouble()) {
        error = ValueMessage(path, "is below its minimum");
        return false;
    }
    if (schema.isMember("maximum") && schema["maximum"].isNumeric() && value.isNumeric() &&
        value.asDouble() > schema["maximum"].asDouble()) {
        error = ValueMessage(path, "is above its maximum");
        return false;
    }
    if (value.isObject()) {
        if (schema.isMember("required") && schema["required"].isArray()) {
            for (const Json::Value& required : schema["required"]) {
                if (!required.isString()) continue;
                const std::string name = required.asString();
                if (value.isMember(name)) continue;
                if (path == kArgumentsPath)
                    error = "missing required argument '" + name + "'";
                else
                    error = "missing required value '" + path + "." + name + "'";
                return false;
            }
        }
        const Json::Value& additional = schema["additionalProperties"];
        const bool additionalAllowed = additional.isBool() ? additional.asBool() : true;
        const Json::Value& properties = schema["properties"];
        // Members in byte order of their names (the object's own order).
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string member = it.name();
            const std::string childPath = path + "." + member;
            if (properties.isObject() && properties.isMember(member)) {
                if (!ValidateJsonSchema(properties[member], *it, childPath, error)) return false;
            } else if (additional.isObject()) {
                if (!ValidateJsonSchema(additional, *it, childPath, error)) return false;
            } else if (!additionalAllowed) {
                if (path == kArgumentsPath)
                    error = "unknown argument '" + member + "'";
                else
                    error = "unknown value '" + childPath + "'";
                return false;
            }
        }
        return true;
    }
    if (value.isArray() && schema.isMember("items")) {
        const Json::Value& items = schema["items"];
        for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
            if (!ValidateJsonSchema(items, value[i], path + "[" + std::to_string(i) + "]", error)) return false;
        }
    }
    return true;
}

bool ValidateToolArguments(const McpToolRegistry& registry, std::string_view name, const Json::Value& arguments,
                           std::string& error) {
    const McpToolDescriptor* tool = FindMcpTool(registry, name);
    if (tool == nullptr) {
        error = "unknown tool '" + std::string(name) + "'";
        return false;
    }
    if (!tool->inputSchema.isObject()) {
        error = "tool '" + std::string(name) + "' has no usable input schema";
        return false;
    }
    const Json::Value checked = arguments.isNull() ? Json::Value(Json::objectValue) : arguments;
    return ValidateJsonSchema(tool->inputSchema, checked, kArgumentsPath, error);
}

bool ValidateToolResult(const McpToolRegistry& registry, std::string_view name, const Json::Value& result,
                        std::string& error) {
    const McpToolDescriptor* tool = FindMcpTool(registry, name);
    if (tool == nullptr) {
        error = "unknown tool '" + std::string(name) + "'";
        return false;
    }
    if (!result.isObject()) {
        error = "tool '" + std::string(name) + "' success value must be an object";
        return false;
    }
    if (!tool->outputSchema.isObject()) {
        error = "tool '" + std::string(name) + "' has no usable output schema";
        return false;
    }
    return ValidateJsonSchema(tool->outputSchema, result, "result", error);
}

}  // namespace corvane
