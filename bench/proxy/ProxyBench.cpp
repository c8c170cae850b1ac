// proxy_bench: measures one loopback HTTP/1.1 origin three ways in the same
// run: directly, through the capture kit (a handler that lets every object
// flow and posts it back) and through mitmdump in its regular (explicit
// proxy) mode. Prints one line of name=value figures with the ratios.
//
//   plain keep-alive load  wrk, 64 connections, 4 threads
//   latency                wrk, 1 connection (added p50/p99 of the proxy)
//   HTTPS                  our own client: CONNECT + a full handshake + one
//                          request per connection, 8 threads; direct, the
//                          kit and mitmdump in turn, three rounds
//                          (PROXY_BENCH_HTTPS_ROUNDS), the kit and mitmdump
//                          swapping places each round and the median of each
//                          round's kit-to-mitmdump ratio counting
//   large body             curl, a 1 GiB download, three times each way (the
//                          median counts; kept out of the test suite)
//   HTTP/2                 h2load, one TLS connection with 100 concurrent
//                          streams against nghttpd; h2load has no proxy
//                          support, so a CONNECT shim carries it through
//                          the kit and mitmdump alike
//   peak RSS               VmHWM of the proxy process
//   service, uncaptured    the real service ("CorvaneSvc /run") with no
//                          desktop program holding the capture gate: the
//                          plain load and the single-connection latency, so
//                          what the service adds per message while nobody
//                          watches shows beside the bare kit
//                          (CORVANE_BENCH_SERVICE names another build of it).
//                          Its ratio and added latency are against direct
//                          loads run in turn with it, in rounds
//                          (PROXY_BENCH_SERVICE_ROUNDS, 3), the median
//                          counting: on a shared machine a direct figure
//                          from the start of the run is from another minute
// A missed aim reads "missed_loaded" when other work kept a processor busy
// over the run (the line ends with the load figures).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/Smoke.h"
#include "ConnectShim.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/Paired.h"
#include "LoopbackHttpServer.h"
#include "platform/capturekit/ProxyKit.h"
#include "platform/tls/LeafCertificateCache.h"
#include "platform/tls/RootCertificateAuthority.h"
#include "support/TestSupport.h"

namespace corvane::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// The kit in a child process, so its peak RSS is its own.

class PostBackHandler : public kit::nfapi::NF_EventHandler, public kit::ProtocolFilters::PFEventsDefault {
public:
    PostBackHandler(kit::CaptureKit& k, bool pass) : PFEventsDefault(k), kit_(k), pass_(pass) {}
    void tcpConnected(kit::EndpointId id, const kit::ConnectionInfo&) override {
        kit_.AddFilter(id, kit::kFilterProxy, 0);
        kit_.AddFilter(id, kit::kFilterTls, 0x1102400);
        kit_.AddFilter(id, kit::kFilterHttp, 0x700);
        kit_.AddFilter(id, kit::kFilterHttp2, 0x400);
        kit_.AddFilter(id, kit::kFilterRaw, 8);
    }
    kit::PartVerdict dataPartAvailable(kit::EndpointId, kit::KitObject&) override {
        return pass_ ? kit::PartVerdict::Pass : kit::PartVerdict::FlowAndDeliver;
    }

private:
    kit::CaptureKit& kit_;
    bool pass_;
};

// `pass`: every message is let through (verdict 3) instead of flowing to a
// complete object, to show what keeping the body costs.
int RunKitChild(const std::string& certFolder, bool pass) {
    kit::ProxyKitOptions options;
    options.port = 0;
    kit::ProxyKit proxy(options);
    PostBackHandler handler(proxy, pass);
    kit::KitRule rule;
    rule.protocol = kit::kProtocolTcp;
    rule.filteringFlag = kit::kFilterAndReport;
    if (proxy.SetRules({rule}) != 0 || proxy.pf_init(&handler, certFolder) == 0 ||
        proxy.nf_init("CorvaneSdk3000", &handler) != 0)
        return 1;
    std::printf("%u\n", proxy.boundPort());
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    proxy.nf_free();
    proxy.pf_free();
    return 0;
}

