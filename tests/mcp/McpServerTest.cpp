#include "ui/mcp/McpServer.h"
#include "ui/mcp/McpTools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/mcp/McpJson.h"
#include "ui/model/JsonCodec.h"

namespace corvane {
namespace {

// Answers get_capture_status with fixed counts, list_transactions with a
// result that breaks its schema, and export_as_curl with a failure.
class FakeTools final : public McpToolHandler {
public:
    McpToolResult CallTool(const std::string& name, const Json::Value& arguments) override {
        calls.push_back(name);
        lastArguments = arguments;
        McpToolResult r;
        if (name == "get_capture_status") {
            r.structuredContent["capturing"] = true;
            r.structuredContent["transactionCount"] = 2;
            r.structuredContent["clientTransactionCount"] = 1;
            r.structuredContent["serverTransactionCount"] = 1;
        } else if (name == "list_transactions") {
            r.structuredContent["total"] = 0;
        } else {
            r = McpToolResult::Failure("boom");
        }
        return r;
    }
    std::vector<std::string> calls;
    Json::Value lastArguments;
};

const std::string kInit =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";
const std::string kInitLegacy =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";
const std::string kStatelessMeta =
    R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";

std::string Error(const std::string& id, int code, const std::string& message) {
    return R"({"error":{"code":)" + std::to_string(code) + R"(,"message":")" + message + R"("},"id":)" + id +
           R"(,"jsonrpc":"2.0"})";
}

struct LineCase {
    const char* name;
    std::vector<std::string> setup;  // lines sent first, replies ignored
    std::string line;
    std::string reply;
};

TEST(McpServerTest, EveryLineGetsItsExactReply) {
    const std::string status =
        R"({"capturing":true,"clientTransactionCount":1,"serverTransactionCount":1,"transactionCount":2})";
    std::string escaped;
    for (char c : status) {
        if (c == '"') escaped += '\\';
        escaped += c;
    }
    const LineCase cases[] = {
        {"not json", {}, "{oops", Error("null", -32700, "Parse error")},
        {"5000-deep array", {}, std::string(5000, '[') + std::string(5000, ']'), Error("null", -32700, "Parse error")},
        {"root array", {}, "[1]", Error("null", -32600, "Invalid Request")},
        {"id true", {}, R"({"jsonrpc":"2.0","id":true,"method":"ping"})", Error("null", -32600, "Invalid Request")},
        {"id null", {}, R"({"jsonrpc":"2.0","id":null,"method":"ping"})", Error("null", -32600, "Invalid Request")},
        {"id array", {}, R"({"jsonrpc":"2.0","id":[1],"method":"ping"})", Error("null", -32600, "Invalid Request")},
        {"id object", {}, R"({"jsonrpc":"2.0","id":{},"method":"ping"})", Error("null", -32600, "Invalid Request")},
        {"id 1.5 echoed", {}, R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", R"({"id":1.5,"jsonrpc":"2.0","result":{}})"},
        {"id string echoed", {}, R"({"jsonrpc":"2.0","id":"x","method":"ping"})", R"({"id":"x","jsonrpc":"2.0","result":{}})"},
        {"wrong jsonrpc", {}, R"({"jsonrpc":"1.0","id":4,"method":"ping"})", Error("4", -32600, "Invalid Request")},
        {"empty method", {}, R"({"jsonrpc":"2.0","id":4,"method":""})", Error("4", -32600, "Invalid Request")},
        {"method not string", {}, R"({"jsonrpc":"2.0","id":4,"method":5})", Error("4", -32600, "Invalid Request")},
        {"invalid notification", {}, R"({"jsonrpc":"1.0","method":"ping"})", ""},
        {"params array", {}, R"({"jsonrpc":"2.0","id":4,"method":"ping","params":[]})", Error("4", -32602, "Invalid params")},
        {"params array notification", {}, R"({"jsonrpc":"2.0","method":"ping","params":[]})", ""},
        {"initialized notification", {}, R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
        {"initialized with id", {}, R"({"jsonrpc":"2.0","id":4,"method":"notifications/initialized"})",
         Error("4", -32600, "notifications/initialized must not carry an id")},
        {"tools/list before initialize", {}, R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})",
         Error("4", -32600, "protocol negotiation must complete before operations")},
        {"tools/list notification before initialize", {}, R"({"jsonrpc":"2.0","method":"tools/list"})", ""},
        {"older _meta version is ignored", {},
         R"({"jsonrpc":"2.0","id":4,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2025-11-25"}}})",
         Error("4", -32600, "protocol negotiation must complete before operations")},
        {"initialize without version", {},
         R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"t","version":"1"}}})",
         Error("4", -32602, "initialize requires protocolVersion")},
        {"initialize without capabilities", {},
         R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":{"protocolVersion":"x","capabilities":[],"clientInfo":{"name":"t","version":"1"}}})",
         Error("4", -32602, "initialize requires capabilities object")},
        {"initialize without client version", {},
         R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":{"protocolVersion":"x","capabilities":{},"clientInfo":{"name":"t"}}})",
         Error("4", -32602, "initialize requires clientInfo name and version")},
        {"unknown method", {kInit}, R"({"jsonrpc":"2.0","id":4,"method":"resources/list"})",
         Error("4", -32601, "Method not found: resources/list")},
        {"call without name", {kInit}, R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{}})",
         Error("4", -32602, "tools/call requires a tool name")},
        {"call of unknown tool", {kInit}, R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"Get_Capture_Status"}})",
         Error("4", -32602, "Unknown tool: Get_Capture_Status")},
        {"call with array arguments", {kInit},
         R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"get_capture_status","arguments":[]}})",
         Error("4", -32602, "tools/call arguments must be an object")},
        {"bad arguments, 2025-06-18", {kInitLegacy},
         R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"get_transaction","arguments":{}}})",
         Error("4", -32602, "missing required argument 'id'")},
        {"bad arguments, 2025-11-25", {kInit},
         R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"get_transaction","arguments":{"id":0}}})",
         R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"argument 'id' is below its minimum","type":"text"}],"isError":true}})"},
        {"tool failure", {kInit}, R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"export_as_curl","arguments":{"id":9}}})",
         R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"boom","type":"text"}],"isError":true}})"},
        {"invalid result", {kInit}, R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"list_transactions"}})",
         Error("4", -32603, "tool 'list_transactions' produced an invalid result: missing required value 'result.returned'")},
        {"successful call", {kInit}, R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"get_capture_status"}})",
         R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":")" + escaped +
             R"(","type":"text"}],"isError":false,"structuredContent":)" + status + "}}"},
        {"later stateless revision", {},
         R"({"jsonrpc":"2.0","id":4,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-09-01"}}})",
         R"({"error":{"code":-32022,"data":{"requested":"2026-09-01","supported":["2026-07-28"]},"message":"Unsupported protocol version"},"id":4,"jsonrpc":"2.0"})"},
        {"stateless without capabilities", {},
         R"({"jsonrpc":"2.0","id":4,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})",
         Error("4", -32602, "invalid required _meta field io.modelcontextprotocol/clientCapabilities")},
        {"stateless ping", {}, R"({"jsonrpc":"2.0","id":4,"method":"ping","params":{)" + kStatelessMeta + "}}",
         Error("4", -32601, "Method not found: ping")},
        {"stateless bad arguments", {},
         R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"get_transaction","arguments":{"id":"5"},)" +
             kStatelessMeta + "}}",
         R"({"id":4,"jsonrpc":"2.0","result":{"_meta":{"io.modelcontextprotocol/serverInfo":{"name":"Corvane","version":"1.0"}},"content":[{"text":"argument 'id' must be of type integer","type":"text"}],"isError":true,"resultType":"complete"}})"},
    };
    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTools tools;
        McpServer server(&registry, &tools);
        for (const auto& s : c.setup) server.HandleMessage(s);
        EXPECT_EQ(server.HandleMessage(c.line), c.reply);
    }
}

