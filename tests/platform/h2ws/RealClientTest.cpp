// Real clients and servers through the layers over loopback sockets: nghttp
// and curl against an nghttp2 server with the HTTP/2 layer in between (h2c
// with prior knowledge), and python3-websockets on both ends of the WebSocket
// layer. Each exchange runs once directly and once through the layer; the
// results must be the same.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "platform/base/UniqueFd.h"
#include "platform/capturekit/h2ws/Http2Layer.h"
#include "platform/capturekit/h2ws/WebSocketLayer.h"
#include "platform/h2ws/Http2TestPeer.h"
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

constexpr int kIoTimeoutMs = 20000;

UniqueFd Listen(uint16_t& port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.get(), 64) != 0)
        return UniqueFd();
    socklen_t len = sizeof addr;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

UniqueFd AcceptWithin(int listenFd, int timeoutMs) {
    pollfd p{listenFd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return UniqueFd();
    return UniqueFd(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
}

UniqueFd Connect(uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return UniqueFd();
    return fd;
}

void NonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, kIoTimeoutMs) <= 0) return false;
            continue;
        }
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Runs a shell command line of the test's own making; its exit status.
int RunShell(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Accepts connections until stopped; each gets a thread running `serve`.
class Acceptor {
public:
    explicit Acceptor(std::function<void(UniqueFd)> serve) : serve_(std::move(serve)) {
        listen_ = Listen(port_);
        thread_ = std::thread([this] {
            while (!stop_) {
                UniqueFd fd = AcceptWithin(listen_.get(), 50);
                if (!fd.valid()) continue;
                workers_.emplace_back([this, f = std::move(fd)]() mutable { serve_(std::move(f)); });
            }
        });
    }
    ~Acceptor() {
        stop_ = true;
        thread_.join();
        for (auto& w : workers_) w.join();
    }
    uint16_t port() const { return port_; }

private:
    std::function<void(UniqueFd)> serve_;
    UniqueFd listen_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> workers_;
};

// --- HTTP/2 ---------------------------------------------------------------

// What the test server saw of every request, order aside.
struct ServerLog {
    std::mutex mutex;
    std::multiset<std::string> requests;
};

void ServeHttp2(UniqueFd fd, ServerLog& log) {
    TestPeer server(TestPeer::Role::Server, {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100}});
    server.onEnd = [&](TestPeer& s, int32_t id, Exchange& e) {
        std::string path = Find(e.headers, ":path");
        {
            std::lock_guard lock(log.mutex);
            std::string trailers;
            for (const auto& [n, v] : e.trailers) trailers += n + "=" + v + ";";
            log.requests.insert(path + " " + std::to_string(e.body.size()) + " " + trailers);
        }
        if (path == "/reset") {
            nghttp2_submit_rst_stream(s.session(), NGHTTP2_FLAG_NONE, id, NGHTTP2_ENHANCE_YOUR_CALM);
            return;
        }
        Headers trailers;
        if (path == "/trailers") trailers = {{"grpc-status", "0"}};
        std::string body = path.rfind("/big/", 0) == 0 ? Pattern(std::stoul(path.substr(5)), 'b') : e.body + path;
        s.Respond(id, {{":status", "200"}, {"content-type", "application/octet-stream"}}, body, trailers);
    };
    char buf[65536];
    while (true) {
        if (!SendAll(fd.get(), server.Drain())) return;
        if (!nghttp2_session_want_read(server.session()) && !nghttp2_session_want_write(server.session())) return;
        pollfd p{fd.get(), POLLIN, 0};
        if (::poll(&p, 1, kIoTimeoutMs) <= 0) return;
        ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
        if (n <= 0) return;
        server.Feed(std::string_view(buf, static_cast<size_t>(n)));
    }
}

// The handler of one bridged connection: posts every object back as it is.
class PostBack : public Http2Events {
public:
    PartVerdict OnPart(KitObject&) override { return verdict; }
    void OnComplete(KitObject& object) override {
        (object.type() == kObjectHttp2Request ? completeRequests : completeResponses)++;
        layer->Post(object);
    }
    Http2Layer* layer = nullptr;
    PartVerdict verdict = PartVerdict::FlowAndDeliver;
    std::atomic<int>& completeRequests;
    std::atomic<int>& completeResponses;
    PostBack(std::atomic<int>& requests, std::atomic<int>& responses)
        : completeRequests(requests), completeResponses(responses) {}
};

