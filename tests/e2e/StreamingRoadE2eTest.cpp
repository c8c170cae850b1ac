// The streaming roads end to end: real WebSocket, HTTP/2, server-sent-event
// and gRPC peers exchange traffic through the real service's proxy, and the
// session file the capture harness writes must hold every frame, event and
// message in order, nothing lost. Each test skips, saying why, when a peer
// program is missing.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "rules/RulesCatalog.h"
#include "support/MessageBody.h"
#include "tests/e2e/ServiceRoad.h"

namespace corvane::e2e {
namespace {

// The system interpreter, which has the Debian peer modules.
constexpr char kPython[] = "/usr/bin/python3";

bool PythonHas(const std::string& module) {
    return RunProgram({kPython, "-c", "import " + module}).code == 0;
}

std::string PatternBytes(size_t n, size_t seed = 0) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(((i + seed * 101) * 31 + 7 + seed) & 0xFF);
    return s;
}

// The peers' large messages: letters with a period of 26, so a lost,
// doubled or misplaced piece shows.
std::string PatternText(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + 3) % 26);
    return s;
}

// The peers' large WebSocket message: numbers in an order with no short
// period, which compress as ordinary text does, so the service keeps the
// message inflated.
std::string NumbersText(size_t n) {
    std::string s;
    for (int64_t i = 0; i <= static_cast<int64_t>(n / 2); ++i) s += std::to_string(i * 7919 % 100003) + ",";
    s.resize(n);
    return s;
}

// The peers' incompressible bytes: the same linear congruential sequence.
std::string Noise(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
        s[i] = static_cast<char>((x >> 16) & 0xFF);
    }
    return s;
}

