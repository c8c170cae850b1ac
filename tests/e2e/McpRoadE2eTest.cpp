// The MCP road end to end: curl traffic through the real service reaches the
// capture harness acting as the MCP host, and raw JSON-RPC lines through the
// real CorvaneMcp bridge read it back, in a negotiated session and as
// stateless requests.

#include <gtest/gtest.h>

#include "e2e/ServiceRoad.h"
#include "support/BridgeProcess.h"
#include "ui/mcp/McpJson.h"
#include "ui/mcp/McpUiService.h"

namespace corvane::e2e {
namespace {

class McpRoadE2e : public ServiceRoad {
protected:
    void SetUp() override {
        ServiceRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* program : {"curl", "python3"})
            if (!ProgramExists(program)) GTEST_SKIP() << program << " is not installed";
        origin_ = Spawn({"python3", CORVANE_ORIGIN_SERVER, "--cert", originCert, "--key", originKey});
        std::string ports = ReadLine(origin_.out, 20s);
        unsigned h = 0, hs = 0;
        ASSERT_EQ(std::sscanf(ports.c_str(), "ports %u %u", &h, &hs), 2) << ports;
        http = "http://127.0.0.1:" + std::to_string(h);
        https = "https://127.0.0.1:" + std::to_string(hs);
    }
    void TearDown() override {
        if (origin_.in >= 0) ::close(origin_.in);
        if (origin_.out >= 0) ::close(origin_.out);
        if (origin_.pid > 0) {
            ::kill(origin_.pid, SIGKILL);
            ::waitpid(origin_.pid, nullptr, 0);
        }
        ServiceRoad::TearDown();
    }
    void SetMcpEnabled(uint32_t value) {
        ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                        .Set(kMcpSettingsKey, kMcpEnabledValue, RegistryValue::Dword(value))
                        .ok());
    }
    test::BridgeProcess Bridge() {
        return test::BridgeProcess(CORVANE_MCP_BRIDGE, dir / "ipc", dir / "user");
    }
    // Sends one line and returns the reply line.
    static Json::Value Exchange(test::BridgeProcess& bridge, const std::string& line) {
        const long before = std::count(bridge.out.begin(), bridge.out.end(), '\n');
        bridge.Write(line + "\n");
        std::string all = bridge.ReadLines(static_cast<int>(before) + 1, 35000);
        std::string last = all.substr(0, all.size() - 1);
        last = last.substr(last.find_last_of('\n') == std::string::npos ? 0 : last.find_last_of('\n') + 1);
        auto parsed = ParseMcpJson(last);
        EXPECT_TRUE(parsed.ok()) << all;
        return parsed ? parsed.value() : Json::Value();
    }
    static std::string Call(int id, const std::string& tool, const std::string& arguments) {
        return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" + tool +
               R"(","arguments":)" + arguments + "}}";
    }

    Child origin_;
    std::string http, https;
};

const char kMeta[] =
    R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";

