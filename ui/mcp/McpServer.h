#pragma once
// The MCP protocol engine of one client connection: checks a JSON-RPC 2.0
// line, works out the protocol revision it speaks (a negotiated session or a
// stateless request carrying its revision in params._meta), routes it and
// returns the reply line, or nothing for a notification. Runs on the
// user-interface thread only; holds no lock and no transaction data.

#include <json/value.h>

#include <cstdint>
#include <string>

#include "platform/pipe/McpPipeServer.h"
#include "ui/mcp/McpToolCatalog.h"

namespace corvane {

enum class McpProtocolKind : int32_t { None = 0, Stateless = 1, Current = 2, Legacy = 3 };

inline constexpr char kMcpStatelessRevision[] = "2026-07-28";
inline constexpr char kMcpCurrentRevision[] = "2025-11-25";
inline constexpr char kMcpLegacyRevision[] = "2025-06-18";

// What a tool hands back: its structured content, or a failure with a text.
struct McpToolResult {
    Json::Value structuredContent{Json::objectValue};
    std::string errorText;
    bool failed = false;

    static McpToolResult Failure(std::string message) {
        McpToolResult r;
        r.errorText = std::move(message);
        r.failed = true;
        return r;
    }
};

class McpToolHandler {
public:
    virtual ~McpToolHandler() = default;
    // `arguments` already satisfies the tool's input schema.
    virtual McpToolResult CallTool(const std::string& name, const Json::Value& arguments) = 0;
};

struct McpProtocolContext {
    McpProtocolKind kind = McpProtocolKind::None;
    std::string version;
    Json::Value clientInfo;
};

const std::string& McpInstructionsText();

class McpServer final : public McpPipeConnection {
public:
    McpServer(const McpToolRegistry* registry, McpToolHandler* handler);

    // One line in; the reply line without line ending, or empty.
    std::string HandleMessage(const std::string& line);

    bool negotiated() const { return negotiated_; }
    McpProtocolKind kind() const { return kind_; }
    const std::string& version() const { return version_; }
    const Json::Value& clientInfo() const { return clientInfo_; }

private:
    struct RouteReply {
        std::string reply;
        McpProtocolContext update;
    };
    RouteReply RouteStateless(const Json::Value& id, const std::string& method, const Json::Value& params,
                              const McpProtocolContext& context);
    RouteReply RouteSession(const Json::Value& id, const std::string& method, const Json::Value& params,
                            const McpProtocolContext& context);
    // tools/list, tools/call, or method not found.
    std::string RouteTools(const Json::Value& id, const std::string& method, const Json::Value& params,
                           const McpProtocolContext& context);
    std::string ListTools(const Json::Value& id, const McpProtocolContext& context);
    std::string CallTool(const Json::Value& id, const Json::Value& params, const McpProtocolContext& context);

    const McpToolRegistry* registry_;
    McpToolHandler* handler_;
    bool negotiated_ = false;
    McpProtocolKind kind_ = McpProtocolKind::None;
    std::string version_;
    Json::Value clientInfo_;
};

// Envelopes, shared with the service's time-out reply.
std::string BuildJsonRpcResult(const Json::Value& id, Json::Value result, const McpProtocolContext& context);
std::string BuildJsonRpcError(const Json::Value& id, int32_t code, const std::string& message,
                              const Json::Value& data = Json::Value());

}  // namespace corvane
