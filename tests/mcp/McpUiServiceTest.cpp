#include "ui/mcp/McpUiService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/pipe/McpPipeClient.h"
#include "support/SharedClock.h"
#include "support/TestSupport.h"
#include "rules/SettingsStorage.h"
#include "tests/model/capture/FakeFrame.h"
#include "ui/mcp/McpJson.h"
#include "ui/mcp/McpTools.h"
#include "ui/model/capture/QueueUiDispatcher.h"
#include "ui/views/streams/WebSocketDecoding.h"
#include "views/streams/WebSocketFixtures.h"

namespace corvane {
namespace {

using test::TempDir;
using test::WaitUntil;


class FakeSession final : public McpSession {
public:
    FakeSession() {
        for (int isClient : {1, 1, 0}) {
            auto r = std::make_unique<TransactionRecord>();
            r->Id = static_cast<uint32_t>(records.size() + 1);
            r->IsClient = isClient;
            records.push_back(std::move(r));
        }
        records.push_back(nullptr);  // an empty slot
    }
    bool CapturePaused() const override { return paused; }
    const std::vector<std::unique_ptr<TransactionRecord>>& ArrivalOrder() const override { return records; }
    TransactionRecord* FindTransactionById(uint32_t id) const override {
        for (const auto& r : records)
            if (r && r->Id == id) return r.get();
        return nullptr;
    }
    void GetCaptureDiagnostics(McpCaptureDiagnostics& d) const override {
        d.capturing = !paused;
        d.driverStatus = 1;
        d.sslCertificateInstalled = true;
        d.transactionCount = static_cast<uint32_t>(records.size());
        d.undecryptedDetectionUnavailable = false;
    }
    std::vector<std::unique_ptr<TransactionRecord>> records;
    bool paused = false;
};

const std::string kInit =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";
const std::string kStatusCall =
    R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"get_capture_status"}})";
const std::string kTimeout = R"({"error":{"code":-32603,"message":"Corvane did not answer in time"},"id":7,"jsonrpc":"2.0"})";

class McpUiServiceTest : public ::testing::Test {
protected:
    McpUiServiceTest()
        : settings(dir.path() + "/registry"),
          ui(SystemClock::Instance()),
          service(session, ui, settings, dir.path() + "/sock/mcp.sock", clock) {}

    // Sends `line` as a socket thread would, after initializing the connection on the UI thread.
    std::future<std::string> Send(const std::string& line) {
        if (!connection) {
            connection = service.OpenConnection();
            auto init = std::async(std::launch::async, [&] { return service.HandleRequestLine(connection, kInit); });
            EXPECT_TRUE(WaitUntil([&] { return ui.PendingTasks() > 0; }));
            ui.RunPending();
            init.get();
        }
        return std::async(std::launch::async, [this, line] { return service.HandleRequestLine(connection, line); });
    }
    bool WaitForPost() { return WaitUntil([&] { return ui.PendingTasks() > 0; }); }
    // Runs the part of `taken` left to the client's socket thread with a stop
    // asked at its eleventh look: it must end soon after with an error that
    // says it was stopped.
    static void ExpectCutByAStop(const McpToolResult& taken, const char* what) {
        ASSERT_TRUE(taken.offThread);
        int asked = 0;
        const McpToolResult done = taken.offThread([&] { return ++asked > 10; });
        EXPECT_TRUE(done.failed);
        EXPECT_NE(done.errorText.find("stopped"), std::string::npos) << done.errorText;
        EXPECT_LE(asked, 12) << what << " went on past the stop";
    }

    TempDir dir;
    Registry settings;
    FakeSession session;
    test::SharedClock clock;
    QueueUiDispatcher ui;
    CMcpUiService service;
    std::shared_ptr<McpPipeConnection> connection;
};