TEST_F(McpRoadE2e, RawLinesThroughTheBridgeReadTheCapturedSession) {
    SetMcpEnabled(1);
    ASSERT_TRUE(StartRoad({"--mcp"}));
    ASSERT_EQ(Curl({}, http + "/hello"), 0);
    ASSERT_EQ(Curl({"--data-binary", "hello-post"}, http + "/upload"), 0);
    ASSERT_EQ(Curl({}, https + "/hello"), 0);
    ASSERT_EQ(Curl({"--compressed"}, http + "/gzip"), 0);

    test::BridgeProcess bridge = Bridge();
    Json::Value init = Exchange(bridge, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"raw","version":"1"}}})");
    EXPECT_EQ(init["result"]["protocolVersion"].asString(), "2025-06-18");
    EXPECT_EQ(init["result"]["serverInfo"]["name"].asString(), "Corvane");
    bridge.Write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");
    Json::Value tools = Exchange(bridge, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
    EXPECT_EQ(tools["result"]["tools"].size(), 8u);
    EXPECT_FALSE(tools["result"].isMember("ttlMs"));

    // The harness takes the transactions in as the service sends them.
    Json::Value list;
    ASSERT_TRUE(WaitUntil([&] {
        list = Exchange(bridge, Call(3, "list_transactions", R"({"host":"127.0.0.1"})"));
        return list["result"]["structuredContent"]["total"].asInt() >= 4;
    }, 30s)) << ToCompactJson(list);
    Json::Value posts = Exchange(bridge, Call(4, "list_transactions", R"({"host":"127.0.0.1","method":"post"})"));
    ASSERT_EQ(posts["result"]["structuredContent"]["total"].asInt(), 1) << ToCompactJson(posts);
    const uint32_t postId = posts["result"]["structuredContent"]["transactions"][0]["id"].asUInt();

    Json::Value bad = Exchange(bridge, Call(5, "get_transaction", R"({"id":0})"));
    EXPECT_EQ(bad["error"]["code"].asInt(), -32602) << "a 2025-06-18 session gets bad arguments as an error";
    EXPECT_EQ(bad["error"]["message"].asString(), "argument 'id' is below its minimum");
    Json::Value post = Exchange(bridge, Call(6, "get_transaction", R"({"id":)" + std::to_string(postId) + R"(,"side":"request"})"));
    EXPECT_EQ(post["result"]["structuredContent"]["body"]["content"].asString(), "hello-post");

    Json::Value gzip = Exchange(bridge, Call(7, "search_transactions", R"({"query":"/gzip"})"));
    ASSERT_GE(gzip["result"]["structuredContent"]["returned"].asInt(), 1);
    const uint32_t gzipId = gzip["result"]["structuredContent"]["matches"][0]["id"].asUInt();
    Json::Value decoded = Exchange(bridge, Call(8, "get_transaction", R"({"id":)" + std::to_string(gzipId) + "}"));
    EXPECT_FALSE(decoded["result"]["structuredContent"]["body"]["content"].asString().empty());
    EXPECT_TRUE(decoded["result"]["structuredContent"]["body"]["isText"].asBool()) << ToCompactJson(decoded);

    // The copy-as-cURL text, run by bash straight at the origin, gets its answer.
    Json::Value hello = Exchange(bridge, Call(9, "list_transactions", R"({"urlContains":")" + http + R"(/hello"})"));
    const uint32_t helloId = hello["result"]["structuredContent"]["transactions"][0]["id"].asUInt();
    Json::Value curl = Exchange(bridge, Call(10, "export_as_curl", R"({"id":)" + std::to_string(helloId) + "}"));
    const std::string command = curl["result"]["structuredContent"]["command"].asString();
    ASSERT_FALSE(command.empty()) << ToCompactJson(curl);
    auto replay = RunProgram({"bash", "-c", command + " -s -o /dev/null -w '%{http_code}'"});
    EXPECT_EQ(replay.out, "200") << command;

    Json::Value health = Exchange(bridge, Call(11, "diagnose_capture", "{}"));
    std::string codes;
    for (const auto& f : health["result"]["structuredContent"]["findings"]) codes += f["code"].asString() + " ";
    EXPECT_NE(codes.find("healthy"), std::string::npos) << ToCompactJson(health);

    bridge.CloseInput();
    EXPECT_EQ(bridge.Finish().exitCode, 0);

    // Stateless requests on a connection of their own.
    test::BridgeProcess stateless = Bridge();
    Json::Value discover = Exchange(stateless, std::string(R"({"jsonrpc":"2.0","id":1,"method":"server/discover","params":{)") + kMeta + "}}");
    EXPECT_EQ(ToCompactJson(discover["result"]["supportedVersions"]), R"(["2026-07-28"])");
    EXPECT_EQ(discover["result"]["ttlMs"].asInt(), 3600000);
    Json::Value statelessList = Exchange(stateless, std::string(R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{)") + kMeta + "}}");
    EXPECT_EQ(statelessList["result"]["resultType"].asString(), "complete");
    EXPECT_EQ(statelessList["result"]["cacheScope"].asString(), "public");
    EXPECT_EQ(statelessList["result"]["_meta"]["io.modelcontextprotocol/serverInfo"]["name"].asString(), "Corvane");
    Json::Value later = Exchange(stateless, R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2027-01-01"}}})");
    EXPECT_EQ(later["error"]["code"].asInt(), -32022);
    EXPECT_EQ(later["error"]["data"]["requested"].asString(), "2027-01-01");
    stateless.CloseInput();
    EXPECT_EQ(stateless.Finish().exitCode, 0);
}

TEST_F(McpRoadE2e, HostWithMcpOffIsReportedAsDisabled) {
    SetMcpEnabled(0);
    ASSERT_TRUE(StartRoad({"--mcp"}));
    test::BridgeProcess bridge = Bridge();
    bridge.Write(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})" "\n");
    test::BridgeRun run = bridge.Finish();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find(R"("category":"mcp_disabled")"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Category: mcp_disabled"), std::string::npos) << run.err;
}