// The socket loop a kit runs around the layer: read, hand in, drain, write.
void BridgeHttp2(UniqueFd client, uint16_t serverPort, PartVerdict verdict, std::atomic<int>& requests,
                 std::atomic<int>& responses) {
    UniqueFd server = Connect(serverPort);
    if (!server.valid()) return;
    PostBack events(requests, responses);
    events.verdict = verdict;
    auto made = Http2Layer::Create(events);
    if (!made.ok()) return;
    std::unique_ptr<Http2Layer> layer = std::move(made).value();
    events.layer = layer.get();
    NonBlocking(client.get());
    NonBlocking(server.get());
    int fds[2] = {client.get(), server.get()};
    Http2Side sides[2] = {Http2Side::Client, Http2Side::Server};
    char buf[65536];
    while (true) {
        pollfd p[2];
        bool idle = true;
        for (int i = 0; i < 2; ++i) {
            std::string_view out = layer->Pending(sides[i]);
            p[i] = {fds[i], static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0};
            if (!out.empty()) idle = false;
        }
        if (idle && layer->finished()) return;
        if (::poll(p, 2, kIoTimeoutMs) <= 0) return;
        for (int i = 0; i < 2; ++i) {
            if (p[i].revents & POLLOUT) {
                std::string_view out = layer->Pending(sides[i]);
                ssize_t n = ::send(fds[i], out.data(), out.size(), MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN) return;
                if (n > 0) layer->Sent(sides[i], static_cast<size_t>(n));
            }
            if (p[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = ::recv(fds[i], buf, sizeof buf, 0);
                if (n < 0 && errno == EAGAIN) continue;
                if (n <= 0) return;  // either side gone: the connection ends
                if (!layer->Receive(sides[i], std::string_view(buf, static_cast<size_t>(n))).ok()) return;
            }
        }
    }
}

struct H2Run {
    int exitCode = -1;
    std::map<std::string, std::string> files;
    std::multiset<std::string> serverSaw;
};

class RealHttp2Clients : public ::testing::Test {
protected:
    void SetUp() override {
        if (RunShell("command -v nghttp >/dev/null && command -v curl >/dev/null") != 0)
            GTEST_SKIP() << "nghttp or curl is not installed (scripts/setup installs them)";
        upload_ = dir_ / "upload.bin";
        test::WriteFile(upload_, Pattern(300000, 'u'));
    }

    // `clientCommand` gets "URL" replaced by the base URL; runs in a fresh folder.
    H2Run Through(const std::string& clientCommand, bool throughLayer, PartVerdict verdict) {
        ServerLog log;
        H2Run run;
        {
            Acceptor server([&](UniqueFd fd) { ServeHttp2(std::move(fd), log); });
            std::unique_ptr<Acceptor> bridge;
            uint16_t port = server.port();
            if (throughLayer) {
                bridge = std::make_unique<Acceptor>([&, target = server.port()](UniqueFd fd) {
                    BridgeHttp2(std::move(fd), target, verdict, requests_, responses_);
                });
                port = bridge->port();
            }
            std::string folder = dir_ / (throughLayer ? "via" + std::to_string(++runs_) : "direct" + std::to_string(++runs_));
            std::filesystem::create_directories(folder);
            std::string command = clientCommand;
            std::string base = "http://127.0.0.1:" + std::to_string(port);
            for (size_t at; (at = command.find("URL")) != std::string::npos;) command.replace(at, 3, base);
            run.exitCode = RunShell("cd '" + folder + "' && " + command + " >stdout 2>/dev/null");
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                run.files[entry.path().filename().string()] = test::ReadFile(entry.path().string());
        }
        run.serverSaw = log.requests;
        return run;
    }

    test::TempDir dir_;
    std::string upload_;
    int runs_ = 0;
    std::atomic<int> requests_{0}, responses_{0};
};

TEST_F(RealHttp2Clients, NghttpGetsTheSameThroughTheLayer) {
    std::string command = "nghttp --no-dep -t 20 -d " + upload_ + " --trailer 'x-up: 1'";
    int expectedStreams = 0;
    size_t expectedBytes = 2000000 + 300000 + 9;  // the big download and the echo of /trailers
    for (int i = 0; i < 30; ++i) {
        std::string path = "/e" + std::to_string(i);
        command += " URL" + path;
        expectedBytes += 300000 + path.size();
        ++expectedStreams;
    }
    command += " URL/big/2000000 URL/trailers URL/reset";
    expectedStreams += 3;
    // nghttp writes every body to its output as the DATA comes, so the streams
    // interleave differently from run to run: compare how often each byte value occurs.
    auto sorted = [](H2Run run) {
        std::vector<size_t> counts(256);
        for (unsigned char c : run.files["stdout"]) ++counts[c];
        return counts;
    };
    H2Run direct = Through(command, false, PartVerdict::FlowAndDeliver);
    auto directBytes = sorted(direct);
    ASSERT_EQ(direct.files["stdout"].size(), expectedBytes) << "every stream but the reset one";
    for (PartVerdict verdict : {PartVerdict::FlowAndDeliver, PartVerdict::Hold, PartVerdict::ForwardAndReportNext}) {
        SCOPED_TRACE(static_cast<int>(verdict));
        requests_ = 0;
        responses_ = 0;
        H2Run via = Through(command, true, verdict);
        EXPECT_EQ(via.exitCode, direct.exitCode);
        EXPECT_EQ(via.serverSaw, direct.serverSaw);
        EXPECT_EQ(via.files["stdout"].size(), expectedBytes);
        EXPECT_TRUE(sorted(via) == directBytes);
        EXPECT_EQ(requests_.load(), expectedStreams);
        EXPECT_EQ(responses_.load(), expectedStreams) << "the reset stream ends with a final object";
    }
}

TEST_F(RealHttp2Clients, CurlGetsTheSameThroughTheLayer) {
    // One transfer per connection: this curl fails to reuse a prior-knowledge
    // h2c connection even without the layer (nghttp covers concurrent streams).
    std::string command = "true";
    for (int i = 0; i < 12; ++i)
        command += " && curl --http2-prior-knowledge -sS -o d" + std::to_string(i) + " URL/big/" +
                   std::to_string(100000 * (i + 1));
    command += " && curl --http2-prior-knowledge -sS --data-binary @" + upload_ + " -o up URL/upload";
    H2Run direct = Through(command, false, PartVerdict::FlowAndDeliver);
    ASSERT_EQ(direct.exitCode, 0);
    ASSERT_EQ(direct.files.size(), 14u);
    H2Run via = Through(command, true, PartVerdict::FlowAndDeliver);
    EXPECT_EQ(via.exitCode, 0);
    EXPECT_EQ(via.serverSaw, direct.serverSaw);
    ASSERT_EQ(via.files.size(), direct.files.size());
    for (const auto& [name, bytes] : direct.files) EXPECT_TRUE(via.files[name] == bytes) << name;
}


TEST_F(RealHttp2Clients, H2loadWithAHundredConcurrentStreamsSucceedsThroughTheLayer) {
    if (RunShell("command -v h2load >/dev/null") != 0) GTEST_SKIP() << "h2load is not installed";
    std::string command = "h2load -n 3000 -c 2 -m 100 URL/big/2000";
    for (bool throughLayer : {false, true}) {
        SCOPED_TRACE(throughLayer ? "through the layer" : "direct");
        requests_ = 0;
        H2Run run = Through(command, throughLayer, PartVerdict::FlowAndDeliver);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_NE(run.files["stdout"].find("3000 succeeded, 0 failed, 0 errored"), std::string::npos)
            << run.files["stdout"];
        if (throughLayer) {
            EXPECT_EQ(requests_.load(), 3000);
        }
    }
}

// --- WebSocket ----------------------------------------------------------------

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
    server = await websockets.serve(echo, "127.0.0.1", 0, compression=compression, max_size=2**24)
    print(server.sockets[0].getsockname()[1], flush=True)
    port = int(sys.argv[2]) if sys.argv[2] != "0" else server.sockets[0].getsockname()[1]
    out = []
    async with websockets.connect("ws://127.0.0.1:%d/chat" % port, compression=compression, max_size=2**24) as ws:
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
    server.close()
    await server.wait_closed()

asyncio.run(main())
)PY";