// The transactions whose URL ends with `suffix`.
std::vector<const HttpTransaction*> WithUrlEnding(const TransactionList& list, const std::string& suffix) {
    std::vector<const HttpTransaction*> out;
    for (const auto& t : list)
        if (t->Url.size() >= suffix.size() && t->Url.compare(t->Url.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(t.get());
    return out;
}

std::string Urls(const TransactionList& list) {
    std::string out;
    for (const auto& t : list) out += t->Url + " (" + t->StatusCode + ")\n";
    return out;
}

struct Frame {
    int opCode;
    bool final;
    std::string payload;
    bool operator==(const Frame&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Frame& f) {
    os << "{op " << f.opCode << (f.final ? " fin" : "") << " [";
    std::string shown = f.payload.substr(0, 40);
    for (char c : shown) {
        if (c >= 0x20 && c < 0x7f)
            os << c;
        else
            os << "\\x" << std::hex << (static_cast<unsigned>(c) & 0xFF) << std::dec;
    }
    return os << (f.payload.size() > 40 ? "...]" : "]") << " " << f.payload.size() << "}";
}

std::vector<Frame> Frames(const TransactionMessage& side) {
    std::vector<Frame> out;
    for (const ContentBlock& b : side.Blocks)
        if (b.IsWebSocket) out.push_back({b.OpCode, b.Final, std::string(b.View())});
    return out;
}

std::string PeersScript() { return CORVANE_STREAMING_PEERS; }

// --- WebSocket over HTTP/1.1 ---------------------------------------------------

struct WebSocketCase {
    const char* compression;  // "deflate" or "plain"
    bool tls;                 // wss: the service decrypts, then reads the frames
};

// Messages the client sends in one burst before reading any answer.
constexpr int kWebSocketBurst = 1000;

class WebSocketRoadE2e : public ServiceRoad, public ::testing::WithParamInterface<WebSocketCase> {};

TEST_P(WebSocketRoadE2e, ChatFramesReachTheSessionInOrder) {
    if (!PythonHas("websockets")) GTEST_SKIP() << "python3-websockets is not installed (scripts/setup installs it)";
    ASSERT_TRUE(StartRoad());
    const std::string compression = GetParam().compression;
    std::vector<std::string> serve = {kPython, PeersScript(), "ws-serve", compression};
    std::vector<std::string> chat = {kPython, PeersScript(), "ws-client", compression, std::to_string(proxyPort)};
    if (GetParam().tls) serve.insert(serve.end(), {originCert, originKey});
    Peer server = StartPeer(serve);
    ASSERT_NE(server.port, 0) << "the WebSocket server never listened";
    chat.push_back(std::to_string(server.port));
    if (GetParam().tls) chat.push_back(rootPem);
    ProgramResult client = RunProgram(chat);
    std::string binaryHex;
    for (int i = 0; i < 256; ++i) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", i);
        binaryHex += h;
    }
    EXPECT_EQ(client.code, 0);
    EXPECT_EQ(client.out, "[\"hello text\", \"" + binaryHex + "\", true, true, \"fragmented message\", true, \"pong\", 1000]\n");

    TransactionList list;
    ASSERT_TRUE(StopRoad(list));
    auto chats = WithUrlEnding(list, "/chat");
    ASSERT_EQ(chats.size(), 1u) << Urls(list);
    const HttpTransaction& t = *chats[0];
    EXPECT_EQ(t.Url.rfind(GetParam().tls ? "https://" : "http://", 0), 0u) << t.Url;
    EXPECT_TRUE(t.IsWebsocket);
    EXPECT_EQ(t.StatusCode, "101");

    std::string binary;
    for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));
    const std::string closing = std::string("\x03\xe8", 2) + "bye";  // 1000, "bye"
    // Data frames carry the payload the peers meant: inflated when compressed.
    // A message sent from a list goes as one frame per piece and an empty
    // final continuation: the sender does not know the last piece in advance.
    const std::string big = NumbersText(300000);
    std::vector<Frame> fromClient = {{1, true, "hello text"}, {2, true, binary},  {2, true, big},
                                     {2, true, Noise(150000)}, {1, false, "frag"}, {0, false, "ment"},
                                     {0, false, "ed message"}, {0, true, ""}};
    std::vector<Frame> fromServer = fromClient;
    for (int i = 1; i <= kWebSocketBurst; ++i) {
        fromClient.push_back({1, true, "burst " + std::to_string(i)});
        fromServer.push_back({1, true, "burst " + std::to_string(i)});
    }
    fromClient.insert(fromClient.end(), {{9, true, "are you there"}, {8, true, closing}});
    fromServer.insert(fromServer.end(), {{10, true, "are you there"}, {8, true, closing}});
    EXPECT_EQ(Frames(t.Request), fromClient);
    EXPECT_EQ(Frames(t.Response), fromServer);
    if (compression == "deflate") {
        EXPECT_NE(t.Response.HeaderText.find("permessage-deflate"), std::string::npos) << t.Response.HeaderText;
        for (const ContentBlock& b : t.Request.Blocks) {
            if (b.IsWebSocket && (b.OpCode == 1 || b.OpCode == 2)) {
                EXPECT_TRUE(b.Compress) << "op " << b.OpCode;
            }
        }
    }
}