// ---------------------------------------------------------------------------
// Processes

void Stop(Child& child) {
    if (child.pid <= 0) return;
    if (child.stdinFd >= 0) ::close(child.stdinFd);
    child.stdinFd = -1;
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(child.pid, nullptr, WNOHANG) == child.pid) {
            child.pid = -1;
            return;
        }
        std::this_thread::sleep_for(100ms);
    }
    ::kill(child.pid, SIGTERM);
    ::waitpid(child.pid, nullptr, 0);
    child.pid = -1;
}

long PeakRssKib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

using corvane::test::FreePort;

// ---------------------------------------------------------------------------
// A TLS origin: thread per connection, one short answer, then close.

class TlsOrigin {
public:
    TlsOrigin(X509* cert, EVP_PKEY* key) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx_, cert);
        SSL_CTX_use_PrivateKey(ctx_, key);
        listen_ = test::ListenOnLoopback(port_, 1024);
        std::thread([this] { Accept(); }).detach();
    }
    uint16_t port() const { return port_; }

private:
    void Accept() {
        while (true) {
            int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::thread([this, fd] { Serve(fd); }).detach();
        }
    }
    void Serve(int fd) {
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            std::string body(100, 'x');
            std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" + body;
            SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(fd);
    }

    SSL_CTX* ctx_ = nullptr;
    int listen_ = -1;
    uint16_t port_ = 0;
};

// ---------------------------------------------------------------------------
// Loads

struct TlsLoadResult {
    double rps = 0;
    double p50ms = 0;
};

// Each request: a new connection, CONNECT through the proxy when given, a full
// TLS handshake (no resumption), GET, read to the close.
TlsLoadResult TlsLoad(uint16_t originPort, uint16_t proxyPort, const std::string& caFile, int threads, int seconds) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    std::atomic<uint64_t> done{0}, failed{0};
    std::mutex latMutex;
    std::vector<double> latencies;
    auto until = Clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            std::vector<double> mine;
            while (Clock::now() < until) {
                auto start = Clock::now();
                int fd = ConnectTo(proxyPort ? proxyPort : originPort);
                if (fd < 0) {
                    ++failed;
                    continue;
                }
                bool ok = true;
                if (proxyPort) {
                    std::string connect = "CONNECT localhost:" + std::to_string(originPort) +
                                          " HTTP/1.1\r\nHost: localhost:" + std::to_string(originPort) + "\r\n\r\n";
                    ok = ::send(fd, connect.data(), connect.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(connect.size());
                    std::string reply;
                    char c;
                    while (ok && reply.find("\r\n\r\n") == std::string::npos) {
                        if (::recv(fd, &c, 1, 0) != 1) ok = false;
                        else reply += c;
                    }
                    ok = ok && reply.find(" 200") != std::string::npos;
                }
                SSL* ssl = SSL_new(ctx);
                SSL_set_fd(ssl, fd);
                SSL_set_tlsext_host_name(ssl, "localhost");
                SSL_set1_host(ssl, "localhost");
                ok = ok && SSL_connect(ssl) == 1;
                std::string request = "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
                ok = ok && SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0;
                std::string answer;
                char buffer[4096];
                while (ok) {
                    int n = SSL_read(ssl, buffer, sizeof buffer);
                    if (n <= 0) break;
                    answer.append(buffer, static_cast<size_t>(n));
                }
                bool gotAnswer = ok;
                ok = ok && answer.size() >= 100 && answer.rfind("HTTP/1.1 200", 0) == 0;
                if (!ok && failed.load() == 0) {
                    char reason[256];
                    ERR_error_string_n(ERR_peek_last_error(), reason, sizeof reason);
                    std::fprintf(stderr, "proxy_bench: first TLS failure (%s, answer %zu bytes): %s\n",
                                 gotAnswer ? "after the handshake" : "before the answer", answer.size(), reason);
                }
                SSL_free(ssl);
                ::close(fd);
                ERR_clear_error();
                if (ok) {
                    ++done;
                    mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                } else {
                    ++failed;
                }
            }
            std::scoped_lock lock(latMutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    for (auto& w : workers) w.join();
    SSL_CTX_free(ctx);
    TlsLoadResult r;
    r.rps = static_cast<double>(done.load()) / seconds;
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        r.p50ms = latencies[latencies.size() / 2];
    }
    if (failed > 0) std::fprintf(stderr, "proxy_bench: %llu TLS requests failed\n", static_cast<unsigned long long>(failed.load()));
    return r;
}

