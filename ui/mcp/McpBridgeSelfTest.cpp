#include "ui/mcp/McpBridgeSelfTest.h"

#include <errno.h>
#include <sys/stat.h>

#include "platform/base/Clock.h"
#include "platform/process/McpBridgeProcess.h"
#include "ui/mcp/McpJson.h"
#include "ui/mcp/McpSchemaValidator.h"
#include "ui/mcp/McpServer.h"
#include "ui/mcp/McpToolCatalog.h"

namespace corvane {

namespace {

constexpr char kRepair[] = "Repair or reinstall Corvane, then retry.";
constexpr char kUpdate[] = "Update or repair Corvane, then retry.";
constexpr char kRestartMcp[] = "Restart MCP in Corvane and retry.";
constexpr char kMetaServerInfo[] = "io.modelcontextprotocol/serverInfo";
constexpr uint32_t kFinalStopMs = 250;

McpBridgeTestReport Report(int number, const std::string& phase, const std::string& category, const std::string& cause,
                           const std::string& nextAction, uint32_t error) {
    McpBridgeTestReport r;
    r.number = number;
    r.phase = phase;
    r.category = category;
    r.cause = cause;
    r.nextAction = nextAction;
    r.win32Error = error;
    r.canceled = category == "canceled";
    return r;
}

bool IsNegotiatedRevision(const std::string& v) { return v == kMcpCurrentRevision || v == kMcpLegacyRevision; }

bool IsInt32(const Json::Value& v) {
    return (v.type() == Json::intValue || v.type() == Json::uintValue) && v.isInt();
}

bool IsWellFormedBridgeReply(const Json::Value& reply, int id) {
    if (!reply.isObject() || reply.size() != 3) return false;
    if (!reply["jsonrpc"].isString() || reply["jsonrpc"].asString() != "2.0") return false;
    if (!IsInt32(reply["id"]) || reply["id"].asInt() != id) return false;
    const bool hasResult = reply.isMember("result");
    const bool hasError = reply.isMember("error");
    if (hasResult == hasError) return false;
    if (hasResult) return reply["result"].isObject();
    const Json::Value& e = reply["error"];
    return e.isObject() && IsInt32(e["code"]) && e["message"].isString();
}

McpBridgeTestReport ReportFromBridgeError(const std::string& phase, const Json::Value& reply) {
    const Json::Value& error = reply["error"];
    const Json::Value& data = error["data"];
    if (data.isObject() && data["category"].isString() && data["cause"].isString() && data["nextAction"].isString()) {
        const Json::Value& code = data["win32Error"];
        uint32_t win32 = code.isIntegral() && code.asDouble() >= 0 && code.asDouble() <= 4294967295.0
                             ? static_cast<uint32_t>(code.asDouble())
                             : 0;
        return Report(10, phase, data["category"].asString(), data["cause"].asString(), data["nextAction"].asString(),
                      win32);
    }
    return Report(11, phase, "protocol_failure",
                  error["message"].isString() ? error["message"].asString() : "The bridge returned a JSON-RPC error.",
                  "Restart MCP in Corvane, then retry the local bridge test.", 13);
}

bool HasModernResultEnvelope(const Json::Value& result) {
    const Json::Value& meta = result["_meta"];
    const Json::Value& info = meta[kMetaServerInfo];
    return result["resultType"].isString() && result["resultType"].asString() == "complete" && meta.isObject() &&
           meta.size() == 1 && info.isObject() && info["name"].isString() && info["name"].asString() == "Corvane" &&
           info["version"].isString() && info["version"].asString() == "1.0";
}

bool HasLegacyResultShape(const Json::Value& result) {
    for (const char* member : {"resultType", "_meta", "ttlMs", "cacheScope"})
        if (result.isMember(member)) return false;
    return true;
}

bool HasCacheHints(const Json::Value& result) {
    return result["ttlMs"].isIntegral() && result["cacheScope"].isString() && result["cacheScope"].asString() == "public";
}

class SelfTest {
public:
    explicit SelfTest(const McpBridgeTestOptions& options) : options_(options) {}

    McpBridgeTestReport Run();

private:
    McpBridgeTestReport Exchange(const std::string& phase, const Json::Value& request, const std::string& firstLine,
                                 Json::Value& reply);
    McpBridgeTestReport Finish(McpBridgeTestReport report);
    Json::Value Request(int id, const char* method, Json::Value params) const {
        Json::Value r(Json::objectValue);
        r["jsonrpc"] = "2.0";
        r["id"] = id;
        r["method"] = method;
        r["params"] = std::move(params);
        return r;
    }