// The server's connection drops without a close frame: the (compressed)
// frames before the drop are all kept.
TEST_F(ServiceRoad, WebSocketFramesBeforeAnAbruptEndAreKept) {
    if (!PythonHas("websockets")) GTEST_SKIP() << "python3-websockets is not installed (scripts/setup installs it)";
    ASSERT_TRUE(StartRoad());
    const std::string compression = "deflate";
    Peer server = StartPeer({kPython, PeersScript(), "ws-serve", compression});
    ASSERT_NE(server.port, 0) << "the WebSocket server never listened";
    ProgramResult client = RunProgram(
        {kPython, PeersScript(), "ws-abrupt", compression, std::to_string(proxyPort), std::to_string(server.port)});
    EXPECT_EQ(client.code, 0);
    EXPECT_EQ(client.out, "[\"last words 1\", \"last words 2\", \"last words 3\"]\n");

    TransactionList list;
    ASSERT_TRUE(StopRoad(list));
    auto ends = WithUrlEnding(list, "/abrupt");
    ASSERT_EQ(ends.size(), 1u) << Urls(list);
    EXPECT_EQ(Frames(ends[0]->Response),
              (std::vector<Frame>{{1, true, "last words 1"}, {1, true, "last words 2"}, {1, true, "last words 3"}}));
    EXPECT_TRUE(Frames(ends[0]->Request).empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, WebSocketRoadE2e,
                         ::testing::Values(WebSocketCase{"deflate", false}, WebSocketCase{"plain", false},
                                           WebSocketCase{"deflate", true}, WebSocketCase{"plain", true}),
                         [](const ::testing::TestParamInfo<WebSocketCase>& p) {
                             return std::string(p.param.compression) + (p.param.tls ? "Tls" : "");
                         });

// --- HTTP/2 over TLS ---------------------------------------------------------------

constexpr int kSseEvents = 10000;

// Over TLS (ALPN h2 with the proxy's certificate) and over h2c with prior
// knowledge in a CONNECT tunnel, where the server sends its SETTINGS before
// the client's preface.
class Http2RoadE2e : public ServiceRoad, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ServiceRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* program : {"nghttpd", "curl", static_cast<const char*>(kPython)})
            if (!ProgramExists(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
        docs = dir / "docs";
        ASSERT_EQ(RunProgram({"mkdir", "-p", docs}).code, 0);
        test::WriteFile(docs + "/download.bin", PatternBytes(kDownloadSize));
        for (int i = 1; i <= kParts; ++i)
            test::WriteFile(docs + "/part" + std::to_string(i) + ".bin", PatternBytes(kPartSize, static_cast<size_t>(i)));
        ProgramResult events = RunProgram({kPython, PeersScript(), "sse-body", std::to_string(kSseEvents)});
        ASSERT_EQ(events.code, 0);
        sseBody = events.out;
        test::WriteFile(docs + "/events.sse", sseBody);
        test::WriteFile(dir / "mime.types", "application/octet-stream bin\ntext/event-stream sse\n");
        ASSERT_TRUE(StartRoad());
        uint16_t port = FreePort();
        std::vector<std::string> serve = {"nghttpd", "-a", "127.0.0.1", "-d", docs, "--trailer", std::string(kTrailer),
                                          "--mime-types-file", dir / "mime.types", std::to_string(port)};
        if (GetParam())
            serve.insert(serve.end(), {originKey, originCert});
        else
            serve.push_back("--no-tls");
        Peer server = StartListeningPeer(serve, port);
        ASSERT_NE(server.port, 0) << "nghttpd never listened";
        origin = (GetParam() ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port);
    }

    // Fetches each path into its file; several at once share one connection.
    ProgramResult Curl(const std::vector<std::pair<std::string, std::string>>& pathsAndFiles, bool viaProxy = true) {
        std::vector<std::string> argv = {"curl", "-sS", "--no-progress-meter", "--max-time", "60", "-w", "%{http_version} %{http_code}\n"};
        if (viaProxy) argv.insert(argv.end(), {"-x", proxyUrl(), "--proxytunnel"});
        if (GetParam())
            argv.insert(argv.end(), {"--http2", "--cacert", viaProxy ? rootPem : originCert});
        else
            argv.insert(argv.end(), {"--http2-prior-knowledge"});
        if (pathsAndFiles.size() > 1) argv.insert(argv.end(), {"--parallel", "--parallel-max", "20"});
        for (const auto& [path, file] : pathsAndFiles) argv.insert(argv.end(), {"-o", file, origin + path});
        return RunProgram(argv);
    }
    ProgramResult Curl(const std::string& path, const std::string& out) { return Curl({{path, out}}); }

    static constexpr size_t kDownloadSize = 3u << 20;
    static constexpr int kParts = 6;
    static constexpr size_t kPartSize = 512u << 10;
    static constexpr char kTrailer[] = "x-corvane-check: all-bytes-sent";
    std::string docs, origin, sseBody;
};