// Requests per second of h2load over one TLS connection with 100 streams; 0 when it failed.
double H2Load(uint16_t port, int seconds) {
    std::string out = Run({"h2load", "-c", "1", "-t", "1", "-m", "100", "-D", std::to_string(seconds), "--warm-up-time",
                           "1", "https://localhost:" + std::to_string(port) + "/small.bin"});
    std::istringstream in(out);
    std::string line;
    double rps = 0;
    bool failures = true;
    while (std::getline(in, line)) {
        size_t at = line.find(" req/s");
        if (line.rfind("finished in", 0) == 0 && at != std::string::npos) {
            size_t comma = line.rfind(',', at);
            rps = std::atof(line.c_str() + comma + 1);
        }
        if (line.rfind("requests:", 0) == 0) failures = line.find(" 0 failed, 0 errored") == std::string::npos;
    }
    if (failures && rps > 0) std::fprintf(stderr, "proxy_bench: h2load reported failures: %s\n", out.c_str());
    return failures ? 0 : rps;
}

std::string PemOf(X509* cert, EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (cert) PEM_write_bio_X509(bio, cert);
    if (key) PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(length));
    BIO_free(bio);
    return pem;
}

int RunBench(const char* self) {
    ::signal(SIGPIPE, SIG_IGN);
    int seconds = std::getenv("PROXY_BENCH_SECONDS") ? std::atoi(std::getenv("PROXY_BENCH_SECONDS")) : 5;
    // PROXY_BENCH_PHASES=https,big (say) runs only those loads, for profiling
    // one of them; every other figure is then 0.
    const std::string phases = std::getenv("PROXY_BENCH_PHASES") ? std::getenv("PROXY_BENCH_PHASES") : "";
    auto runs = [&](const std::string& phase) {
        return phases.empty() || ("," + phases + ",").find("," + phase + ",") != std::string::npos;
    };
    uint64_t bigSize = SmokeOr(uint64_t{1} << 30, uint64_t{4} << 20);
    char dirTemplate[] = "/tmp/proxy-bench-XXXXXX";
    std::string dir = ::mkdtemp(dirTemplate);

    const bench::LoadMeter meter;
    // Origins and their trust.
    test::LoopbackHttpServer origin;
    auto originCa = tls::RootCertificateAuthority::CreateInMemory();
    auto originLeaves = originCa ? tls::LeafCertificateCache::Create(originCa.value())
                                 : Result<std::unique_ptr<tls::LeafCertificateCache>>(Fail(std::string("no CA")));
    if (!originCa || !originLeaves) {
        std::fprintf(stderr, "proxy_bench: cannot make the origin certificates\n");
        return 1;
    }
    auto leaf = originLeaves.value()->Get("localhost");
    if (!leaf) return 1;
    TlsOrigin tlsOrigin(leaf.value()->Certificate(), leaf.value()->PrivateKey());
    std::string originCaFile = dir + "/origin-ca.pem";
    WriteText(originCaFile, originCa.value()->Pem());

    // The kit, in a child of its own.
    std::string certFolder = dir + "/kit-cert";
    // Bodies the kit keeps (verdict 2 keeps every body for the complete object)
    // spill to files in TMPDIR; on this machine /tmp is a slow disk, so the
    // kit gets a tmpfs there when one exists, as a deployment would.
    std::string spool = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    Child kitChild = Spawn({self, "--kit-child", certFolder}, {"SSL_CERT_FILE=" + originCaFile, "TMPDIR=" + spool}, false);
    std::string portLine;
    char c;
    while (::read(kitChild.stdoutFd, &c, 1) == 1 && c != '\n') portLine += c;
    uint16_t kitPort = static_cast<uint16_t>(std::atoi(portLine.c_str()));
    if (kitPort == 0) {
        std::fprintf(stderr, "proxy_bench: the kit did not start\n");
        return 1;
    }
    std::string kitRoot = certFolder + "/SSL/" + tls::kRootCertificatePemFileName;

    // mitmdump in its regular mode.
    uint16_t mitmPort = FreePort();
    std::string confdir = dir + "/mitm";
    Child mitm = Spawn({"mitmdump", "-q", "--listen-host", "127.0.0.1", "--listen-port", std::to_string(mitmPort),
                        "--set", "confdir=" + confdir, "--set", "ssl_verify_upstream_trusted_ca=" + originCaFile,
                        "--set", "stream_large_bodies=1m"},
                       {}, true);
    bool haveMitm = mitm.pid > 0 && WaitListening(mitmPort, 30s);
    if (!haveMitm) std::fprintf(stderr, "proxy_bench: mitmdump is not available; its figures are 0\n");
    std::string mitmRoot = confdir + "/mitmproxy-ca-cert.pem";

    std::string originUrl = "http://127.0.0.1:" + std::to_string(origin.port()) + "/bytes/100";
    std::string script = dir + "/absolute.lua";
    WriteText(script, "wrk.path = \"" + originUrl + "\"\n");
    auto proxyUrl = [](uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; };

    std::map<std::string, std::string> figures;
    auto put = [&](const std::string& k, const std::string& v) { figures[k] = v; };
    std::vector<std::string> order;
    auto add = [&](const std::string& k, const std::string& v) {
        order.push_back(k);
        put(k, v);
    };

    // Plain keep-alive throughput at 64 connections.
    WrkResult directLoad, kitLoad, mitmLoad, directLat, kitLat, mitmLat;
    if (runs("plain")) {
        directLoad = Wrk(originUrl, "", 64, 4, seconds);
        kitLoad = Wrk(proxyUrl(kitPort), script, 64, 4, seconds);
        mitmLoad = haveMitm ? Wrk(proxyUrl(mitmPort), script, 64, 4, seconds) : WrkResult{};
    }
    // Latency with one connection: what the proxy adds to a single request.
    if (runs("latency")) {
        directLat = Wrk(originUrl, "", 1, 1, seconds);
        kitLat = Wrk(proxyUrl(kitPort), script, 1, 1, seconds);
        mitmLat = haveMitm ? Wrk(proxyUrl(mitmPort), script, 1, 1, seconds) : WrkResult{};
    }

    // The real service while nobody holds the capture gate: it still asks
    // the gate about every message, and that is all it adds to the kit.
    WrkResult svcLoad, svcLat, svcDirectLoad, svcDirectLat;
    double svcVsDirect = 0, svcAddedP50 = 0;
    if (runs("service")) {
        const char* program = std::getenv("CORVANE_BENCH_SERVICE") ? std::getenv("CORVANE_BENCH_SERVICE")
                                                                   : CORVANE_SERVICE_PROGRAM;
        const std::string run = dir + "/service";
        ::mkdir(run.c_str(), 0700);
        const uint16_t svcPort = FreePort();
        Child svc = Spawn({program, "/run", "--port", std::to_string(svcPort)},
                          {"CORVANE_IPC_DIR=" + run + "/ipc", "CORVANE_DATA_DIR=" + run + "/data",
                           "CORVANE_LOG_DIR=" + run + "/logs", "CORVANE_REGISTRY_USER_DIR=" + run + "/user",
                           "CORVANE_REGISTRY_MACHINE_DIR=" + run + "/machine", "XDG_STATE_HOME=" + run + "/state",
                           "XDG_CONFIG_HOME=" + run + "/config", "CORVANE_MODE=embedded", "NOTIFY_SOCKET=",
                           "TMPDIR=" + spool},
                          true);
        if (svc.pid > 0 && WaitListening(svcPort, 30s)) {
            // Each round: the same loads directly and through the service,
            // back to back, so each pair meets the same load on the machine;
            // the ratio and the added latency are the medians of the pairs'.
            const int rounds = std::getenv("PROXY_BENCH_SERVICE_ROUNDS")
                                   ? std::max(1, std::atoi(std::getenv("PROXY_BENCH_SERVICE_ROUNDS")))
                                   : 3;
            std::vector<double> directRps, svcRps, ratios, directP50, svcP50, added;
            for (int round = 0; round < rounds; ++round) {
                WrkResult direct = Wrk(originUrl, "", 64, 4, seconds);
                WrkResult through = Wrk(proxyUrl(svcPort), script, 64, 4, seconds);
                WrkResult directOne = Wrk(originUrl, "", 1, 1, seconds);
                WrkResult throughOne = Wrk(proxyUrl(svcPort), script, 1, 1, seconds);
                directRps.push_back(direct.rps);
                svcRps.push_back(through.rps);
                ratios.push_back(direct.rps > 0 ? through.rps / direct.rps : 0);
                directP50.push_back(directOne.p50us);
                svcP50.push_back(throughOne.p50us);
                // A failed run (no figure) counts as missing the aim, not as no latency.
                added.push_back(throughOne.p50us > 0 && directOne.p50us > 0 ? throughOne.p50us - directOne.p50us
                                                                           : 1e9);
            }
            svcDirectLoad.rps = Median(directRps);
            svcLoad.rps = Median(svcRps);
            svcDirectLat.p50us = Median(directP50);
            svcLat.p50us = Median(svcP50);
            svcVsDirect = Median(ratios);
            svcAddedP50 = Median(added);
        } else {
            std::fprintf(stderr, "proxy_bench: the service did not start; its figures are 0\n");
        }
        if (svc.pid > 0) {
            ::kill(svc.pid, SIGTERM);
            Stop(svc);
        }
    }

    // HTTPS with a new handshake per connection.
    TlsLoadResult directTls, kitTls, mitmTls;
    double httpsKitPerMitm = 0;
    if (runs("https")) {
        const int rounds = std::getenv("PROXY_BENCH_HTTPS_ROUNDS")
                               ? std::max(1, std::atoi(std::getenv("PROXY_BENCH_HTTPS_ROUNDS")))
                               : 3;
        std::vector<double> directRps, kitRps, mitmRps, kitP50, mitmP50;
        auto runKit = [&] {
            const TlsLoadResult r = TlsLoad(tlsOrigin.port(), kitPort, kitRoot, 8, seconds);
            kitRps.push_back(r.rps);
            kitP50.push_back(r.p50ms);
        };
        auto runMitm = [&] {
            const TlsLoadResult r = haveMitm ? TlsLoad(tlsOrigin.port(), mitmPort, mitmRoot, 8, seconds) : TlsLoadResult{};
            mitmRps.push_back(r.rps);
            mitmP50.push_back(r.p50ms);
        };
        for (int round = 0; round < rounds; ++round) {
            directRps.push_back(TlsLoad(tlsOrigin.port(), 0, originCaFile, 8, seconds).rps);
            bench::RunInTurn(round, runKit, runMitm);
        }
        directTls.rps = Median(directRps);
        kitTls = {Median(kitRps), Median(kitP50)};
        mitmTls = {Median(mitmRps), Median(mitmP50)};
        httpsKitPerMitm = bench::PairedRatio(kitRps, mitmRps);
    }

    // One 1 GiB body, a few times each way in turn: a single download moves
    // by a third from run to run on a shared machine, the middle one less.
    std::string bigUrl = "http://127.0.0.1:" + std::to_string(origin.port()) + "/big/" + std::to_string(bigSize);
    double directBig = 0, kitBig = 0, mitmBig = 0, kitPassBig = 0;
    if (runs("big")) {
        const int rounds = std::getenv("PROXY_BENCH_BIG_ROUNDS") ? std::max(1, std::atoi(std::getenv("PROXY_BENCH_BIG_ROUNDS"))) : 3;
        Child passChild = Spawn({self, "--kit-child", certFolder, "pass"}, {"SSL_CERT_FILE=" + originCaFile}, false);
        std::string line;
        while (::read(passChild.stdoutFd, &c, 1) == 1 && c != '\n') line += c;
        const uint16_t passPort = static_cast<uint16_t>(std::atoi(line.c_str()));
        std::vector<double> directRuns, kitRuns, mitmRuns, passRuns;
        for (int round = 0; round < rounds; ++round) {
            directRuns.push_back(BigDownload(bigUrl, "", bigSize));
            kitRuns.push_back(BigDownload(bigUrl, "http://127.0.0.1:" + std::to_string(kitPort), bigSize));
            if (haveMitm) mitmRuns.push_back(BigDownload(bigUrl, "http://127.0.0.1:" + std::to_string(mitmPort), bigSize));
            if (passPort) passRuns.push_back(BigDownload(bigUrl, "http://127.0.0.1:" + std::to_string(passPort), bigSize));
        }
        Stop(passChild);
        directBig = Median(directRuns);
        kitBig = Median(kitRuns);
        mitmBig = Median(mitmRuns);
        kitPassBig = Median(passRuns);
    }

    // HTTP/2 over TLS: nghttpd serves a small file; h2load drives 100 streams.
    double directH2 = 0, kitH2 = 0, mitmH2 = 0;
    if (runs("h2")) {
        std::string htdocs = dir + "/htdocs";
        ::mkdir(htdocs.c_str(), 0700);
        WriteText(htdocs + "/small.bin", std::string(100, 'x'));
        WriteText(dir + "/h2-cert.pem", PemOf(leaf.value()->Certificate(), nullptr));
        WriteText(dir + "/h2-key.pem", PemOf(nullptr, leaf.value()->PrivateKey()));
        uint16_t h2Port = FreePort();
        Child nghttpd = Spawn({"nghttpd", "--address=127.0.0.1", "-n", "2", "-d", htdocs, std::to_string(h2Port),
                               dir + "/h2-key.pem", dir + "/h2-cert.pem"},
                              {}, true);
        if (nghttpd.pid > 0 && WaitListening(h2Port, 10s)) {
            std::string target = "localhost:" + std::to_string(h2Port);
            directH2 = H2Load(h2Port, seconds);
            {
                kit::test::ConnectShim shim(kitPort, target);
                kitH2 = H2Load(shim.port(), seconds);
            }
            if (haveMitm) {
                kit::test::ConnectShim shim(mitmPort, target);
                mitmH2 = H2Load(shim.port(), seconds);
            }
        } else {
            std::fprintf(stderr, "proxy_bench: nghttpd is not available; the HTTP/2 figures are 0\n");
        }
        if (nghttpd.pid > 0) {
            ::kill(nghttpd.pid, SIGTERM);
            ::waitpid(nghttpd.pid, nullptr, 0);
        }
    }

    long kitRss = PeakRssKib(kitChild.pid);
    long mitmRss = haveMitm ? PeakRssKib(mitm.pid) : 0;
    Stop(kitChild);
    Stop(mitm);
    const bench::MachineLoad machine = meter.Stop();
    auto verdict = [&](bool met) { return std::string(bench::Verdict(met, machine)); };

    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    add("direct_rps", Fmt(directLoad.rps, 0));
    add("kit_rps", Fmt(kitLoad.rps, 0));
    add("mitm_rps", Fmt(mitmLoad.rps, 0));
    add("kit_vs_mitm_rps", Fmt(ratio(kitLoad.rps, mitmLoad.rps), 2));
    add("kit_vs_direct_rps", Fmt(ratio(kitLoad.rps, directLoad.rps), 2));
    add("direct_p50_us", Fmt(directLoad.p50us));
    add("direct_p99_us", Fmt(directLoad.p99us));
    add("kit_p50_us", Fmt(kitLoad.p50us));
    add("kit_p99_us", Fmt(kitLoad.p99us));
    add("mitm_p50_us", Fmt(mitmLoad.p50us));
    add("mitm_p99_us", Fmt(mitmLoad.p99us));
    add("single_direct_p50_us", Fmt(directLat.p50us));
    add("single_kit_p50_us", Fmt(kitLat.p50us));
    add("single_mitm_p50_us", Fmt(mitmLat.p50us));
    add("single_kit_p99_us", Fmt(kitLat.p99us));
    add("kit_added_p50_us", Fmt(kitLat.p50us - directLat.p50us));
    add("mitm_added_p50_us", Fmt(mitmLat.p50us - directLat.p50us));
    add("svc_direct_rps", Fmt(svcDirectLoad.rps, 0));
    add("svc_uncaptured_rps", Fmt(svcLoad.rps, 0));
    add("svc_uncaptured_vs_direct_rps", Fmt(svcVsDirect, 2));
    add("single_svc_direct_p50_us", Fmt(svcDirectLat.p50us));
    add("single_svc_uncaptured_p50_us", Fmt(svcLat.p50us));
    add("svc_uncaptured_added_p50_us", Fmt(svcLat.p50us > 0 ? svcAddedP50 : 0));
    add("https_direct_rps", Fmt(directTls.rps, 0));
    add("https_kit_rps", Fmt(kitTls.rps, 0));
    add("https_mitm_rps", Fmt(mitmTls.rps, 0));
    add("https_kit_vs_mitm_rps", Fmt(httpsKitPerMitm, 2));
    add("https_kit_p50_ms", Fmt(kitTls.p50ms, 2));
    add("https_mitm_p50_ms", Fmt(mitmTls.p50ms, 2));
    add("big_direct_mibps", Fmt(directBig, 0));
    add("big_kit_mibps", Fmt(kitBig, 0));
    add("big_mitm_mibps", Fmt(mitmBig, 0));
    add("big_kit_vs_direct", Fmt(ratio(kitBig, directBig), 2));
    add("kit_body_spool", spool);
    add("big_kit_pass_mibps", Fmt(kitPassBig, 0));
    add("big_kit_pass_vs_direct", Fmt(ratio(kitPassBig, directBig), 2));
    add("h2_direct_rps", Fmt(directH2, 0));
    add("h2_kit_rps", Fmt(kitH2, 0));
    add("h2_mitm_rps", Fmt(mitmH2, 0));
    add("h2_kit_vs_mitm_rps", Fmt(ratio(kitH2, mitmH2), 2));
    add("h2_kit_vs_direct_rps", Fmt(ratio(kitH2, directH2), 2));
    add("kit_peak_rss_kib", std::to_string(kitRss));
    add("mitm_peak_rss_kib", std::to_string(mitmRss));
    add("aim_plain_20x_mitm", verdict(ratio(kitLoad.rps, mitmLoad.rps) >= 20));
    add("aim_plain_40pct_direct", verdict(ratio(kitLoad.rps, directLoad.rps) >= 0.4));
    add("aim_https_10x_mitm", verdict(httpsKitPerMitm >= 10));
    add("aim_added_p50_under_100us", verdict((kitLat.p50us - directLat.p50us) < 100));
    add("aim_svc_uncaptured_added_p50_25us", verdict(svcLat.p50us > 0 && svcAddedP50 <= 25));
    add("aim_svc_uncaptured_80pct_direct", verdict(svcVsDirect >= 0.8));
    add("aim_h2_10x_mitm", verdict(ratio(kitH2, mitmH2) >= 10));
    add("aim_big_half_direct", verdict(ratio(kitBig, directBig) >= 0.5));

    std::string line;
    for (const auto& k : order) line += (line.empty() ? "" : " ") + k + "=" + figures[k];
    std::printf("%s%s\n", line.c_str(), bench::LoadFigures(machine).c_str());
    std::fflush(stdout);
    Run({"rm", "-rf", "--", dir});
    // Detached origin threads are still running; leave without static teardown.
    std::_Exit(0);
}

}  // namespace
}  // namespace corvane::bench

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--kit-child") return corvane::bench::RunKitChild(argv[2], argc >= 4 && std::string(argv[3]) == "pass");
    return corvane::bench::RunBench("/proc/self/exe");
}