Json::Value ParseReply(const std::string& reply) {
    auto v = ParseMcpJson(reply);
    EXPECT_TRUE(v.ok()) << reply;
    return v ? v.value() : Json::Value();
}

TEST(McpServerTest, InitializeAgreesOnASupportedRevision) {
    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    struct Case {
        const char* requested;
        const char* agreed;
        McpProtocolKind kind;
    } cases[] = {{"2025-11-25", "2025-11-25", McpProtocolKind::Current},
                 {"2025-06-18", "2025-06-18", McpProtocolKind::Legacy},
                 {"2024-11-05", "2025-11-25", McpProtocolKind::Current},
                 {"2026-07-28", "2025-11-25", McpProtocolKind::Current}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        McpServer server(&registry, nullptr);
        std::string line = kInit;
        line.replace(line.find("2025-11-25"), 10, c.requested);
        Json::Value reply = ParseReply(server.HandleMessage(line));
        EXPECT_EQ(reply["result"]["protocolVersion"].asString(), c.agreed);
        EXPECT_EQ(reply["result"]["serverInfo"]["name"].asString(), "Corvane");
        EXPECT_EQ(reply["result"]["serverInfo"]["version"].asString(), "1.0");
        EXPECT_EQ(reply["result"]["instructions"].asString(), McpInstructionsText());
        EXPECT_FALSE(reply["result"]["capabilities"]["tools"]["listChanged"].asBool());
        EXPECT_TRUE(server.negotiated());
        EXPECT_EQ(server.kind(), c.kind);
        EXPECT_EQ(server.clientInfo()["name"].asString(), "t");
    }
    // A failed initialize leaves an earlier agreement alone.
    McpServer server(&registry, nullptr);
    server.HandleMessage(kInitLegacy);
    server.HandleMessage(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})");
    EXPECT_EQ(server.version(), "2025-06-18");
    EXPECT_EQ(McpInstructionsText().find("\n\n"), std::string::npos);
    EXPECT_NE(McpInstructionsText().back(), '\n');
}