TEST_P(Http2RoadE2e, DownloadWithTrailersKeepsStatusHeadersBodyAndTrailers) {
    ProgramResult r = Curl("/download.bin", dir / "download.out");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "2 200\n") << "curl spoke HTTP/2 through the proxy";
    EXPECT_TRUE(test::ReadFile(dir / "download.out") == PatternBytes(kDownloadSize));

    TransactionList list;
    ASSERT_TRUE(StopRoad(list));
    auto downloads = WithUrlEnding(list, "/download.bin");
    ASSERT_EQ(downloads.size(), 1u) << Urls(list);
    const HttpTransaction& t = *downloads[0];
    EXPECT_EQ(t.Url, origin + "/download.bin");
    EXPECT_EQ(t.StatusCode, "200");
    EXPECT_EQ(t.ProtocolVersion, 20);
    EXPECT_GT(t.StreamId, 0u);
    EXPECT_EQ(t.NegotiatedAlpn, GetParam() ? "h2" : "") << "the protocol agreed with the client";
    EXPECT_NE(t.Request.HeaderText.find("GET "), std::string::npos) << t.Request.HeaderText;
    EXPECT_NE(t.Response.HeaderText.find("content-length: " + std::to_string(kDownloadSize)), std::string::npos)
        << t.Response.HeaderText;
    std::string body = test::HttpBody(t.Response);
    EXPECT_EQ(body.size(), kDownloadSize);
    EXPECT_TRUE(body == PatternBytes(kDownloadSize)) << "the captured body differs from the file";
    EXPECT_NE(t.TrailersRaw.find(kTrailer), std::string::npos) << "trailers: [" << t.TrailersRaw << "]";
}

// Streams of one connection at once: each body whole and only its own.
TEST_P(Http2RoadE2e, ParallelDownloadsOnOneConnectionStayApart) {
    std::vector<std::pair<std::string, std::string>> fetches;
    for (int i = 1; i <= kParts; ++i)
        fetches.emplace_back("/part" + std::to_string(i) + ".bin", dir / ("part" + std::to_string(i) + ".out"));
    if (!GetParam() && Curl(fetches, false).code != 0)
        GTEST_SKIP() << "this curl cannot run parallel prior-knowledge HTTP/2 transfers even without the proxy";
    ProgramResult r = Curl(fetches);
    EXPECT_EQ(r.code, 0);
    for (int i = 1; i <= kParts; ++i)
        EXPECT_TRUE(test::ReadFile(fetches[static_cast<size_t>(i - 1)].second) ==
                    PatternBytes(kPartSize, static_cast<size_t>(i)))
            << "part " << i << " as the client got it";

    TransactionList list;
    ASSERT_TRUE(StopRoad(list));
    std::set<uint32_t> streams, connections;
    for (int i = 1; i <= kParts; ++i) {
        SCOPED_TRACE("part " + std::to_string(i));
        auto parts = WithUrlEnding(list, "/part" + std::to_string(i) + ".bin");
        ASSERT_EQ(parts.size(), 1u) << Urls(list);
        const HttpTransaction& t = *parts[0];
        EXPECT_EQ(t.StatusCode, "200");
        std::string body = test::HttpBody(t.Response);
        EXPECT_EQ(body.size(), kPartSize);
        EXPECT_TRUE(body == PatternBytes(kPartSize, static_cast<size_t>(i))) << "the captured body is not its own";
        EXPECT_NE(t.TrailersRaw.find(kTrailer), std::string::npos) << "trailers: [" << t.TrailersRaw << "]";
        streams.insert(t.StreamId);
        connections.insert(t.ConnectionId);
    }
    EXPECT_EQ(streams.size(), static_cast<size_t>(kParts)) << "each download has a stream of its own";
    EXPECT_EQ(connections.size(), 1u) << "curl multiplexed the downloads on one connection";
}

// --- Server-sent events ----------------------------------------------------------