// The benchmark's host: a session file served without a service.
TEST_F(McpRoadE2e, LoadedSessionFileIsServedWithoutAService) {
    SetMcpEnabled(1);
    TransactionList list;
    for (uint32_t i = 1; i <= 3; ++i) {
        auto t = std::make_unique<HttpTransaction>();
        t->Id = i;
        t->ClientId = i;
        t->Url = "http://loaded.test/item/" + std::to_string(i);
        t->StatusCode = "200";
        t->Request.HeaderText = "GET /item/" + std::to_string(i) + " HTTP/1.1\r\nHost: loaded.test\r\n\r\n";
        t->Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
        const std::string content = "body" + std::to_string(i);
        t->Response.AddBlockCopy(0, content.data(), static_cast<int>(content.size()), 10);
        list.push_back(std::move(t));
    }
    const std::string file = dir / "loaded.xml";
    ASSERT_TRUE(SaveSessionFile(list, file));
    Child missing = Keep(Spawn({CORVANE_CAPTURE_HARNESS, "--no-session", "--load", dir / "absent.xml", "--mcp"}));
    EXPECT_EQ(WaitChild(missing.pid, 30s), 1) << "a session file that cannot be read ends the host";
    Child host = Keep(Spawn({CORVANE_CAPTURE_HARNESS, "--no-session", "--load", file, "--mcp"}));
    ASSERT_EQ(ReadLine(host.out, 30s), "ready");

    test::BridgeProcess bridge = Bridge();
    Exchange(bridge, R"({"jsonrpc":"2.0","id":9,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"raw","version":"1"}}})");
    bridge.Write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");
    Json::Value listed = Exchange(bridge, Call(1, "list_transactions", R"({"host":"loaded.test"})"));
    std::string urls;
    for (const auto& t : listed["result"]["structuredContent"]["transactions"]) urls += t["url"].asString() + " ";
    EXPECT_EQ(urls, "http://loaded.test/item/1 http://loaded.test/item/2 http://loaded.test/item/3 ")
        << ToCompactJson(listed);
    Json::Value body = Exchange(bridge, Call(2, "get_transaction", R"({"id":2})"));
    EXPECT_EQ(body["result"]["structuredContent"]["body"]["content"].asString(), "body2") << ToCompactJson(body);
    bridge.CloseInput();
    EXPECT_EQ(bridge.Finish().exitCode, 0);
    ::kill(host.pid, SIGTERM);
    EXPECT_EQ(WaitChild(host.pid, 30s), 0);
}

// An event stream captured through the real service with events too large
// to keep, read through the real bridge while the capture runs: the row
// says how many were not kept and why, and its body holds every small event.
TEST_F(McpRoadE2e, ACapturedEventStreamSaysTheEventsItDidNotKeep) {
    SetMcpEnabled(1);
    ASSERT_TRUE(StartRoad({"--mcp"}));
    Peer server = StartPeer({"python3", CORVANE_STREAMING_PEERS, "sse-serve", "2", "big"});
    ASSERT_NE(server.port, 0) << "the event server never listened";
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/events";
    ASSERT_EQ(RunProgram({"curl", "-sS", "-N", "--http1.1", "-x", proxyUrl(), "--max-time", "60", "-o", "/dev/null",
                          url})
                  .code,
              0);

    test::BridgeProcess bridge = Bridge();
    Exchange(bridge, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
                     R"("capabilities":{},"clientInfo":{"name":"raw","version":"1"}}})");
    bridge.Write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");
    int call = 1;
    Json::Value row;
    // The summary that counts what the service gave up closes the stream.
    ASSERT_TRUE(WaitUntil([&] {
        Json::Value listed = Exchange(bridge, Call(++call, "list_transactions", R"({"urlContains":"/events"})"));
        const Json::Value& rows = listed["result"]["structuredContent"]["transactions"];
        if (rows.size() != 1) return false;
        row = Exchange(bridge, Call(++call, "get_transaction", R"({"id":)" + rows[0]["id"].asString() + "}"));
        return row["result"]["structuredContent"]["sseEventsNotKept"].asInt() == 3;
    }, 30s)) << ToCompactJson(row);
    const Json::Value& shown = row["result"]["structuredContent"];
    const std::string reason = shown["sseEventsNotKeptReason"].asString();
    EXPECT_NE(reason.find("2 larger than the 262,144 bytes kept of one event"), std::string::npos) << reason;
    EXPECT_NE(reason.find("1 with a line longer than the capture service's 1,540,096 bytes"), std::string::npos)
        << reason;
    EXPECT_FALSE(shown["body"]["complete"].asBool());
    std::string events;
    for (int i = 1; i <= 8; ++i)
        events += "id: " + std::to_string(i) + "\nevent: tick\ndata: event " + std::to_string(i) + "\n\n";
    EXPECT_EQ(shown["body"]["content"].asString(), events);
    bridge.CloseInput();
    EXPECT_EQ(bridge.Finish().exitCode, 0);
}