TEST(McpServerTest, CacheHintsOnlyInStatelessResults) {
    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    FakeTools tools;
    McpServer server(&registry, &tools);

    Json::Value discover = ParseReply(server.HandleMessage(
        R"({"jsonrpc":"2.0","id":1,"method":"server/discover","params":{)" + kStatelessMeta + "}}"));
    const Json::Value& d = discover["result"];
    EXPECT_EQ(ToCompactJson(d["supportedVersions"]), R"(["2026-07-28"])");
    EXPECT_EQ(ToCompactJson(d["capabilities"]), R"({"tools":{}})");
    EXPECT_EQ(d["ttlMs"].asInt64(), 3600000);
    EXPECT_EQ(d["cacheScope"].asString(), "public");
    EXPECT_EQ(d["resultType"].asString(), "complete");
    EXPECT_EQ(ToCompactJson(d["_meta"]), R"({"io.modelcontextprotocol/serverInfo":{"name":"Corvane","version":"1.0"}})");
    EXPECT_FALSE(server.negotiated()) << "a stateless request leaves the session alone";

    Json::Value statelessList = ParseReply(
        server.HandleMessage(R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{)" + kStatelessMeta + "}}"));
    EXPECT_EQ(statelessList["result"]["tools"].size(), 8u);
    EXPECT_EQ(statelessList["result"]["ttlMs"].asInt64(), 3600000);
    EXPECT_EQ(statelessList["result"]["resultType"].asString(), "complete");

    server.HandleMessage(kInit);
    Json::Value sessionList = ParseReply(server.HandleMessage(R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})"));
    for (const char* member : {"ttlMs", "cacheScope", "resultType", "_meta"})
        EXPECT_FALSE(sessionList["result"].isMember(member)) << member;
    EXPECT_EQ(ToCompactJson(sessionList["result"]["tools"]), ToCompactJson(statelessList["result"]["tools"]));

    Json::Value call = ParseReply(server.HandleMessage(
        R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"get_capture_status",)" + kStatelessMeta + "}}"));
    EXPECT_EQ(call["result"]["resultType"].asString(), "complete");
    EXPECT_FALSE(call["result"].isMember("ttlMs"));
}