TEST_F(McpUiServiceTest, RequestAnsweredInTimeGetsTheToolsReply) {
    ASSERT_TRUE(service.SetEnabled(true)) << service.PipeLastError();
    auto reply = Send(kStatusCall);
    ASSERT_TRUE(WaitForPost());
    clock.Advance(kMcpHandOffMs - 1);
    ui.RunPending();
    Json::Value v = ParseMcpJson(reply.get()).value();
    EXPECT_EQ(ToCompactJson(v["result"]["structuredContent"]),
              R"({"capturing":true,"clientTransactionCount":2,"serverTransactionCount":1,"transactionCount":4})");
    EXPECT_EQ(service.ToolCalls(), 1u);
}

TEST_F(McpUiServiceTest, LateRequestGetsTheTimeoutReplyAndIsNeverRun) {
    ASSERT_TRUE(service.SetEnabled(true));
    auto reply = Send(kStatusCall);
    ASSERT_TRUE(WaitForPost());
    clock.Advance(kMcpHandOffMs);
    EXPECT_EQ(reply.get(), kTimeout);
    ui.RunPending();  // the queued wake finds a cancelled record
    EXPECT_EQ(service.ToolCalls(), 0u) << "the late result is discarded, the tool never ran";
}

// An initialize the window's thread did not answer in time never ran: the
// client's next request is refused as one before negotiation, and told why.
TEST_F(McpUiServiceTest, AClientWhoseInitializeTimedOutIsToldWhyItIsRefused) {
    ASSERT_TRUE(service.SetEnabled(true));
    connection = service.OpenConnection();
    auto init = std::async(std::launch::async, [&] { return service.HandleRequestLine(connection, kInit); });
    ASSERT_TRUE(WaitForPost());
    clock.Advance(kMcpHandOffMs);
    EXPECT_NE(init.get().find("Corvane did not answer in time"), std::string::npos);
    ui.RunPending();
    auto list = std::async(std::launch::async, [&] {
        return service.HandleRequestLine(connection, R"({"jsonrpc":"2.0","id":8,"method":"tools/list"})");
    });
    ASSERT_TRUE(WaitForPost());
    ui.RunPending();
    const Json::Value v = ParseMcpJson(list.get()).value();
    EXPECT_EQ(v["error"]["message"].asString(), "protocol negotiation must complete before operations");
    EXPECT_NE(v["error"]["data"]["reason"].asString().find("initialize was not answered in time"), std::string::npos)
        << ToCompactJson(v);
}

