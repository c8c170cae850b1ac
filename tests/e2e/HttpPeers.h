#pragma once
// Loopback peers for the HTTP sender's tests: a test root and the server
// certificates it signs, origins that record every request they get (plain,
// and TLS that speaks HTTP/1.1 only), nghttpd for HTTP/2, and a listener that
// never answers a handshake.

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/ServiceRoad.h"
#include "support/TestSupport.h"

namespace corvane::e2e {

struct RecordedRequest {
    std::string Method;
    std::string Target;
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;

    // Every value of that header (names compare ignoring case).
    std::vector<std::string> Values(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& [n, v] : Headers)
            if (strcasecmp(n.c_str(), name.c_str()) == 0) out.push_back(v);
        return out;
    }
    bool Has(const std::string& name) const { return !Values(name).empty(); }
};

// A test root and server certificates signed by it, made with openssl.
struct TestCertificates {
    std::string CaPem, CaKey;
    std::string LeafPem, LeafKey;            // 127.0.0.1 and localhost
    std::string WrongHostPem, WrongHostKey;  // elsewhere.test

    static bool Make(const test::TempDir& dir, TestCertificates& out) {
        out.CaPem = dir / "ca.pem";
        out.CaKey = dir / "ca.key";
        if (RunProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-days", "1", "-subj", "/CN=Composer Test Root", "-keyout", out.CaKey, "-out", out.CaPem})
                .code != 0)
            return false;
        return Leaf(dir, out, "leaf", "subjectAltName=IP:127.0.0.1,DNS:localhost", out.LeafPem, out.LeafKey) &&
               Leaf(dir, out, "wrong", "subjectAltName=DNS:elsewhere.test", out.WrongHostPem, out.WrongHostKey);
    }

private:
    static bool Leaf(const test::TempDir& dir, const TestCertificates& ca, const std::string& name,
                     const std::string& names, std::string& pem, std::string& key) {
        pem = dir / (name + ".pem");
        key = dir / (name + ".key");
        const std::string csr = dir / (name + ".csr"), ext = dir / (name + ".ext");
        test::WriteFile(ext, names + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        return RunProgram({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                           "-nodes", "-subj", "/CN=" + name, "-keyout", key, "-out", csr})
                       .code == 0 &&
               RunProgram({"openssl", "x509", "-req", "-in", csr, "-CA", ca.CaPem, "-CAkey", ca.CaKey, "-set_serial",
                           std::to_string(name.size() * 7919), "-days", "1", "-extfile", ext, "-out", pem})
                       .code == 0;
    }
};

// Ends a peer child: its pipes closed, the process killed and reaped.
inline void EndChild(Child& child) {
    if (child.pid <= 0) return;
    ::close(child.in);
    ::close(child.out);
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, nullptr, 0);
    child.pid = -1;
}

// One plain HTTP exchange with a loopback port; the whole answer, or empty.
inline std::string PlainExchange(uint16_t port, const std::string& request) {
    int fd = test::ConnectLoopback(port);
    if (fd < 0) return {};
    std::string answer;
    if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) answer.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return answer;
}

// composer_origin.py as a child; ended when the object goes.
class RecordingOrigin {
public:
    bool Start(const std::string& cert = {}, const std::string& key = {}) {
        std::vector<std::string> argv{"python3", CORVANE_COMPOSER_ORIGIN};
        if (!cert.empty()) argv.insert(argv.end(), {"--cert", cert, "--key", key});
        child_ = Spawn(argv);
        unsigned a = 0, b = 0;
        if (std::sscanf(ReadLine(child_.out, 30s).c_str(), "ports %u %u", &a, &b) != 2) return false;
        port = static_cast<uint16_t>(a);
        control_ = static_cast<uint16_t>(b);
        return true;
    }
    ~RecordingOrigin() { EndChild(child_); }

    std::vector<RecordedRequest> Log() const {
        std::string answer = PlainExchange(control_, "GET /log HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        std::vector<RecordedRequest> out;
        size_t start = answer.find("\r\n\r\n");
        if (start == std::string::npos) return out;
        Json::Value root;
        std::istringstream in(answer.substr(start + 4));
        if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &root, nullptr)) return out;
        for (const Json::Value& r : root) {
            RecordedRequest rec;
            rec.Method = r["method"].asString();
            rec.Target = r["target"].asString();
            for (const Json::Value& h : r["headers"]) rec.Headers.emplace_back(h[0].asString(), h[1].asString());
            // The body travels as latin-1 code points; back to bytes.
            const std::string utf8 = r["body"].asString();
            for (size_t i = 0; i < utf8.size(); ++i) {
                auto c = static_cast<unsigned char>(utf8[i]);
                if (c >= 0xC0 && i + 1 < utf8.size()) {
                    rec.Body += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
                } else {
                    rec.Body += static_cast<char>(c);
                }
            }
            out.push_back(std::move(rec));
        }
        return out;
    }
    void Clear() const { PlainExchange(control_, "POST /clear HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"); }

    uint16_t port = 0;

