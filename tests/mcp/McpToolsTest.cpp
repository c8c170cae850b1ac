#include "ui/mcp/McpTools.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include "platform/base/AtomicFile.h"
#include "support/Compress.h"
#include "support/GrpcWebText.h"
#include "support/TestSupport.h"
#include "views/streams/WebSocketFixtures.h"
#include "ui/mcp/McpJson.h"
#include "ui/mcp/McpSchemaValidator.h"
#include "ui/model/Base64.h"
#include "ui/model/HttpText.h"
#include "ui/model/JsonCodec.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace corvane {
namespace {

using test::TempDir;

std::unique_ptr<TransactionRecord> MakeRecord(uint32_t id, const std::string& url, const std::string& method = "GET",
                                              const std::string& status = "200") {
    auto r = std::make_unique<TransactionRecord>();
    r->Id = id;
    r->ClientId = id;
    r->Url = url;
    r->Method = method;
    r->StatusCode = status;
    auto scheme = url.find("://");
    r->Scheme = url.substr(0, scheme);
    auto hostStart = scheme + 3;
    auto pathStart = url.find('/', hostStart);
    r->ServerName = url.substr(hostStart, pathStart - hostStart);
    r->UrlPath = pathStart == std::string::npos ? "" : url.substr(pathStart);
    r->Request.HeaderText = method + " " + r->UrlPath + " HTTP/1.1\r\nHost: " + r->ServerName + "\r\n\r\n";
    r->Response.HeaderText = "HTTP/1.1 " + status + " OK\r\n\r\n";
    return r;
}

void SetBody(TransactionMessage& side, const std::string& body) {
    side.AddBlockCopy(1, body.data(), static_cast<int>(body.size()), 0);
}

McpTransactionSummary Summary(const std::string& host, const std::string& method, const std::string& status,
                              bool isClient = true, const std::string& path = "/") {
    McpTransactionSummary s;
    static uint32_t next = 1;
    s.id = next++;
    s.host = host;
    s.method = method;
    s.status = status;
    s.isClient = isClient;
    s.path = path;
    s.url = "http://" + host + path;
    return s;
}

// ---- list_transactions, summaries -----------------------------------------

TEST(McpToolsTest, ListFiltersAndPages) {
    std::vector<McpTransactionSummary> session;
    for (int i = 0; i < 600; ++i) session.push_back(Summary("api.example.com", "GET", "200"));
    session.push_back(Summary("other.test", "POST", "404", false));
    session.push_back(Summary("\xC3\xA4.test", "get", "500"));
    auto run = [&](const std::string& args) {
        Json::Value a = ParseMcpJson(args).value();
        return FilterTransactionSummaries(session, ParseListTransactionsArgs(a));
    };
    struct Case {
        const char* args;
        int64_t total, returned, skip;
    } cases[] = {
        {"{}", 602, 50, 0},
        {R"({"limit":1000})", 602, 500, 0},
        {R"({"skip":700})", 602, 0, 700},
        {R"({"skip":-3,"limit":0})", 602, 50, 0},
        {R"({"method":"get"})", 601, 50, 0},
        {R"({"method":"GE"})", 0, 0, 0},
        {R"({"host":"EXAMPLE"})", 600, 50, 0},
        {R"({"host":"\u00c4"})", 0, 0, 0},
        {R"({"status":"40"})", 0, 0, 0},
        {R"({"status":"404"})", 1, 1, 0},
        {R"({"isClient":false})", 1, 1, 0},
        {R"({"urlContains":"OTHER.test/"})", 1, 1, 0},
    };
    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Json::Value r = run(c.args);
        EXPECT_EQ(r["total"].asInt64(), c.total);
        EXPECT_EQ(r["returned"].asInt64(), c.returned);
        EXPECT_EQ(r["transactions"].size(), static_cast<Json::ArrayIndex>(c.returned));
        EXPECT_EQ(r["skip"].asInt64(), c.skip);
        std::string error;
        EXPECT_TRUE(ValidateToolResult(registry, "list_transactions", r, error)) << error;
    }
    Json::Value first = run("{}")["transactions"][0];
    EXPECT_EQ(first["id"].asUInt(), session[0].id) << "arrival order";
    Json::Value server = run(R"({"isClient":false})")["transactions"][0];
    EXPECT_TRUE(server.isMember("serverId"));
    EXPECT_FALSE(server.isMember("clientId"));
    EXPECT_TRUE(server["hasHttpError"].asBool());
    EXPECT_TRUE(first.isMember("clientId"));
    EXPECT_FALSE(first.isMember("serverId"));
}