struct FrameTally {
    std::mutex mutex;
    std::map<std::string, int> count;  // "204 op=1 c=1"
    std::string bigPayload;
};

// Relays the upgrade as it is, then every frame through the WebSocket layer.
void BridgeWebSocket(UniqueFd client, uint16_t serverPort, FrameTally& tally) {
    UniqueFd server = Connect(serverPort);
    if (!server.valid()) return;
    auto readHead = [](int fd, std::string& head, std::string& rest) {
        char buf[4096];
        std::string all;
        while (all.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, kIoTimeoutMs) <= 0) return false;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            all.append(buf, static_cast<size_t>(n));
        }
        size_t end = all.find("\r\n\r\n") + 4;
        head = all.substr(0, end);
        rest = all.substr(end);
        return true;
    };
    std::string head, restFromClient, answer, restFromServer;
    if (!readHead(client.get(), head, restFromClient) || !SendAll(server.get(), head)) return;
    if (!readHead(server.get(), answer, restFromServer) || !SendAll(client.get(), answer)) return;
    auto deflate = WebSocketDeflateFrom101(answer.substr(answer.find("\r\n") + 2));
    if (!deflate.ok()) return;
    WebSocketLayer layer(deflate.value());
    int fds[2] = {client.get(), server.get()};
    WebSocketSide sides[2] = {WebSocketSide::Client, WebSocketSide::Server};
    auto relay = [&](int i, std::string_view bytes) {
        std::vector<std::unique_ptr<KitObject>> frames;
        Status st = layer.Receive(sides[i], bytes, frames);
        for (auto& f : frames) {
            std::string lines = f->stream(1)->readAll();
            auto value = [&](const char* name) {
                size_t p = lines.find(name);
                return lines.substr(p + strlen(name) + 1, lines.find("\r\n", p) - p - strlen(name) - 1);
            };
            {
                std::lock_guard lock(tally.mutex);
                tally.count[std::to_string(f->type()) + " op=" + value("OPCODE:") + " c=" + value("COMPRESS:")]++;
                if (f->stream(0)->size() == 200000 && f->type() == kObjectWebSocketClient)
                    tally.bigPayload = f->stream(0)->readAll();
            }
            auto out = layer.Release(sides[i], f.get());
            if (!out.ok() || !SendAll(fds[1 - i], out.value())) return false;
        }
        return st.ok();
    };
    if (!relay(0, restFromClient) || !relay(1, restFromServer)) return;
    char buf[65536];
    while (true) {
        pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (::poll(p, 2, kIoTimeoutMs) <= 0) return;
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::recv(fds[i], buf, sizeof buf, 0);
            if (n <= 0) return;
            if (!relay(i, std::string_view(buf, static_cast<size_t>(n)))) return;
        }
    }
}

