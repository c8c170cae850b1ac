#include "ui/mcp/McpServer.h"

#include "ui/mcp/McpJson.h"
#include "ui/mcp/McpSchemaValidator.h"

namespace corvane {

namespace {

constexpr int32_t kParseError = -32700;
constexpr int32_t kInvalidRequest = -32600;
constexpr int32_t kMethodNotFound = -32601;
constexpr int32_t kInvalidParams = -32602;
constexpr int32_t kInternalError = -32603;
constexpr int32_t kUnsupportedVersion = -32022;

// Stateless results may be cached by clients for an hour: the catalogue is
// fixed for the life of the program.
constexpr int64_t kCacheTtlMs = 3600000;

constexpr char kMetaProtocolVersion[] = "io.modelcontextprotocol/protocolVersion";
constexpr char kMetaClientCapabilities[] = "io.modelcontextprotocol/clientCapabilities";
constexpr char kMetaClientInfo[] = "io.modelcontextprotocol/clientInfo";
constexpr char kMetaServerInfo[] = "io.modelcontextprotocol/serverInfo";

Json::Value ServerInfo() {
    Json::Value info(Json::objectValue);
    info["name"] = "Corvane";
    info["version"] = "1.0";
    return info;
}

void AddCacheHints(Json::Value& result) {
    result["ttlMs"] = Json::Int64(kCacheTtlMs);
    result["cacheScope"] = "public";
}

Json::Value StatelessVersions() {
    Json::Value list(Json::arrayValue);
    list.append(kMcpStatelessRevision);
    return list;
}

std::string ToolErrorResult(const McpId& id, const std::string& message, const McpProtocolContext& context) {
    Json::Value text(Json::objectValue);
    text["type"] = "text";
    text["text"] = message;
    Json::Value result(Json::objectValue);
    result["content"].append(text);
    result["isError"] = true;
    return BuildJsonRpcResult(id, std::move(result), context);
}

std::string ToolReply(const McpToolRegistry& registry, const McpId& id, const std::string& name, McpToolResult tool,
                      const McpProtocolContext& context);

}  // namespace

const std::string& McpInstructionsText() {
    static const std::string text =
        "Corvane captures HTTP/HTTPS traffic system-wide through a kernel driver and decrypts HTTPS. This server is "
        "read-only over the session it holds right now. Two traps: id is the internal transaction identifier and the "
        "only one get_transaction accepts, while the number in the application's ID column is a different counter "
        "that silently resolves to the wrong transaction; isError in a tool result means the tool call itself failed, "
        "while a transaction carries two independent flags - hasHttpError for a 4xx or 5xx status, "
        "hasConnectionError for a connection that failed.\n"
        "Read-only means capture cannot be started or stopped, the session cannot be cleared, rules cannot be edited, "
        "and no tool sends a network request. Corvane must be running with MCP enabled, or every call fails.\n"
        "Identifiers: the ID column is clientId in the Stream grid and serverId in the Server grid, two independent "
        "counters, so ID 1 exists in both at once. Both values travel next to id so a person can check an answer "
        "against their screen.\n"
        "Order that pays off: get_capture_status, or diagnose_capture when traffic is missing or HTTPS is not "
        "decrypted; list_endpoints or list_transactions with a filter to find the request; get_transaction for "
        "headers and a body slice; export_as_curl to reproduce it.\n"
        "The session holds what the user captured, including Authorization headers, cookies and tokens exactly as "
        "sent - nothing is masked. Quote what the task needs and do not repeat credentials in full.";
    return text;
}

std::string BuildJsonRpcResult(const McpId& id, Json::Value result, const McpProtocolContext& context) {
    if (context.kind == McpProtocolKind::Stateless) {
        result["resultType"] = "complete";
        result["_meta"][kMetaServerInfo] = ServerInfo();
    }
    // Written without the id, which then goes in as its own text where the
    // writer's member order puts it: first, before "jsonrpc".
    Json::Value envelope(Json::objectValue);
    envelope["jsonrpc"] = "2.0";
    envelope["result"] = std::move(result);
    std::string text = ToCompactJson(envelope);
    if (text.empty()) return text;
    return "{\"id\":" + id.Text() + "," + text.substr(1);
}

std::string BuildJsonRpcError(const McpId& id, int32_t code, const std::string& message, const Json::Value& data) {
    Json::Value error(Json::objectValue);
    error["code"] = code;
    error["message"] = message;
    if (!data.isNull()) error["data"] = data;
    // The id goes in as its own text between "error" and "jsonrpc", where
    // the writer's member order puts it.
    Json::Value envelope(Json::objectValue);
    envelope["jsonrpc"] = "2.0";
    envelope["error"] = std::move(error);
    std::string text = ToCompactJson(envelope);
    static const std::string kTail = "\"jsonrpc\":\"2.0\"}";
    if (text.size() < kTail.size() || text.compare(text.size() - kTail.size(), kTail.size(), kTail) != 0) return text;
    text.insert(text.size() - kTail.size(), "\"id\":" + id.Text() + ",");
    return text;
}

size_t McpToolReplyTextCost(std::string_view compactJson) {
    // Compact JSON holds no raw control byte, so inside a JSON string only
    // its quotes and backslashes grow (by one byte each).
    size_t escapes = 0;
    for (char c : compactJson) escapes += c == '"' || c == '\\';
    return 2 * compactJson.size() + escapes;
}

size_t McpToolReplyCost(const Json::Value& structured) { return McpToolReplyTextCost(ToCompactJson(structured)); }

McpServer::McpServer(const McpToolRegistry* registry, McpToolHandler* handler) : registry_(registry), handler_(handler) {}

std::string McpServer::HandleMessage(const std::string& line) {
    Result<Json::Value> parsed = ParseMcpJson(line);
    if (!parsed) return BuildJsonRpcError(Json::Value(), kParseError, "Parse error");
    const Json::Value& root = parsed.value();
    if (!root.isObject()) return BuildJsonRpcError(Json::Value(), kInvalidRequest, "Invalid Request");

    const bool hasId = root.isMember("id");
    const Json::Value& rawId = root["id"];
    const bool idUsable = rawId.isString() || rawId.isNumeric();
    const McpId id = hasId && idUsable ? McpId::FromRequest(line, rawId) : McpId();

    const Json::Value& jsonrpc = root["jsonrpc"];
    const Json::Value& methodValue = root["method"];
    const bool valid = (!hasId || idUsable) && jsonrpc.isString() && jsonrpc.asString() == "2.0" &&
                       methodValue.isString() && !methodValue.asString().empty();
    if (!valid) return hasId ? BuildJsonRpcError(id, kInvalidRequest, "Invalid Request") : std::string();

    const bool hasParams = root.isMember("params");
    const Json::Value params = hasParams ? root["params"] : Json::Value();
    if (hasParams && !params.isObject())
        return hasId ? BuildJsonRpcError(id, kInvalidParams, "Invalid params") : std::string();
    // A notification is never answered and changes nothing.
    if (!hasId) return {};

    const std::string method = methodValue.asString();
    if (method == "notifications/initialized")
        return BuildJsonRpcError(id, kInvalidRequest, "notifications/initialized must not carry an id");

    // Which revision this request speaks.
    McpProtocolContext context;
    const Json::Value& meta = params.isObject() ? params["_meta"] : Json::Value::nullSingleton();
    const Json::Value& requested = meta.isObject() ? meta[kMetaProtocolVersion] : Json::Value::nullSingleton();
    if (requested.isString() && requested.asString() >= kMcpStatelessRevision) {
        const std::string v = requested.asString();
        if (v != kMcpStatelessRevision) {
            Json::Value data(Json::objectValue);
            data["supported"] = StatelessVersions();
            data["requested"] = v;
            return BuildJsonRpcError(id, kUnsupportedVersion, "Unsupported protocol version", data);
        }
        if (!meta[kMetaClientCapabilities].isObject())
            return BuildJsonRpcError(id, kInvalidParams,
                                     std::string("invalid required _meta field ") + kMetaClientCapabilities);
        context.kind = McpProtocolKind::Stateless;
        context.version = v;
        context.clientInfo = meta[kMetaClientInfo];
    } else {
        context.kind = negotiated_ ? kind_ : McpProtocolKind::None;
        context.version = version_;
        context.clientInfo = clientInfo_;
    }

    RouteReply routed = context.kind == McpProtocolKind::Stateless
                            ? RouteStateless(id, method, params, context)
                            : RouteSession(id, method, params, context);
    if (routed.update.kind == McpProtocolKind::Current || routed.update.kind == McpProtocolKind::Legacy) {
        negotiated_ = true;
        kind_ = routed.update.kind;
        version_ = routed.update.version;
        clientInfo_ = routed.update.clientInfo;
    }
    return std::move(routed.reply);
}

McpServer::RouteReply McpServer::RouteStateless(const McpId& id, const std::string& method,
                                                const Json::Value& params, const McpProtocolContext& context) {
    RouteReply out;
    if (method == "server/discover") {
        Json::Value result(Json::objectValue);
        result["supportedVersions"] = StatelessVersions();
        result["capabilities"]["tools"] = Json::Value(Json::objectValue);
        result["instructions"] = McpInstructionsText();
        AddCacheHints(result);
        out.reply = BuildJsonRpcResult(id, std::move(result), context);
        out.update.kind = McpProtocolKind::Stateless;
    } else {
        out.reply = RouteTools(id, method, params, context);
    }
    return out;
}

std::string McpServer::RouteTools(const McpId& id, const std::string& method, const Json::Value& params,
                                  const McpProtocolContext& context) {
    if (method == "tools/list") return ListTools(id, context);
    if (method == "tools/call") return CallTool(id, params, context);
    return BuildJsonRpcError(id, kMethodNotFound, "Method not found: " + method);
}

McpServer::RouteReply McpServer::RouteSession(const McpId& id, const std::string& method,
                                              const Json::Value& params, const McpProtocolContext& context) {
    RouteReply out;
    if (method == "ping") {
        out.reply = BuildJsonRpcResult(id, Json::Value(Json::objectValue), context);
        return out;
    }
    if (method == "initialize") {
        const Json::Value& p = params.isObject() ? params : Json::Value::nullSingleton();
        if (!p["protocolVersion"].isString()) {
            out.reply = BuildJsonRpcError(id, kInvalidParams, "initialize requires protocolVersion");
            return out;
        }
        if (!p["capabilities"].isObject()) {
            out.reply = BuildJsonRpcError(id, kInvalidParams, "initialize requires capabilities object");
            return out;
        }
        const Json::Value& clientInfo = p["clientInfo"];
        if (!clientInfo.isObject() || !clientInfo["name"].isString() || !clientInfo["version"].isString()) {
            out.reply = BuildJsonRpcError(id, kInvalidParams, "initialize requires clientInfo name and version");
            return out;
        }
        const std::string requested = p["protocolVersion"].asString();
        const bool legacy = requested == kMcpLegacyRevision;
        const std::string agreed = legacy ? kMcpLegacyRevision : kMcpCurrentRevision;
        Json::Value result(Json::objectValue);
        result["protocolVersion"] = agreed;
        result["capabilities"]["tools"]["listChanged"] = false;
        result["serverInfo"] = ServerInfo();
        result["instructions"] = McpInstructionsText();
        out.reply = BuildJsonRpcResult(id, std::move(result), context);
        out.update.kind = legacy ? McpProtocolKind::Legacy : McpProtocolKind::Current;
        out.update.version = agreed;
        out.update.clientInfo = clientInfo;
        return out;
    }
    if (context.kind != McpProtocolKind::None) {
        out.reply = RouteTools(id, method, params, context);
        return out;
    }
    Json::Value why;
    if (initializeUnanswered_) {
        why = Json::Value(Json::objectValue);
        why["reason"] =
            "this client's initialize was not answered in time: Corvane was busy and did not run it; send "
            "initialize again";
    }
    out.reply = BuildJsonRpcError(id, kInvalidRequest, "protocol negotiation must complete before operations", why);
    return out;
}

std::string McpServer::ListTools(const McpId& id, const McpProtocolContext& context) {
    Json::Value tools(Json::arrayValue);
    if (registry_ != nullptr) {
        for (const McpToolDescriptor& tool : *registry_) {
            if (!tool.inputSchema.isObject() || !tool.outputSchema.isObject())
                return BuildJsonRpcError(id, kInternalError, "tool '" + tool.name + "' has an unusable schema");
            Json::Value entry(Json::objectValue);
            entry["name"] = tool.name;
            entry["title"] = tool.title;
            entry["description"] = tool.description;
            entry["inputSchema"] = tool.inputSchema;
            entry["outputSchema"] = tool.outputSchema;
            tools.append(std::move(entry));
        }
    }
    Json::Value result(Json::objectValue);
    result["tools"] = std::move(tools);
    if (context.kind == McpProtocolKind::Stateless) AddCacheHints(result);
    return BuildJsonRpcResult(id, std::move(result), context);
}

std::string McpServer::CallTool(const McpId& id, const Json::Value& params, const McpProtocolContext& context) {
    static const McpToolRegistry kNoTools;
    const McpToolRegistry& registry = registry_ != nullptr ? *registry_ : kNoTools;
    if (!params.isObject() || !params["name"].isString())
        return BuildJsonRpcError(id, kInvalidParams, "tools/call requires a tool name");
    const std::string name = params["name"].asString();
    if (FindMcpTool(registry, name) == nullptr) return BuildJsonRpcError(id, kInvalidParams, "Unknown tool: " + name);
    Json::Value arguments(Json::objectValue);
    if (params.isMember("arguments")) {
        if (!params["arguments"].isObject())
            return BuildJsonRpcError(id, kInvalidParams, "tools/call arguments must be an object");
        arguments = params["arguments"];
    }
    std::string error;
    if (!ValidateToolArguments(registry, name, arguments, error)) {
        if (context.kind == McpProtocolKind::Legacy) return BuildJsonRpcError(id, kInvalidParams, error);
        return ToolErrorResult(id, error, context);
    }
    if (handler_ == nullptr) return BuildJsonRpcError(id, kInternalError, "no tool handler is attached");
    McpToolResult tool = handler_->CallTool(name, arguments);
    if (!tool.offThread) return ToolReply(registry, id, name, std::move(tool), context);
    // The rest reads only what the tool took and the catalogue, which
    // outlives every client's thread; never this connection's state.
    OffThreadReply rest = [&registry, id, name, context, work = std::move(tool.offThread)](const McpStopped& stopped) {
        return ToolReply(registry, id, name, work(stopped), context);
    };
    if (!leaveOffThread_) return rest([] { return false; });
    offThreadReply_ = std::move(rest);
    return {};
}

namespace {

// The reply to a tools/call whose tool has given its result.
std::string ToolReply(const McpToolRegistry& registry, const McpId& id, const std::string& name, McpToolResult tool,
                      const McpProtocolContext& context) {
    std::string error;
    if (tool.failed) return ToolErrorResult(id, tool.errorText, context);
    if (!ValidateToolResult(registry, name, tool.structuredContent, error))
        return BuildJsonRpcError(id, kInternalError, "tool '" + name + "' produced an invalid result: " + error);

    Json::Value text(Json::objectValue);
    text["type"] = "text";
    text["text"] = ToCompactJson(tool.structuredContent);
    Json::Value result(Json::objectValue);
    result["content"].append(std::move(text));
    result["structuredContent"] = std::move(tool.structuredContent);
    result["isError"] = false;
    std::string reply = BuildJsonRpcResult(id, std::move(result), context);
    // The tools size their own results; this keeps any that still overflows
    // from ending the client's connection.
    if (reply.size() > kMcpMaxReplyBytes)
        return ToolErrorResult(id,
                               "the result of tool '" + name + "' takes " + std::to_string(reply.size()) +
                                   " bytes, more than the " + std::to_string(kMcpMaxReplyBytes) +
                                   " bytes one reply may carry; ask for less",
                               context);
    return reply;
}

}  // namespace

}  // namespace corvane