TEST(McpToolsTest, StatusClassAndOutcome) {
    struct Case {
        const char* status;
        const char* cls;
        bool error;
    } cases[] = {{"", "none", false}, {"200 OK", "2xx", false}, {"2", "2xx", false}, {"404", "4xx", true},
                 {"503", "5xx", true}, {"101", "1xx", false}, {"301", "3xx", false}, {"x", "other", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(GetStatusClass(c.status), c.cls);
        EXPECT_EQ(HasHttpError(c.status), c.error);
    }
    struct Outcome {
        int code;
        bool websocket;
        bool arriving;
        const char* word;
    } outcomes[] = {{0, false, false, "complete"},       {1, false, false, "no_response"},
                    {2, true, false, "short_body"},      {3, true, false, "stream_closed"},
                    {3, false, false, "complete"},       {7, false, false, "complete"},
                    {0, false, true, "in_progress"},     {0, true, true, "in_progress"}};
    for (const auto& o : outcomes) {
        McpTransactionSummary s;
        s.outcomeCode = o.code;
        s.isWebsocket = o.websocket;
        s.responseArriving = o.arriving;
        EXPECT_EQ(BuildSummaryJson(s)["outcome"].asString(), o.word) << o.code << " " << o.arriving;
    }
}

// A response still to come or still arriving reads "in_progress", and its
// body not complete, until something ends it; what ended, or was loaded from
// a file, reads as before.
TEST(McpToolsTest, AResponseStillArrivingIsInProgressNotComplete) {
    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    struct Case {
        const char* name;
        std::function<void(TransactionRecord&)> set;
        const char* outcome;
        bool complete;
    } cases[] = {
        {"answered", [](TransactionRecord&) {}, "complete", true},
        {"no response head yet", [](TransactionRecord& r) { r.Response.HeaderText.clear(); }, "in_progress", false},
        {"body short of its size", [](TransactionRecord& r) { r.Response.ContentSizeUnzip = 10; }, "in_progress",
         false},
        {"event stream open", [](TransactionRecord& r) { r.IsSse = 1; }, "in_progress", false},
        {"event stream ended",
         [](TransactionRecord& r) {
             r.IsSse = 1;
             r.SseSummaryReceived = 1;
         },
         "complete", true},
        {"WebSocket open", [](TransactionRecord& r) { r.IsWebsocket = 1; }, "in_progress", false},
        {"ended without a response",
         [](TransactionRecord& r) {
             r.Response.HeaderText.clear();
             r.ProblemKind = kProblemNoResponse;
         },
         "no_response", false},
        {"loaded without a response",
         [](TransactionRecord& r) {
             r.Response.HeaderText.clear();
             r.ProblemKind = kProblemLoaded;
         },
         "complete", true},
        {"failed", [](TransactionRecord& r) {
             r.Response.HeaderText.clear();
             r.IsError = 1;
         },
         "complete", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = MakeRecord(1, "http://a.test/events");
        SetBody(r->Response, "abc");
        c.set(*r);
        McpTransactionDetail d;
        BuildTransactionDetail(*r, d);
        const Json::Value summary = BuildSummaryJson(d.summary);
        EXPECT_EQ(summary["outcome"].asString(), c.outcome);
        EXPECT_EQ(d.responseComplete, c.complete);
        std::string error;
        EXPECT_TRUE(ValidateToolResult(registry, "list_transactions",
                                       FilterTransactionSummaries({d.summary}, ListTransactionsQuery()), error))
            << error;
    }
}

TEST(McpToolsTest, NegativeDurationReadsAsZeroSoTheResultStaysValid) {
    auto r = MakeRecord(1, "http://a.test/x");
    r->Timings.sendStart = 5000;
    r->Timings.recvEnd = 4000;  // a clock step between the two stamps
    McpTransactionSummary s = BuildTransactionSummary(*r);
    EXPECT_EQ(s.durationMs, 0.0);
    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    std::string error;
    Json::Value list = FilterTransactionSummaries({s}, ListTransactionsQuery());
    EXPECT_TRUE(ValidateToolResult(registry, "list_transactions", list, error)) << error;
    r->Timings.recvEnd = 5250;
    EXPECT_EQ(BuildTransactionSummary(*r).durationMs, 250.0);
}

// ---- snapshots ---------------------------------------------------------------

void AddFrame(TransactionMessage& side, int packetId, int opCode, const std::string& payload) {
    side.AddWebSocketFrame(packetId, opCode, true, false, false, true, payload.data(), static_cast<int>(payload.size()),
                           0, static_cast<int>(payload.size()) + 2);
}

// A slice of a long WebSocket's body builds the body only as far as the
// slice reaches, and reads as a slice of the whole body does.
TEST(McpToolsTest, ASliceOfALongWebSocketBuildsOnlyWhatItReaches) {
    auto r = MakeRecord(1, "ws://a.test/reload");
    r->IsWebsocket = 1;
    std::string whole;
    for (int i = 0; i < 2000; ++i) {
        std::string message = "{\"reload\":" + std::to_string(i) + "}";
        message.resize(1000, ' ');
        AddFrame(r->Response, 2 * i + 2, 1, message);
        whole += message;
        if (i % 100 == 0) AddFrame(r->Response, 2 * i + 3, 9, "ping");
    }
    AddFrame(r->Request, 1, 1, std::string(3000, 'q'));
    const int64_t total = static_cast<int64_t>(whole.size());
    struct Case {
        int64_t offset;
        int64_t maxBytes;  // 0: not given
        uint64_t mostBuilt;
    };
    const Case cases[] = {
        {0, 100, 4000},
        {0, 0, kMcpDefaultSliceBytes + 4000},
        {1500, 3000, 8500},
        {total - 10, 100, uint64_t(total) + 4000},
        {total + 5, 10, uint64_t(total) + 4000},
        {-7, 20, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.maxBytes));
        Json::Value args(Json::objectValue);
        args["id"] = 1;
        args["byteOffset"] = Json::Int64(c.offset);
        if (c.maxBytes > 0) args["maxBytes"] = Json::Int64(c.maxBytes);
        const uint64_t before = SideBodyBytesBuilt();
        McpToolResult result = GetTransactionTool(r.get(), args, {});
        const uint64_t built = SideBodyBytesBuilt() - before;
        ASSERT_FALSE(result.failed) << result.errorText;
        const Json::Value& body = result.structuredContent["body"];
        const int64_t offset = std::clamp<int64_t>(c.offset, 0, total);
        const int64_t count = std::min<int64_t>(c.maxBytes > 0 ? c.maxBytes : kMcpDefaultSliceBytes, total - offset);
        EXPECT_EQ(body["total"].asInt64(), total);
        EXPECT_EQ(body["byteOffset"].asInt64(), offset);
        EXPECT_EQ(body["returned"].asInt64(), count);
        EXPECT_EQ(body["truncated"].asBool(), offset + count < total);
        EXPECT_EQ(body["content"].asString(), whole.substr(static_cast<size_t>(offset), static_cast<size_t>(count)));
        EXPECT_LE(built, c.mostBuilt) << "of a body of " << total << " bytes";
    }
}

TEST(McpToolsTest, WebSocketBodiesLeaveControlFramesOutAndTheFirstCloseWins) {
    auto r = MakeRecord(1, "ws://a.test/chat");
    r->IsWebsocket = 1;
    AddFrame(r->Request, 1, 1, "hello");
    AddFrame(r->Request, 2, 9, "ping");
    AddFrame(r->Request, 3, 10, "pong");
    AddFrame(r->Request, 4, 2, "!");
    AddFrame(r->Request, 9, 8, std::string("\x03\xE8", 2) + "bye");
    AddFrame(r->Response, 7, 8, std::string("\x03\xE9", 2));
    McpTransactionDetail d;
    BuildTransactionDetail(*r, d);
    EXPECT_EQ(d.requestBody, "hello!");
    EXPECT_EQ(d.summary.requestBodySize, 6);
    ASSERT_TRUE(d.webSocketClose.present);
    EXPECT_FALSE(d.webSocketClose.fromClient) << "the response side's close has the lower packet id";
    EXPECT_EQ(d.webSocketClose.code, 1001);
    EXPECT_EQ(d.webSocketClose.reason, "");
    EXPECT_TRUE(d.responseComplete);

    struct Close {
        std::string payload;
        bool codePresent;
        int code;
        const char* reason;
    } closes[] = {{"", false, 0, ""}, {"\x03", false, 0, ""}, {"\x03\xE8", true, 1000, ""}, {"\x03\xE8ok", true, 1000, "ok"}};
    for (const auto& c : closes) {
        auto w = MakeRecord(2, "ws://a.test/");
        w->IsWebsocket = 1;
        AddFrame(w->Request, 1, 8, c.payload);
        BuildTransactionDetail(*w, d);
        EXPECT_TRUE(d.webSocketClose.fromClient);
        EXPECT_EQ(d.webSocketClose.codePresent, c.codePresent) << c.payload.size();
        EXPECT_EQ(d.webSocketClose.code, c.code);
        EXPECT_EQ(d.webSocketClose.reason, c.reason);
    }
    // The cached size follows new frames.
    AddFrame(r->Request, 10, 1, "more");
    EXPECT_EQ(BuildTransactionSummary(*r).requestBodySize, 10);
}

// A side whose messages capture kept compressed is listed with the size
// get_transaction gives it, what the messages inflate to, not their size on
// the wire.
TEST(McpToolsTest, AWebSocketSideKeptCompressedIsListedWithItsDecodedSize) {
    auto r = test::MakeWebSocketRecord("permessage-deflate");
    r->Id = 1;
    r->Url = "wss://a.test/hmr";
    test::MessageDeflater deflater;
    uint64_t wire = 0, plain = 0;
    for (int i = 0; i < 6; ++i) {
        std::string message = "{\"seq\":" + std::to_string(i) + ",\"graph\":\"";
        message.append(200000, static_cast<char>('a' + i));
        message += "\"}";
        const std::string packed = deflater.Compress(message);
        ASSERT_EQ(r->Response.AddWebSocketFrame(i + 1, 1, true, true, false, false, packed.data(),
                                                static_cast<int>(packed.size()), 0, static_cast<int>(packed.size()) + 4),
                  i);
        wire += packed.size();
        plain += message.size();
    }
    ASSERT_EQ(r->Response.KeptCompressedMessages, 6);
    const McpTransactionSummary s = BuildTransactionSummary(*r);
    EXPECT_EQ(static_cast<uint64_t>(s.responseBodySize), plain) << "on the wire it is " << wire;
    Json::Value args(Json::objectValue);
    args["id"] = 1;
    McpToolResult got = GetTransactionTool(r.get(), args, {});
    ASSERT_FALSE(got.failed) << got.errorText;
    EXPECT_EQ(got.structuredContent["body"]["total"].asUInt64(), static_cast<uint64_t>(s.responseBodySize));
    EXPECT_EQ(got.structuredContent["responseBodySize"].asUInt64(), plain);
}

// A gRPC-Web call in the text form reads over MCP as the same call in the
// binary form: the body is the frames, its Base64 undone (padded chunks one
// after another, as a streaming server sends them), listed with that size,
// with a note that says so.
TEST(McpToolsTest, AGrpcWebTextCallReadsAsTheBinaryForm) {
    const std::vector<std::string> frames = {test::GrpcWebFrame(test::Gzip("{\"reply\":1}"), 1),
                                             test::GrpcWebFrame(test::Gzip("{\"reply\":2}"), 1),
                                             test::GrpcWebTrailerFrame("grpc-status:0\r\n")};
    std::string binary;
    for (const std::string& f : frames) binary += f;
    const std::string ask = test::GrpcWebFrame("ask");
    Json::Value read[2];
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        const std::string type = text ? "application/grpc-web-text" : "application/grpc-web+proto";
        auto r = MakeRecord(1, "http://a.test/pkg.Feed/Watch", "POST");
        r->IsGrpc = 1;
        r->Request.HeaderText = "POST /pkg.Feed/Watch HTTP/1.1\r\nHost: a.test\r\nContent-Type: " + type + "\r\n\r\n";
        r->Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\n\r\n";
        SetBody(r->Request, text ? test::Base64(ask) : ask);
        // The text answer arrives in pieces that cut its chunks anywhere.
        const std::string answer = text ? test::GrpcWebTextBody(frames) : binary;
        for (size_t at = 0; at < answer.size(); at += 7)
            r->Response.AddBlockCopy(2, answer.data() + at, static_cast<int>(std::min<size_t>(7, answer.size() - at)), 0);
        const McpTransactionSummary s = BuildTransactionSummary(*r);
        EXPECT_EQ(s.responseBodySize, static_cast<int32_t>(binary.size()));
        EXPECT_EQ(s.requestBodySize, static_cast<int32_t>(ask.size()));
        for (const char* side : {"request", "response"}) {
            Json::Value args(Json::objectValue);
            args["id"] = 1;
            args["side"] = side;
            McpToolResult got = GetTransactionTool(r.get(), args, {});
            ASSERT_FALSE(got.failed) << got.errorText;
            read[text][std::string(side) == "request"] = got.structuredContent["body"];
        }
    }
    for (int side : {0, 1}) {
        EXPECT_EQ(read[1][side]["content"], read[0][side]["content"]);
        EXPECT_EQ(read[1][side]["total"], read[0][side]["total"]);
        EXPECT_FALSE(read[0][side].isMember("decodeNote"));
        EXPECT_NE(read[1][side]["decodeNote"].asString().find("Base64 undone"), std::string::npos);
    }
    EXPECT_EQ(read[0][0]["content"].asString(), EncodeBase64(binary));
}

TEST(McpToolsTest, AWebSocketFrameKeptInPartCountsItsLengthAndLeavesTheBodyIncomplete) {
    auto r = MakeRecord(1, "ws://a.test/bomb");
    r->IsWebsocket = 1;
    AddFrame(r->Request, 1, 2, "up");
    AddFrame(r->Response, 2, 2, "first bytes");
    AddFrame(r->Response, 3, 8, std::string("\x03\xE8", 2));
    McpTransactionDetail d;
    BuildTransactionDetail(*r, d);
    EXPECT_TRUE(d.responseComplete) << "closed, every frame whole";
    auto cut = MakeRecord(2, "ws://a.test/bomb");
    cut->IsWebsocket = 1;
    AddFrame(cut->Request, 1, 2, "up");
    AddFrame(cut->Response, 2, 2, "first bytes");
    cut->Response.Blocks.back().CutFromLength = 8 << 20;
    AddFrame(cut->Response, 3, 8, std::string("\x03\xE8", 2));
    BuildTransactionDetail(*cut, d);
    EXPECT_EQ(d.responseBody, "first bytes") << "what is kept";
    EXPECT_EQ(d.summary.responseBodySize, 8 << 20) << "the length the message had";
    EXPECT_FALSE(d.responseComplete) << "a body kept in part never reads as whole";
    EXPECT_TRUE(d.requestComplete);
}

TEST(McpToolsTest, SseTextIsRebuiltFromTheEvents) {
    auto r = MakeRecord(1, "http://a.test/events");
    r->IsSse = 1;
    SseEvent e;
    e.HasEventId = 1;
    e.EventId = "7";
    e.HasEventType = 1;
    e.EventType = "tick";
    e.Data = "one\r\ntwo";
    r->SseEvents.push_back(e);
    SseEvent trailing;
    trailing.Data = "last\n";
    r->SseEvents.push_back(trailing);
    EXPECT_EQ(BuildSseBodyText(*r), "id: 7\nevent: tick\ndata: one\ndata: two\n\ndata: last\ndata: \n\n");
    McpTransactionDetail d;
    BuildTransactionDetail(*r, d);
    EXPECT_TRUE(d.responseReconstructed);
    EXPECT_FALSE(d.responseComplete) << "no final state yet";
    EXPECT_EQ(d.summary.responseBodySize, static_cast<int32_t>(d.responseBody.size()));
    r->SseFinalResponseStateReceived = 1;
    BuildTransactionDetail(*r, d);
    EXPECT_TRUE(d.responseComplete);
}

TEST(McpToolsTest, ResponseWithoutAnswerIsNeverComplete) {
    for (int problem : {kProblemNoResponse, kProblemTruncated}) {
        auto r = MakeRecord(1, "http://a.test/");
        SetBody(r->Response, "abc");
        r->ProblemKind = problem;
        McpTransactionDetail d;
        BuildTransactionDetail(*r, d);
        EXPECT_FALSE(d.responseComplete) << problem;
    }
    auto r = MakeRecord(1, "http://a.test/");
    SetBody(r->Response, "abc");
    r->Response.ContentSizeUnzip = 10;
    McpTransactionDetail d;
    BuildTransactionDetail(*r, d);
    EXPECT_FALSE(d.responseComplete) << "shorter than declared";
}

