// HTTP/2 and WebSocket through the capture kit with real clients: curl
// (--http2, through the kit as its proxy) and nghttp (through a CONNECT shim)
// against an nghttp2 server over TLS, and python3-websockets on both ends of
// a tunnel. Each exchange runs once directly and once through the kit; the
// results must be the same, and the handler must see the HTTP/2 and frame
// objects.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "ConnectShim.h"
#include "Http2Origin.h"
#include "ProxyTestSupport.h"
#include "platform/capturekit/ProxyKit.h"
#include "platform/capturekit/h2ws/Http2Layer.h"
#include "platform/h2ws/Http2TestPeer.h"  // Pattern
#include "platform/registry/Registry.h"
#include "platform/tls/LeafCertificateCache.h"
#include "platform/tls/RootCertificateAuthority.h"
#include "service/LogDiagnostic.h"
#include "support/TestSupport.h"

namespace corvane::kit {
namespace {

// The large text message the scripts send: numbers that compress about as
// ordinary text does, so the kit keeps the message inflated.
std::string LargeText() {
    std::string s;
    for (int i = 0; i < 40000; ++i) s += std::to_string(i * 7919 % 100003) + ",";
    s.resize(200000);
    return s;
}

using corvane::test::TempDir;
using corvane::test::WriteFile;

int RunShell(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One line of stream 1 of a frame object ("OPCODE:" -> "1").
std::string FrameLine(KitObject& object, std::string_view name) {
    std::string lines = object.stream(kStreamHeaders)->readAll();
    size_t at = lines.find(name);
    if (at == std::string::npos) return "?";
    size_t start = at + name.size();
    while (start < lines.size() && lines[start] == ' ') ++start;
    return lines.substr(start, lines.find_first_of("\r\n", start) - start);
}

class ProxyHttp2Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared_ = new Shared();
        auto ca = tls::RootCertificateAuthority::CreateInMemory();
        ASSERT_TRUE(ca);
        auto leaves = tls::LeafCertificateCache::Create(ca.value());
        ASSERT_TRUE(leaves);
        auto leaf = leaves.value()->Get("localhost");
        ASSERT_TRUE(leaf);
        shared_->leaf = leaf.value();
        auto context = tls::TlsServerContext::Create();
        ASSERT_TRUE(context);
        shared_->context = context.value();
        WriteFile(shared_->dir / "origin-ca.pem", ca.value()->Pem());
        WriteFile(shared_->dir / "upload.bin", Pattern(300000, 'u'));
    }
    static void TearDownTestSuite() {
        delete shared_;
        shared_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(Registry(registryDir_.path()).Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(1)));
        ProxyKitOptions options;
        options.port = 0;
        options.identifyProcesses = false;
        kit_ = std::make_unique<ProxyKit>(options);
        handler_ = std::make_unique<test::RecordingHandler>(*kit_);
        handler_->addTlsFilter = true;
        handler_->addHttp2Filter = true;
        handler_->onComplete = [this](EndpointId id, KitObject& object) {
            Saw(id, object);
            return kit_->PostObject(id, object);
        };
        KitRule rule;
        rule.protocol = kProtocolTcp;
        rule.filteringFlag = kFilterAndReport;
        ASSERT_EQ(kit_->SetRules({rule}), 0);
        ASSERT_NE(kit_->pf_init(handler_.get(), shared_->dir / "cert"), 0);
        ASSERT_EQ(kit_->nf_init("CorvaneSdk3000", handler_.get()), 0);
    }
    void TearDown() override {
        if (kit_) {
            kit_->nf_free();
            kit_->pf_free();
        }
    }

    // Records what the handler is shown of each complete object.
    void Saw(EndpointId id, KitObject& object) {
        std::scoped_lock lock(mutex_);
        int type = object.type();
        if (type == kObjectHttp2Request || type == kObjectHttp2Response) {
            std::string markers = object.stream(0)->readAll();
            std::string headers = object.stream(kStreamHeaders)->readAll();
            (type == kObjectHttp2Request ? h2Requests_ : h2Responses_)++;
            if (markers.find("x-exhdr-reset") != std::string::npos) ++resets_;
            if (type == kObjectHttp2Response && headers.find("\r\n\r\ngrpc-status: 0") != std::string::npos) ++trailers_;
            if (type == kObjectHttp2Request && object.stream(kStreamBody)->size() == 300000) ++uploads_;
            alpn_.insert(kit_->NegotiatedAlpn(id));
            object.stream(0)->seek(0);
            object.stream(kStreamHeaders)->seek(0);
        } else if (type == kObjectWebSocketClient || type == kObjectWebSocketServer) {
            frames_[std::to_string(type) + " op=" + FrameLine(object, kFrameOpcode) +
                    " c=" + FrameLine(object, kFrameCompress)]++;
            if (type == kObjectWebSocketClient && object.stream(0)->size() == 200000)
                bigPayload_ = object.stream(0)->readAll();
            object.stream(0)->seek(0);
            object.stream(kStreamHeaders)->seek(0);
        }
    }

