#pragma once
// The MCP protocol engine of one client connection: checks a JSON-RPC 2.0
// line, works out the protocol revision it speaks (a negotiated session or a
// stateless request carrying its revision in params._meta), routes it and
// returns the reply line, or nothing for a notification. Runs on the
// user-interface thread only; holds no lock and no transaction data.

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/pipe/McpPipeServer.h"
#include "ui/mcp/McpJson.h"
#include "ui/mcp/McpToolCatalog.h"

namespace corvane {

enum class McpProtocolKind : int32_t { None = 0, Stateless = 1, Current = 2, Legacy = 3 };

inline constexpr char kMcpStatelessRevision[] = "2026-07-28";
inline constexpr char kMcpCurrentRevision[] = "2025-11-25";
inline constexpr char kMcpLegacyRevision[] = "2025-06-18";

// Says, while work off the window's thread goes on, that the program or
// the MCP server is stopping: the work ends at its next step.
using McpStopped = std::function<bool()>;

// What a tool hands back: its structured content, or a failure with a text.
struct McpToolResult {
    Json::Value structuredContent{Json::objectValue};
    std::string errorText;
    bool failed = false;
    // Work that grows with a body (a whole side written to a file) is left
    // to the thread of the client that asked, over what the tool took from
    // the session; this gives the tool's result. Set, the rest above is unused.
    std::function<McpToolResult(const McpStopped& stopped)> offThread;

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

    // A tool's work left off the window's thread is run by the caller of
    // HandleMessage: the line's reply is then empty and TakeOffThreadReply
    // gives what makes it, to be run on another thread. Without this the
    // work runs inside HandleMessage.
    void LeaveWorkOffThread(bool leave) { leaveOffThread_ = leave; }
    using OffThreadReply = std::function<std::string(const McpStopped& stopped)>;
    // Once per such line; empty when the last line left nothing.
    OffThreadReply TakeOffThreadReply() { return std::exchange(offThreadReply_, nullptr); }

    // This client's initialize got the time-out reply and never ran (the
    // window's thread was busy): its requests before another initialize
    // are told so, beside the refusal. Any thread.
    void NoteInitializeUnanswered() { initializeUnanswered_ = true; }

    bool negotiated() const { return negotiated_; }
    McpProtocolKind kind() const { return kind_; }
    const std::string& version() const { return version_; }
    const Json::Value& clientInfo() const { return clientInfo_; }

private:
    struct RouteReply {
        std::string reply;
        McpProtocolContext update;
    };
    RouteReply RouteStateless(const McpId& id, const std::string& method, const Json::Value& params,
                              const McpProtocolContext& context);
    RouteReply RouteSession(const McpId& id, const std::string& method, const Json::Value& params,
                            const McpProtocolContext& context);
    // tools/list, tools/call, or method not found.
    std::string RouteTools(const McpId& id, const std::string& method, const Json::Value& params,
                           const McpProtocolContext& context);
    std::string ListTools(const McpId& id, const McpProtocolContext& context);
    std::string CallTool(const McpId& id, const Json::Value& params, const McpProtocolContext& context);

    const McpToolRegistry* registry_;
    McpToolHandler* handler_;
    bool leaveOffThread_ = false;
    OffThreadReply offThreadReply_;
    std::atomic<bool> initializeUnanswered_{false};
    bool negotiated_ = false;
    McpProtocolKind kind_ = McpProtocolKind::None;
    std::string version_;
    Json::Value clientInfo_;
};

// The longest reply line (line feed not counted) the server writes. MCP
// clients read the bridge's output into a bounded buffer and drop the whole
// connection when a line does not fit: the official SDK's stdio transport
// holds at most 10 MiB, counting the chunk that completes the line. The
// bound sits below that with room for such a chunk (the README gives the
// measured figures).
constexpr size_t kMcpMaxReplyBytes = 8u << 20;
// What a tool's structured content may take in its tools/call reply, which
// carries it twice (as structured content and as text); the rest is left to
// the envelope and the request's id.
constexpr size_t kMcpToolResultBudgetBytes = kMcpMaxReplyBytes - (1u << 20) - (64u << 10);
// The bytes a piece of compact JSON text takes in a tools/call reply: once as
// it is and once inside the text content's JSON string.
size_t McpToolReplyTextCost(std::string_view compactJson);
// The same for a whole structured result.
size_t McpToolReplyCost(const Json::Value& structured);

// Envelopes, shared with the service's time-out reply.
std::string BuildJsonRpcResult(const McpId& id, Json::Value result, const McpProtocolContext& context);
std::string BuildJsonRpcError(const McpId& id, int32_t code, const std::string& message,
                              const Json::Value& data = Json::Value());

}  // namespace corvane