TEST(McpToolsTest, BodyFilesArePrivateReplacedAndRemovedSafely) {
    TempDir dir;
    const std::string folder = dir.path() + "/private/bodies";
    std::string first = WriteBodyToTempFile(5, "response", "first", folder);
    std::string second = WriteBodyToTempFile(5, "response", "second", folder);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(first, second);
    EXPECT_EQ(second, folder + "/transaction-5-response.bin");
    EXPECT_EQ(test::ReadFile(second), "second");
    struct stat st {};
    ASSERT_EQ(::stat(second.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A planted link is neither followed when writing nor when cleaning up.
    test::WriteFile(dir / "victim", "keep");
    ASSERT_EQ(::symlink((dir / "victim").c_str(), (folder + "/transaction-6-request.bin").c_str()), 0);
    EXPECT_EQ(WriteBodyToTempFile(6, "request", "x", folder), "");
    EXPECT_EQ(test::ReadFile(dir / "victim"), "keep");
    DeleteMcpTempFiles(folder);
    EXPECT_NE(::lstat(second.c_str(), &st), 0);
    EXPECT_EQ(test::ReadFile(dir / "victim"), "keep");

    // A folder that is not private is refused.
    const std::string open = dir.path() + "/open";
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    EXPECT_EQ(WriteBodyToTempFile(1, "request", "x", open), "");
}

// ---- get_transaction -----------------------------------------------------------

// A body's pieces joined, as the file they make holds them.
std::string Joined(const McpBodyPieces& pieces) {
    std::string body;
    pieces([&](std::string_view piece) {
        body.append(piece);
        return true;
    });
    return body;
}

Json::Value Call(TransactionRecord* r, const std::string& args, std::string* path = nullptr) {
    McpToolResult result = FinishHere(
        GetTransactionTool(r, ParseMcpJson(args).value(), [&](uint32_t, const std::string&, const McpBodyPieces& pieces) {
            if (path) *path = Joined(pieces);
            return path ? std::string("/private/file") : std::string();
        }));
    if (result.failed) return Json::Value(result.errorText);
    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    std::string error;
    EXPECT_TRUE(ValidateToolResult(registry, "get_transaction", result.structuredContent, error)) << error;
    return result.structuredContent;
}

TEST(McpToolsTest, GetTransactionSlicesBodies) {
    auto r = MakeRecord(3, "http://a.test/big", "POST");
    SetBody(r->Request, "request body");
    SetBody(r->Response, std::string(100000, 'a'));
    r->ResponseContentType = "text/plain; charset=utf-8";
    struct Case {
        const char* args;
        const char* side;
        int64_t offset, returned;
        bool truncated;
    } cases[] = {
        {R"({"id":3})", "response", 0, 65536, true},
        {R"({"id":3,"byteOffset":65536})", "response", 65536, 34464, false},
        {R"({"id":3,"byteOffset":200000})", "response", 100000, 0, false},
        {R"({"id":3,"side":"request"})", "request", 0, 12, false},
        {R"({"id":3,"maxBytes":10})", "response", 0, 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Json::Value body = Call(r.get(), c.args)["body"];
        EXPECT_EQ(body["side"].asString(), c.side);
        EXPECT_EQ(body["byteOffset"].asInt64(), c.offset);
        EXPECT_EQ(body["returned"].asInt64(), c.returned);
        EXPECT_EQ(body["truncated"].asBool(), c.truncated);
        EXPECT_EQ(body["content"].asString().size(), static_cast<size_t>(c.returned));
        EXPECT_TRUE(body["isText"].asBool());
    }
    EXPECT_EQ(Call(nullptr, R"({"id":77})").asString(), "transaction 77 is not in the session");
}

// A body capture kept as received comes decoded, with a note on why it was
// kept; past the decoding limit it is its first bytes and not complete; one
// that does not decode comes as received, marked and explained.
TEST(McpToolsTest, GetTransactionDecodesABodyKeptAsReceivedAndSaysWhy) {
    std::string json = "[";
    while (json.size() < 200000) json += "{\"n\":" + std::to_string(json.size()) + "},";
    json += "0]";
    std::string damaged = test::Gzip(json);
    damaged[damaged.size() / 2] ^= 0x55;
    struct Case {
        const char* name;
        std::string wire;
        bool mark;
        std::string content;
        bool decodeFailed;
        const char* noteHas;  // none: no note
    } cases[] = {
        {"kept, decoded", test::Gzip(json), true, json.substr(0, 65536), false, "shown decoded"},
        {"kept, damaged", damaged, true, damaged.substr(0, 65536), true, "could not be decoded"},
        {"decoded by capture", json, false, json.substr(0, 65536), false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = MakeRecord(9, "http://a.test/bundle");
        r->Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n\r\n";
        r->ResponseContentType = "application/json";
        SetBody(r->Response, c.wire);
        r->ResponseDecodingFailed = c.mark ? 1 : 0;
        for (const char* args : {R"({"id":9})", R"({"id":9,"toFile":true})"}) {
            SCOPED_TRACE(args);
            std::string written;
            const Json::Value body = Call(r.get(), args, &written)["body"];
            EXPECT_EQ(body["decodeFailed"].asBool(), c.decodeFailed);
            EXPECT_EQ(body.isMember("decodeNote"), c.noteHas != nullptr);
            if (c.noteHas) EXPECT_NE(body["decodeNote"].asString().find(c.noteHas), std::string::npos) << body.toStyledString();
            const std::string& whole = c.mark && !c.decodeFailed ? json : c.wire;
            if (body.isMember("path")) {
                EXPECT_TRUE(written == whole);
                continue;
            }
            EXPECT_EQ(body["total"].asUInt64(), whole.size());
            const std::string content = body["payloadBase64"].asBool() ? DecodeBase64(body["content"].asString()).value_or("")
                                                                        : body["content"].asString();
            EXPECT_TRUE(content == c.content);
        }
        // search_traffic finds what get_transaction shows: the decoded text.
        std::vector<std::unique_ptr<TransactionRecord>> records;
        records.push_back(std::move(r));
        Json::Value query(Json::objectValue);
        query["query"] = "{\"n\":1},";
        const Json::Value found = SearchTransactions(records, query);
        EXPECT_EQ(found["returned"].asInt(), c.decodeFailed ? 0 : 1) << ToCompactJson(found);
    }
}

TEST(McpToolsTest, SliceIsCappedWhateverMaxBytesSays) {
    const std::string huge(kMcpMaxSliceBytes + 100, 'b');
    Json::Value body = BuildBodyJson(huge, true, false, false, "text/plain", "response", 0, 2147483647);
    EXPECT_EQ(body["returned"].asInt64(), kMcpMaxSliceBytes);
    EXPECT_TRUE(body["truncated"].asBool()) << "the client goes on at byteOffset + returned";
}

// Serves get_transaction over one record, as the service does.
class OneRecordTools final : public McpToolHandler {
public:
    explicit OneRecordTools(TransactionRecord* record) : record_(record) {}
    McpToolResult CallTool(const std::string&, const Json::Value& arguments) override {
        return GetTransactionTool(record_, arguments, {});
    }

private:
    TransactionRecord* record_;
};

TEST(McpToolsTest, BodySlicesCountTheirEncodedSizeAndStillCoverTheWholeBody) {
    std::string binary(5 << 20, '\0');
    uint32_t x = 2463534242u;
    for (char& c : binary) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    std::string escaped;  // text whose every character grows when written as JSON, twice
    while (escaped.size() < (5u << 20)) escaped += "\"\\\xE2\x80\x8B";
    struct Case {
        const char* name;
        const std::string& body;
        const char* contentType;
        bool binary;
    } cases[] = {{"binary, Base64", binary, "application/octet-stream", true},
                 {"text of quotes, backslashes and escaped characters", escaped, "text/plain; charset=utf-8", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = MakeRecord(3, "http://a.test/huge");
        r->Response.HeaderText = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + c.contentType + "\r\n\r\n";
        SetBody(r->Response, c.body);
        McpToolRegistry registry;
        BuildMcpToolCatalog(registry);
        OneRecordTools tools(r.get());
        McpServer server(&registry, &tools);
        server.HandleMessage(
            R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})");
        int64_t offset = 0;
        std::string joined;
        int slices = 0;
        for (bool more = true; more && slices < 10; ++slices) {
            const std::string reply = server.HandleMessage(
                R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_transaction","arguments":{"id":3,"maxBytes":4194304,"byteOffset":)" +
                std::to_string(offset) + "}}}");
            ASSERT_LE(reply.size(), kMcpMaxReplyBytes) << "slice " << slices;
            JsonLimits limits;
            limits.maxBytes = reply.size();
            Json::Value parsed = JsonCodec::Parse(reply, limits).value();
            const Json::Value& body = parsed["result"]["structuredContent"]["body"];
            ASSERT_EQ(body["byteOffset"].asInt64(), offset);
            ASSERT_GT(body["returned"].asInt64(), 0);
            EXPECT_EQ(body["payloadBase64"].asBool(), c.binary);
            if (c.binary) joined += DecodeBase64(body["content"].asString()).value();
            offset += body["returned"].asInt64();
            more = body["truncated"].asBool();
        }
        EXPECT_EQ(offset, static_cast<int64_t>(c.body.size()));
        EXPECT_GE(slices, 2) << "a 4 MiB slice of this body does not fit one reply";
        if (c.binary) {
            EXPECT_TRUE(joined == c.body) << "the slices rebuild the body byte for byte";
        }
    }
}

TEST(McpToolsTest, ACurlCommandTooLargeForOneReplyLeavesTheBodyOut) {
    auto r = MakeRecord(4, "http://a.test/upload", "POST");
    r->Request.HeaderText = "POST /upload HTTP/1.1\r\nHost: a.test\r\nX-Kept: 1\r\n\r\n";
    const std::string body(6 << 20, 'q');
    SetBody(r->Request, body);
    McpToolResult result = ExportAsCurlTool(r.get(), ParseMcpJson(R"({"id":4})").value());
    ASSERT_FALSE(result.failed);
    EXPECT_LE(McpToolReplyCost(result.structuredContent), kMcpToolResultBudgetBytes);
    EXPECT_TRUE(result.structuredContent["bodyOmitted"].asBool());
    EXPECT_EQ(result.structuredContent["requestBodySize"].asInt64(), static_cast<int64_t>(body.size()));
    const std::string command = result.structuredContent["command"].asString();
    EXPECT_EQ(command.find("--data-binary"), std::string::npos);
    EXPECT_NE(command.find("X-Kept: 1"), std::string::npos) << command;
}

TEST(McpToolsTest, BinaryBodiesComeAsBase64AndTextIsPrintable) {
    auto r = MakeRecord(3, "http://a.test/");
    SetBody(r->Response, std::string("a\0b", 3));
    Json::Value body = Call(r.get(), R"({"id":3})")["body"];
    EXPECT_FALSE(body["isText"].asBool());
    EXPECT_TRUE(body["payloadBase64"].asBool());
    EXPECT_FALSE(body.isMember("textEncoding"));
    EXPECT_EQ(body["content"].asString(), "YQBi");

    EXPECT_EQ(RenderPrintableText("a\xE2\x80\x8B" "b\tc\r\n\x7F"), "a\\u200Bb\tc\r\n\\u007F");
    EXPECT_EQ(RenderPrintableText("\xEF\xBB\xBFx\xC2\xAD"), "\\uFEFFx\\u00AD");
    EXPECT_EQ(RenderPrintableText("\xFF\xE2\x80"), "\xFF\xE2\x80") << "broken sequences pass byte by byte";
}

TEST(McpToolsTest, HeaderBlocksGiveHeadersAndWarnings) {
    struct Case {
        const char* name;
        std::string text;
        std::string headers;
        std::string warnings;
    } cases[] = {
        {"request line ignored", "GET / HTTP/1.1\r\nA: 1\r\n\r\n", R"([{"name":"A","value":"1"}])", "[]"},
        {"status line ignored", "HTTP/1.1 200 OK\nB:  x  \n", R"([{"name":"B","value":"x"}])", "[]"},
        {"start line on line 2", "A: 1\nGET / HTTP/1.1\n", R"([{"name":"A","value":"1"}])",
         R"([{"lineNumber":2,"reason":"missing_colon"}])"},
        {"pseudo header", ":authority: a.test\n", R"([{"name":":authority","value":"a.test"}])", "[]"},
        {"two colons", "::x\n", "[]", R"([{"lineNumber":1,"reason":"invalid_name"}])"},
        {"empty name", ":x\n", "[]", R"([{"lineNumber":1,"reason":"empty_name"}])"},
        {"space in name", "A B: 1\n", "[]", R"([{"lineNumber":1,"reason":"invalid_name"}])"},
        {"continuation", "A: 1\n folded\n", R"([{"name":"A","value":"1"}])",
         R"([{"lineNumber":2,"reason":"continuation_line"}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value block = BuildHeadersJson(c.text);
        EXPECT_EQ(ToCompactJson(block["headers"]), c.headers);
        EXPECT_EQ(ToCompactJson(block["headerWarnings"]), c.warnings);
        EXPECT_EQ(block["header"].asString(), c.text);
    }
    std::string many;
    for (int i = 0; i < 20; ++i) many += "bad line\n";
    Json::Value block = BuildHeadersJson("HTTP/1.1 200 OK\n" + many);
    EXPECT_EQ(block["headerWarnings"].size(), 16u);
    EXPECT_TRUE(block["headerWarningsTruncated"].asBool());
}

TEST(McpToolsTest, ToFileReturnsThePathInsteadOfContent) {
    auto r = MakeRecord(3, "http://a.test/");
    SetBody(r->Response, "whole body");
    std::string written;
    Json::Value v = Call(r.get(), R"({"id":3,"toFile":true})", &written);
    EXPECT_EQ(written, "whole body");
    EXPECT_EQ(ToCompactJson(v["body"]),
              R"({"complete":true,"decodeFailed":false,"path":"/private/file","side":"response","total":10})");
    EXPECT_EQ(Call(r.get(), R"({"id":3,"toFile":true})").asString(),
              "the body could not be written to a temporary file");
}

// ---- export_as_curl --------------------------------------------------------------

TEST(McpToolsTest, CurlCommandKeepsHeadersButHostAndLength) {
    McpTransactionDetail d;
    d.summary.url = "http://a.test/x?\"q\"";
    d.requestHeaders = "POST /x HTTP/1.1\r\nHOST: a.test\r\ncontent-Length: 2\r\nX-Host: y\r\nAccept:\r\nnocolon\r\n\r\n";
    d.requestBody = "{\n}";
    CurlCommand c = BuildCurlCommand(d);
    EXPECT_EQ(c.command,
              "curl -q -g --path-as-is -X 'GET' --url 'http://a.test/x?\"q\"' -H 'X-Host: y' -H 'Accept;' "
              "-H 'User-Agent:' -H 'Content-Type:' -H 'Expect:' --data-raw '{\n}'");
    EXPECT_FALSE(c.bodyOmitted);
    EXPECT_EQ(c.requestBodySize, 3);
    // Bodies that are not text come through stdin from printf.
    struct Piped {
        std::string body;
        const char* format;
    } piped[] = {{std::string("a\0b", 3), "'a\\000b'"}, {"a\fb", "'a\\014b'"}, {"%'\\\x80", "'%%\\047\\134\\200'"}};
    for (const Piped& p : piped) {
        d.requestBody = p.body;
        c = BuildCurlCommand(d);
        EXPECT_FALSE(c.bodyOmitted);
        EXPECT_EQ(c.requestBodySize, static_cast<int32_t>(p.body.size()));
        EXPECT_EQ(c.command.rfind(std::string("printf ") + p.format + " | curl ", 0), 0u) << c.command;
        EXPECT_EQ(c.command.substr(c.command.size() - 17), " --data-binary @-") << c.command;
    }
    d.requestBody.clear();
    EXPECT_FALSE(BuildCurlCommand(d).bodyOmitted);
    EXPECT_EQ(QuoteCurlArgument("it's"), "'it'\\''s'");
}

TEST(McpToolsTest, CopyAsCurlGivesOneLinePerRecordInOrder) {
    auto get = MakeRecord(1, "http://a.test/one");
    auto post = MakeRecord(2, "http://b.test/two", "POST");
    SetBody(post->Request, "x=1");
    EXPECT_EQ(BuildCurlCommandLines({post.get(), nullptr, get.get()}),
              "curl -q -g --path-as-is -X 'POST' --url 'http://b.test/two' -H 'User-Agent:' -H 'Accept:' "
              "-H 'Content-Type:' -H 'Expect:' --data-raw 'x=1'\n"
              "curl -q -g --path-as-is -X 'GET' --url 'http://a.test/one' -H 'User-Agent:' -H 'Accept:'");
    EXPECT_EQ(BuildCurlCommandLines({}), "");
}

// Accepts one HTTP/1.1 request on loopback and keeps its bytes.
class LoopbackEcho {
public:
    LoopbackEcho() {
        fd_ = test::ListenOnLoopback(port_);
        thread_ = std::thread([this] {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string data;
            char buf[4096];
            for (;;) {
                auto end = data.find("\r\n\r\n");
                if (end != std::string::npos) {
                    size_t length = 0;
                    auto at = data.find("Content-Length: ");
                    if (at != std::string::npos && at < end) length = std::stoul(data.substr(at + 16));
                    if (data.size() >= end + 4 + length) break;
                }
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                data.append(buf, static_cast<size_t>(n));
            }
            request_ = data;
            // Five bytes announced, sent unless the request was a HEAD, on a
            // connection kept open until the client closes it: a client that
            // takes a HEAD for a GET waits for them in vain.
            std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
            if (data.rfind("HEAD ", 0) != 0) reply += "hello";
            ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            while (::recv(c, buf, sizeof buf, 0) > 0) {
            }
            ::close(c);
        });
    }
    ~LoopbackEcho() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (thread_.joinable()) thread_.join();
    }
    uint16_t port() const { return port_; }
    // The request once the server has answered it.
    const std::string& Request() {
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    std::string request_;
    uint16_t port_ = 0;
    int fd_ = -1;
    std::thread thread_;
};

TEST(McpToolsTest, CurlCommandRunByBashSendsExactlyTheCapturedBytes) {
    TempDir dir;
    const std::string marker = dir / "ran";
    struct Case {
        const char* name;
        std::string value;
        std::string body;
        bool omitted;
    } cases[] = {
        {"command substitution", "$(touch " + marker + ")", "$(touch " + marker + ")", false},
        {"backtick", "`touch " + marker + "`", "a`touch " + marker + "`b", false},
        {"single quote", "it's 'quoted'", "'", false},
        {"double quote and bang", "say \"hi\"! !! \\n", "!$HOME \"x\"", false},
        {"line breaks in the body", "v", "line1\r\nline2\n", false},
        {"NUL in the body", "v", std::string("a\0b", 3), false},
        {"form feed in the body", "v", "a\fb", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackEcho echo;
        McpTransactionDetail d;
        d.summary.method = "POST";
        d.summary.url = "http://127.0.0.1:" + std::to_string(echo.port()) + "/p";
        d.requestHeaders = "POST /p HTTP/1.1\r\nHost: x\r\nX-Test: " + c.value + "\r\n\r\n";
        d.requestBody = c.body;
        CurlCommand cmd = BuildCurlCommand(d);
        EXPECT_EQ(cmd.bodyOmitted, c.omitted);
        test::WriteFile(dir / "cmd.sh", cmd.command + " -s -o /dev/null\n");
        std::string run = "env -i PATH=/usr/bin:/bin /bin/bash " + (dir / "cmd.sh") + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(run.c_str()), 0) << cmd.command;
        const std::string& got = echo.Request();
        EXPECT_NE(got.find("\r\nX-Test: " + c.value + "\r\n"), std::string::npos) << got;
        std::string sentBody = got.substr(got.find("\r\n\r\n") + 4);
        EXPECT_EQ(sentBody, c.omitted ? "" : c.body);
        struct stat st {};
        EXPECT_NE(::stat(marker.c_str(), &st), 0) << "nothing of the captured text ran";
    }
}

// Runs the text with bash -c in `cwd`, with only PATH and HOME set, and
// returns its exit code. A text too long for one argument (as a user would
// paste or save it) is read by bash from `script` instead.
int RunWithBash(const std::string& command, const std::string& cwd, const std::string& home,
                const std::string& script) {
    const bool fromFile = command.size() > 100 * 1024;
    if (fromFile) test::WriteFile(script, command + "\n");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(120);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        const std::string homeVar = "HOME=" + home;
        char* const inlineArgv[] = {const_cast<char*>("bash"), const_cast<char*>("-c"),
                                     const_cast<char*>(command.c_str()), nullptr};
        char* const fileArgv[] = {const_cast<char*>("bash"), const_cast<char*>(script.c_str()), nullptr};
        char* const* argv = fromFile ? fileArgv : inlineArgv;
        char* const envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>(homeVar.c_str()), nullptr};
        ::execve("/bin/bash", argv, envp);
        ::_exit(121);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(McpToolsTest, CurlCommandReplaysTheCapturedRequestByteForByte) {
    TempDir dir;
    const std::string work = dir / "work";
    const std::string home = dir / "home";
    ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    // The user's own curl settings, which a replay must not pick up.
    test::WriteFile(home + "/.curlrc", "header = \"X-From-Curlrc: 1\"\noutput = \"curlrc-output\"\n");
    const std::string secret = dir / "secret";
    test::WriteFile(secret, "the contents of a local file");
    std::string allBytes;
    for (int b = 0; b < 256; ++b) allBytes.push_back(static_cast<char>(b));
    const std::string longText(200 * 1024, 'L');

    struct Case {
        const char* name;
        std::string method;
        std::string target;
        std::string headers;  // lines after Host, each ending in CR LF
        std::string body;
        bool contentLength;
    } cases[] = {
        {"body naming a local file", "POST", "/upload", "User-Agent: app/1\r\nAccept: */*\r\nContent-Type: text/plain\r\n",
         "@" + secret, true},
        {"brackets and braces in the URL", "GET", "/search?a[]=1&b={x,y}&c[0]=[1-2]", "Accept: */*\r\n", "", false},
        {"dot segments in the path", "GET", "/a/./b/../c", "User-Agent: app/1\r\n", "", false},
        {"HEAD", "HEAD", "/h", "User-Agent: app/1\r\nAccept: */*\r\n", "", false},
        {"empty header value", "GET", "/e", "X-Empty:\r\nX-After: 1\r\n", "", false},
        {"quotes and line breaks", "PUT", "/q",
         "User-Agent: a 'b' \"c\"\r\nAccept: text/*\r\nContent-Type: application/json\r\n",
         "{\"it's\": \"$HOME `id` \\\\ %s\"}\r\nline two\n!! end", true},
        {"binary body", "POST", "/bin", "Content-Type: application/octet-stream\r\n", allBytes, true},
        {"NUL in a body without a type", "POST", "/nul", "User-Agent: app/1\r\n", std::string("a\0b'%\\", 6), true},
        {"long text body", "POST", "/long", "Content-Type: text/plain\r\n", longText, true},
        {"announced empty body", "POST", "/empty", "Content-Type: text/plain\r\n", "", true},
        {"a header name curl reads as a file", "GET", "/at", "@" + secret + ": x\r\nAccept: */*\r\n", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackEcho echo;
        const std::string authority = "127.0.0.1:" + std::to_string(echo.port());
        McpTransactionDetail d;
        d.summary.method = c.method;
        d.summary.url = "http://" + authority + c.target;
        d.requestHeaders = c.method + " " + c.target + " HTTP/1.1\r\nHost: " + authority + "\r\n" + c.headers +
                           (c.contentLength ? "Content-Length: " + std::to_string(c.body.size()) + "\r\n" : "") +
                           "\r\n";
        d.requestBody = c.body;
        const CurlCommand cmd = BuildCurlCommand(d);
        EXPECT_FALSE(cmd.bodyOmitted);
        const int exitCode = RunWithBash(cmd.command + " -s -o /dev/null --max-time 20", work, home, dir / "replay.sh");
        EXPECT_EQ(exitCode, 0) << cmd.command.substr(0, 400);
        if (exitCode != 0) continue;
        std::string expected = d.requestHeaders + c.body;
        // curl cannot read a header from an argument starting with "@": that
        // line is the one thing left out.
        if (c.headers.front() == '@') expected.erase(expected.find("@"), c.headers.find("\r\n") + 2);
        const std::string& got = echo.Request();
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << testing::PrintToString(got.substr(0, 600)) << "\nexpected\n"
                                     << testing::PrintToString(expected.substr(0, 600));
        // Nothing was written where it ran, nor beside the user's settings.
        EXPECT_TRUE(std::filesystem::is_empty(work));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home), std::filesystem::directory_iterator()), 1);
    }
}

// ---- search_transactions -----------------------------------------------------------

TEST(McpToolsTest, SearchFindsFirstMatchPerFieldAndPages) {
    std::vector<std::unique_ptr<TransactionRecord>> records;
    for (uint32_t id : {5u, 2u, 9u}) {
        auto r = MakeRecord(id, "http://needle.test/" + std::to_string(id));
        r->Request.HeaderText = "GET / HTTP/1.1\r\nHost: a.test\r\n\r\n";
        records.push_back(std::move(r));
    }
    SetBody(records[0]->Request, "a NEEDLE in the request");
    SetBody(records[0]->Response, std::string(500, 'x') + "needle" + std::string(100, 'y'));
    SetBody(records[2]->Response, std::string("needle\0", 7));
    records.insert(records.begin() + 1, nullptr);
    auto search = [&](const std::string& args) { return SearchTransactions(records, ParseMcpJson(args).value()); };

    Json::Value all = search(R"({"query":"needle"})");
    EXPECT_TRUE(all["complete"].asBool());
    EXPECT_FALSE(all.isMember("cursor"));
    std::vector<std::string> fields;
    for (const auto& m : all["matches"]) fields.push_back(std::to_string(m["id"].asUInt()) + ":" + m["field"].asString());
    EXPECT_EQ(fields, (std::vector<std::string>{"5:url", "5:requestBody", "5:responseBody", "2:url", "9:url"}))
        << "the binary body of 9 is not searched";
    EXPECT_EQ(all["matches"][2]["offset"].asInt(), 500);
    EXPECT_EQ(all["matches"][2]["preview"].asString(), std::string(60, 'x') + "needle" + std::string(54, 'y'));
    EXPECT_EQ(all["scannedCount"].asInt(), 3);

    Json::Value exact = search(R"({"query":"NEEDLE","caseSensitive":true})");
    EXPECT_EQ(exact["returned"].asInt(), 1);

    Json::Value page = search(R"({"query":"needle","limit":1})");
    EXPECT_FALSE(page["complete"].asBool());
    EXPECT_EQ(page["cursor"].asUInt(), 5u);
    EXPECT_EQ(page["returned"].asInt(), 3);
    // The cursor is an id: record 2 arrived later but its id is smaller.
    Json::Value next = search(R"({"query":"needle","limit":1,"cursor":5})");
    EXPECT_EQ(next["matches"][0]["id"].asUInt(), 9u);
    EXPECT_TRUE(search(R"({"query":"needle","cursor":4294967295})")["complete"].asBool());
    EXPECT_EQ(search(R"({"query":""})")["returned"].asInt(), 0);

    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    std::string error;
    EXPECT_TRUE(ValidateToolResult(registry, "search_transactions", page, error)) << error;
}

// A word in a gRPC-Web message is found in the text form as in the binary
// form: the search reads the frames, the text form's Base64 undone, not the
// Base64 that crossed the wire.
TEST(McpToolsTest, SearchFindsAWordOfAGrpcWebMessageInEitherForm) {
    const std::string ask = test::GrpcWebFrame("{\"ask\":\"where-is-the-kettle\"}");
    const std::string answer = test::GrpcWebFrame("{\"reply\":\"in-the-scullery\"}") +
                               test::GrpcWebTrailerFrame("grpc-status:0\r\n");
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        const std::string type = text ? "application/grpc-web-text" : "application/grpc-web+proto";
        std::vector<std::unique_ptr<TransactionRecord>> records;
        auto r = MakeRecord(3, "http://a.test/pkg.House/Ask", "POST");
        r->IsGrpc = 1;
        r->Request.HeaderText = "POST /pkg.House/Ask HTTP/1.1\r\nHost: a.test\r\nContent-Type: " + type + "\r\n\r\n";
        r->Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\n\r\n";
        SetBody(r->Request, text ? test::Base64(ask) : ask);
        SetBody(r->Response, text ? test::Base64(answer) : answer);
        records.push_back(std::move(r));
        for (const auto& [word, field] : {std::pair<std::string, std::string>{"where-is-the-kettle", "requestBody"},
                                          {"in-the-scullery", "responseBody"}}) {
            SCOPED_TRACE(word);
            Json::Value found = SearchTransactions(records, ParseMcpJson(R"({"query":")" + word + R"("})").value());
            ASSERT_EQ(found["returned"].asInt(), 1) << ToCompactJson(found);
            EXPECT_EQ(found["matches"][0]["field"].asString(), field);
            EXPECT_NE(found["matches"][0]["preview"].asString().find(word), std::string::npos);
        }
        const std::string wire = test::Base64(ask).substr(0, 8);
        EXPECT_EQ(SearchTransactions(records, ParseMcpJson(R"({"query":")" + wire + R"(","caseSensitive":true})").value())
                      ["returned"].asInt(),
                  0)
            << "the Base64 that crossed the wire is not what is searched";
    }
}

// A WebSocket side whose messages are not all text is shown a slice at a
// time, text slices as text and others in Base64; whatever text a slice
// shows, the search finds it, and get_transaction at the offset the search
// gives shows the text found.
TEST(McpToolsTest, SearchFindsWhatGetTransactionShowsOfAWebSocketSide) {
    std::vector<std::unique_ptr<TransactionRecord>> records;
    auto chat = MakeRecord(4, "ws://chat.test/room");
    chat->IsWebsocket = 1;
    AddFrame(chat->Request, 1, 1, "hello from the client");
    int packet = 2;
    // Text messages for more than a slice, one binary message (with NUL
    // bytes) after them, then text messages again after a binary start.
    std::string early;
    for (int i = 0; early.size() < 70000; ++i) early += "message " + std::to_string(i) + " of the first hour. ";
    AddFrame(chat->Response, packet++, 1, early.substr(0, 30000) + "early-marker " + early.substr(30000));
    AddFrame(chat->Response, packet++, 2, std::string("\x00\x01\x02\x00", 4));
    std::string late(100000, '.');
    late.replace(late.size() - 20000, 12, "late-marker ");
    AddFrame(chat->Response, packet++, 1, late);
    records.push_back(std::move(chat));
    TransactionRecord* record = records[0].get();

    Json::Value first = Call(record, R"({"id":4})");
    ASSERT_TRUE(first["body"]["isText"].asBool()) << "the first slice holds text messages only";
    ASSERT_NE(first["body"]["content"].asString().find("early-marker"), std::string::npos);
    Json::Value second = Call(record, R"({"id":4,"byteOffset":65536})");
    EXPECT_FALSE(second["body"]["isText"].asBool()) << "the binary message is in the second slice";
    Json::Value third = Call(record, R"({"id":4,"byteOffset":131072})");
    ASSERT_TRUE(third["body"]["isText"].asBool());
    ASSERT_NE(third["body"]["content"].asString().find("late-marker"), std::string::npos);

    for (const std::string word : {"early-marker", "late-marker", "hello from the client"}) {
        SCOPED_TRACE(word);
        Json::Value found = SearchTransactions(records, ParseMcpJson(R"({"query":")" + word + R"("})").value());
        ASSERT_EQ(found["returned"].asInt(), 1) << ToCompactJson(found);
        const Json::Value& match = found["matches"][0];
        EXPECT_EQ(match["field"].asString(), word[0] == 'h' ? "requestBody" : "responseBody");
        EXPECT_NE(match["preview"].asString().find(word), std::string::npos);
        const std::string side = word[0] == 'h' ? "request" : "response";
        Json::Value at = Call(record, R"({"id":4,"side":")" + side + R"(","byteOffset":)" +
                                          std::to_string(match["offset"].asInt64()) +
                                          R"(,"maxBytes":)" + std::to_string(word.size()) + "}");
        EXPECT_EQ(at["body"]["content"].asString(), word);
    }
    Json::Value none = SearchTransactions(records, ParseMcpJson(R"({"query":"not said anywhere"})").value());
    EXPECT_EQ(none["returned"].asInt(), 0);
}

// A dev server's hot-reload socket, its messages compressed with context
// takeover, as the record capture makes of its upgrade.
std::unique_ptr<TransactionRecord> MakeHotReloadRecord(uint32_t id) {
    auto r = MakeRecord(id, "ws://localhost:5173/__hmr");
    r->IsWebsocket = 1;
    r->Response.HeaderText = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                             "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n";
    return r;
}

// A hot-reload socket whose messages capture kept compressed (context
// takeover, each inflating some 68 times its size on the wire) reads decoded
// through get_transaction, as the messages view shows it, slice by slice and
// at any message; the search finds the one word only each message holds, at
// an offset where get_transaction shows it.
TEST(McpToolsTest, AHotReloadSocketKeptCompressedReadsAndIsFoundDecoded) {
    std::vector<std::unique_ptr<TransactionRecord>> records;
    records.push_back(MakeHotReloadRecord(7));
    TransactionRecord* r = records[0].get();
    test::HotReloadSocket socket;
    constexpr size_t kMessages = 150;
    ASSERT_EQ(socket.AddMessages(*r, kMessages), kMessages - 1);
    std::string whole;
    std::vector<size_t> starts;
    for (size_t n = 0; n < kMessages; ++n) {
        starts.push_back(whole.size());
        whole += socket.Message(n);
    }
    // Slice by slice, as a client reads a long body.
    std::string read;
    for (int64_t offset = 0; offset < static_cast<int64_t>(whole.size());) {
        Json::Value slice = Call(r, R"({"id":7,"maxBytes":1048576,"byteOffset":)" + std::to_string(offset) + "}");
        const Json::Value& body = slice["body"];
        ASSERT_TRUE(body["isText"].asBool()) << "at " << offset;
        ASSERT_EQ(body["total"].asInt64(), static_cast<int64_t>(whole.size()));
        ASSERT_GT(body["returned"].asInt64(), 0);
        read += body["content"].asString();
        offset += body["returned"].asInt64();
        EXPECT_FALSE(body["decodeFailed"].asBool());
        EXPECT_NE(body["decodeNote"].asString().find("149 messages sent by the server were kept compressed"),
                  std::string::npos)
            << body["decodeNote"].asString();
    }
    EXPECT_TRUE(read == whole) << "read " << read.size() << " bytes of " << whole.size();
    for (size_t n : {size_t{149}, size_t{3}, size_t{77}, size_t{0}, size_t{120}}) {
        SCOPED_TRACE("message " + std::to_string(n));
        const std::string message = socket.Message(n);
        Json::Value at = Call(r, R"({"id":7,"maxBytes":)" + std::to_string(message.size()) + R"(,"byteOffset":)" +
                                     std::to_string(starts[n]) + "}");
        EXPECT_EQ(at["body"]["content"].asString(), message);
        const std::string word = test::HotReloadSocket::Word(n);
        Json::Value found = SearchTransactions(records, ParseMcpJson(R"({"query":")" + word + R"("})").value());
        ASSERT_EQ(found["returned"].asInt(), 1) << ToCompactJson(found);
        const int64_t offset = found["matches"][0]["offset"].asInt64();
        EXPECT_GE(offset, static_cast<int64_t>(starts[n]));
        EXPECT_LT(offset, static_cast<int64_t>(starts[n] + message.size()));
        Json::Value shown = Call(r, R"({"id":7,"maxBytes":)" + std::to_string(word.size()) + R"(,"byteOffset":)" +
                                        std::to_string(offset) + "}");
        EXPECT_EQ(shown["body"]["content"].asString(), word);
    }
}

// "toFile" over a hot-reload socket: the window's thread only takes the
// side's frames, and decodes none of them (not even for the size the
// summary lists, which the write learns); the write goes on without the
// record (the session may be cleared meanwhile) and gets the side a message
// at a time, each decoded as it is written, so no piece is ever larger than
// one message and nothing of the side is built whole.
TEST(McpToolsTest, AHotReloadSocketToFileIsWrittenAMessageAtATimeFromWhatWasTaken) {
    auto r = MakeHotReloadRecord(7);
    test::HotReloadSocket socket;
    constexpr size_t kMessages = 150;
    ASSERT_EQ(socket.AddMessages(*r, kMessages), kMessages - 1);
    std::string whole;
    size_t largest = 0;
    for (size_t n = 0; n < kMessages; ++n) {
        whole += socket.Message(n);
        largest = std::max(largest, socket.Message(n).size());
    }
    std::string written;
    size_t pieces = 0, largestPiece = 0;
    const uint64_t builtBefore = SideBodyBytesBuilt();
    McpToolResult taken = GetTransactionTool(
        r.get(), ParseMcpJson(R"({"id":7,"toFile":true})").value(),
        [&](uint32_t id, const std::string& side, const McpBodyPieces& body) {
            EXPECT_EQ(id, 7u);
            EXPECT_EQ(side, "response");
            return body([&](std::string_view piece) {
                       written.append(piece);
                       ++pieces;
                       largestPiece = std::max(largestPiece, piece.size());
                       return true;
                   })
                       ? std::string("/private/file")
                       : std::string();
        });
    ASSERT_FALSE(taken.failed) << taken.errorText;
    ASSERT_TRUE(taken.offThread) << "the write is left off the window's thread";
    EXPECT_TRUE(written.empty()) << "nothing is written on the window's thread";
    EXPECT_EQ(SideBodyBytesBuilt(), builtBefore) << "no side was built whole";
    EXPECT_EQ(r->WebSocketState, nullptr) << "the record's messages were decoded on the window's thread";
    EXPECT_FALSE(r->ResponseBodySizeCache.Valid) << "the side's size was learnt on the window's thread";
    // The write reads the copy taken above, as the cleared session shows.
    r.reset();  // the session cleared before the write runs

    McpToolResult result = taken.offThread([] { return false; });
    ASSERT_FALSE(result.failed) << result.errorText;
    EXPECT_TRUE(written == whole) << "wrote " << written.size() << " bytes of " << whole.size();
    EXPECT_EQ(pieces, kMessages);
    EXPECT_EQ(largestPiece, largest);
    const Json::Value& body = result.structuredContent["body"];
    EXPECT_EQ(body["total"].asUInt64(), whole.size());
    EXPECT_EQ(result.structuredContent["responseBodySize"].asUInt64(), whole.size()) << "the size the write learnt";
    EXPECT_EQ(body["path"].asString(), "/private/file");
    EXPECT_FALSE(body["decodeFailed"].asBool());
    EXPECT_NE(body["decodeNote"].asString().find("149 messages sent by the server were kept compressed"),
              std::string::npos)
        << body["decodeNote"].asString();
    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    std::string error;
    EXPECT_TRUE(ValidateToolResult(registry, "get_transaction", result.structuredContent, error)) << error;
}

// What the program's heap holds now, in bytes.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// "toFile" over an HTTP side: the window's thread takes what the body is
// made of and no more (a body kept as received stays compressed, a gRPC-Web
// text side stays Base64); the write decodes it as it goes, off that thread,
// from what was taken (the session may be cleared meanwhile), within the
// bound a kept body decodes to, and the file holds what get_transaction gives.
TEST(McpToolsTest, AnHttpSideToFileIsDecodedAsItIsWrittenFromWhatWasTaken) {
    std::string json = "[";
    const std::string pad(64, 'a');
    while (json.size() < (size_t{12} << 20)) json += "{\"n\":" + std::to_string(json.size()) + ",\"pad\":\"" + pad + "\"},";
    json += "0]";
    const std::string past = json + json;  // past the most a kept body is decoded to
    const std::vector<std::string> frames = {test::GrpcWebFrame(json.substr(0, size_t{1} << 20)),
                                             test::GrpcWebTrailerFrame("grpc-status:0\r\n")};
    const std::string binary = frames[0] + frames[1];
    struct Case {
        const char* name;
        std::string wire;
        std::string head;
        std::string whole;  // what the file holds
        bool complete;
        const char* noteHas;
        bool heldBelowWhole;  // the window's thread keeps far less than the file gets
    } cases[] = {
        {"kept gzip", test::Gzip(json), "Content-Type: application/json\r\nContent-Encoding: gzip\r\n", json, true,
         "shown decoded", true},
        {"kept gzip, past the bound", test::Gzip(past), "Content-Type: application/json\r\nContent-Encoding: gzip\r\n",
         past.substr(0, kMaxKeptBodyDecodedBytes), false, "only its first", true},
        {"gRPC-Web text", test::GrpcWebTextBody(frames), "Content-Type: application/grpc-web-text\r\n", binary, true,
         "Base64 undone", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = MakeRecord(4, "http://a.test/bundle", "POST");
        r->Request.HeaderText = "POST /bundle HTTP/1.1\r\nHost: a.test\r\n\r\n";
        SetBody(r->Request, std::string(size_t{2} << 20, 'q'));
        r->Response.HeaderText = "HTTP/1.1 200 OK\r\n" + c.head + "\r\n";
        for (size_t at = 0; at < c.wire.size(); at += 16384)
            SetBody(r->Response, c.wire.substr(at, 16384));
        r->ResponseDecodingFailed = c.head.find("gzip") != std::string::npos ? 1 : 0;
        std::string written;
        const auto toFile = [&](uint32_t, const std::string&, const McpBodyPieces& pieces) {
            return pieces([&](std::string_view piece) {
                       written.append(piece);
                       return true;
                   })
                       ? std::string("/private/file")
                       : std::string();
        };

        const size_t before = HeapInUse();
        McpToolResult taken = GetTransactionTool(r.get(), ParseMcpJson(R"({"id":4,"toFile":true})").value(), toFile);
        const size_t after = HeapInUse();
        const size_t held = after > before ? after - before : 0;
        ASSERT_FALSE(taken.failed) << taken.errorText;
        ASSERT_TRUE(taken.offThread);
        EXPECT_TRUE(written.empty()) << "nothing is written on the window's thread";
        EXPECT_LT(held, c.wire.size() + (size_t{256} << 10)) << "what the body is made of, not the request's too";
        if (c.heldBelowWhole) {
            EXPECT_LT(held, c.whole.size() / 4) << "not the decoded body";
        }
        r.reset();  // the session cleared before the write runs

        McpToolResult result = taken.offThread([] { return false; });
        ASSERT_FALSE(result.failed) << result.errorText;
        EXPECT_TRUE(written == c.whole) << "wrote " << written.size() << " bytes of " << c.whole.size();
        const Json::Value& body = result.structuredContent["body"];
        EXPECT_EQ(body["total"].asUInt64(), c.whole.size());
        EXPECT_EQ(body["complete"].asBool(), c.complete);
        EXPECT_FALSE(body["decodeFailed"].asBool());
        EXPECT_NE(body["decodeNote"].asString().find(c.noteHas), std::string::npos) << body["decodeNote"].asString();
        McpToolRegistry registry;
        BuildMcpToolCatalog(registry);
        std::string error;
        EXPECT_TRUE(ValidateToolResult(registry, "get_transaction", result.structuredContent, error)) << error;
    }
}

// The write to the body folder: whole when it ends, and nothing left, not
// even a part, when a stop comes between two messages or the system
// refuses a write (a file-size limit, which the program takes as an error).
TEST(McpToolsTest, ABodyFileIsThereWholeOrNotAtAll) {
    TempDir dir;
    const std::string folder = dir.path() + "/private/bodies";
    auto r = MakeRecord(7, "ws://localhost:5173/__hmr");
    r->IsWebsocket = 1;
    r->Response.HeaderText = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                             "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n";
    test::HotReloadSocket socket;
    constexpr size_t kMessages = 60;
    socket.AddMessages(*r, kMessages);
    std::string whole;
    for (size_t n = 0; n < kMessages; ++n) whole += socket.Message(n);
    const auto toFile = [&] {
        return GetTransactionTool(r.get(), ParseMcpJson(R"({"id":7,"toFile":true})").value(),
                                  [&](uint32_t id, const std::string& side, const McpBodyPieces& pieces) {
                                      return WriteBodyPiecesToTempFile(id, side, pieces, folder);
                                  });
    };
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
        return names;
    };

    int asked = 0;
    McpToolResult stopped = toFile().offThread([&] { return ++asked > 10; });
    EXPECT_TRUE(stopped.failed);
    EXPECT_EQ(stopped.errorText, "the body could not be written to a temporary file");
    EXPECT_EQ(asked, 11) << "asked once a message, and not past the stop";
    EXPECT_TRUE(entries().empty()) << entries().front();

    const pid_t child = ::fork();
    if (child == 0) {
        IgnoreFileSizeLimitSignal();
        rlimit limit{100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        McpToolResult refused = toFile().offThread([] { return false; });
        _exit(refused.failed && refused.errorText == "the body could not be written to a temporary file" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(entries().empty()) << entries().front();

    McpToolResult done = toFile().offThread([] { return false; });
    ASSERT_FALSE(done.failed) << done.errorText;
    EXPECT_EQ(entries(), std::vector<std::string>{"transaction-7-response.bin"});
    EXPECT_TRUE(test::ReadFile(done.structuredContent["body"]["path"].asString()) == whole);
}

// An SSE row says how many of its events were not kept and why; its rebuilt
// body lacks them and is not complete. A stream that kept every event says 0.
TEST(McpToolsTest, AnSseRowSaysTheEventsNotKept) {
    auto r = MakeRecord(8, "http://a.test/events");
    r->IsSse = 1;
    r->SseSummaryReceived = 1;
    SseEvent e;
    e.Number = 1;
    e.Data = "kept";
    r->SseEvents.push_back(e);
    Json::Value whole = Call(r.get(), R"({"id":8})");
    EXPECT_EQ(whole["sseEventsNotKept"].asInt(), 0);
    EXPECT_FALSE(whole.isMember("sseEventsNotKeptReason"));
    EXPECT_TRUE(whole["body"]["complete"].asBool());

    r->SseEventsTooLarge = 1;
    r->SseEventsGivenUpByService = 1;
    std::string file;
    for (const char* args : {R"({"id":8})", R"({"id":8,"toFile":true})"}) {
        SCOPED_TRACE(args);
        Json::Value lost = Call(r.get(), args, &file);
        EXPECT_EQ(lost["sseEventsNotKept"].asInt(), 2);
        EXPECT_EQ(lost["sseEventsNotKeptReason"].asString(), SseEventsNotKeptText(*r));
        EXPECT_FALSE(lost["body"]["complete"].asBool());
    }
    EXPECT_EQ(file, "data: kept\n\n");
    EXPECT_FALSE(Call(MakeRecord(9, "http://a.test/plain").get(), R"({"id":9})").isMember("sseEventsNotKept"));
}

TEST(McpToolsTest, SearchStopsAfterTheBudgetButScansTheFirstRecordWhole) {
    std::vector<std::unique_ptr<TransactionRecord>> records;
    records.push_back(MakeRecord(1, "http://a.test/1"));
    SetBody(records[0]->Response, std::string(kMcpSearchBudgetBytes + 1000, 'z') + "end");
    records.push_back(MakeRecord(2, "http://a.test/2"));
    Json::Value r = SearchTransactions(records, ParseMcpJson(R"({"query":"END"})").value());
    EXPECT_EQ(r["scannedCount"].asInt(), 1);
    EXPECT_FALSE(r["complete"].asBool());
    EXPECT_EQ(r["matches"][0]["field"].asString(), "responseBody");
}

// ---- list_endpoints, get_session_stats, diagnose_capture ---------------------------

TEST(McpToolsTest, PathTemplates) {
    struct Case {
        const char* path;
        const char* tmpl;
    } cases[] = {{"", ""},
                 {"/users/123/orders", "/users/{id}/orders"},
                 {"/x/0f8fad5b-d9cb-469f-a165-70867728950e", "/x/{id}"},
                 {"/x/0123456789abcdef0123456789abcdef01234567", "/x/{id}"},
                 {"/x/0123456789abcde", "/x/0123456789abcde"},
                 {"/x/abc123", "/x/abc123"},
                 {"/2024", "/{id}"},
                 {"/a/", "/a/"},
                 {"/a/1/", "/a/{id}/"},
                 {"//a", "//a"}};
    for (const auto& c : cases) EXPECT_EQ(BuildPathTemplate(c.path), c.tmpl) << c.path;
}

TEST(McpToolsTest, EndpointsGroupAndSortByCount) {
    std::vector<McpTransactionSummary> s = {Summary("a", "GET", "200", true, "/users/1/orders"),
                                            Summary("a", "GET", "404", true, "/users/2/orders"),
                                            Summary("A", "GET", "200", true, "/x"),
                                            Summary("a", "get", "200", true, "/x")};
    s[0].durationMs = 10;
    s[1].durationMs = 30;
    s[0].requestBodySize = INT32_MAX;
    s[1].requestBodySize = INT32_MAX;
    Json::Value r = ListEndpoints(s);
    EXPECT_EQ(r["total"].asInt(), 3);
    const Json::Value& top = r["endpoints"][0];
    EXPECT_EQ(top["pathTemplate"].asString(), "/users/{id}/orders");
    EXPECT_EQ(top["count"].asInt(), 2);
    EXPECT_EQ(top["httpErrorCount"].asInt(), 1);
    EXPECT_EQ(top["averageDurationMs"].asDouble(), 20.0);
    EXPECT_EQ(top["requestBytes"].asInt64(), int64_t{INT32_MAX} * 2) << "no wrap past 2 GiB";
    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    std::string error;
    EXPECT_TRUE(ValidateToolResult(registry, "list_endpoints", r, error)) << error;

    // Counts 1, 1, 2 in key order A, B, C come out C, B, A.
    std::vector<McpTransactionSummary> t = {Summary("A", "GET", "", true, "/"), Summary("B", "GET", "", true, "/"),
                                            Summary("C", "GET", "", true, "/"), Summary("C", "GET", "", true, "/")};
    Json::Value sorted = ListEndpoints(t);
    std::string order;
    for (const auto& e : sorted["endpoints"]) order += e["host"].asString();
    EXPECT_EQ(order, "CBA");
}

TEST(McpToolsTest, EndpointsComeInPagesWithACursor) {
    // Groups of counts 1..5 (host "h<count>"), listed busiest first.
    std::vector<McpTransactionSummary> s;
    for (int count = 1; count <= 5; ++count)
        for (int i = 0; i < count; ++i) s.push_back(Summary("h" + std::to_string(count), "GET", "200"));
    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    std::string hosts;
    Json::Value args(Json::objectValue);
    args["limit"] = 2;
    for (int page = 0; page < 5; ++page) {
        Json::Value r = ListEndpoints(s, args);
        std::string error;
        EXPECT_TRUE(ValidateToolResult(registry, "list_endpoints", r, error)) << error;
        EXPECT_EQ(r["total"].asInt(), 5);
        for (const auto& e : r["endpoints"]) hosts += e["host"].asString() + " ";
        if (!r.isMember("cursor")) break;
        args["cursor"] = r["cursor"];
    }
    EXPECT_EQ(hosts, "h5 h4 h3 h2 h1 ");
    EXPECT_EQ(ListEndpoints(s)["endpoints"].size(), 5u);
    args["cursor"] = 9;
    Json::Value past = ListEndpoints(s, args);
    EXPECT_EQ(past["endpoints"].size(), 0u);
    EXPECT_FALSE(past.isMember("cursor"));
}

TEST(McpToolsTest, ListPagesEndWhereAReplyWouldGrowTooLarge) {
    // 300 groups and 300 transactions whose 40 KiB paths make 500 items far
    // more than one reply carries.
    std::vector<McpTransactionSummary> s;
    for (int i = 0; i < 300; ++i) {
        std::string path = "/" + std::to_string(i) + "x" + std::string(40 << 10, 'p');
        s.push_back(Summary("h", "GET", "200", true, path));
    }
    Json::Value endpointArgs(Json::objectValue);
    endpointArgs["limit"] = 5000;
    ListTransactionsQuery query;
    query.limit = 500;
    size_t endpointsSeen = 0;
    bool endpointsDone = false;
    int64_t transactionsSeen = 0;
    for (int page = 0; page < 20 && !(endpointsDone && transactionsSeen >= 300); ++page) {
        Json::Value endpoints = endpointsDone ? Json::Value() : ListEndpoints(s, endpointArgs);
        EXPECT_LE(McpToolReplyCost(endpoints), kMcpToolResultBudgetBytes);
        endpointsSeen += endpoints["endpoints"].size();
        endpointsDone = endpointsDone || !endpoints.isMember("cursor");
        query.skip = static_cast<int32_t>(transactionsSeen);
        Json::Value transactions = FilterTransactionSummaries(s, query);
        EXPECT_LE(McpToolReplyCost(transactions), kMcpToolResultBudgetBytes);
        EXPECT_EQ(transactions["total"].asInt(), 300);
        transactionsSeen += transactions["returned"].asInt64();
        if (page == 0) {
            EXPECT_LT(endpoints["endpoints"].size(), 300u);
            EXPECT_LT(transactions["returned"].asInt(), 300);
        }
        if (!endpointsDone) endpointArgs["cursor"] = endpoints["cursor"];
    }
    EXPECT_EQ(endpointsSeen, 300u);
    EXPECT_EQ(transactionsSeen, 300);
}

TEST(McpToolsTest, EndpointOrderIsTheExchangeSortsOrder) {
    // The order the exchange sort gives, ties included, checked against the
    // plain quadratic walk on runs with few distinct counts (many ties).
    uint32_t x = 88172645u;
    auto next = [&] {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        return x;
    };
    for (int run = 0; run < 40; ++run) {
        std::vector<int64_t> counts(1 + next() % 300);
        for (int64_t& c : counts) c = 1 + next() % (run % 2 == 0 ? 3 : 50);
        std::vector<size_t> expected(counts.size());
        for (size_t i = 0; i < expected.size(); ++i) expected[i] = i;
        std::vector<int64_t> walked = counts;
        for (size_t i = 0; i + 1 < walked.size(); ++i)
            for (size_t k = i + 1; k < walked.size(); ++k)
                if (walked[k] > walked[i]) {
                    std::swap(walked[i], walked[k]);
                    std::swap(expected[i], expected[k]);
                }
        std::vector<size_t> order(counts.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        for (const auto& [from, to] : ExchangeSortSwaps(counts)) std::swap(order[from], order[to]);
        ASSERT_EQ(order, expected) << "run " << run;
    }
}

TEST(McpToolsTest, SessionStatsCountEverySummary) {
    std::vector<McpTransactionSummary> s = {Summary("h", "GET", "200", true), Summary("h", "POST", "", false),
                                            Summary("", "GET", "503", false)};
    s[2].isWebsocket = true;
    Json::Value r = GetSessionStats(s);
    EXPECT_EQ(r["transactionCount"].asInt(), 3);
    EXPECT_EQ(r["clientTransactionCount"].asInt(), 1);
    EXPECT_EQ(r["serverTransactionCount"].asInt(), 2);
    EXPECT_EQ(r["hostCount"].asInt(), 1);
    EXPECT_EQ(ToCompactJson(r["hosts"]), R"({"h":2})");
    EXPECT_EQ(ToCompactJson(r["methods"]), R"({"GET":2,"POST":1})");
    EXPECT_EQ(ToCompactJson(r["statusClasses"]), R"({"2xx":1,"5xx":1,"none":1})");
    EXPECT_EQ(r["websocketCount"].asInt(), 1);
    EXPECT_EQ(ToCompactJson(GetSessionStats({})["hosts"]), "{}");
}

TEST(McpToolsTest, DiagnosisFindingsInOrder) {
    auto codes = [](const McpCaptureDiagnostics& d) {
        std::string out;
        Json::Value result = DiagnoseCapture(d);
        for (const auto& f : result["findings"]) out += f["code"].asString() + " ";
        return out;
    };
    McpCaptureDiagnostics healthy;
    healthy.capturing = true;
    healthy.driverStatus = 1;
    healthy.sslCertificateInstalled = true;
    healthy.transactionCount = 10;
    healthy.undecryptedDetectionUnavailable = false;
    EXPECT_EQ(codes(healthy), "healthy ");
    McpCaptureDiagnostics d = healthy;
    d.undecryptedDetectionUnavailable = true;
    EXPECT_EQ(codes(d), "tls_passthrough_unavailable healthy ");
    d = healthy;
    d.driverStatus = 0;
    d.capturing = false;
    EXPECT_EQ(codes(d), "driver_down capture_paused ");
    d = healthy;
    d.transactionCount = 0;
    EXPECT_EQ(codes(d), "session_empty ");
    d = healthy;
    d.driverStatus = -1;
    EXPECT_EQ(codes(d), "driver_status_unknown ");
    EXPECT_EQ(DiagnoseCapture(d)["driverStatus"].asString(), "unknown");
    d = healthy;
    d.sslCertificateInstalled = false;
    EXPECT_EQ(codes(d), "ssl_certificate_missing ");
    d = healthy;
    d.filteredRequestCount = 4;
    d.undecryptedHosts = {{"app", "x.test", true}, {"other", "x.test", true}, {"app", "y.test", false}};
    Json::Value r = DiagnoseCapture(d);
    EXPECT_EQ(codes(d), "filter_rules_dropped tls_passthrough ");
    EXPECT_EQ(r["findings"][0]["message"].asString().rfind("4 ", 0), 0u);
    EXPECT_NE(r["findings"][1]["message"].asString().find(" 1 hosts"), std::string::npos);
    EXPECT_EQ(r["undecryptedHosts"].size(), 3u);
    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    std::string error;
    EXPECT_TRUE(ValidateToolResult(registry, "diagnose_capture", r, error)) << error;
}

// The service gone is the one finding about capture: neither the driver's
// restart nor the Start button would bring it back. The others still count,
// healthy never comes, and the answer keeps to its schema.
TEST(McpToolsTest, AGoneServiceIsSaidInsteadOfTheDriverAndThePause) {
    auto codes = [](const Json::Value& result) {
        std::string out;
        for (const auto& f : result["findings"]) out += f["severity"].asString() + ":" + f["code"].asString() + " ";
        return out;
    };
    McpCaptureDiagnostics d;
    d.serviceGone = true;
    d.capturing = false;
    d.driverStatus = 0;
    d.sslCertificateInstalled = true;
    d.transactionCount = 10;
    d.undecryptedDetectionUnavailable = false;
    Json::Value r = DiagnoseCapture(d);
    EXPECT_EQ(codes(r), "blocking:service_gone ");
    EXPECT_FALSE(r["capturing"].asBool());
    EXPECT_EQ(r["driverStatus"].asString(), "down");
    EXPECT_NE(r["findings"][0]["message"].asString().find("stopped"), std::string::npos);
    // The hint is the remedy the window's bar gives, not one for another mode.
    d.serviceGoneRemedy = "Start it again in a terminal: '/opt/c/CorvaneSvc' /run";
    r = DiagnoseCapture(d);
    EXPECT_EQ(r["findings"][0]["hint"].asString(), "Start it again in a terminal: '/opt/c/CorvaneSvc' /run.");
    d.sslCertificateInstalled = false;
    d.filteredRequestCount = 2;
    d.transactionCount = 0;
    r = DiagnoseCapture(d);
    EXPECT_EQ(codes(r), "blocking:service_gone warning:ssl_certificate_missing info:filter_rules_dropped ");
    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    std::string error;
    EXPECT_TRUE(ValidateToolResult(registry, "diagnose_capture", r, error)) << error;
}

// This process's resident memory (VmRSS) or its peak (VmHWM), in KiB, and a
// reset of the peak to what is resident now.
int64_t StatusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::strlen(field));
    return -1;
}

// The size of a stream's event text, as list_transactions gives it, is
// worked out without the text: a row of 64 MiB of events costs the list no
// copy of them (the bytes built and the peak of resident memory show it).
TEST(McpToolsTest, AHugeEventStreamIsSizedWithoutBuildingItsText) {
    auto r = MakeRecord(1, "http://a.test/events");
    r->IsSse = 1;
    r->SseSummaryReceived = 1;
    constexpr int kEvents = 1024;
    const std::string data(64u << 10, 'e');
    for (int i = 0; i < kEvents; ++i) {
        SseEvent e;
        e.Number = i + 1;
        e.Data = data;
        e.HasEventId = i % 2;
        e.EventId = std::to_string(i);
        r->SseEvents.push_back(std::move(e));
    }
    ++r->SseEventRevision;
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    const int64_t peakBefore = StatusKiB("VmHWM:");
    const uint64_t builtBefore = SideBodyBytesBuilt();
    const McpTransactionSummary summary = BuildTransactionSummary(*r);
    const uint64_t built = SideBodyBytesBuilt() - builtBefore;
    const int64_t peakAfter = StatusKiB("VmHWM:");
    EXPECT_EQ(built, 0u);
    // The text it would have built, for comparison.
    EXPECT_EQ(static_cast<uint64_t>(summary.responseBodySize), BuildSseBodyText(*r).size());
    if (peakBefore > 0 && peakAfter > 0) EXPECT_LT(peakAfter - peakBefore, 16 * 1024) << "KiB";
}

// A stream whose decoding stopped past what capture keeps is not whole:
// get_transaction says so, and why.
TEST(McpToolsTest, AnEventStreamNotReadToItsEndIsNotComplete) {
    auto r = MakeRecord(1, "http://a.test/events");
    r->IsSse = 1;
    r->SseSummaryReceived = 1;
    r->SseFinalResponseStateReceived = 1;
    SseEvent e;
    e.Number = 1;
    e.Data = "first";
    r->SseEvents.push_back(e);
    McpTransactionDetail whole;
    BuildTransactionDetail(*r, whole);
    EXPECT_TRUE(whole.responseComplete);
    r->SseIssueFlags = kSseFlagDecodingFailed | kSseFlagInflatesPastKept;
    McpTransactionDetail stopped;
    BuildTransactionDetail(*r, stopped);
    EXPECT_FALSE(stopped.responseComplete);
    EXPECT_NE(stopped.sseEventsNotKeptReason.find("inflates more than 32 times"), std::string::npos)
        << stopped.sseEventsNotKeptReason;
}

}  // namespace
}  // namespace corvane