// Every event of the stream, in order, with its id, type and data, and the
// stream's final state and summary.
void ExpectAllEvents(const HttpTransaction& t) {
    EXPECT_TRUE(t.IsSse);
    EXPECT_EQ(t.StatusCode, "200");
    EXPECT_EQ(t.SseTotalEvents, kSseEvents);
    EXPECT_EQ(t.SseFirstEventNumber, 1);
    EXPECT_EQ(t.SseLastEventNumber, kSseEvents);
    EXPECT_EQ(t.SseLastEventId, std::to_string(kSseEvents));
    EXPECT_TRUE(t.SseFinalResponseStateReceived);
    EXPECT_TRUE(t.SseSummaryReceived);
    EXPECT_FALSE(t.IsSseTruncated()) << "reason " << t.SseCompletionReason << " issues " << t.SseIssueFlags;
    ASSERT_EQ(t.SseEvents.size(), static_cast<size_t>(kSseEvents));
    int wrong = 0;
    for (int i = 0; i < kSseEvents; ++i) {
        const SseEvent& e = t.SseEvents[static_cast<size_t>(i)];
        const std::string n = std::to_string(i + 1);
        bool ok = e.Number == i + 1 && e.HasEventId && e.EventId == n && e.HasEventType && e.EventType == "tick" &&
                  e.Data == "event " + n;
        if (!ok && wrong++ < 5)
            ADD_FAILURE() << "event " << i << ": number " << e.Number << " id [" << e.EventId << "] type ["
                          << e.EventType << "] data [" << e.Data << "]";
    }
    EXPECT_EQ(wrong, 0);
}

// The body ends with the connection (LF line ends), or is chunked on a
// connection kept open with CRLF line ends that the chunks cut between CR and LF.
class SseHttp1RoadE2e : public ServiceRoad, public ::testing::WithParamInterface<const char*> {};

TEST_P(SseHttp1RoadE2e, ServerSentEventsOverHttp1AllArriveInOrder) {
    if (!ProgramExists(kPython)) GTEST_SKIP() << kPython << " is not installed (scripts/setup installs it)";
    if (!ProgramExists("curl")) GTEST_SKIP() << "curl is not installed (scripts/setup installs it)";
    ASSERT_TRUE(StartRoad());
    Peer server = StartPeer({kPython, PeersScript(), "sse-serve", std::to_string(kSseEvents), GetParam()});
    ASSERT_NE(server.port, 0) << "the event server never listened";
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/events";
    ProgramResult r = RunProgram({"curl", "-sS", "-N", "--http1.1", "-x", proxyUrl(), "--max-time", "60", url});
    EXPECT_EQ(r.code, 0);
    ProgramResult expected =
        RunProgram({kPython, PeersScript(), "sse-body", std::to_string(kSseEvents), GetParam()});
    EXPECT_TRUE(r.out == expected.out) << "the client got " << r.out.size() << " bytes of " << expected.out.size();

    TransactionList list;
    ASSERT_TRUE(StopRoad(list));
    auto streams = WithUrlEnding(list, "/events");
    ASSERT_EQ(streams.size(), 1u) << Urls(list);
    EXPECT_EQ(streams[0]->Url, url);
    ExpectAllEvents(*streams[0]);
}

