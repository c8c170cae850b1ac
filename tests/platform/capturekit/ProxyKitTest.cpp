#include "platform/capturekit/ProxyKit.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

#include "LoopbackHttpServer.h"
#include "ProxyTestSupport.h"
#include "platform/registry/Registry.h"
#include "service/LogDiagnostic.h"
#include "support/TestSupport.h"

namespace corvane::kit {
namespace {

using corvane::test::LoopbackHttpServer;
using test::RecordingHandler;

namespace test_chunk {
// One chunk of `size` bytes of body, framed.
std::string Make(size_t size) {
    char prefix[32];
    int n = std::snprintf(prefix, sizeof prefix, "%zx\r\n", size);
    return std::string(prefix, static_cast<size_t>(n)) + std::string(size, 'u') + "\r\n";
}
}  // namespace test_chunk

class ProxyKitTest : public ::testing::Test {
protected:
    // One certificate folder for the whole suite: the root is made once.
    static void SetUpTestSuite() { certDir_ = new corvane::test::TempDir(); }
    static void TearDownTestSuite() {
        delete certDir_;
        certDir_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(Registry(registryDir_.path()).Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(1)));
        ProxyKitOptions options;
        options.port = 0;
        Start(options);
    }
    // Runs the kit (again) with `options`.
    void Start(const ProxyKitOptions& options) {
        if (kit_) {
            kit_->nf_free();
            kit_->pf_free();
        }
        handler_.reset();
        kit_ = std::make_unique<ProxyKit>(options);
        handler_ = std::make_unique<RecordingHandler>(*kit_);
        KitRule rule;
        rule.protocol = kProtocolTcp;
        rule.direction = kDirectionBoth;
        rule.filteringFlag = kFilterAndReport;
        ASSERT_EQ(kit_->SetRules({rule}), 0);
        ASSERT_NE(kit_->pf_init(handler_.get(), CertFolder()), 0);
        ASSERT_EQ(kit_->nf_init("CorvaneSdk3000", handler_.get()), 0);
        ASSERT_NE(kit_->boundPort(), 0);
    }
    void TearDown() override {
        kit_->nf_free();
        kit_->pf_free();
        EXPECT_FALSE(handler_->EventAfterClose());
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server_.port()) + path; }
    std::string Proxy() const { return "http://127.0.0.1:" + std::to_string(kit_->boundPort()); }

    test::ProgramResult Curl(std::vector<std::string> args, bool viaProxy) {
        std::vector<std::string> argv = {"curl", "-s", "-S", "--max-time", "30"};
        if (viaProxy) {
            argv.push_back("-x");
            argv.push_back(Proxy());
        } else {
            argv.push_back("--noproxy");
            argv.push_back("*");
        }
        argv.insert(argv.end(), args.begin(), args.end());
        return test::RunProgram(argv);
    }

    std::string LogText() { return corvane::test::ReadFile(DiagnosticLogPath()); }

    static std::string CertFolder() { return certDir_->path(); }

    static corvane::test::TempDir* certDir_;
    corvane::test::TempDir registryDir_, logDir_;
    corvane::test::ScopedEnv registryEnv_{"CORVANE_REGISTRY_USER_DIR", registryDir_.path()};
    corvane::test::ScopedEnv logEnv_{"CORVANE_LOG_DIR", logDir_.path()};
    corvane::test::ScopedEnv noProxy_{"http_proxy", std::nullopt};
    LoopbackHttpServer server_;
    std::unique_ptr<ProxyKit> kit_;
    std::unique_ptr<RecordingHandler> handler_;
};

corvane::test::TempDir* ProxyKitTest::certDir_ = nullptr;

TEST_F(ProxyKitTest, CurlGetsByteIdenticalBodiesOverOneKeptAliveConnection) {
    std::vector<std::string> urls = {Url("/bytes/1000"), Url("/chunked/50000"), Url("/coded/gzip"),
                                     Url("/coded/br"), Url("/coded/zstd"), Url("/bytes/0")};
    auto direct = Curl(urls, false);
    auto proxied = Curl(urls, true);
    ASSERT_EQ(direct.exitCode, 0);
    ASSERT_EQ(proxied.exitCode, 0);
    EXPECT_EQ(proxied.out.size(), direct.out.size());
    EXPECT_TRUE(proxied.out == direct.out);

    ASSERT_TRUE(handler_->WaitClosed(1));
    auto events = handler_->Events();
    ASSERT_EQ(events.size(), 1u) << "curl kept one connection alive";
    const auto& e = events.begin()->second;
    std::vector<std::string> expected = {"connect-request", "connected"};
    const std::pair<const char*, const char*> messages[] = {
        {"/bytes/1000", "1000"}, {"/chunked/50000", "50000"}, {"/coded/gzip", ""},
        {"/coded/br", ""}, {"/coded/zstd", ""}, {"/bytes/0", "0"}};
    ASSERT_EQ(e.size(), 2 + 4 * std::size(messages) + 1);
    EXPECT_EQ(e[0], "connect-request");
    EXPECT_EQ(e[1], "connected");
    for (size_t i = 0; i < std::size(messages); ++i) {
        SCOPED_TRACE(messages[i].first);
        const std::string request = std::string("200 GET ") + messages[i].first + " HTTP/1.1 body=0";
        EXPECT_EQ(e[2 + 4 * i], "part " + request);
        EXPECT_EQ(e[3 + 4 * i], "complete " + request);
        EXPECT_EQ(e[4 + 4 * i], "part 201 HTTP/1.1 200 OK body=0");
        if (*messages[i].second) {
            EXPECT_EQ(e[5 + 4 * i], std::string("complete 201 HTTP/1.1 200 OK body=") + messages[i].second);
        }
    }
    EXPECT_EQ(e.back(), "closed");
}