// Through the real bridge: an event stream that lost events says how many
// and why, and of a WebSocket side whose messages are not all text, search
// finds what get_transaction shows, where it shows it.
TEST_F(McpRoadE2e, EventsNotKeptAndWebSocketTextAreToldAsGetTransactionShowsThem) {
    SetMcpEnabled(1);
    TransactionList list;
    auto events = std::make_unique<HttpTransaction>();
    events->Id = 1;
    events->Url = "http://loaded.test/events";
    events->StatusCode = "200";
    events->Request.HeaderText = "GET /events HTTP/1.1\r\nHost: loaded.test\r\n\r\n";
    events->Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n";
    events->IsSse = 1;
    events->SseSummaryReceived = 1;
    events->SseFinalResponseStateReceived = 1;
    for (int i = 1; i <= 2; ++i) {
        SseEvent e;
        e.Number = i * 2 - 1;
        e.Data = "small " + std::to_string(i);
        events->SseEvents.push_back(e);
    }
    events->SseTotalEvents = 3;
    events->SseEventsTooLarge = 1;
    events->SseEventsGivenUpByService = 1;
    list.push_back(std::move(events));

    auto chat = std::make_unique<HttpTransaction>();
    chat->Id = 2;
    chat->Url = "ws://loaded.test/chat";
    chat->StatusCode = "101";
    chat->IsWebsocket = 1;
    chat->Request.HeaderText = "GET /chat HTTP/1.1\r\nHost: loaded.test\r\nUpgrade: websocket\r\n\r\n";
    chat->Response.HeaderText = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n";
    auto frame = [](TransactionMessage& side, int packet, int opCode, const std::string& payload) {
        side.AddWebSocketFrame(packet, opCode, true, false, false, true, payload.data(),
                               static_cast<int>(payload.size()), packet, static_cast<int>(payload.size()) + 2);
    };
    std::string text;
    for (int i = 0; text.size() < 70000; ++i) text += "line " + std::to_string(i) + " of the first hour. ";
    frame(chat->Request, 1, 1, "hello from the client");
    frame(chat->Response, 2, 1, text);
    frame(chat->Response, 3, 2, std::string("\x00\x01\x02\x00", 4));
    std::string late(100000, '.');
    late.replace(late.size() - 20000, 12, "late-marker ");
    frame(chat->Response, 4, 1, late);
    list.push_back(std::move(chat));

    const std::string file = dir / "streams.xml";
    ASSERT_TRUE(SaveSessionFile(list, file));
    Child host = Keep(Spawn({CORVANE_CAPTURE_HARNESS, "--no-session", "--load", file, "--mcp"}));
    ASSERT_EQ(ReadLine(host.out, 30s), "ready");
    test::BridgeProcess bridge = Bridge();
    Exchange(bridge, R"({"jsonrpc":"2.0","id":9,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"raw","version":"1"}}})");
    bridge.Write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");

    Json::Value sse = Exchange(bridge, Call(1, "get_transaction", R"({"id":1})"))["result"]["structuredContent"];
    EXPECT_EQ(sse["sseEventsNotKept"].asInt(), 2) << ToCompactJson(sse);
    const std::string reason = sse["sseEventsNotKeptReason"].asString();
    EXPECT_NE(reason.find("262,144"), std::string::npos) << reason;
    EXPECT_NE(reason.find("1,540,096"), std::string::npos) << reason;
    EXPECT_FALSE(sse["body"]["complete"].asBool());
    EXPECT_EQ(sse["body"]["content"].asString(), "data: small 1\n\ndata: small 2\n\n");

    int id = 2;
    for (const std::string word : {"late-marker", "first hour", "hello from the client"}) {
        SCOPED_TRACE(word);
        Json::Value found = Exchange(bridge, Call(++id, "search_transactions", R"({"query":")" + word + R"("})"));
        const Json::Value& matches = found["result"]["structuredContent"]["matches"];
        ASSERT_EQ(matches.size(), 1u) << ToCompactJson(found);
        EXPECT_EQ(matches[0]["id"].asUInt(), 2u);
        const std::string side = matches[0]["field"].asString() == "requestBody" ? "request" : "response";
        Json::Value shown = Exchange(bridge, Call(++id, "get_transaction",
                                                  R"({"id":2,"side":")" + side + R"(","byteOffset":)" +
                                                      std::to_string(matches[0]["offset"].asInt64()) +
                                                      R"(,"maxBytes":)" + std::to_string(word.size()) + "}"));
        EXPECT_EQ(shown["result"]["structuredContent"]["body"]["content"].asString(), word) << ToCompactJson(shown);
    }
    bridge.CloseInput();
    EXPECT_EQ(bridge.Finish().exitCode, 0);
    ::kill(host.pid, SIGTERM);
    EXPECT_EQ(WaitChild(host.pid, 30s), 0);
}

}  // namespace
}  // namespace corvane::e2e