TEST_F(McpUiServiceTest, TimeoutReplyFollowsTheLine) {
    ASSERT_TRUE(service.SetEnabled(true));
    struct Case {
        const char* name;
        std::string line;
        std::string reply;
    } cases[] = {
        {"notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
        {"not json", "{oops", R"({"error":{"code":-32603,"message":"Corvane did not answer in time"},"id":null,"jsonrpc":"2.0"})"},
        {"string id", R"({"jsonrpc":"2.0","id":"a","method":"ping"})",
         R"({"error":{"code":-32603,"message":"Corvane did not answer in time"},"id":"a","jsonrpc":"2.0"})"},
        {"integer id beyond 64 bits", R"({"jsonrpc":"2.0","id":123456789012345678901234567890,"method":"ping"})",
         R"({"error":{"code":-32603,"message":"Corvane did not answer in time"},"id":123456789012345678901234567890,"jsonrpc":"2.0"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = Send(c.line);
        ASSERT_TRUE(WaitForPost());
        clock.Advance(kMcpHandOffMs);
        EXPECT_EQ(reply.get(), c.reply);
        ui.RunPending();
        EXPECT_EQ(BuildMcpTimeoutReply(c.line), c.reply);
    }
}

TEST_F(McpUiServiceTest, DisablingAnswersAWaitingRequestAtOnce) {
    ASSERT_TRUE(service.SetEnabled(true));
    auto reply = Send(kStatusCall);
    ASSERT_TRUE(WaitForPost());
    ASSERT_TRUE(service.SetEnabled(false));
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(reply.get(), kTimeout);
    EXPECT_FALSE(IsMcpServerEnabled(settings));
    EXPECT_EQ(service.PipeState(), McpPipeState::Stopped);
}

TEST_F(McpUiServiceTest, RequestsFromBeforeADisableAreNeverHandledAfterEnable) {
    ASSERT_TRUE(service.SetEnabled(true));
    auto reply = Send(kStatusCall);
    ASSERT_TRUE(WaitForPost());
    // Off and on again before the user-interface thread got to the request.
    ASSERT_TRUE(service.SetEnabled(false));
    ASSERT_TRUE(service.SetEnabled(true));
    EXPECT_TRUE(IsMcpServerEnabled(settings));
    EXPECT_EQ(reply.get(), kTimeout);
    ui.RunPending();
    EXPECT_EQ(service.ToolCalls(), 0u);

    // A request of the new generation is served.
    auto next = Send(kStatusCall);
    ASSERT_TRUE(WaitForPost());
    ui.RunPending();
    EXPECT_NE(next.get().find("structuredContent"), std::string::npos);
    EXPECT_EQ(service.ToolCalls(), 1u);
}

TEST_F(McpUiServiceTest, NothingIsAcceptedWhileStopped) {
    connection = service.OpenConnection();
    EXPECT_EQ(service.HandleRequestLine(connection, kStatusCall), kTimeout);
    EXPECT_EQ(ui.PendingTasks(), 0u);
}

TEST_F(McpUiServiceTest, ToolCallsCountAndUnimplementedToolsFail) {
    McpToolResult r = service.CallTool("not_in_the_table", Json::Value(Json::objectValue));
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.errorText, "tool 'not_in_the_table' is registered but not implemented");
    session.paused = true;
    r = service.CallTool("get_capture_status", Json::Value(Json::objectValue));
    EXPECT_FALSE(r.failed);
    EXPECT_FALSE(r.structuredContent["capturing"].asBool());
    EXPECT_EQ(service.ToolCalls(), 2u);
}

TEST_F(McpUiServiceTest, ServesAClientOverTheSocket) {
    ASSERT_TRUE(service.SetEnabled(true));
    std::atomic<bool> stop{false};
    std::thread loop([&] {
        while (!stop) ui.RunOnce(20);
    });
    auto c = ConnectMcpSocket(dir.path() + "/sock/mcp.sock", 2000);
    ASSERT_EQ(c.error, 0u);
    std::string out = kInit + "\n" + kStatusCall + "\n";
    ASSERT_EQ(::send(c.fd.get(), out.data(), out.size(), MSG_NOSIGNAL), static_cast<ssize_t>(out.size()));
    std::string got;
    while (std::count(got.begin(), got.end(), '\n') < 2) {
        char buf[4096];
        ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    stop = true;
    loop.join();
    auto second = got.substr(got.find('\n') + 1);
    EXPECT_EQ(second.substr(0, 14), R"({"id":7,"jsonr)");
    EXPECT_NE(second.find(R"("transactionCount":4)"), std::string::npos) << got;
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST_F(McpUiServiceTest, EveryToolAnswersWithinItsOutputSchema) {
    session.records[0]->Url = "http://a.test/x";
    session.records[0]->Request.HeaderText = "GET /x HTTP/1.1\r\nHost: a.test\r\n\r\n";
    McpServer server(&service.Tools(), &service);
    server.HandleMessage(kInit);
    const std::pair<const char*, const char*> calls[] = {
        {"get_capture_status", "{}"}, {"list_transactions", R"({"host":"a"})"},
        {"get_transaction", R"({"id":1})"}, {"export_as_curl", R"({"id":1})"},
        {"search_transactions", R"({"query":"a.test"})"}, {"list_endpoints", "{}"},
        {"get_session_stats", "{}"}, {"diagnose_capture", "{}"}};
    ASSERT_EQ(std::size(calls), service.Tools().size());
    for (const auto& [name, args] : calls) {
        SCOPED_TRACE(name);
        std::string reply = server.HandleMessage(std::string(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")") +
                                                 name + R"(","arguments":)" + args + "}}");
        Json::Value v = ParseMcpJson(reply).value();
        EXPECT_FALSE(v.isMember("error")) << reply;
        EXPECT_FALSE(v["result"]["isError"].asBool()) << reply;
    }
    EXPECT_EQ(service.ToolCalls(), 8u);
    std::string missing = server.HandleMessage(
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"export_as_curl","arguments":{"id":99}}})");
    EXPECT_NE(missing.find("transaction 99 is not in the session"), std::string::npos) << missing;
}