TEST(McpServerTest, ToolListAndHandlerFaults) {
    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    {
        McpServer server(&registry, nullptr);
        server.HandleMessage(kInit);
        EXPECT_EQ(server.HandleMessage(
                      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_capture_status"}})"),
                  Error("1", -32603, "no tool handler is attached"));
        Json::Value list = ParseReply(server.HandleMessage(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"));
        std::vector<std::string> names;
        for (const auto& tool : list["result"]["tools"]) {
            names.push_back(tool["name"].asString());
            EXPECT_EQ(tool.getMemberNames(),
                      (std::vector<std::string>{"description", "inputSchema", "name", "outputSchema", "title"}));
        }
        EXPECT_EQ(names, (std::vector<std::string>{"get_capture_status", "list_transactions", "get_transaction",
                                                   "export_as_curl", "search_transactions", "list_endpoints",
                                                   "get_session_stats", "diagnose_capture"}));
    }
    AddMcpTool(registry, "broken", "Broken", "", "{not json", Json::Value(Json::objectValue));
    McpServer server(&registry, nullptr);
    server.HandleMessage(kInit);
    EXPECT_EQ(server.HandleMessage(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"),
              Error("2", -32603, "tool 'broken' has an unusable schema"));
}

TEST(McpServerTest, NumberIdsAreEchoedAsWritten) {
    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    FakeTools tools;
    McpServer server(&registry, &tools);
    // Before negotiation (an error reply), then a result and a tool call.
    for (const char* id : {"123456789012345678901234567890", "1.50", "-0", "1E+2", "9007199254740993"}) {
        SCOPED_TRACE(id);
        const std::string before = server.HandleMessage(std::string(R"({"jsonrpc":"2.0","id":)") + id +
                                                        R"(,"method":"tools/list"})");
        EXPECT_EQ(before, Error(id, -32600, "protocol negotiation must complete before operations"));
        const std::string ping =
            server.HandleMessage(std::string(R"({"jsonrpc":"2.0","id":)") + id + R"(,"method":"ping"})");
        EXPECT_EQ(ping, std::string(R"({"id":)") + id + R"(,"jsonrpc":"2.0","result":{}})");
    }
    server.HandleMessage(kInit);
    const std::string call = server.HandleMessage(
        R"({"jsonrpc":"2.0","id":123456789012345678901234567890,"method":"tools/call","params":{"name":"get_capture_status"}})");
    EXPECT_EQ(call.rfind(R"({"id":123456789012345678901234567890,"jsonrpc":"2.0","result":)", 0), 0u) << call;
}

// A tool whose valid result is larger than one reply may carry.
class OversizedStats final : public McpToolHandler {
public:
    McpToolResult CallTool(const std::string&, const Json::Value&) override {
        std::vector<McpTransactionSummary> summaries(1);
        summaries[0].host = std::string(kMcpMaxReplyBytes, 'h');
        McpToolResult r;
        r.structuredContent = GetSessionStats(summaries);
        return r;
    }
};

TEST(McpServerTest, AResultTooLargeForOneReplyBecomesAToolError) {
    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    OversizedStats tools;
    McpServer server(&registry, &tools);
    server.HandleMessage(kInit);
    const std::string reply = server.HandleMessage(
        R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"get_session_stats"}})");
    EXPECT_LE(reply.size(), kMcpMaxReplyBytes);
    Json::Value parsed = ParseReply(reply);
    EXPECT_EQ(parsed["id"].asInt(), 7);
    EXPECT_TRUE(parsed["result"]["isError"].asBool()) << reply.substr(0, 300);
    EXPECT_NE(parsed["result"]["content"][0]["text"].asString().find("more than the 8388608 bytes one reply may carry"),
              std::string::npos);
}

TEST(McpServerTest, RepliesAreValidUtf8WhateverTheRequestHeld) {
    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    McpServer server(&registry, nullptr);
    server.HandleMessage(kInit);
    std::string reply = server.HandleMessage("{\"jsonrpc\":\"2.0\",\"id\":\"\xC3\x28\",\"method\":\"x\xFFy\"}");
    EXPECT_TRUE(JsonCodec::IsValidUtf8(reply)) << reply;
    EXPECT_EQ(reply.find('\n'), std::string::npos);
    EXPECT_NE(reply.find("-32601"), std::string::npos);
}

}  // namespace
}  // namespace corvane