    struct Run {
        int exitCode = -1;
        std::map<std::string, std::string> files;
        std::multiset<std::string> serverSaw;
    };

    // Runs `command` in a fresh folder against an origin on loopback ("PORT"
    // in the command is its port; "SHIM" the port of a CONNECT shim to it
    // through the kit).
    Run Exchange(std::string command, bool tls) {
        Run run;
        {
            test::Http2Origin server(tls ? shared_->context : nullptr, tls ? shared_->leaf : nullptr);
            test::ConnectShim shim(kit_->boundPort(), "localhost:" + std::to_string(server.port()));
            std::string folder = shared_->dir / ("run" + std::to_string(++runs_));
            std::filesystem::create_directories(folder);
            auto replace = [&](std::string_view name, uint16_t port) {
                for (size_t at; (at = command.find(name)) != std::string::npos;)
                    command.replace(at, name.size(), std::to_string(port));
            };
            replace("SHIM", shim.port());
            replace("PROXY", kit_->boundPort());
            replace("PORT", server.port());
            run.exitCode = RunShell("cd '" + folder + "' && { " + command + "; } >stdout 2>stderr");
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                run.files[entry.path().filename().string()] = corvane::test::ReadFile(entry.path().string());
            run.serverSaw = server.requests();
        }
        return run;
    }
    std::string KitRoot() const { return shared_->dir / "cert/SSL/" + std::string(tls::kRootCertificatePemFileName); }
    std::string OriginCa() const { return shared_->dir / "origin-ca.pem"; }
    std::string Upload() const { return shared_->dir / "upload.bin"; }

    struct Shared {
        TempDir dir;
        std::shared_ptr<const tls::LeafCertificate> leaf;
        std::shared_ptr<tls::TlsServerContext> context;
    };
    static Shared* shared_;

    TempDir registryDir_, logDir_;
    corvane::test::ScopedEnv registryEnv_{"CORVANE_REGISTRY_USER_DIR", registryDir_.path()};
    corvane::test::ScopedEnv logEnv_{"CORVANE_LOG_DIR", logDir_.path()};
    corvane::test::ScopedEnv trust_{"SSL_CERT_FILE", shared_->dir / "origin-ca.pem"};
    std::unique_ptr<ProxyKit> kit_;
    std::unique_ptr<test::RecordingHandler> handler_;
    int runs_ = 0;
    std::mutex mutex_;
    int h2Requests_ = 0, h2Responses_ = 0, resets_ = 0, trailers_ = 0, uploads_ = 0;
    std::set<std::string> alpn_;
    std::map<std::string, int> frames_;
    std::string bigPayload_;
};

ProxyHttp2Test::Shared* ProxyHttp2Test::shared_ = nullptr;