INSTANTIATE_TEST_SUITE_P(Framing, SseHttp1RoadE2e, ::testing::Values("close", "crlf"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

// Large events between groups of small ones: one a byte past what the desktop
// program keeps of an event, one whose line is exactly the service's limit,
// one whose data is (its line is longer). Every small event is kept, in
// order; the large ones are counted, by why, in the session file.
TEST_F(ServiceRoad, EventsTooLargeToKeepAreCountedAndTheEventsAfterThemKept) {
    if (!ProgramExists(kPython)) GTEST_SKIP() << kPython << " is not installed (scripts/setup installs it)";
    if (!ProgramExists("curl")) GTEST_SKIP() << "curl is not installed (scripts/setup installs it)";
    constexpr int kGroup = 5;  // small events in each of the four groups
    ASSERT_TRUE(StartRoad());
    Peer server = StartPeer({kPython, PeersScript(), "sse-serve", std::to_string(kGroup), "big"});
    ASSERT_NE(server.port, 0) << "the event server never listened";
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/events";
    ProgramResult r = RunProgram({"curl", "-sS", "-N", "--http1.1", "-x", proxyUrl(), "--max-time", "60", url});
    EXPECT_EQ(r.code, 0);
    ProgramResult expected = RunProgram({kPython, PeersScript(), "sse-body", std::to_string(kGroup), "big"});
    EXPECT_TRUE(r.out == expected.out) << "the client got " << r.out.size() << " bytes of " << expected.out.size();

    TransactionList list;
    ASSERT_TRUE(StopRoad(list));
    auto streams = WithUrlEnding(list, "/events");
    ASSERT_EQ(streams.size(), 1u) << Urls(list);
    const HttpTransaction& t = *streams[0];
    std::vector<std::string> kept;
    for (const SseEvent& e : t.SseEvents)
        kept.push_back(e.Data.size() > 40 ? "large " + std::to_string(e.Data.size()) : e.Data);
    std::vector<std::string> small;
    for (int i = 1; i <= 4 * kGroup; ++i) small.push_back("event " + std::to_string(i));
    EXPECT_EQ(kept, small);
    EXPECT_EQ(t.SseEventsTooLarge, 2) << "the event a byte too large, and the one whose line is the service's limit";
    EXPECT_EQ(t.SseEventsGivenUpByService, 1) << "the event whose line passed the service's limit";
    EXPECT_EQ(t.SseEventsUnfinished, 0);
    EXPECT_EQ(t.SseEventsNotKept(), 3);
    EXPECT_TRUE(t.IsSseTruncated());
    EXPECT_EQ(t.SseTotalEvents, 4 * kGroup + 2) << "the service numbered every event it read";
}

TEST_P(Http2RoadE2e, ServerSentEventsOverHttp2AllArriveInOrder) {
    ProgramResult r = Curl("/events.sse", dir / "events.out");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "2 200\n");
    EXPECT_TRUE(test::ReadFile(dir / "events.out") == sseBody);

    TransactionList list;
    ASSERT_TRUE(StopRoad(list));
    auto streams = WithUrlEnding(list, "/events.sse");
    ASSERT_EQ(streams.size(), 1u) << Urls(list);
    EXPECT_EQ(streams[0]->ProtocolVersion, 20);
    ExpectAllEvents(*streams[0]);
}

INSTANTIATE_TEST_SUITE_P(Ways, Http2RoadE2e, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Tls" : "H2c"; });

// --- gRPC ------------------------------------------------------------------------

std::vector<std::string> Payloads(const std::vector<GrpcMessage>& messages) {
    std::vector<std::string> out;
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].Number, static_cast<int>(i + 1)) << "message " << i;
        out.push_back(messages[i].Payload);
    }
    return out;
}

// Messages of the server-streaming call.
constexpr int kGrpcItems = 1000;

// gRPC over TLS (ALPN h2 to the proxy's certificate) and over plain h2c
// (the HTTP/2 preface inside the CONNECT tunnel).
class GrpcRoadE2e : public ServiceRoad, public ::testing::WithParamInterface<bool> {};