std::string RunWebSocketScript(const std::string& script, const std::string& mode, uint16_t bridgePort,
                               std::atomic<uint16_t>& serverPort) {
    std::string command = "/usr/bin/python3 '" + script + "' " + mode + " " + std::to_string(bridgePort) + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    std::string out;
    char line[4096];
    bool first = true;
    while (std::fgets(line, sizeof line, pipe)) {
        if (first) {
            serverPort = static_cast<uint16_t>(std::atoi(line));
            first = false;
            continue;
        }
        out += line;
    }
    ::pclose(pipe);
    return out;
}

class RealWebSocketPeers : public ::testing::TestWithParam<const char*> {};

TEST_P(RealWebSocketPeers, ExchangeIsTheSameThroughTheLayer) {
    if (RunShell("/usr/bin/python3 -c 'import websockets' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-websockets is not installed (scripts/setup installs it)";
    test::TempDir dir;
    std::string script = dir / "ws.py";
    test::WriteFile(script, kWebSocketScript);
    std::atomic<uint16_t> serverPort{0};
    std::string direct = RunWebSocketScript(script, GetParam(), 0, serverPort);
    ASSERT_NE(direct.find("'pong', 1000]"), std::string::npos) << direct;

    FrameTally tally;
    serverPort = 0;
    std::string via;
    {
        Acceptor bridge([&](UniqueFd fd) {
            for (int i = 0; i < 2000 && serverPort == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            BridgeWebSocket(std::move(fd), serverPort, tally);
        });
        via = RunWebSocketScript(script, GetParam(), bridge.port(), serverPort);
    }
    EXPECT_EQ(via, direct);
    bool compressed = std::string(GetParam()) == "deflate";
    std::string c = compressed ? "1" : "0";
    // Text, binary, the fragmented message (its peers end one with an empty
    // final continuation), the large text, ping and close from the client.
    EXPECT_EQ(tally.count["204 op=1 c=" + c], 3);
    EXPECT_EQ(tally.count["204 op=2 c=" + c], 1);
    EXPECT_EQ(tally.count["204 op=0 c=" + c], 3);
    EXPECT_EQ(tally.count["204 op=9 c=0"], 1);
    EXPECT_EQ(tally.count["204 op=8 c=0"], 1);
    // The server's echoes, its own fragments, its pong and its close.
    EXPECT_EQ(tally.count["205 op=10 c=0"], 1);
    EXPECT_EQ(tally.count["205 op=8 c=0"], 1);
    EXPECT_EQ(tally.count["205 op=0 c=" + c], 3);
    EXPECT_TRUE(tally.bigPayload == LargeText()) << "the handler sees the inflated payload";
}

INSTANTIATE_TEST_SUITE_P(Compression, RealWebSocketPeers, ::testing::Values("deflate", "plain"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

}  // namespace
}  // namespace corvane::kit