TEST_F(ProxyHttp2Test, NghttpOverTlsGetsTheSameThroughTheKit) {
    if (RunShell("command -v nghttp >/dev/null") != 0) GTEST_SKIP() << "nghttp is not installed (scripts/setup installs it)";
    // Many concurrent streams, each uploading with a trailer, a large download,
    // a response trailer and one stream the server resets.
    std::string urls;
    const int echoes = 30;
    for (int i = 0; i < echoes; ++i) urls += " https://localhost:PORT/e" + std::to_string(i);
    urls += " https://localhost:PORT/big/3000000 https://localhost:PORT/trailers https://localhost:PORT/reset";
    std::string command = "nghttp --no-dep -t 20 -d '" + Upload() + "' --trailer 'x-up: 1'" + urls;
    // nghttp writes the bodies as the DATA comes, interleaved differently each
    // run: compare how often each byte value occurs.
    auto histogram = [](const std::string& bytes) {
        std::vector<size_t> counts(256);
        for (unsigned char c : bytes) ++counts[c];
        return counts;
    };
    size_t expected = 3000000 + 300000 + std::string("/trailers").size();
    for (int i = 0; i < echoes; ++i) expected += 300000 + ("/e" + std::to_string(i)).size();
    Run direct = Exchange(command, true);
    ASSERT_EQ(direct.files["stdout"].size(), expected) << "every stream but the reset one; " << direct.files["stderr"];
    std::string via = command;
    for (size_t at; (at = via.find("localhost:PORT")) != std::string::npos;) via.replace(at, 14, "localhost:SHIM");
    Run proxied = Exchange(via, true);
    EXPECT_EQ(proxied.exitCode, direct.exitCode) << proxied.files["stderr"];
    EXPECT_EQ(proxied.serverSaw, direct.serverSaw);
    EXPECT_EQ(proxied.files["stdout"].size(), direct.files["stdout"].size());
    EXPECT_TRUE(histogram(proxied.files["stdout"]) == histogram(direct.files["stdout"]));

    ASSERT_TRUE(handler_->WaitClosed(1));
    std::scoped_lock lock(mutex_);
    EXPECT_EQ(h2Requests_, echoes + 3);
    EXPECT_EQ(h2Responses_, echoes + 3) << "the reset stream ends with a final object";
    EXPECT_EQ(uploads_, echoes + 3) << "request bodies are whole in the complete objects";
    EXPECT_EQ(resets_, 1);
    EXPECT_EQ(trailers_, 1);
    EXPECT_EQ(alpn_, std::set<std::string>{"h2"});
}

TEST_F(ProxyHttp2Test, CurlHttp2GetsTheSameThroughTheKit) {
    // curl multiplexes the parallel transfers on one connection through the kit.
    std::string transfers;
    for (int i = 0; i < 8; ++i)
        transfers += " -o d" + std::to_string(i) + " https://localhost:PORT/big/" + std::to_string(200000 * (i + 1));
    transfers += " -o t https://localhost:PORT/trailers";
    std::string upload = " && curl --http2 -sS --data-binary @'" + Upload() + "' -o up https://localhost:PORT/upload";
    std::string directCommand = "curl --http2 -sS --parallel --parallel-max 20 --cacert '" + OriginCa() + "' --noproxy '*'" +
                                transfers + upload + " --cacert '" + OriginCa() + "' --noproxy '*'";
    std::string viaCommand = "curl --http2 -sS --parallel --parallel-max 20 --cacert '" + KitRoot() +
                             "' -x http://127.0.0.1:PROXY" + transfers + upload + " --cacert '" + KitRoot() +
                             "' -x http://127.0.0.1:PROXY";
    Run direct = Exchange(directCommand, true);
    ASSERT_EQ(direct.exitCode, 0) << direct.files["stderr"];
    Run proxied = Exchange(viaCommand, true);
    EXPECT_EQ(proxied.exitCode, 0) << proxied.files["stderr"];
    EXPECT_EQ(proxied.serverSaw, direct.serverSaw);
    for (const auto& [name, bytes] : direct.files) {
        if (name == "stderr") continue;
        EXPECT_TRUE(proxied.files[name] == bytes) << name;
    }
    ASSERT_TRUE(handler_->WaitClosed(2));
    std::scoped_lock lock(mutex_);
    EXPECT_EQ(h2Requests_, 10);
    EXPECT_EQ(h2Responses_, 10);
    EXPECT_EQ(trailers_, 1);
    EXPECT_EQ(alpn_, std::set<std::string>{"h2"});
}

TEST_F(ProxyHttp2Test, PriorKnowledgeH2cInATunnelIsReadAndAResetStreamFailsAlike) {
    std::string command = "curl --http2-prior-knowledge -sS -p -x http://127.0.0.1:PROXY -o r http://localhost:PORT/reset";
    std::string direct = "curl --http2-prior-knowledge -sS -o r http://localhost:PORT/reset";
    Run plain = Exchange(direct, false);
    Run proxied = Exchange(command, false);
    EXPECT_NE(plain.exitCode, 0);
    EXPECT_EQ(proxied.exitCode, plain.exitCode) << proxied.files["stderr"];
    EXPECT_EQ(proxied.serverSaw, plain.serverSaw);
    ASSERT_TRUE(handler_->WaitClosed(1));
    std::scoped_lock lock(mutex_);
    EXPECT_EQ(h2Requests_, 1);
    EXPECT_EQ(resets_, 1);
}