TEST_P(GrpcRoadE2e, UnaryAndStreamingCallsKeepEveryMessageAndTheStatus) {
    if (!PythonHas("grpc")) GTEST_SKIP() << "python3-grpcio is not installed (scripts/setup installs it)";
    ASSERT_TRUE(StartRoad());
    const bool tls = GetParam();
    std::vector<std::string> serve = {kPython, PeersScript(), "grpc-serve"};
    if (tls)
        serve.insert(serve.end(), {originCert, originKey});
    else
        serve.push_back("h2c");
    Peer server = StartPeer(serve);
    ASSERT_NE(server.port, 0) << "the gRPC server never listened";
    ProgramResult client = RunProgram({kPython, PeersScript(), "grpc-client", std::to_string(proxyPort),
                                       std::to_string(server.port), tls ? rootPem : "h2c"});
    EXPECT_EQ(client.code, 0);
    EXPECT_EQ(client.out,
              "{\"unary\": \"echo:unary payload\", \"unary_code\": \"OK\", \"chat_code\": \"FAILED_PRECONDITION\", "
              "\"chat_details\": \"chat over after 3\", \"chat\": [\"reply 1 to first\", \"reply 2 to  100011 True\", "
              "\"reply 3 to third\"], \"count\": true, \"zipped\": true}\n");

    TransactionList list;
    ASSERT_TRUE(StopRoad(list));
    auto unary = WithUrlEnding(list, "/corvane.test.Echo/Unary");
    auto chat = WithUrlEnding(list, "/corvane.test.Echo/Chat");
    auto count = WithUrlEnding(list, "/corvane.test.Echo/Count");
    auto zipped = WithUrlEnding(list, "/corvane.test.Echo/Zipped");
    ASSERT_EQ(zipped.size(), 1u) << Urls(list);
    ASSERT_EQ(unary.size(), 1u) << Urls(list);
    ASSERT_EQ(chat.size(), 1u) << Urls(list);
    ASSERT_EQ(count.size(), 1u) << Urls(list);

    // Request messages are checked one by one: the request is reported before
    // its body streams, so its message count is the one known then.
    const HttpTransaction& u = *unary[0];
    EXPECT_TRUE(u.IsGrpc);
    EXPECT_EQ(u.GrpcService, "corvane.test.Echo");
    EXPECT_EQ(u.GrpcMethod, "Unary");
    EXPECT_EQ(u.StatusCode, "200");
    EXPECT_EQ(Payloads(u.RequestGrpcMessages), std::vector<std::string>{"unary payload"});
    EXPECT_EQ(Payloads(u.ResponseGrpcMessages), std::vector<std::string>{"echo:unary payload"});
    EXPECT_EQ(u.ResponseGrpcMessageCount, 1);
    EXPECT_EQ(u.GrpcStatus, "0");
    EXPECT_NE(u.TrailersRaw.find("x-unary: done"), std::string::npos) << "trailers: [" << u.TrailersRaw << "]";

    const HttpTransaction& c = *chat[0];
    EXPECT_TRUE(c.IsGrpc);
    EXPECT_EQ(c.GrpcMethod, "Chat");
    const std::string big = PatternText(100000);
    std::vector<std::string> requests = Payloads(c.RequestGrpcMessages);
    std::vector<std::string> replies = Payloads(c.ResponseGrpcMessages);
    ASSERT_EQ(requests.size(), 3u);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(requests[0], "first");
    EXPECT_TRUE(requests[1] == big) << "the large request message differs (" << requests[1].size() << " bytes)";
    EXPECT_EQ(requests[2], "third");
    EXPECT_EQ(replies[0], "reply 1 to first");
    EXPECT_TRUE(replies[1] == "reply 2 to " + big) << "the large reply differs (" << replies[1].size() << " bytes)";
    EXPECT_EQ(replies[2], "reply 3 to third");
    EXPECT_EQ(c.ResponseGrpcMessageCount, 3);
    EXPECT_EQ(c.GrpcStatus, "9") << "FAILED_PRECONDITION";
    EXPECT_EQ(c.GrpcStatusMessage, "chat over after 3");
    // A server stream of many small messages, each in its place.
    const HttpTransaction& n = *count[0];
    EXPECT_EQ(Payloads(n.RequestGrpcMessages), std::vector<std::string>{std::to_string(kGrpcItems)});
    std::vector<std::string> items = Payloads(n.ResponseGrpcMessages);
    EXPECT_EQ(n.ResponseGrpcMessageCount, kGrpcItems);
    ASSERT_EQ(items.size(), static_cast<size_t>(kGrpcItems));
    int misplaced = 0;
    for (int i = 0; i < kGrpcItems; ++i)
        if (items[static_cast<size_t>(i)] != "item " + std::to_string(i + 1) && misplaced++ < 5)
            ADD_FAILURE() << "message " << i + 1 << " is [" << items[static_cast<size_t>(i)] << "]";
    EXPECT_EQ(misplaced, 0);
    EXPECT_EQ(n.GrpcStatus, "0");

    // Gzip-compressed messages both ways: kept inflated, flagged as compressed.
    const HttpTransaction& z = *zipped[0];
    const std::string zippedText = NumbersText(50000);
    for (const auto* side : {&z.RequestGrpcMessages, &z.ResponseGrpcMessages}) {
        const bool request = side == &z.RequestGrpcMessages;
        SCOPED_TRACE(request ? "request" : "response");
        ASSERT_EQ(side->size(), 1u);
        const GrpcMessage& m = side->front();
        EXPECT_EQ(m.Compressed, 1);
        EXPECT_EQ(m.ParseSucceeded, 1);
        EXPECT_EQ(m.Encoding, "gzip");
        EXPECT_TRUE(m.Payload == (request ? "" : "zipped:") + zippedText) << m.Payload.size() << " bytes";
    }

    EXPECT_EQ(u.ConnectionId, c.ConnectionId) << "the calls share the channel's connection";
    EXPECT_EQ(u.ConnectionId, n.ConnectionId);
    EXPECT_NE(u.StreamId, c.StreamId);
    EXPECT_EQ(u.Url.rfind(tls ? "https://" : "http://", 0), 0u) << u.Url;
}