// A hot-reload socket whose messages capture kept compressed (context
// takeover): its decoded size is had only by inflating every message.
std::unique_ptr<TransactionRecord> MakeHotReloadSocket(uint32_t id, size_t messages) {
    auto r = test::MakeWebSocketRecord("permessage-deflate");
    r->Id = id;
    r->Url = "ws://localhost:5173/__hmr";
    r->ServerName = "localhost";
    r->UrlPath = "/__hmr";
    test::HotReloadSocket socket;
    EXPECT_EQ(socket.AddMessages(*r, messages), messages - 1);
    return r;
}

// The listing tools over a session holding such a socket leave its sizing
// to the client's socket thread: the window's thread builds no decoder for
// it and learns no size (the 47,000 messages of a day's socket held it for
// seconds). What comes back off the thread is what the tool gave when it
// sized the side on the window's thread, and the size learnt is kept in the
// record for the next listing, which then is answered on the spot.
TEST_F(McpUiServiceTest, AListingLearnsACompressedSocketsSizeOffTheWindowsThread) {
    constexpr size_t kMessages = 300;
    session.records.push_back(MakeHotReloadSocket(9, kMessages));
    TransactionRecord& socket = *session.records.back();
    // The same socket sized as the window's thread sized it before.
    auto twin = MakeHotReloadSocket(9, kMessages);
    std::vector<McpTransactionSummary> before;
    for (const auto& r : session.records)
        if (r) before.push_back(BuildTransactionSummary(r.get() == &socket ? *twin : *r));
    ASSERT_GT(before.back().responseBodySize, 300 * 20000) << "the twin's side was read decoded";
    const Json::Value noArguments(Json::objectValue);
    const Json::Value wholePage = ParseMcpJson(R"({"limit":500})").value();
    const struct Case {
        const char* tool;
        const Json::Value& arguments;
        Json::Value expected;
    } cases[] = {
        {"list_transactions", wholePage, FilterTransactionSummaries(before, ParseListTransactionsArgs(wholePage))},
        {"list_endpoints", noArguments, ListEndpoints(before, noArguments)},
        {"get_session_stats", noArguments, GetSessionStats(before)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        socket.ResponseBodySizeCache = {};
        McpToolResult taken = service.CallTool(c.tool, c.arguments);
        ASSERT_FALSE(taken.failed) << taken.errorText;
        EXPECT_EQ(socket.WebSocketState, nullptr) << "the socket's messages were decoded on the window's thread";
        EXPECT_FALSE(socket.ResponseBodySizeCache.Valid) << "the side's size was learnt on the window's thread";
        ASSERT_TRUE(taken.offThread) << "nothing was left to the client's thread";
        McpToolResult done = std::async(std::launch::async, [&] { return taken.offThread([] { return false; }); }).get();
        ASSERT_FALSE(done.failed) << done.errorText;
        EXPECT_EQ(ToCompactJson(done.structuredContent), ToCompactJson(c.expected));
        EXPECT_EQ(socket.WebSocketState, nullptr) << "the work off the thread read the record";
    }
    // What was learnt comes back through the window's thread, for the next listing.
    EXPECT_FALSE(socket.ResponseBodySizeCache.Valid) << "the record was written off the window's thread";
    ASSERT_GT(ui.RunPending(), 0u);
    EXPECT_TRUE(socket.ResponseBodySizeCache.Valid);
    EXPECT_EQ(socket.ResponseBodySizeCache.Key, socket.Response.Blocks.size());
    EXPECT_EQ(socket.ResponseBodySizeCache.Size, before.back().responseBodySize);
    McpToolResult again = service.CallTool("list_transactions", wholePage);
    EXPECT_FALSE(again.offThread) << "the size kept was not used";
    EXPECT_EQ(ToCompactJson(again.structuredContent), ToCompactJson(cases[0].expected));
    EXPECT_EQ(socket.WebSocketState, nullptr);

    // A side the messages pane went through whole is summed from its
    // decoder, which has every message's size: nothing to leave.
    ReadWebSocketSide(socket, false, 0, 0);
    socket.ResponseBodySizeCache = {};
    McpToolResult walked = service.CallTool("list_transactions", wholePage);
    EXPECT_FALSE(walked.offThread);
    EXPECT_EQ(ToCompactJson(walked.structuredContent), ToCompactJson(cases[0].expected));
}

// The size learnt is kept only in the record it was learnt from, as its
// side then stood: a side that grew meanwhile, or a record of the same id
// after the session was cleared, is not given it; a session cleared for
// good takes nothing.
TEST_F(McpUiServiceTest, ASizeLearntOffTheWindowsThreadIsKeptOnlyWhereItStillHolds) {
    enum class Meanwhile { Nothing, SideGrew, RecordReplaced, SessionCleared };
    for (Meanwhile meanwhile :
         {Meanwhile::Nothing, Meanwhile::SideGrew, Meanwhile::RecordReplaced, Meanwhile::SessionCleared}) {
        SCOPED_TRACE(static_cast<int>(meanwhile));
        session.records.clear();
        session.records.push_back(MakeHotReloadSocket(9, 120));
        const uint64_t blocksThen = session.records[0]->Response.Blocks.size();
        McpToolResult taken = service.CallTool("get_session_stats", Json::Value(Json::objectValue));
        ASSERT_TRUE(taken.offThread);
        if (meanwhile == Meanwhile::SideGrew)
            test::AddFrame(*session.records[0], false, test::FrameSpec{.Payload = "{\"type\":\"ping\"}"});
        if (meanwhile == Meanwhile::RecordReplaced) session.records[0] = MakeHotReloadSocket(9, 120);
        if (meanwhile == Meanwhile::SessionCleared) session.records.clear();
        const McpToolResult done = taken.offThread([] { return false; });
        ASSERT_FALSE(done.failed) << done.errorText;
        ui.RunPending();
        if (meanwhile == Meanwhile::SessionCleared) continue;
        const BodySizeCache& cache = session.records[0]->ResponseBodySizeCache;
        EXPECT_EQ(cache.Valid, meanwhile == Meanwhile::Nothing);
        if (meanwhile == Meanwhile::Nothing) {
            EXPECT_EQ(cache.Key, blocksThen);
            EXPECT_EQ(static_cast<int64_t>(cache.Size), done.structuredContent["responseBytes"].asInt64());
        }
    }
}

// A stop (the program closing, MCP turned off) ends the sizing at the next
// message with an error reply, not a listing with sizes cut short, and
// keeps nothing.
TEST_F(McpUiServiceTest, AStopEndsAListingsSizingWithAnError) {
    session.records.push_back(MakeHotReloadSocket(9, 300));
    TransactionRecord& socket = *session.records.back();
    ExpectCutByAStop(service.CallTool("list_transactions", Json::Value(Json::objectValue)), "the sizing");
    EXPECT_EQ(ui.RunPending(), 0u) << "a size cut short was offered to the record";
    EXPECT_FALSE(socket.ResponseBodySizeCache.Valid);
}

// search_transactions over the same socket reads its messages off the
// window's thread too, from a copy of its frames: the window's thread
// builds no decoder and learns no size. The match is where the message
// holding the word stands in the side, as get_transaction gives it; the
// page ends with the socket, and the next one goes on after it. A stop
// ends the reading with an error.
TEST_F(McpUiServiceTest, ASearchReadsACompressedSocketOffTheWindowsThread) {
    constexpr size_t kMessages = 300;
    session.records.push_back(MakeHotReloadSocket(9, kMessages));
    TransactionRecord& socket = *session.records.back();
    auto after = std::make_unique<TransactionRecord>();
    after->Id = 10;
    after->Url = "http://after.test/page";
    session.records.push_back(std::move(after));
    test::HotReloadSocket messages;
    std::vector<uint64_t> starts;
    uint64_t total = 0;
    for (size_t n = 0; n < kMessages; ++n) {
        starts.push_back(total);
        total += messages.Message(n).size();
    }
    auto search = [&](const std::string& arguments) {
        McpToolResult taken = service.CallTool("search_transactions", ParseMcpJson(arguments).value());
        EXPECT_EQ(socket.WebSocketState, nullptr) << "the socket's messages were decoded on the window's thread";
        EXPECT_FALSE(socket.ResponseBodySizeCache.Valid) << "the side's size was learnt on the window's thread";
        return taken;
    };

    for (size_t n : {size_t{250}, size_t{0}, size_t{299}}) {
        SCOPED_TRACE("message " + std::to_string(n));
        const std::string word = test::HotReloadSocket::Word(n);
        McpToolResult taken = search(R"({"query":")" + word + R"(","caseSensitive":true})");
        ASSERT_TRUE(taken.offThread) << "nothing was left to the client's thread";
        const McpToolResult done =
            std::async(std::launch::async, [&] { return taken.offThread([] { return false; }); }).get();
        ASSERT_FALSE(done.failed) << done.errorText;
        const Json::Value& page = done.structuredContent;
        ASSERT_EQ(page["returned"].asInt(), 1) << ToCompactJson(page);
        const Json::Value& match = page["matches"][0];
        EXPECT_EQ(match["id"].asUInt(), 9u);
        EXPECT_EQ(match["field"].asString(), "responseBody");
        EXPECT_GE(match["offset"].asUInt64(), starts[n]);
        EXPECT_LT(match["offset"].asUInt64(), starts[n] + messages.Message(n).size());
        EXPECT_NE(match["preview"].asString().find(word), std::string::npos);
        EXPECT_FALSE(page["complete"].asBool()) << "the page goes on past the socket";
        EXPECT_EQ(page["cursor"].asUInt(), 9u);
        EXPECT_EQ(socket.WebSocketState, nullptr) << "the work off the thread read the record";
    }

    // What follows the socket is found on the next page, on the window's thread.
    McpToolResult first = search(R"({"query":"after.test"})");
    ASSERT_TRUE(first.offThread);
    const McpToolResult firstDone = first.offThread([] { return false; });
    EXPECT_EQ(firstDone.structuredContent["returned"].asInt(), 0);
    ASSERT_EQ(firstDone.structuredContent["cursor"].asUInt(), 9u);
    McpToolResult next = search(R"({"query":"after.test","cursor":9})");
    EXPECT_FALSE(next.offThread);
    EXPECT_EQ(next.structuredContent["returned"].asInt(), 1) << ToCompactJson(next.structuredContent);
    EXPECT_EQ(next.structuredContent["matches"][0]["id"].asUInt(), 10u);
    EXPECT_TRUE(next.structuredContent["complete"].asBool());

    ExpectCutByAStop(search(R"({"query":"not said anywhere"})"), "the search");
}

// diagnose_capture says the certificate is installed when the service the
// program works with (the installed one, here) holds it, wherever the
// program's own user folder is.
TEST(StoreMcpSessionTest, TheCertificateIsLookedForWhereTheServiceKeepsIt) {
    test::TempDir dir;
    test::ScopedEnv mode("CORVANE_MODE", std::nullopt);
    test::ScopedEnv data("CORVANE_DATA_DIR", std::nullopt);
    test::ScopedEnv user("XDG_DATA_HOME", dir / "user-data");
    test::ScopedEnv installed("CORVANE_SYSTEM_ROOT", dir / "machine");
    test::FakeShell shell;
    test::FakeGrids grids;
    TransactionStore store(shell, grids);
    StoreMcpSession session(store, [] { return false; });
    const std::string certificate = GetRootCertificateFilePath(RunMode::System);
    ASSERT_EQ(certificate, dir / "machine/var/lib/corvane/Cert/SSL/CORVANE CA for DEBUG ONLY 3.cer");
    std::filesystem::create_directories(std::filesystem::path(certificate).parent_path());
    test::WriteFile(certificate, "the installed service's root");

    McpCaptureDiagnostics d;
    SetServiceRunMode(RunMode::Embedded);
    session.GetCaptureDiagnostics(d);
    EXPECT_FALSE(d.sslCertificateInstalled);
    SetServiceRunMode(RunMode::System);
    session.GetCaptureDiagnostics(d);
    EXPECT_TRUE(d.sslCertificateInstalled);
    SetServiceRunMode(std::nullopt);
}

// A store whose service is gone is neither capturing nor up, whatever the
// service said last and whether or not the user paused; both tools say so,
// and say capture again once it is back.
TEST(StoreMcpSessionTest, AGoneServiceIsNotCapturingUntilItIsBack) {
    test::FakeShell shell;
    test::FakeGrids grids;
    TransactionStore store(shell, grids);
    bool paused = false;
    StoreMcpSession session(store, [&] { return paused; });
    test::TempDir dir;
    Registry settings(dir.path() + "/registry");
    QueueUiDispatcher ui(SystemClock::Instance());
    CMcpUiService service(session, ui, settings, dir.path() + "/sock/mcp.sock");
    auto look = [&] {
        McpCaptureDiagnostics d;
        session.GetCaptureDiagnostics(d);
        const bool status = service.CallTool("get_capture_status", Json::Value(Json::objectValue))
                                .structuredContent["capturing"]
                                .asBool();
        return std::to_string(d.capturing) + std::to_string(status) + " " + std::to_string(d.driverStatus) +
               (d.serviceGone ? " gone" : "");
    };
    store.DriverState = 1;
    EXPECT_EQ(look(), "11 1");
    store.ServiceGone = true;
    EXPECT_EQ(look(), "00 0 gone");
    paused = true;
    EXPECT_EQ(look(), "00 0 gone");
    paused = false;
    store.ServiceGone = false;
    store.DriverState = -1;
    EXPECT_EQ(look(), "11 -1");
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// A tool whose work goes on off the window's thread and waits there until
// the test lets it go (or a stop comes), as a long write to a file does.
class HeldWork final : public McpToolHandler {
public:
    McpToolResult CallTool(const std::string&, const Json::Value&) override {
        McpToolResult result;
        result.offThread = [this](const McpStopped& stopped) {
            started = true;
            while (!released && !stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            sawStop = stopped();
            McpToolResult done;
            done.structuredContent = ParseMcpJson(
                R"({"capturing":true,"clientTransactionCount":1,"serverTransactionCount":0,"transactionCount":1})")
                                         .value();
            return done;
        };
        return result;
    }
    std::atomic<bool> started{false}, released{false}, sawStop{false};
};

class OffThreadWork : public ::testing::Test {
protected:
    OffThreadWork() : ui(SystemClock::Instance()) {
        BuildMcpToolCatalog(registry);
        pending->Accept();
        loop = std::thread([this] {
            while (!stop) ui.RunOnce(20);
        });
    }
    // Whatever a failed check left waiting is let go before the threads end.
    ~OffThreadWork() override {
        work.released = true;
        pending->CancelAll();
        stop = true;
        loop.join();
    }
    // A connection of its own, as each client has, past its initialize.
    std::shared_ptr<McpServer> Client() {
        auto server = std::make_shared<McpServer>(&registry, &work);
        server->LeaveWorkOffThread(true);
        EXPECT_NE(Submit(server, kInit).get().value_or("").find("protocolVersion"), std::string::npos);
        return server;
    }
    // `line` as the client's socket thread hands it over and waits.
    std::shared_future<std::optional<std::string>> Submit(const std::shared_ptr<McpServer>& client,
                                                         const std::string& line) {
        submitted.push_back(std::async(std::launch::async, [this, client, line] {
                                return pending->Submit(client, line, ui, clock, kMcpHandOffMs, pending);
                            }).share());
        return submitted.back();
    }

    McpToolRegistry registry;
    HeldWork work;
    std::shared_ptr<McpPendingRequests> pending = std::make_shared<McpPendingRequests>();
    test::SharedClock clock;
    QueueUiDispatcher ui;
    std::atomic<bool> stop{false};
    std::thread loop;
    std::vector<std::shared_future<std::optional<std::string>>> submitted;
};

// While one client's work runs, the window's thread serves everyone else:
// a second client starts its session and is answered, not left to time out
// (whose dropped initialize then had every later request of that client
// refused as "protocol negotiation must complete before operations").
TEST_F(OffThreadWork, AnotherClientIsServedWhileOneClientsWorkGoesOn) {
    auto first = Client();
    auto call = Submit(first, kStatusCall);
    ASSERT_TRUE(WaitUntil([&] { return work.started.load(); })) << "the work began";
    auto second = std::make_shared<McpServer>(&registry, &work);
    second->LeaveWorkOffThread(true);
    auto init = Submit(second, kInit);
    ASSERT_EQ(init.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the second client waited for the first one's work";
    EXPECT_NE(init.get().value_or("").find("protocolVersion"), std::string::npos);
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "the work is still held";
    work.released = true;
    const std::optional<std::string> reply = call.get();
    ASSERT_TRUE(reply.has_value());
    EXPECT_NE(reply->find(R"("transactionCount":1)"), std::string::npos) << *reply;
    EXPECT_EQ(reply->rfind(R"({"id":7,)", 0), 0u) << *reply;
}

// A stop (the program closing, MCP turned off) reaches the work under way:
// it ends at its next step and its client gets no reply from it.
TEST_F(OffThreadWork, AStopEndsTheWorkUnderWay) {
    auto client = Client();
    auto call = Submit(client, kStatusCall);
    ASSERT_TRUE(WaitUntil([&] { return work.started.load(); }));
    pending->CancelAll();
    ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(call.get().has_value());
    EXPECT_TRUE(work.sawStop.load());
}

// Without a caller that takes it off the thread (a test, the headless
// host), the work runs inside the line's handling as before.
TEST(McpServerOffThread, WorkRunsInPlaceUnlessLeftToTheCaller) {
    McpToolRegistry registry;
    BuildMcpToolCatalog(registry);
    HeldWork work;
    work.released = true;
    McpServer server(&registry, &work);
    server.HandleMessage(kInit);
    EXPECT_NE(server.HandleMessage(kStatusCall).find(R"("transactionCount":1)"), std::string::npos);
    EXPECT_FALSE(server.TakeOffThreadReply());
    server.LeaveWorkOffThread(true);
    EXPECT_EQ(server.HandleMessage(kStatusCall), "");
    McpServer::OffThreadReply rest = server.TakeOffThreadReply();
    ASSERT_TRUE(rest);
    EXPECT_NE(rest([] { return false; }).find(R"("transactionCount":1)"), std::string::npos);
}

}  // namespace
}  // namespace corvane