// An h2c server sends its SETTINGS before the client's preface arrives; the
// connection must still be read as HTTP/2 once the preface comes.
TEST_F(ProxyHttp2Test, ServerSettingsBeforeThePrefaceStillLeadToHttp2) {
    test::Http2Origin server;
    std::string target = "localhost:" + std::to_string(server.port());
    UniqueFd fd(test::ConnectLoopback(kit_->boundPort()));
    ASSERT_TRUE(fd.valid());
    ASSERT_TRUE(test::SendAllBytes(fd.get(), "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
    std::string answer;
    while (answer.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd.get(), POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 10000), 0);
        char c;
        ASSERT_EQ(::recv(fd.get(), &c, 1, 0), 1);
        answer.push_back(c);
    }
    ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    // Let the server's SETTINGS reach the kit before the client says anything.
    // The kit keeps them until the preface shows what the tunnel carries, so
    // nothing tells when it has read them: the pause only makes that order
    // likely, and the checks below hold in either order.
    ASSERT_TRUE(corvane::test::WaitUntil([&] { return server.greeted() != 0; }, std::chrono::seconds(30)));
    ASSERT_EQ(server.greeted(), 1);
    pollfd early{fd.get(), POLLIN, 0};
    ::poll(&early, 1, 100);

    TestPeer client(TestPeer::Role::Client);
    int32_t id = client.Request({{":method", "GET"}, {":scheme", "http"}, {":authority", target}, {":path", "/hello"}});
    char buf[65536];
    while (!client.streams[id].closed) {
        ASSERT_TRUE(test::SendAllBytes(fd.get(), client.Drain()));
        pollfd p{fd.get(), POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 10000), 0);
        ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        client.Feed(std::string_view(buf, static_cast<size_t>(n)));
        ASSERT_EQ(client.feedError, 0);
    }
    EXPECT_EQ(client.streams[id].body, "/hello");
    fd.reset();
    ASSERT_TRUE(handler_->WaitClosed(1));
    std::scoped_lock lock(mutex_);
    EXPECT_EQ(h2Requests_, 1);
    EXPECT_EQ(h2Responses_, 1);
}

// A client that breaks HTTP/2 ends only its own connection.
TEST_F(ProxyHttp2Test, MalformedFrameEndsOnlyItsConnection) {
    test::Http2Origin server;
    std::string target = "localhost:" + std::to_string(server.port());
    UniqueFd bad(test::ConnectLoopback(kit_->boundPort()));
    ASSERT_TRUE(bad.valid());
    // A SETTINGS frame whose length is not a multiple of six is a connection error.
    std::string bytes = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n" + std::string(kHttp2Preface);
    bytes += std::string("\x00\x00\x05\x04\x00\x00\x00\x00\x00", 9) + "abcde";
    ASSERT_TRUE(test::SendAllBytes(bad.get(), bytes));

    Run good = Exchange("curl --http2-prior-knowledge -sS -p -x http://127.0.0.1:PROXY -o r http://localhost:PORT/fine", false);
    EXPECT_EQ(good.exitCode, 0) << good.files["stderr"];
    EXPECT_EQ(good.files["r"], "/fine");

    bool closed = false;
    std::string answer = test::ReadUntilClose(bad.get(), 10000, &closed);
    EXPECT_TRUE(closed) << "the broken connection is closed";
    // A GOAWAY (type 7) reached the client before the close.
    EXPECT_NE(answer.find(std::string("\x07\x00\x00\x00\x00\x00", 6)), std::string::npos);
}