// A response-header edit on an HTTP/2 response changes its header block and
// leaves the trailers that follow it in the kit's stream: they still reach
// the client.
TEST_F(ServiceRoad, Http2ResponseHeaderEditKeepsTheTrailers) {
    if (!ProgramExists("nghttpd")) GTEST_SKIP() << "nghttpd is not installed (scripts/setup installs it)";
    if (!PythonHas("h2")) GTEST_SKIP() << "python3-h2 is not installed (scripts/setup installs it)";
    RulesCatalog catalog;
    ASSERT_EQ(catalog.ResetToDefaults(), RuleEditStatus::Applied);
    ASSERT_NE(catalog.ActiveProfile(), nullptr);
    HttpModifierRule edit;
    edit.Name = "mark the page";
    edit.UrlMatch = 1;  // contains
    edit.Url = "/page.txt";
    edit.ResponseHeaders.push_back({"x-corvane-edit", "yes", "APPEND"});
    catalog.ActiveProfile()->HttpModifierRules.push_back(edit);
    ASSERT_EQ(catalog.AssignMissingRuleIds(), RuleEditStatus::Applied);
    ASSERT_TRUE(catalog.SaveFileAtomically(GetSettingsFilePath(RunMode::Embedded)));
    const std::string docs = dir / "docs";
    ASSERT_EQ(RunProgram({"mkdir", "-p", docs}).code, 0);
    test::WriteFile(docs + "/page.txt", "hello through the proxy\n");
    ASSERT_TRUE(StartRoad());
    const uint16_t port = FreePort();
    Peer server = StartListeningPeer({"nghttpd", "-a", "127.0.0.1", "-d", docs, "--trailer", "x-corvane-check: sent",
                                      "--no-tls", std::to_string(port)},
                                     port);
    ASSERT_NE(server.port, 0) << "nghttpd never listened";
    ProgramResult client = RunProgram(
        {kPython, PeersScript(), "h2c-get", std::to_string(proxyPort), std::to_string(port), "/page.txt"});
    EXPECT_EQ(client.code, 0);
    EXPECT_NE(client.out.find("\"x-corvane-edit\": \"yes\""), std::string::npos) << client.out;
    EXPECT_NE(client.out.find("\"trailers\": {\"x-corvane-check\": \"sent\"}"), std::string::npos) << client.out;
    EXPECT_NE(client.out.find("\"body_bytes\": 24"), std::string::npos) << client.out;

    TransactionList list;
    ASSERT_TRUE(StopRoad(list));
    auto page = WithUrlEnding(list, "/page.txt");
    ASSERT_EQ(page.size(), 1u) << Urls(list);
    EXPECT_EQ(page[0]->IsModified, 1);
    EXPECT_NE(page[0]->TrailersRaw.find("x-corvane-check: sent"), std::string::npos) << page[0]->TrailersRaw;
}

INSTANTIATE_TEST_SUITE_P(Ways, GrpcRoadE2e, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Tls" : "H2c"; });

}  // namespace
}  // namespace corvane::e2e