private:
    Child child_;
    uint16_t control_ = 0;
};

// nghttpd serving an empty folder over TLS with ALPN h2 only.
class Http2Origin {
public:
    bool Start(const test::TempDir& dir, const TestCertificates& certs) {
        return Start(dir, certs.LeafPem, certs.LeafKey);
    }
    bool Start(const test::TempDir& dir, const std::string& cert, const std::string& key) {
        if (!ProgramExists("nghttpd")) return false;
        const std::string docs = dir / "h2docs";
        std::filesystem::create_directories(docs);
        test::WriteFile(docs + "/index.html", "h2\n");
        port = test::FreePort();
        child_ = Spawn({"nghttpd", "--htdocs=" + docs, "--address=127.0.0.1", std::to_string(port), key, cert});
        return WaitUntil([&] { return Accepts(port); }, 30s);
    }
    ~Http2Origin() { EndChild(child_); }
    uint16_t port = 0;

private:
    Child child_;
};

// The set of origins a test suite shares: started once, ended with the suite.
struct LoopbackPeers {
    test::TempDir dir;
    TestCertificates certs;
    RecordingOrigin plain;
    RecordingOrigin tls;        // HTTP/1.1 only, a certificate for 127.0.0.1
    RecordingOrigin wrongHost;  // a certificate for another name
    Http2Origin h2;
    bool ready = false;
    bool h2Ready = false;

    static std::unique_ptr<LoopbackPeers> Start() {
        auto peers = std::make_unique<LoopbackPeers>();
        if (!ProgramExists("openssl") || !ProgramExists("python3")) return peers;
        if (!TestCertificates::Make(peers->dir, peers->certs)) return peers;
        peers->ready = peers->plain.Start() && peers->tls.Start(peers->certs.LeafPem, peers->certs.LeafKey) &&
                       peers->wrongHost.Start(peers->certs.WrongHostPem, peers->certs.WrongHostKey);
        peers->h2Ready = peers->ready && peers->h2.Start(peers->dir, peers->certs);
        return peers;
    }
    void ClearLogs() const {
        plain.Clear();
        tls.Clear();
        wrongHost.Clear();
    }
};

// The environment of one test: the test root trusted through SSL_CERT_FILE,
// and no proxy variables.
class PeerEnvironment {
public:
    explicit PeerEnvironment(const LoopbackPeers& peers) {
        trust = std::make_unique<test::ScopedEnv>("SSL_CERT_FILE", peers.certs.CaPem);
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                                 "no_proxy", "NO_PROXY"})
            noProxy_.push_back(std::make_unique<test::ScopedEnv>(name, std::nullopt));
    }
    // Puts another store in place (the old override is undone first).
    void Trust(const std::string& file) {
        trust.reset();
        trust = std::make_unique<test::ScopedEnv>("SSL_CERT_FILE", file);
    }
    std::unique_ptr<test::ScopedEnv> trust;

private:
    std::vector<std::unique_ptr<test::ScopedEnv>> noProxy_;
};

// A test suite over the shared origins: started once for the suite, each
// test with the test root trusted and the origins' logs emptied.
class LoopbackPeersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peers_ = LoopbackPeers::Start().release(); }
    static void TearDownTestSuite() {
        delete peers_;
        peers_ = nullptr;
    }
    void SetUp() override {
        if (!peers_->ready) GTEST_SKIP() << "openssl, python3 or the loopback origins are not available";
        env_ = std::make_unique<PeerEnvironment>(*peers_);
        peers_->ClearLogs();
    }

    static inline LoopbackPeers* peers_ = nullptr;
    std::unique_ptr<PeerEnvironment> env_;
};

inline std::string LocalUrl(const std::string& scheme, uint16_t port, const std::string& path) {
    return scheme + "://127.0.0.1:" + std::to_string(port) + path;
}

}  // namespace corvane::e2e