    const McpBridgeTestOptions& options_;
    McpBridgeProcess process_;
    int64_t start_ = 0;
};

McpBridgeTestReport SelfTest::Exchange(const std::string& phase, const Json::Value& request,
                                       const std::string& firstLine, Json::Value& reply) {
    std::string text = ToCompactJson(request) + "\n";
    if (!firstLine.empty()) text = firstLine + "\n" + text;
    uint32_t error = 0;
    if (!process_.WriteInput(text, options_.writeChunkBytes, error))
        return Report(5, phase, "protocol_failure", "The bridge's input stream closed unexpectedly.", kRestartMcp, error);
    const int64_t elapsed = PerformanceCounterMs() - start_;
    const int64_t left = static_cast<int64_t>(options_.testDeadlineMs) - elapsed;
    const uint32_t wait = left <= 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(left, options_.replyWaitMs));
    auto timeout = [&] {
        return Report(7, phase, phase == "tool_call" ? "tool_timeout" : "request_timeout",
                      "The local bridge did not answer before the phase deadline.",
                      "Retry, and restart Corvane if the time-out happens again.", 258);
    };
    if (wait == 0) return timeout();
    std::string line;
    switch (process_.ReadLine(wait, options_.cancel, line, error)) {
        case BridgeReadResult::Cancelled:
            return Report(6, phase, "canceled", "The local bridge test was canceled.", "Run the test again when ready.",
                          1223);
        case BridgeReadResult::TimedOut:
            return timeout();
        case BridgeReadResult::Line: {
            auto parsed = ParseMcpJson(line);
            const int id = request["id"].asInt();
            if (!parsed || !IsWellFormedBridgeReply(parsed.value(), id))
                return Report(8, phase, "protocol_failure",
                              "The bridge returned a malformed or mismatched JSON-RPC response.", kRestartMcp, 13);
            reply = parsed.value();
            if (reply["error"].isObject()) return ReportFromBridgeError(phase, reply);
            McpBridgeTestReport ok;
            ok.passed = true;
            return ok;
        }
        default:
            return Report(9, phase, "protocol_failure", "The bridge closed or returned an invalid response stream.",
                          kRestartMcp, error);
    }
}

McpBridgeTestReport SelfTest::Finish(McpBridgeTestReport report) {
    McpBridgeStopResult stop = process_.Stop(options_.cleanupWaitMs);
    if (stop.status == 0 || (stop.status == 1 && !report.passed)) {
        report.exitCode = stop.exitCode;
        return report;
    }
    McpBridgeTestReport r;
    switch (stop.status) {
        case 1:
            r = Report(17, "shutdown", "nonzero_exit",
                       "The bridge exited with a non-zero status after finishing the transcript.",
                       "Restart MCP in Corvane, then retry the local bridge test.", 1067);
            break;
        case 2:
            r = Report(18, "shutdown", "forced_termination",
                       "The bridge did not stop before the shutdown deadline and had to be terminated.",
                       "Restart Corvane before running the local bridge test again.", 995);
            break;
        case 3:
            r = Report(19, "shutdown", "cleanup_timeout", "The system did not confirm that the bridge stopped after the cleanup.",
                       "Restart Corvane and make sure no CorvaneMcp process is left.", 258);
            break;
        default:
            r = Report(20, "shutdown", "cleanup_failed", "The system could not complete the bridge cleanup.",
                       "Restart Corvane and make sure no CorvaneMcp process is left.", stop.error ? stop.error : 31);
            break;
    }
    r.exitCode = stop.exitCode;
    return r;
}

McpBridgeTestReport SelfTest::Run() {
    const std::string& path = options_.bridgePath;
    if (path.empty() || path[0] != '/')
        return Report(1, "launch", "launch_failed", "The bridge path must be an absolute path.", kRepair, 161);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return Report(2, "launch", "bridge_missing", "The installed Corvane MCP bridge was not found.", kRepair, 2);
    const std::string& version = options_.protocolVersion;
    const bool modern = version == kMcpStatelessRevision;
    if (!modern && !IsNegotiatedRevision(version))
        return Report(3, "negotiation", "protocol_failure", "The requested MCP protocol version is not supported.",
                      "Use one of the protocol versions supported by Corvane.", 87);
    start_ = PerformanceCounterMs();
    uint32_t error = 0;
    if (!process_.Launch(path, options_.testEndpoint, error))
        return Report(4, "launch", "launch_failed", "The system could not start the installed MCP bridge.", kRepair, error);

    Json::Value clientInfo(Json::objectValue);
    clientInfo["name"] = "Corvane local bridge test";
    clientInfo["version"] = "1.0";
    Json::Value meta(Json::objectValue);
    meta["io.modelcontextprotocol/protocolVersion"] = version;
    meta["io.modelcontextprotocol/clientInfo"] = clientInfo;
    meta["io.modelcontextprotocol/clientCapabilities"] = Json::Value(Json::objectValue);

    // Negotiation.
    Json::Value reply;
    std::string notification;
    if (modern) {
        Json::Value params(Json::objectValue);
        params["_meta"] = meta;
        McpBridgeTestReport r = Exchange("negotiation", Request(1, "server/discover", params), "", reply);
        if (!r.passed) return Finish(r);
        const Json::Value& result = reply["result"];
        const Json::Value& versions = result["supportedVersions"];
        if (!versions.isArray() || versions.size() != 1 || !versions[0].isString() || versions[0].asString() != version ||
            !HasCacheHints(result) || !HasModernResultEnvelope(result))
            return Finish(Report(12, "negotiation", "protocol_failure",
                                 "Modern MCP discovery returned an incompatible contract.", kUpdate, 13));
    } else {
        Json::Value params(Json::objectValue);
        params["protocolVersion"] = version;
        params["capabilities"] = Json::Value(Json::objectValue);
        params["clientInfo"] = clientInfo;
        McpBridgeTestReport r = Exchange("negotiation", Request(1, "initialize", params), "", reply);
        if (!r.passed) return Finish(r);
        const Json::Value& result = reply["result"];
        if (!result["protocolVersion"].isString() || result["protocolVersion"].asString() != version ||
            !HasLegacyResultShape(result))
            return Finish(Report(13, "negotiation", "protocol_failure",
                                 "Legacy MCP initialization returned an incompatible contract.", kUpdate, 13));
        Json::Value note(Json::objectValue);
        note["jsonrpc"] = "2.0";
        note["method"] = "notifications/initialized";
        note["params"] = Json::Value(Json::objectValue);
        notification = ToCompactJson(note);
    }

    // Tool discovery.
    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    {
        Json::Value params(Json::objectValue);
        if (modern) params["_meta"] = meta;
        McpBridgeTestReport r = Exchange("tool_discovery", Request(2, "tools/list", params), notification, reply);
        if (!r.passed) return Finish(r);
        const Json::Value& result = reply["result"];
        const Json::Value& tools = result["tools"];
        bool same = tools.isArray() && tools.size() == registry.size();
        for (Json::ArrayIndex i = 0; same && i < tools.size(); ++i) {
            const Json::Value& t = tools[i];
            same = t["name"].isString() && t["name"].asString() == registry[i].name &&
                   t["inputSchema"] == registry[i].inputSchema && t["outputSchema"] == registry[i].outputSchema;
        }
        same = same && (modern ? HasModernResultEnvelope(result) && HasCacheHints(result) : HasLegacyResultShape(result));
        if (!same)
            return Finish(Report(14, "tool_discovery", "protocol_failure",
                                 "The bridge advertised a tool catalog that does not match Corvane.", kUpdate, 13));
    }

    // Tool call.
    Json::Value params(Json::objectValue);
    params["name"] = "diagnose_capture";
    params["arguments"] = Json::Value(Json::objectValue);
    if (modern) params["_meta"] = meta;
    McpBridgeTestReport r = Exchange("tool_call", Request(3, "tools/call", params), "", reply);
    if (!r.passed) return Finish(r);
    const Json::Value& result = reply["result"];
    const Json::Value& structured = result["structuredContent"];
    const Json::Value& content = result["content"];
    bool accepted = result["isError"].isBool() && !result["isError"].asBool() && structured.isObject() &&
                    content.isArray() && content.size() == 1 && content[0]["type"].isString() &&
                    content[0]["type"].asString() == "text" && content[0]["text"].isString();
    if (accepted) {
        auto text = ParseMcpJson(content[0]["text"].asString());
        std::string error2;
        accepted = text && text.value().isObject() && text.value() == structured &&
                   ValidateToolResult(registry, "diagnose_capture", structured, error2) &&
                   (modern ? HasModernResultEnvelope(result) : HasLegacyResultShape(result));
    }
    if (!accepted)
        return Finish(Report(15, "tool_call", "protocol_failure",
                             "diagnose_capture returned a result that does not match its output schema.", kUpdate, 13));
    McpBridgeTestReport passed =
        Report(16, "complete", "passed",
               "The installed local bridge completed negotiation, tool discovery, and capture diagnostics.",
               "No connection action is required.", 0);
    passed.passed = true;
    passed.details = structured;
    return Finish(passed);
}

}  // namespace

McpBridgeTestReport RunMcpBridgeSelfTest(const McpBridgeTestOptions& options) {
    SelfTest test(options);
    return test.Run();
}

}  // namespace corvane