// A client that sends more DATA than its window allows loses that stream or
// connection; a second connection meanwhile is served as usual.
TEST_F(ProxyHttp2Test, ClientBeyondItsFlowControlWindowIsStopped) {
    test::Http2Origin server;
    std::string target = "localhost:" + std::to_string(server.port());
    UniqueFd fd(test::ConnectLoopback(kit_->boundPort()));
    ASSERT_TRUE(fd.valid());
    TestPeer client(TestPeer::Role::Client);
    int32_t id = client.Request({{":method", "POST"}, {":scheme", "http"}, {":authority", target}, {":path", "/up"}}, {},
                                {}, true);
    std::string bytes = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n" + client.Drain();
    // DATA frames past any window the kit grants (1.2 MiB on one stream), sent
    // behind the client session's back.
    std::string chunk(16384, 'd');
    for (int i = 0; i < 75; ++i) {
        const char header[9] = {0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, static_cast<char>(id)};
        bytes += std::string(header, 9) + chunk;
    }
    ASSERT_TRUE(test::SendAllBytes(fd.get(), bytes));

    Run good = Exchange("curl --http2-prior-knowledge -sS -p -x http://127.0.0.1:PROXY -o r http://localhost:PORT/fine", false);
    EXPECT_EQ(good.exitCode, 0) << good.files["stderr"];
    EXPECT_EQ(good.files["r"], "/fine");

    std::string answer;
    bool inTunnel = false;
    char buf[65536];
    while (!client.streams[id].closed && !client.goaway) {
        pollfd p{fd.get(), POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
        if (n <= 0) break;
        answer.append(buf, static_cast<size_t>(n));
        if (!inTunnel) {
            size_t head = answer.find("\r\n\r\n");
            if (head == std::string::npos) continue;
            inTunnel = true;
            answer.erase(0, head + 4);
        }
        client.Feed(answer);
        answer.clear();
    }
    const uint32_t flowControlError = NGHTTP2_FLOW_CONTROL_ERROR;
    EXPECT_TRUE(client.streams[id].closeCode == flowControlError || client.goawayCode == flowControlError)
        << "stream closed " << client.streams[id].closed << " code " << client.streams[id].closeCode << ", goaway "
        << client.goaway << " code " << client.goawayCode;
    EXPECT_TRUE(server.requests().empty()) << "the stream never completed at the server";
}

constexpr char kWebSocketScript[] = R"PY(
import asyncio, sys, websockets

async def echo(ws, path=None):
    async for msg in ws:
        if isinstance(msg, str) and msg.startswith("frag"):
            await ws.send([msg[:3], msg[3:6], msg[6:]])
        else:
            await ws.send(msg)

async def main():
    compression = "deflate" if sys.argv[1] == "deflate" else None
    mode = sys.argv[2]
    if mode == "serve":
        server = await websockets.serve(echo, "127.0.0.1", 0, compression=compression, max_size=2**24)
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.sleep(3600)
    out = []
    async with websockets.connect("ws://127.0.0.1:%s/chat" % mode, compression=compression, max_size=2**24) as ws:
        await ws.send("hello text")
        out.append(await ws.recv())
        await ws.send(bytes(range(256)))
        out.append((await ws.recv()).hex())
        await ws.send(["fr", "ag", "mented message"])
        out.append(await ws.recv())
        text = "".join("%d," % (i * 7919 % 100003) for i in range(40000))[:200000]
        await ws.send(text)
        big = await ws.recv()
        out.append((len(big), big == text))
        pong = await ws.ping(b"are you there")
        await asyncio.wait_for(pong, 10)
        out.append("pong")
    out.append(ws.close_code)
    print(repr(out), flush=True)

asyncio.run(main())
)PY";

class ProxyWebSocketTest : public ProxyHttp2Test, public ::testing::WithParamInterface<const char*> {};