TEST_F(ProxyKitTest, ObjectsCarryTheMarkerAndABodyWithoutFraming) {
    std::string headers, body;
    // The body flows to curl before the complete object is delivered, so
    // curl may be done before the handler has seen it.
    std::promise<void> seen;
    handler_->onComplete = [&](EndpointId id, KitObject& object) {
        if (object.type() == kObjectHttpResponse) {
            headers = object.stream(kStreamHeaders)->readAll();
            body = object.stream(kStreamBody)->readAll();
            seen.set_value();
        }
        return kit_->PostObject(id, object);
    };
    auto proxied = Curl({Url("/chunked/20000")}, true);
    ASSERT_EQ(proxied.exitCode, 0);
    ASSERT_EQ(seen.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(headers, "x-exhdr-transfer-encoding: chunked\r\n\r\n");
    EXPECT_TRUE(body == LoopbackHttpServer::PatternBytes(0, 20000));
}

TEST_F(ProxyKitTest, HeldMessagesAreReframedWhenPostedBack) {
    handler_->onPart = [](EndpointId, KitObject&) { return PartVerdict::Hold; };
    handler_->onComplete = [&](EndpointId id, KitObject& object) {
        // Grow every response body by a suffix: the length on the wire must follow.
        if (object.type() == kObjectHttpResponse) {
            object.stream(kStreamBody)->seek(0, SeekOrigin::End);
            object.stream(kStreamBody)->write("+tail");
        }
        return kit_->PostObject(id, object);
    };
    corvane::test::TempDir dir;
    std::string upload = LoopbackHttpServer::PatternBytes(7, 3 << 20);  // past the memory limit: file-backed
    corvane::test::WriteFile(dir / "upload", upload);

    auto echoed = Curl({"-H", "Expect:", "--data-binary", "@" + dir / "upload", Url("/echo")}, true);
    ASSERT_EQ(echoed.exitCode, 0);
    EXPECT_TRUE(echoed.out == upload + "+tail");

    auto chunkedUpload = Curl({"-H", "Expect:", "-H", "Transfer-Encoding: chunked", "--data-binary", "@" + dir / "upload", Url("/echo")}, true);
    ASSERT_EQ(chunkedUpload.exitCode, 0);
    EXPECT_TRUE(chunkedUpload.out == upload + "+tail");

    // A held request that expects "100 Continue" is invited by the kit itself.
    int fd = test::ConnectLoopback(kit_->boundPort());
    std::string host = "127.0.0.1:" + std::to_string(server_.port());
    ASSERT_TRUE(test::SendAllBytes(fd, "POST http://" + host + "/echo HTTP/1.1\r\nHost: " + host +
                                           "\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
    std::string interim(25, '\0');
    ASSERT_EQ(::recv(fd, interim.data(), interim.size(), MSG_WAITALL), 25);
    EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(test::SendAllBytes(fd, "hi"));
    ::shutdown(fd, SHUT_WR);
    bool closed = false;
    std::string echoedHi = test::ReadUntilClose(fd, 10000, &closed);
    ::close(fd);
    EXPECT_NE(echoedHi.find("\r\n\r\nhi+tail"), std::string::npos) << echoedHi;

    auto chunked = Curl({"-i", Url("/chunked/30000")}, true);
    ASSERT_EQ(chunked.exitCode, 0);
    EXPECT_NE(chunked.out.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
    EXPECT_NE(chunked.out.find(LoopbackHttpServer::PatternBytes(0, 30000) + "+tail"), std::string::npos);

    auto head = Curl({"-I", Url("/bytes/100")}, true);
    ASSERT_EQ(head.exitCode, 0);
    EXPECT_NE(head.out.find("Content-Length: 100\r\n"), std::string::npos) << head.out;
}

TEST_F(ProxyKitTest, AnswerPostedInPlaceOfTheRequestNeverReachesTheServer) {
    handler_->onPart = [](EndpointId, KitObject&) { return PartVerdict::Hold; };
    handler_->onComplete = [&](EndpointId id, KitObject& object) {
        std::string start = object.stream(kStreamStartLine)->readAll();
        if (object.type() == kObjectHttpRequest && start.find("/answer") != std::string::npos) {
            auto answer = kit_->CreateObject(kObjectHttpResponse, 3);
            answer->stream(0)->write("HTTP/1.1 203 Canned\r\n");
            answer->stream(1)->write("X-Canned: 1\r\n\r\n");
            answer->stream(2)->write("canned body");
            return kit_->PostObject(id, *answer);
        }
        return kit_->PostObject(id, object);
    };
    uint64_t before = server_.requests();
    auto r = Curl({Url("/answer"), Url("/bytes/5")}, true);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "canned body" + LoopbackHttpServer::PatternBytes(0, 5));
    EXPECT_EQ(server_.requests(), before + 1);
}

TEST_F(ProxyKitTest, PipelinedRequestsAreAnsweredInOrder) {
    int fd = test::ConnectLoopback(kit_->boundPort());
    ASSERT_GE(fd, 0);
    std::string host = "127.0.0.1:" + std::to_string(server_.port());
    std::string requests;
    for (int size : {30000, 5, 700})
        requests += "GET http://" + host + "/bytes/" + std::to_string(size) + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    requests += "GET http://" + host + "/close/3 HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    ASSERT_TRUE(test::SendAllBytes(fd, requests));
    bool closed = false;
    std::string got = test::ReadUntilClose(fd, 10000, &closed);
    ::close(fd);
    EXPECT_TRUE(closed);
    std::string expected;
    for (int size : {30000, 5, 700})
        expected += "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                    std::to_string(size) + "\r\n\r\n" + LoopbackHttpServer::PatternBytes(0, size);
    expected += "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + LoopbackHttpServer::PatternBytes(0, 3);
    EXPECT_TRUE(got == expected) << got.size() << " vs " << expected.size();
}

// An origin that answers one connection's requests with a fixed byte stream,
// written in the pieces it is given with a pause between them, so each piece
// reaches the proxy in a read of its own.
class ScriptedOrigin {
public:
    ScriptedOrigin(std::string answer, std::vector<size_t> pieces, size_t requests)
        : answer_(std::move(answer)), pieces_(std::move(pieces)), requests_(requests) {
        listen_ = corvane::test::ListenOnLoopback(port_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedOrigin() {
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
    }
    uint16_t port() const { return port_; }

private:
    void Serve() {
        int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string got;
        char buffer[4096];
        auto heads = [&] {
            size_t n = 0;
            for (size_t at = got.find("\r\n\r\n"); at != std::string::npos; at = got.find("\r\n\r\n", at + 4)) ++n;
            return n;
        };
        while (heads() < requests_) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        size_t at = 0;
        for (size_t piece : pieces_) {
            if (at >= answer_.size()) break;
            piece = std::min(piece, answer_.size() - at);
            (void)!::send(fd, answer_.data() + at, piece, MSG_NOSIGNAL);
            at += piece;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (at < answer_.size()) (void)!::send(fd, answer_.data() + at, answer_.size() - at, MSG_NOSIGNAL);
        ::close(fd);  // ends the last, close-delimited answer
    }

    std::string answer_;
    std::vector<size_t> pieces_;
    size_t requests_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

// However the server's bytes are cut into reads (a read holding the end of
// one answer and the head of the next, a read ending inside a head, a chunk
// line or a body), the client gets them unchanged and the handler sees each
// answer whole.
TEST_F(ProxyKitTest, AnswersCutIntoReadsAnywhereReachTheClientAndTheHandlerWhole) {
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n"
        "HTTP/1.1 204 No Content\r\n\r\n"
        "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + LoopbackHttpServer::PatternBytes(0, 3000) +
        "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nto the end";
    const size_t firstHead = answer.find("hello");
    const size_t secondHead = firstHead + 5;
    struct Case {
        const char* name;
        std::vector<size_t> pieces;
    } cases[] = {
        {"all in one read", {answer.size()}},
        {"seven bytes a read", std::vector<size_t>(answer.size() / 7 + 1, 7)},
        {"end of a body with the next head", {firstHead + 2, 3 + 10, 200}},
        {"cut right after a head", {firstHead, 5, secondHead}},
        {"cut inside a chunk line", {firstHead + 5 + 47, 1, 2, 500}},
    };
    std::vector<std::string> bodies;
    std::mutex mutex;
    handler_->onComplete = [&](EndpointId id, KitObject& object) {
        if (object.type() == kObjectHttpResponse) {
            std::scoped_lock lock(mutex);
            bodies.push_back(object.stream(kStreamBody)->readAll());
        }
        return kit_->PostObject(id, object);
    };
    size_t connections = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedOrigin origin(answer, c.pieces, 5);
        {
            std::scoped_lock lock(mutex);
            bodies.clear();
        }
        int fd = test::ConnectLoopback(kit_->boundPort());
        ASSERT_GE(fd, 0);
        const std::string host = "127.0.0.1:" + std::to_string(origin.port());
        std::string requests;
        for (const char* path : {"/a", "/b", "/c", "/d", "/e"})
            requests += std::string("GET http://") + host + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
        ASSERT_TRUE(test::SendAllBytes(fd, requests));
        bool closed = false;
        std::string got = test::ReadUntilClose(fd, 10000, &closed);
        ::close(fd);
        EXPECT_TRUE(closed);
        EXPECT_TRUE(got == answer) << got.size() << " bytes instead of " << answer.size();
        ASSERT_TRUE(handler_->WaitClosed(++connections));
        std::scoped_lock lock(mutex);
        const std::vector<std::string> expected = {"hello", "abcdefg", "", LoopbackHttpServer::PatternBytes(0, 3000),
                                                   "to the end"};
        EXPECT_EQ(bodies, expected);
    }
}

TEST_F(ProxyKitTest, BadInputEndsOnlyThatConnectionWithALogLine) {
    std::string host = "127.0.0.1:" + std::to_string(server_.port());
    std::string get = "GET http://" + host + "/bytes/3 HTTP/1.1\r\nHost: " + host + "\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        bool halfClose;  // the client stops sending (disconnects mid-message)
    } cases[] = {
        {"malformed start line", "GET http://" + host + "/ HTTP/1.1 extra\r\n\r\n", false},
        {"request without absolute target", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", false},
        {"header block over the limit", get + "X-Big: " + std::string(70000, 'a') + "\r\n\r\n", false},
        {"19-digit content length", get + "Content-Length: 1234567890123456789\r\n\r\n", false},
        {"truncated chunked body", get + "Transfer-Encoding: chunked\r\n\r\n10\r\nabc", true},
        {"client disconnects mid-body", get + "Content-Length: 100\r\n\r\n0123456789", true},
        {"garbage instead of a request", std::string("\x16\x03\x01\x00\x05hello\r\n\r\n", 14), false},
    };
    // A good connection is open the whole time and still works afterwards.
    int good = test::ConnectLoopback(kit_->boundPort());
    ASSERT_TRUE(test::SendAllBytes(good, get + "\r\n"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = test::ConnectLoopback(kit_->boundPort());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(test::SendAllBytes(fd, c.bytes));
        if (c.halfClose) ::shutdown(fd, SHUT_WR);
        bool closed = false;
        test::ReadUntilClose(fd, 10000, &closed);
        EXPECT_TRUE(closed);
        ::close(fd);
    }
    ASSERT_TRUE(test::SendAllBytes(good, get + "\r\n"));
    ::shutdown(good, SHUT_WR);
    bool closed = false;
    std::string answers = test::ReadUntilClose(good, 10000, &closed);
    ::close(good);
    std::string one = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 3\r\n\r\nABC";
    EXPECT_EQ(answers, one + one);

    std::string log = LogText();
    for (const char* line : {"malformed request: malformed start line", "request without an absolute http target",
                             "malformed request: header block over the limit",
                             "malformed request: malformed header line",
                             "client closed mid-message: connection closed inside a message body"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(ProxyKitTest, RequestsWithBadFramingAreRefusedBeforeAnyUpstreamConnection) {
    test::ScriptedOrigin origin("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    std::string host = "127.0.0.1:" + std::to_string(origin.port());
    std::string post = "POST http://" + host + "/ HTTP/1.1\r\nHost: " + host + "\r\n";
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"negative length, a request smuggled behind it",
         post + "Content-Length: -1\r\n\r\nGET http://" + host + "/smuggled HTTP/1.1\r\nHost: " + host + "\r\n\r\n"},
        {"length that is not a number", post + "Content-Length: ten\r\n\r\n0123456789"},
        {"two lengths that differ", post + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd"},
        {"length and chunked together", post + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
        {"malformed start line", "GET http://" + host + "/ HTTP/1.1 extra\r\nHost: " + host + "\r\n\r\n"},
        {"folded header line", "GET http://" + host + "/ HTTP/1.1\r\nHost: " + host + "\r\n folded\r\n\r\n"},
        // Read as two header lines here and as one by an origin that ends
        // lines at CRLF only: that origin would see a request without a
        // body and then the one smuggled in as its body.
        {"bare LF hides a transfer encoding",
         post + "X-L: a\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\nGET http://" + host + "/smuggled HTTP/1.1\r\nHost: " +
             host + "\r\n\r\n"},
        {"bare CR inside a header line", post + "X-L: a\rContent-Length: 3\r\n\r\nabc"},
        // No LF at all: answered at once, not when the head's time runs out.
        {"head with CR line ends only", "GET http://" + host + "/ HTTP/1.1\rHost: " + host + "\r\r"},
        {"CONNECT with CR line ends only", "CONNECT " + host + " HTTP/1.1\rHost: " + host + "\r\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool closed = false;
        std::string answer = test::ExchangeUntilClose(kit_->boundPort(), c.bytes, &closed);
        EXPECT_EQ(answer.rfind("HTTP/1.1 400 ", 0), 0u) << answer;
        EXPECT_EQ(answer.find("HTTP/1.1 200"), std::string::npos) << answer;
        EXPECT_TRUE(closed);
    }
    EXPECT_EQ(origin.accepted(), 0);
}

TEST_F(ProxyKitTest, MalformedOriginResponsesAreAnsweredWithBadGateway) {
    const struct {
        const char* name;
        const char* response;
    } cases[] = {
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nabc"},
        {"two lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab"},
        {"not an HTTP/1 status line", "HTTP/9 200 OK\r\n\r\n"},
        {"header line without a colon", "HTTP/1.1 200 OK\r\nno colon here\r\n\r\n"},
        {"bare LF in the head", "HTTP/1.1 200 OK\r\nX-L: a\nContent-Length: 0\r\n\r\nHTTP/1.1 200 OK\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedOrigin origin(c.response);
        std::string host = "127.0.0.1:" + std::to_string(origin.port());
        bool closed = false;
        std::string answer = test::ExchangeUntilClose(
            kit_->boundPort(), "GET http://" + host + "/ HTTP/1.1\r\nHost: " + host + "\r\n\r\n", &closed);
        EXPECT_EQ(answer.rfind("HTTP/1.1 502 ", 0), 0u) << answer;
        EXPECT_TRUE(closed);
    }
}

// A response head that cannot go on: the client's 502 says why in its body,
// and the handler is given that 502 as the exchange's response, so the
// capture says why too. A head past the limit names the limit.
TEST_F(ProxyKitTest, ABadResponseHeadGetsA502ThatSaysWhyToTheClientAndTheHandler) {
    const struct {
        const char* name;
        std::string response;
        const char* why;
    } cases[] = {
        {"head past the limit", "HTTP/1.1 200 OK\r\nX-Big: " + std::string(70000, 'a') + "\r\n\r\nbody",
         "Bad Gateway: the response head was larger than 65,536 bytes, the most a head may hold.\r\n"},
        {"header line without a colon", "HTTP/1.1 200 OK\r\nno colon here\r\n\r\n",
         "Bad Gateway: the response was malformed (malformed header line).\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedOrigin origin(c.response);
        std::string host = "127.0.0.1:" + std::to_string(origin.port());
        bool closed = false;
        std::string answer = test::ExchangeUntilClose(
            kit_->boundPort(), "GET http://" + host + "/ HTTP/1.1\r\nHost: " + host + "\r\n\r\n", &closed);
        EXPECT_TRUE(closed);
        ASSERT_EQ(answer.rfind("HTTP/1.1 502 Bad Gateway\r\n", 0), 0u) << answer.substr(0, 300);
        const size_t bodyAt = answer.find("\r\n\r\n");
        ASSERT_NE(bodyAt, std::string::npos) << answer;
        EXPECT_EQ(answer.substr(bodyAt + 4), c.why);
        EXPECT_NE(answer.find("Content-Length: " + std::to_string(std::string(c.why).size()) + "\r\n"),
                  std::string::npos)
            << answer;
        EXPECT_EQ(answer.find("X-Big"), std::string::npos) << "nothing of the server's head reaches the client";
        const std::string reported = "complete " + std::to_string(kObjectHttpResponse) +
                                     " HTTP/1.1 502 Bad Gateway body=" + std::to_string(std::string(c.why).size());
        bool seen = false;
        for (const auto& [id, events] : handler_->Events())
            for (const std::string& e : events) seen = seen || e == reported;
        EXPECT_TRUE(seen) << "the handler is given the 502 it sent";
    }
    // The answer to HEAD has no body on the wire; the handler still gets the reason.
    test::ScriptedOrigin origin(cases[0].response);
    std::string host = "127.0.0.1:" + std::to_string(origin.port());
    bool closed = false;
    std::string answer = test::ExchangeUntilClose(
        kit_->boundPort(), "HEAD http://" + host + "/ HTTP/1.1\r\nHost: " + host + "\r\n\r\n", &closed);
    EXPECT_TRUE(closed);
    ASSERT_EQ(answer.rfind("HTTP/1.1 502 Bad Gateway\r\n", 0), 0u) << answer.substr(0, 300);
    EXPECT_EQ(answer.size(), answer.find("\r\n\r\n") + 4) << answer;
    size_t reports = 0;
    for (const auto& [id, events] : handler_->Events())
        for (const std::string& e : events)
            reports += e == "complete " + std::to_string(kObjectHttpResponse) + " HTTP/1.1 502 Bad Gateway body=" +
                                std::to_string(std::string(cases[0].why).size());
    EXPECT_EQ(reports, 2u);

    // A handler that holds responses gets the 502 to hold too; the answer it
    // posts back is the one the client gets.
    handler_->onPart = [](EndpointId, KitObject& object) {
        return object.type() == kObjectHttpResponse ? PartVerdict::Hold : PartVerdict::FlowAndDeliver;
    };
    test::ScriptedOrigin held(cases[0].response);
    host = "127.0.0.1:" + std::to_string(held.port());
    answer = test::ExchangeUntilClose(
        kit_->boundPort(), "GET http://" + host + "/ HTTP/1.1\r\nHost: " + host + "\r\n\r\n", &closed);
    EXPECT_TRUE(closed);
    ASSERT_EQ(answer.rfind("HTTP/1.1 502 Bad Gateway\r\n", 0), 0u) << answer.substr(0, 300);
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), cases[0].why);
}

TEST_F(ProxyKitTest, ResponseWithThousandsOfHeaderLinesReachesTheClient) {
    std::string lines;
    for (int i = 0; i < 2000; ++i) lines += "Set-Cookie: c" + std::to_string(i) + "=1\r\n";
    test::ScriptedOrigin origin("HTTP/1.1 200 OK\r\n" + lines + "Content-Length: 2\r\nConnection: close\r\n\r\nok");
    std::string host = "127.0.0.1:" + std::to_string(origin.port());
    bool closed = false;
    std::string answer = test::ExchangeUntilClose(
        kit_->boundPort(), "GET http://" + host + "/ HTTP/1.1\r\nHost: " + host + "\r\n\r\n", &closed);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer.substr(0, 200);
    EXPECT_NE(answer.find("Set-Cookie: c1999=1\r\n"), std::string::npos);
    EXPECT_EQ(answer.substr(answer.size() - 2), "ok");
}

TEST_F(ProxyKitTest, ResponseWithLengthAndChunkedGoesOnChunkedWithoutTheLength) {
    test::ScriptedOrigin origin(
        "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
    std::string host = "127.0.0.1:" + std::to_string(origin.port());
    for (PartVerdict verdict : {PartVerdict::FlowAndDeliver, PartVerdict::Hold}) {
        SCOPED_TRACE(static_cast<int>(verdict));
        handler_->onPart = [verdict](EndpointId, KitObject&) { return verdict; };
        int fd = test::ConnectLoopback(kit_->boundPort());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(test::SendAllBytes(fd, "GET http://" + host + "/ HTTP/1.1\r\nHost: " + host + "\r\n\r\n"));
        std::string answer;
        ASSERT_TRUE(corvane::test::WaitUntil([&] {
            char buffer[4096];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) answer.append(buffer, static_cast<size_t>(n));
            return answer.find("0\r\n\r\n") != std::string::npos || n == 0;
        }, std::chrono::seconds(10))) << answer;
        ::close(fd);
        size_t headEnd = answer.find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string::npos) << answer;
        std::string head = answer.substr(0, headEnd);
        EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
        EXPECT_NE(head.find("Transfer-Encoding: chunked"), std::string::npos) << head;
        EXPECT_EQ(answer.substr(headEnd + 4), "3\r\nabc\r\n0\r\n\r\n");
    }
}

TEST_F(ProxyKitTest, EarlyAnswerToAChunkedUploadReachesTheClient) {
    // The origin refuses the upload as soon as it sees the head and closes,
    // while the client is still sending its body.
    test::ScriptedOrigin origin(
        "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", /*closeAfter=*/true);
    std::string host = "127.0.0.1:" + std::to_string(origin.port());
    int fd = test::ConnectLoopback(kit_->boundPort());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(test::SendAllBytes(
        fd, "POST http://" + host + "/upload HTTP/1.1\r\nHost: " + host + "\r\nTransfer-Encoding: chunked\r\n\r\n"));
    const std::string chunk = test_chunk::Make(64 * 1024);
    std::string answer;
    bool failed = false;
    size_t sent = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Sends body until the answer is whole, as a client does that reads
    // while it writes; 64 MiB at most.
    while (answer.find("\r\n\r\n") == std::string::npos && !failed && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, static_cast<short>(POLLIN | (sent < (64u << 20) ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 1000) <= 0) continue;
        if (p.revents & (POLLIN | POLLERR | POLLHUP)) {
            char buffer[4096];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                failed = true;
                break;
            }
            answer.append(buffer, static_cast<size_t>(n));
        } else if (p.revents & POLLOUT) {
            ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN) failed = true;
            if (n > 0) sent += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 413 ", 0), 0u) << "sent " << sent << ", got: " << answer;
}

TEST_F(ProxyKitTest, ClientsStuckInTheirHeadsGiveWayToANewClientWhenSlotsRunShort) {
    ProxyKitOptions options;
    options.port = 0;
    options.maxConnections = 24;
    Start(options);
    std::string host = "127.0.0.1:" + std::to_string(server_.port());
    test::Trickle slow(kit_->boundPort(), 30, "GET http://" + host + "/bytes/1 HTTP/1.1\r\nX-Slow: ");
    ASSERT_EQ(slow.connected(), 30u);
    auto r = Curl({Url("/bytes/5")}, true);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, LoopbackHttpServer::PatternBytes(0, 5));
    // The slots the later slow clients and curl took: the kit may still be
    // accepting the last slow clients when curl is through.
    EXPECT_TRUE(corvane::test::WaitUntil([&] { return slow.closed() >= 7u; }, std::chrono::seconds(10)))
        << slow.closed() << " closed";
}

TEST_F(ProxyKitTest, RequestHeadsAndTlsHandshakesHaveDeadlines) {
    ProxyKitOptions options;
    options.port = 0;
    options.requestHeadTimeoutMs = 600;
    options.tlsHandshakeTimeoutMs = 600;
    Start(options);
    handler_->addTlsFilter = true;
    std::string host = "127.0.0.1:" + std::to_string(server_.port());
    const std::string get = "GET http://" + host + "/bytes/2 HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    // The start of a ClientHello (record header, handshake type, a length it never fills).
    const std::string hello("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);
    const struct {
        const char* name;
        std::string first;    // sent at once
        std::string trickle;  // then a byte of it every 100 ms
    } cases[] = {
        {"first request head", "", "GET http://" + host + "/ HTTP/1.1\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
        {"CONNECT head", "", "CONNECT " + host + " HTTP/1.1\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
        {"second request head on a kept connection", get, "GET http://" + host + "/ HTTP/1.1\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaa"},
        {"TLS handshake", "CONNECT " + host + " HTTP/1.1\r\n\r\n", hello + std::string(40, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = test::ConnectLoopback(kit_->boundPort());
        ASSERT_GE(fd, 0);
        if (!c.first.empty()) {
            ASSERT_TRUE(test::SendAllBytes(fd, c.first));
        }
        const auto start = std::chrono::steady_clock::now();
        bool closed = false;
        for (size_t i = 0; i < c.trickle.size() && !closed; ++i) {
            (void)!::send(fd, &c.trickle[i], 1, MSG_NOSIGNAL);
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) == 1) {
                char buffer[4096];
                while (true) {
                    ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n == 0 || (n < 0 && errno != EAGAIN)) closed = true;
                    if (n <= 0) break;
                }
            }
        }
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        ::close(fd);
        EXPECT_TRUE(closed) << "still open after " << took.count() << " ms";
    }
    std::string log = LogText();
    EXPECT_NE(log.find("request head not complete in time"), std::string::npos) << log;
    EXPECT_NE(log.find("TLS handshake not complete in time"), std::string::npos) << log;
}

TEST_F(ProxyKitTest, BadWebSocketFrameEndsTheConnectionWhetherOrNotItCameWithThe101) {
    const std::string upgrade =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";
    const std::string deflate = "Sec-WebSocket-Extensions: permessage-deflate\r\n";
    const std::string good = "\x81\x02hi";  // a text frame that goes on before the bad one
    const struct {
        const char* name;
        std::string extensions;
        std::string frame;
    } frames[] = {
        {"reserved opcode", "", std::string("\x83\x01x", 3)},
        {"length of 2^63", "", std::string("\x82\x7f\x80\x00\x00\x00\x00\x00\x00\x00", 10)},
        {"frame over the size cap", "", std::string("\x82\x7f\x00\x00\x00\x00\x01\x00\x00\x01", 10)},
        {"compressed frame that does not inflate", deflate, std::string("\xc1\x04\xff\xff\xff\xff", 6)},
    };
    for (const auto& f : frames) {
        for (bool withThe101 : {true, false}) {
            SCOPED_TRACE(std::string(f.name) + (withThe101 ? ", in the read of the 101" : ", a moment later"));
            std::string head = upgrade + f.extensions + "\r\n";
            test::ScriptedOrigin origin(withThe101 ? head + good + f.frame : head + good, false,
                                        withThe101 ? std::string() : f.frame);
            std::string host = "127.0.0.1:" + std::to_string(origin.port());
            int fd = test::ConnectLoopback(kit_->boundPort());
            ASSERT_GE(fd, 0);
            ASSERT_TRUE(test::SendAllBytes(
                fd, "GET http://" + host + "/ws HTTP/1.1\r\nHost: " + host +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                        "Sec-WebSocket-Version: 13\r\n" + f.extensions + "\r\n"));
            bool closed = false;
            std::string got = test::ReadUntilClose(fd, 3000, &closed);
            ::close(fd);
            EXPECT_TRUE(closed);
            EXPECT_EQ(got, head + good);
        }
    }
}

TEST_F(ProxyKitTest, BurstOfOneByteFramesReachesTheClientWholeWhileTheHandlerLagsBehind) {
    const std::string head =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
    const size_t count = 60000;  // far more than one turn of waiting frames
    std::string feed;
    for (size_t i = 0; i < count; ++i) feed += std::string("\x81\x01") + static_cast<char>('a' + i % 26);
    std::atomic<size_t> reported{0};
    handler_->onComplete = [&](EndpointId id, KitObject& object) {
        // The first frame is held while the rest of the feed piles up, so the
        // next read brings the whole burst at once.
        if (object.type() == kObjectWebSocketServer && reported++ == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return kit_->PostObject(id, object);
    };
    test::ScriptedOrigin origin(head + feed);
    std::string host = "127.0.0.1:" + std::to_string(origin.port());
    int fd = test::ConnectLoopback(kit_->boundPort());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(test::SendAllBytes(
        fd, "GET http://" + host + "/ws HTTP/1.1\r\nHost: " + host +
                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                "Sec-WebSocket-Version: 13\r\n\r\n"));
    std::string got;
    char buffer[65536];
    while (got.size() < head.size() + feed.size()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) break;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    EXPECT_EQ(got.size(), head.size() + feed.size());
    EXPECT_TRUE(got == head + feed) << "the frames arrive unchanged and in order";
    EXPECT_EQ(reported.load(), count);
}

TEST_F(ProxyKitTest, ClientHasTheWholeResponseWhileTheHandlerStillHoldsIt) {
    // The handler takes its time over the complete response (decoding a
    // large compressed body, say) while the origin keeps the connection open;
    // the client reads with a small window, so the kit cannot hand it the
    // whole response in one go.
    // The handler's thread may still be waking from its wait when the test
    // body has returned: it shares what it waits on rather than borrowing it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto holding = std::make_shared<std::atomic<bool>>(false);
    handler_->onComplete = [this, released, holding](EndpointId id, KitObject& object) {
        if (object.type() == kObjectHttpResponse) {
            *holding = true;
            released.wait_for(std::chrono::seconds(30));
        }
        return kit_->PostObject(id, object);
    };
    const size_t size = 4000000;
    std::string host = "127.0.0.1:" + std::to_string(server_.port());
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kit_->boundPort());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_TRUE(test::SendAllBytes(fd, "GET http://" + host + "/bytes/" + std::to_string(size) + " HTTP/1.1\r\nHost: " +
                                           host + "\r\n\r\n"));
    std::string got;
    auto whole = [&] {
        size_t headEnd = got.find("\r\n\r\n");
        return headEnd != std::string::npos && got.size() - headEnd - 4 >= size;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!whole() && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[65536];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_TRUE(whole()) << got.size() << " bytes, handler holding: " << holding->load();
    EXPECT_TRUE(corvane::test::WaitUntil([&] { return holding->load(); }, std::chrono::seconds(10)));
    release.set_value();
    ::close(fd);
}

TEST_F(ProxyKitTest, ProxyConnectionHeaderStopsAtTheKit) {
    test::ScriptedOrigin origin("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    std::string host = "127.0.0.1:" + std::to_string(origin.port());
    int fd = test::ConnectLoopback(kit_->boundPort());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(test::SendAllBytes(fd, "GET http://" + host + "/ HTTP/1.1\r\nHost: " + host +
                                           "\r\nPROXY-CONNECTION: keep-alive\r\nX-Kept: 1\r\n\r\n"));
    std::string answer;
    EXPECT_TRUE(corvane::test::WaitUntil([&] {
        char buffer[512];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) answer.append(buffer, static_cast<size_t>(n));
        return answer.find("ok") != std::string::npos || n == 0;
    }, std::chrono::seconds(10)));
    ::close(fd);
    EXPECT_EQ(origin.lastHead(), "GET / HTTP/1.1\r\nHost: " + host + "\r\nX-Kept: 1\r\n\r\n");
}

TEST(ProxyKitConnectTest, ConnectFailureIsLoggedWithItsCause) {
    corvane::test::TempDir registryDir, logDir;
    corvane::test::ScopedEnv registryEnv{"CORVANE_REGISTRY_USER_DIR", registryDir.path()};
    corvane::test::ScopedEnv logEnv{"CORVANE_LOG_DIR", logDir.path()};
    ASSERT_TRUE(Registry(registryDir.path()).Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(1)));
    ProxyKitOptions options;
    options.port = 0;
    options.upstreamConnectTimeoutMs = 300;
    ProxyKit kit(options);
    ASSERT_EQ(kit.nf_init("CorvaneSdk3000", nullptr), 0);
    // A port nobody listens on refuses; a listener whose backlog is full
    // lets the connect hang until the kit gives up on it.
    uint16_t refusing = 0;
    ::close(corvane::test::ListenOnLoopback(refusing));
    uint16_t full = 0;
    int listener = corvane::test::ListenOnLoopback(full, 0);
    ASSERT_GE(listener, 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(full);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(f);
    }
    for (auto [port, cause] : {std::pair<uint16_t, const char*>{refusing, "Connection refused"}, {full, "timed out"}}) {
        SCOPED_TRACE(cause);
        std::string host = "127.0.0.1:" + std::to_string(port);
        bool closed = false;
        std::string answer = test::ExchangeUntilClose(
            kit.boundPort(), "GET http://" + host + "/ HTTP/1.1\r\nHost: " + host + "\r\n\r\n", &closed);
        EXPECT_EQ(answer.rfind("HTTP/1.1 502 ", 0), 0u) << answer;
        std::string log = corvane::test::ReadFile(DiagnosticLogPath());
        EXPECT_NE(log.find("cannot connect to " + host + ": " + cause), std::string::npos) << log;
    }
    EXPECT_EQ(corvane::test::ReadFile(DiagnosticLogPath()).find("in progress"), std::string::npos);
    for (int f : fillers) ::close(f);
    ::close(listener);
    kit.nf_free();
}

TEST_F(ProxyKitTest, BlockedHandlerDoesNotStallOtherConnections) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> blocking{false};
    handler_->onPart = [&](EndpointId, KitObject& object) {
        if (object.stream(kStreamStartLine)->readAll().find("/bytes/7 ") != std::string::npos) {
            blocking = true;
            released.wait_for(std::chrono::seconds(30));
        }
        return PartVerdict::FlowAndDeliver;
    };
    auto slow = std::async(std::launch::async, [&] { return Curl({Url("/bytes/7")}, true); });
    for (int i = 0; i < 2000 && !blocking; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(blocking);
    auto fast = Curl({Url("/bytes/8")}, true);
    EXPECT_EQ(fast.exitCode, 0);
    EXPECT_EQ(fast.out, LoopbackHttpServer::PatternBytes(0, 8));
    EXPECT_NE(slow.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    release.set_value();
    EXPECT_EQ(slow.get().out, LoopbackHttpServer::PatternBytes(0, 7));
}

TEST_F(ProxyKitTest, ForwardAndReportNextThenPass) {
    std::atomic<int> responseParts{0};
    std::atomic<uint64_t> lastSeen{0};
    handler_->onPart = [&](EndpointId, KitObject& object) {
        if (object.type() != kObjectHttpResponse) return PartVerdict::Pass;
        ++responseParts;
        lastSeen = object.stream(kStreamBody)->size();
        return lastSeen >= 1000000 ? PartVerdict::Pass : PartVerdict::ForwardAndReportNext;
    };
    auto r = Curl({Url("/big/3000000")}, true);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.size(), 3000000u);
    EXPECT_GT(responseParts.load(), 2);
    EXPECT_GE(lastSeen.load(), 1000000u);
    ASSERT_TRUE(handler_->WaitClosed(1));
    for (auto& [id, list] : handler_->Events())
        for (auto& e : list) EXPECT_EQ(e.rfind("complete", 0), std::string::npos) << e;  // passed objects are not delivered
}

// Past the spool budget a download still reaches the client whole; only the
// copy the handler gets is cut, and its temporary file is given back.
TEST_F(ProxyKitTest, DownloadPastTheSpoolBudgetReachesTheClientWholeWithACutCopy) {
    const uint64_t before = SpoolBudget().held();
    const uint64_t oldLimit = SpoolBudget().limit();
    SpoolBudget().SetLimit(before + (2u << 20));
    std::atomic<uint64_t> kept{0};
    std::atomic<bool> cut{false};
    handler_->onComplete = [&](EndpointId id, KitObject& object) {
        if (object.type() == kObjectHttpResponse) {
            kept = object.stream(kStreamBody)->size();
            cut = object.stream(kStreamBody)->cut();
        }
        return handler_->PFEventsDefault::dataAvailable(id, object);
    };
    auto r = Curl({Url("/big/8000000")}, true);
    SpoolBudget().SetLimit(oldLimit);
    ASSERT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.out.size(), 8000000u);
    const auto direct = Curl({Url("/big/8000000")}, false);
    EXPECT_TRUE(r.out == direct.out);
    ASSERT_TRUE(handler_->WaitClosed(1));
    EXPECT_TRUE(cut.load());
    EXPECT_GT(kept.load(), 0u);
    EXPECT_LE(kept.load(), uint64_t{2} << 20);
    EXPECT_EQ(SpoolBudget().held(), before);
}

TEST_F(ProxyKitTest, CloseConnectionFromAnotherThreadEndsBothSides) {
    handler_->onPart = [](EndpointId, KitObject&) { return PartVerdict::Hold; };
    std::atomic<EndpointId> held{0};
    handler_->onComplete = [&](EndpointId id, KitObject&) {
        held = id;  // never posted: the request waits until the connection is closed
        return KitStatus::Success;
    };
    int fd = test::ConnectLoopback(kit_->boundPort());
    std::string host = "127.0.0.1:" + std::to_string(server_.port());
    ASSERT_TRUE(test::SendAllBytes(fd, "GET http://" + host + "/bytes/3 HTTP/1.1\r\nHost: " + host + "\r\n\r\n"));
    for (int i = 0; i < 2000 && !held; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(held.load(), 0u);
    EXPECT_EQ(kit_->CloseConnection(held), 0);
    bool closed = false;
    EXPECT_EQ(test::ReadUntilClose(fd, 10000, &closed), "");
    EXPECT_TRUE(closed);
    ::close(fd);
    EXPECT_TRUE(handler_->WaitClosed(1));
    EXPECT_NE(kit_->CloseConnection(held), 0);  // gone now
}

TEST_F(ProxyKitTest, UnmatchedConnectionsPassWithoutEvents) {
    ASSERT_EQ(kit_->SetRules({}), 0);
    auto r = Curl({Url("/bytes/10")}, true);
    EXPECT_EQ(r.out, LoopbackHttpServer::PatternBytes(0, 10));
    EXPECT_TRUE(handler_->Events().empty());
}

}  // namespace
}  // namespace corvane::kit

namespace corvane::kit {
namespace {

TEST_F(ProxyKitTest, RulesForANamedProcessMatchTheClientProcess) {
    KitRule other;
    other.protocol = kProtocolTcp;
    other.processName = "CURL-not";
    other.filteringFlag = kFilterAndReport;
    KitRule mine = other;
    mine.processName = "CURL";  // names compare ignoring case
    ASSERT_EQ(kit_->SetRules({other}), 0);
    EXPECT_EQ(Curl({Url("/bytes/4")}, true).out, LoopbackHttpServer::PatternBytes(0, 4));
    EXPECT_TRUE(handler_->Events().empty());
    ASSERT_EQ(kit_->SetRules({other, mine}), 0);
    EXPECT_EQ(Curl({Url("/bytes/4")}, true).out, LoopbackHttpServer::PatternBytes(0, 4));
    ASSERT_TRUE(handler_->WaitClosed(1));
    EXPECT_EQ(handler_->Events().size(), 1u);
}

TEST_F(ProxyKitTest, AllowForANamedProcessAfterTheRuleForAllTcpWins) {
    // The engine's own order: everything first, then the programs left alone.
    KitRule all;
    all.protocol = kProtocolTcp;
    all.direction = kDirectionBoth;
    all.filteringFlag = kFilterAndReport;
    KitRule tunnel = all;
    tunnel.filteringFlag = kFilterAllow;
    tunnel.processName = "Curl";
    ASSERT_EQ(kit_->SetRules({all, tunnel}), 0);
    EXPECT_EQ(Curl({Url("/bytes/4")}, true).out, LoopbackHttpServer::PatternBytes(0, 4));
    EXPECT_TRUE(handler_->Events().empty());
    tunnel.processName = "openvpn";
    ASSERT_EQ(kit_->SetRules({all, tunnel}), 0);
    EXPECT_EQ(Curl({Url("/bytes/4")}, true).out, LoopbackHttpServer::PatternBytes(0, 4));
    ASSERT_TRUE(handler_->WaitClosed(1));
    EXPECT_EQ(handler_->Events().size(), 1u);
}

TEST_F(ProxyKitTest, IPv6LoopbackListenerServesTheSamePort) {
    if (test::RunProgram({"sh", "-c", "test -e /proc/net/if_inet6"}).exitCode != 0) GTEST_SKIP() << "no IPv6";
    auto r = test::RunProgram({"curl", "-s", "-S", "--max-time", "20", "-x",
                               "http://[::1]:" + std::to_string(kit_->boundPort()), Url("/bytes/9")});
    EXPECT_EQ(r.out, LoopbackHttpServer::PatternBytes(0, 9));
}

TEST_F(ProxyKitTest, InterimResponsesPassWithoutObjects) {
    // A server that says "100 Continue" before its answer, written by hand.
    uint16_t listenerPort = 0;
    int listener = corvane::test::ListenOnLoopback(listenerPort);
    ASSERT_GE(listener, 0);
    std::thread server([listener] {
        int fd = ::accept(listener, nullptr, nullptr);
        char buffer[4096];
        (void)::recv(fd, buffer, sizeof buffer, 0);
        test::SendAllBytes(fd, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        bool closed = false;
        test::ReadUntilClose(fd, 5000, &closed);
        ::close(fd);
    });
    auto r = Curl({"-i", "http://127.0.0.1:" + std::to_string(listenerPort) + "/"}, true);
    server.join();
    ::close(listener);
    EXPECT_NE(r.out.find("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"), std::string::npos) << r.out;
    ASSERT_TRUE(handler_->WaitClosed(1));
    auto e = handler_->Events().begin()->second;
    std::vector<std::string> responses;
    for (auto& event : e)
        if (event.find(" 201 ") != std::string::npos) responses.push_back(event);
    EXPECT_EQ(responses, (std::vector<std::string>{"part 201 HTTP/1.1 200 OK body=0", "complete 201 HTTP/1.1 200 OK body=2"}));
}

TEST_F(ProxyKitTest, RequestForTheProxyItselfIsRefused) {
    std::string self = "http://127.0.0.1:" + std::to_string(kit_->boundPort()) + "/loop";
    auto r = Curl({"-o", "/dev/null", "-w", "%{http_code}", self}, true);
    EXPECT_EQ(r.out, "502");
    EXPECT_NE(LogText().find("own address"), std::string::npos);
}

TEST(ProxyKitPortTest, ListensOnTheProxyPortSetting) {
    corvane::test::TempDir registryDir;
    corvane::test::ScopedEnv env("CORVANE_REGISTRY_USER_DIR", registryDir.path());
    const uint16_t port = corvane::test::FreePort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(Registry(registryDir.path()).Set(kDiagnosticSettingsKey, kProxyPortValue, RegistryValue::Dword(port)));

    ProxyKit kit;  // port -1: from the setting
    nfapi::NF_EventHandler handler;
    ASSERT_EQ(kit.nf_init("CorvaneSdk3000", &handler), 0);
    EXPECT_EQ(kit.boundPort(), port);
    kit.nf_free();
    EXPECT_EQ(kit.boundPort(), 0);
}

// A clock the test moves while the kit's threads read it.
class SteppedClock final : public Clock {
public:
    uint32_t TickCount() const override { return tick_.load(); }
    int64_t CounterMs() const override { return tick_.load(); }
    void Advance(uint32_t ms) { tick_ += ms; }

private:
    std::atomic<uint32_t> tick_{1000};
};

std::string Get(const std::string& host, const std::string& path, const std::string& more = {}) {
    return "GET http://" + host + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + more + "\r\n";
}

TEST_F(ProxyKitTest, ClientsThatResetAfterHalfClosingEndTheirConnectionsWhileTheOriginIsSilent) {
    test::SilentOrigin origin;
    const std::string host = "127.0.0.1:" + std::to_string(origin.port());
    constexpr size_t kClients = 5;
    std::vector<int> fds;
    for (size_t i = 0; i < kClients; ++i) {
        int fd = test::ConnectLoopback(kit_->boundPort());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(test::SendAllBytes(fd, Get(host, "/" + std::to_string(i))));
        fds.push_back(fd);
    }
    ASSERT_TRUE(corvane::test::WaitUntil([&] { return origin.heads() == kClients; }, std::chrono::seconds(10)));
    for (int fd : fds) ::shutdown(fd, SHUT_WR);
    // The kit reads each end of stream before the resets follow: a round
    // trip through it on another connection, once every end is acknowledged.
    ASSERT_TRUE(corvane::test::WaitUntil([&] {
        return std::all_of(fds.begin(), fds.end(), [](int fd) {
            tcp_info info{};
            socklen_t length = sizeof info;
            return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_FIN_WAIT2;
        });
    }, std::chrono::seconds(10)));
    auto r = Curl({Url("/bytes/5")}, true);
    ASSERT_EQ(r.out, LoopbackHttpServer::PatternBytes(0, 5));
    for (int fd : fds) {
        linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
    }
    // Nothing can reach those clients any more: their connections end now,
    // upstream connections included, not when the origin answers at last.
    EXPECT_TRUE(corvane::test::WaitUntil([&] { return origin.closed() == kClients; }, std::chrono::seconds(10)))
        << origin.closed() << " of " << kClients << " upstream connections closed";
}

TEST_F(ProxyKitTest, OriginThatDoesNotBeginItsAnswerInTimeGetsItsClientA504) {
    ProxyKitOptions options;
    options.port = 0;
    options.originAnswerTimeoutMs = 1500;
    Start(options);
    test::SilentOrigin origin;
    const std::string host = "127.0.0.1:" + std::to_string(origin.port());
    // A client that keeps its side open, one that has half-closed it, and
    // one whose origin begins its answer at once but ends it only after the
    // other two have had their 504: the deadline is for beginning an answer.
    int open = test::ConnectLoopback(kit_->boundPort());
    int halfClosed = test::ConnectLoopback(kit_->boundPort());
    int slow = test::ConnectLoopback(kit_->boundPort());
    ASSERT_TRUE(open >= 0 && halfClosed >= 0 && slow >= 0);
    ASSERT_TRUE(test::SendAllBytes(open, Get(host, "/open")));
    ASSERT_TRUE(corvane::test::WaitUntil([&] { return origin.heads() == 1; }, std::chrono::seconds(10)));
    ASSERT_TRUE(test::SendAllBytes(halfClosed, Get(host, "/half-closed")));
    ::shutdown(halfClosed, SHUT_WR);
    ASSERT_TRUE(corvane::test::WaitUntil([&] { return origin.heads() == 2; }, std::chrono::seconds(10)));
    ASSERT_TRUE(test::SendAllBytes(slow, Get(host, "/slow")));
    ASSERT_TRUE(corvane::test::WaitUntil([&] { return origin.heads() == 3; }, std::chrono::seconds(10)));
    ASSERT_TRUE(origin.Send(2, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab"));
    for (int fd : {open, halfClosed}) {
        bool closed = false;
        std::string answer = test::ReadUntilClose(fd, 10000, &closed);
        EXPECT_EQ(answer.rfind("HTTP/1.1 504 ", 0), 0u) << answer;
        EXPECT_TRUE(closed);
        ::close(fd);
    }
    ASSERT_TRUE(origin.Send(2, "cd"));
    std::string answer;
    EXPECT_TRUE(corvane::test::WaitUntil([&] {
        char buffer[512];
        ssize_t n = ::recv(slow, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) answer.append(buffer, static_cast<size_t>(n));
        return answer.find("abcd") != std::string::npos || n == 0;
    }, std::chrono::seconds(10)));
    ::close(slow);
    EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcd");
    EXPECT_NE(LogText().find("origin did not begin its answer in time"), std::string::npos);
}

TEST_F(ProxyKitTest, ClientsWaitingOnASilentOriginGiveWayToANewClientWhenSlotsRunShort) {
    ProxyKitOptions options;
    options.port = 0;
    options.maxConnections = 6;
    Start(options);
    test::SilentOrigin origin;
    const std::string host = "127.0.0.1:" + std::to_string(origin.port());
    std::vector<int> waiting;
    // One after the other, so the first has waited longest.
    for (size_t i = 0; i < options.maxConnections; ++i) {
        int fd = test::ConnectLoopback(kit_->boundPort());
        ASSERT_GE(fd, 0);
        waiting.push_back(fd);
        ASSERT_TRUE(test::SendAllBytes(fd, Get(host, "/" + std::to_string(i))));
        ASSERT_TRUE(corvane::test::WaitUntil([&] { return origin.heads() == i + 1; }, std::chrono::seconds(10)));
    }
    auto r = Curl({Url("/bytes/5")}, true);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, LoopbackHttpServer::PatternBytes(0, 5));
    // The one that gave way learns why; the others still wait.
    bool closed = false;
    std::string answer = test::ReadUntilClose(waiting[0], 10000, &closed);
    EXPECT_EQ(answer.rfind("HTTP/1.1 504 ", 0), 0u) << answer;
    EXPECT_TRUE(closed);
    for (size_t i = 1; i < waiting.size(); ++i) {
        char c;
        EXPECT_EQ(::recv(waiting[i], &c, 1, MSG_DONTWAIT), -1) << "client " << i;
    }
    for (int fd : waiting) ::close(fd);
}

TEST_F(ProxyKitTest, SlotShortageIsLoggedOnceAnIntervalWithACount) {
    SteppedClock clock;
    ProxyKitOptions options;
    options.port = 0;
    options.maxConnections = 4;
    options.clock = &clock;
    Start(options);
    const std::string host = "127.0.0.1:" + std::to_string(server_.port());
    test::Trickle slow(kit_->boundPort(), 20, "GET http://" + host + "/bytes/1 HTTP/1.1\r\nX-Slow: ");
    ASSERT_EQ(slow.connected(), 20u);
    ASSERT_TRUE(corvane::test::WaitUntil([&] { return slow.closed() == 16u; }, std::chrono::seconds(10)))
        << slow.closed() << " closed";
    auto count = [&](const std::string& text) {
        std::string log = LogText();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    // The first of the sixteen at once; the rest only as a count once the interval is over.
    EXPECT_EQ(count("connection slots taken"), 1u) << LogText();
    EXPECT_EQ(count("more connections closed"), 0u) << LogText();
    clock.Advance(options.slotLogIntervalMs);
    EXPECT_TRUE(corvane::test::WaitUntil([&] { return count("more connections closed") == 1u; }, std::chrono::seconds(10)))
        << LogText();
    EXPECT_EQ(count(": 15 more connections closed"), 1u) << LogText();
    EXPECT_EQ(count("connection slots taken"), 1u) << LogText();
    kit_->nf_free();  // the kit reads the clock until it stops
}

TEST_F(ProxyKitTest, ConnectionEndsAfterTheAnswerWhenTheClientOrTheOriginSaysSo) {
    const std::string good = "127.0.0.1:" + std::to_string(server_.port());
    const std::string three =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 3\r\n\r\n" +
        LoopbackHttpServer::PatternBytes(0, 3);
    // Origins that say the connection ends but keep their side open.
    const std::string saysClose = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    const std::string oldOrigin = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
    test::ScriptedOrigin closing(saysClose), http10(oldOrigin);
    const std::string closingHost = "127.0.0.1:" + std::to_string(closing.port());
    const std::string http10Host = "127.0.0.1:" + std::to_string(http10.port());
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"client asks to close", Get(good, "/bytes/3", "Connection: close\r\n"), three},
        {"HTTP/1.0 client without keep-alive", "GET http://" + good + "/bytes/3 HTTP/1.0\r\n\r\n", three},
        {"request pipelined behind the last one", Get(good, "/bytes/3", "Connection: close\r\n") + Get(good, "/bytes/4"),
         three},
        {"origin says close", Get(closingHost, "/"), saysClose},
        {"HTTP/1.0 origin without keep-alive", Get(http10Host, "/"), oldOrigin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool closed = false;
        std::string answer = test::ExchangeUntilClose(kit_->boundPort(), c.bytes, &closed);
        EXPECT_EQ(answer, c.expected);
        EXPECT_TRUE(closed);
    }

    // HTTP/1.0 with keep-alive keeps the connection for the next request.
    int fd = test::ConnectLoopback(kit_->boundPort());
    ASSERT_GE(fd, 0);
    std::string answers;
    for (int i = 1; i <= 2; ++i) {
        ASSERT_TRUE(test::SendAllBytes(fd, "GET http://" + good + "/bytes/3 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
        EXPECT_TRUE(corvane::test::WaitUntil([&] {
            char buffer[512];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) answers.append(buffer, static_cast<size_t>(n));
            return answers.size() >= static_cast<size_t>(i) * three.size() || n == 0;
        }, std::chrono::seconds(10)));
    }
    ::close(fd);
    EXPECT_EQ(answers, three + three);
}

}  // namespace
}  // namespace corvane::kit