TEST_P(ProxyWebSocketTest, ExchangeIsTheSameThroughTheKit) {
    if (RunShell("/usr/bin/python3 -c 'import websockets' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-websockets is not installed (scripts/setup installs it)";
    std::string script = shared_->dir / "ws.py";
    WriteFile(script, kWebSocketScript);
    test::BackgroundProgram server({"/usr/bin/python3", script, GetParam(), "serve"});
    uint16_t port = static_cast<uint16_t>(std::atoi(server.firstLine().c_str()));
    ASSERT_NE(port, 0);
    auto client = [&](uint16_t to) {
        test::ProgramResult r = test::RunProgram({"/usr/bin/python3", script, GetParam(), std::to_string(to)});
        return r.out;
    };
    std::string direct = client(port);
    ASSERT_NE(direct.find("'pong', 1000]"), std::string::npos) << direct;
    std::string via;
    {
        test::ConnectShim shim(kit_->boundPort(), "127.0.0.1:" + std::to_string(port));
        via = client(shim.port());
    }
    EXPECT_EQ(via, direct);
    ASSERT_TRUE(handler_->WaitClosed(1));
    std::scoped_lock lock(mutex_);
    std::string c = std::string(GetParam()) == "deflate" ? "1" : "0";
    // Text, binary, the fragmented message, the large text, ping and close from the client.
    EXPECT_EQ(frames_["204 op=1 c=" + c], 3);
    EXPECT_EQ(frames_["204 op=2 c=" + c], 1);
    EXPECT_EQ(frames_["204 op=0 c=" + c], 3);
    EXPECT_EQ(frames_["204 op=9 c=0"], 1);
    EXPECT_EQ(frames_["204 op=8 c=0"], 1);
    // The server's fragments, its pong and its close.
    EXPECT_EQ(frames_["205 op=0 c=" + c], 3);
    EXPECT_EQ(frames_["205 op=10 c=0"], 1);
    EXPECT_EQ(frames_["205 op=8 c=0"], 1);
    EXPECT_TRUE(bigPayload_ == LargeText()) << "the handler sees the inflated payload";
}

// Frames the kit cannot follow end that connection only: an oversized frame
// and a compressed message that does not inflate.
TEST_F(ProxyHttp2Test, BrokenWebSocketFramesEndOnlyTheirConnection) {
    if (RunShell("/usr/bin/python3 -c 'import websockets' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-websockets is not installed (scripts/setup installs it)";
    std::string script = shared_->dir / "ws.py";
    WriteFile(script, kWebSocketScript);
    test::BackgroundProgram server({"/usr/bin/python3", script, "deflate", "serve"});
    uint16_t port = static_cast<uint16_t>(std::atoi(server.firstLine().c_str()));
    ASSERT_NE(port, 0);
    std::string target = "127.0.0.1:" + std::to_string(port);
    const std::string mask = "\x11\x22\x33\x44";
    auto masked = [&](std::string payload) {
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
        return payload;
    };
    struct Case {
        const char* name;
        std::string frame;
    } cases[] = {
        // Binary frame announcing 8 GiB.
        {"oversized", std::string("\x82\xff\x00\x00\x00\x02\x00\x00\x00\x00", 10) + mask},
        // Final text frame with RSV1 (compressed) whose payload is no deflate stream.
        {"broken compression", std::string("\xc1\x86", 2) + mask + masked(std::string("\xff\xfe\xfd\xfc\xfb\xfa", 6))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UniqueFd fd(test::ConnectLoopback(kit_->boundPort()));
        ASSERT_TRUE(fd.valid());
        std::string upgrade = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n" +
                              "GET /chat HTTP/1.1\r\nHost: " + target +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                              "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n";
        ASSERT_TRUE(test::SendAllBytes(fd.get(), upgrade));
        std::string answer;
        while (answer.find("\r\n\r\n", answer.find("\r\n\r\n") + 4) == std::string::npos) {
            pollfd p{fd.get(), POLLIN, 0};
            ASSERT_GT(::poll(&p, 1, 10000), 0) << answer;
            char buf[4096];
            ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
            ASSERT_GT(n, 0) << answer;
            answer.append(buf, static_cast<size_t>(n));
        }
        ASSERT_NE(answer.find("HTTP/1.1 101"), std::string::npos) << answer;
        ASSERT_TRUE(test::SendAllBytes(fd.get(), c.frame));
        bool closed = false;
        test::ReadUntilClose(fd.get(), 10000, &closed);
        EXPECT_TRUE(closed) << "the kit ends the connection";
    }
    // Another client on the same server is not disturbed.
    test::ConnectShim shim(kit_->boundPort(), target);
    test::ProgramResult good = test::RunProgram({"/usr/bin/python3", script, "deflate", std::to_string(shim.port())});
    EXPECT_NE(good.out.find("'pong', 1000]"), std::string::npos) << good.out;
    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(logDir_.path()))
        log += corvane::test::ReadFile(entry.path().string());
    size_t ended = 0;
    for (size_t at = 0; (at = log.find("ended: WebSocket from the client", at)) != std::string::npos; ++at) ++ended;
    EXPECT_EQ(ended, 2u) << "each broken connection is logged; " << log;
}

INSTANTIATE_TEST_SUITE_P(Compression, ProxyWebSocketTest, ::testing::Values("deflate", "plain"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

}  // namespace
}  // namespace corvane::kit
