// HTTPS through the proxy: curl trusts the kit's root with --cacert, the
// origin is OpenSSL's own test server with a certificate from a test CA that
// the kit trusts through SSL_CERT_FILE.

#include <fcntl.h>
#include <openssl/pem.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ProxyTestSupport.h"
#include "platform/base/Clock.h"
#include "platform/capturekit/ProxyKit.h"
#include "platform/registry/Registry.h"
#include "platform/tls/LeafCertificateCache.h"
#include "platform/tls/RootCertificateAuthority.h"
#include "service/LogDiagnostic.h"
#include "support/TestSupport.h"

extern char** environ;

namespace corvane::kit {
namespace {

using corvane::test::TempDir;
using corvane::test::WriteFile;

std::string KeyPem(EVP_PKEY* key) {
    tls::BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(len));
}

// `openssl s_server -WWW` serving a folder; stopped and reaped on destruction.
class WwwServer {
public:
    ~WwwServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Listens on `accept` (an address and port 0); its port, 0 when it did not start.
    int Start(const std::string& folder, const std::string& cert, const std::string& key,
              const std::string& accept = "127.0.0.1:0") {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return 0;
        output_.reset(fds[0]);
        UniqueFd writeEnd(fds[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
        posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 2);
        std::vector<std::string> args = {"openssl", "s_server", "-accept", accept, "-cert", cert, "-key", key,
                                         "-WWW"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        writeEnd.reset();
        if (pid_ < 0) return 0;
        std::string out;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{output_.get(), POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char buf[512];
            ssize_t n = read(output_.get(), buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
            // "ACCEPT <address>:<port>", the address as it was asked for.
            const size_t at = out.find("ACCEPT " + accept.substr(0, accept.rfind(':') + 1));
            const size_t end = at == std::string::npos ? at : out.find('\n', at);
            if (end != std::string::npos) return std::atoi(out.c_str() + out.rfind(':', end) + 1);
        }
        return 0;
    }

private:
    pid_t pid_ = -1;
    UniqueFd output_;
};

class ProxyTlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared_ = new Shared();
        auto ca = tls::RootCertificateAuthority::CreateInMemory();
        ASSERT_TRUE(ca);
        auto leaves = tls::LeafCertificateCache::Create(ca.value());
        ASSERT_TRUE(leaves);
        auto leaf = leaves.value()->Get("localhost");
        ASSERT_TRUE(leaf);
        WriteFile(shared_->dir / "origin-ca.pem", ca.value()->Pem());
        WriteFile(shared_->dir / "leaf.pem", tls::CertificateToPem(leaf.value()->Certificate()));
        WriteFile(shared_->dir / "key.pem", KeyPem(leaf.value()->PrivateKey()));
        ::mkdir((shared_->dir / "www").c_str(), 0700);
        std::string page;
        for (int i = 0; i < 2000; ++i) page += "secure line " + std::to_string(i) + "\n";
        WriteFile(shared_->dir / "www/page.txt", page);
    }
    static void TearDownTestSuite() {
        delete shared_;
        shared_ = nullptr;
    }

    void SetUp() override {
        if (access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "the openssl program is not installed";
        ASSERT_TRUE(Registry(registryDir_.path()).Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(1)));
        port_ = server_.Start(shared_->dir / "www", shared_->dir / "leaf.pem", shared_->dir / "key.pem");
        ASSERT_NE(port_, 0);
        ProxyKitOptions options;
        options.port = 0;
        options.clock = &clock_;
        kit_ = std::make_unique<ProxyKit>(options);
        handler_ = std::make_unique<test::RecordingHandler>(*kit_);
        handler_->addTlsFilter = true;  // as the engine does once the root certificate exists
        handler_->onPart = [this](EndpointId id, KitObject& object) {
            if (object.type() == kObjectStatusText) {
                std::scoped_lock lock(mutex_);
                statusTexts_.push_back(object.stream(kStatusStreamHost)->readAll());
                statusCauses_.push_back(object.stream(kStatusStreamCause)->readAll() + " | " +
                                        object.stream(kStatusStreamDetail)->readAll());
                return PartVerdict::Pass;
            }
            std::scoped_lock lock(mutex_);
            decrypted_.push_back(kit_->IsFilterActive(id, kFilterTls));
            return PartVerdict::FlowAndDeliver;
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

    test::ProgramResult Curl(const std::string& url, const std::string& caFile, bool viaProxy) {
        std::vector<std::string> argv = {"curl", "-s", "-S", "--max-time", "20"};
        if (!caFile.empty()) argv.insert(argv.end(), {"--cacert", caFile});
        if (viaProxy)
            argv.insert(argv.end(), {"-x", "http://127.0.0.1:" + std::to_string(kit_->boundPort())});
        else
            argv.insert(argv.end(), {"--noproxy", "*"});
        argv.push_back(url);
        return test::RunProgram(argv);
    }
    std::string KitRootPem() const { return shared_->dir / "cert/SSL/" + std::string(tls::kRootCertificatePemFileName); }
    std::string Url(const std::string& host) const {
        return "https://" + host + ":" + std::to_string(port_) + "/page.txt";
    }

    struct Shared {
        TempDir dir;
    };
    static Shared* shared_;

    TempDir registryDir_, logDir_;
    corvane::test::ScopedEnv registryEnv_{"CORVANE_REGISTRY_USER_DIR", registryDir_.path()};
    corvane::test::ScopedEnv logEnv_{"CORVANE_LOG_DIR", logDir_.path()};
    corvane::test::ScopedEnv trust_{"SSL_CERT_FILE", shared_->dir / "origin-ca.pem"};
    WwwServer server_;
    int port_ = 0;
    FakeClock clock_;
    std::unique_ptr<ProxyKit> kit_;
    std::unique_ptr<test::RecordingHandler> handler_;
    std::mutex mutex_;
    std::vector<std::string> statusTexts_;
    std::vector<std::string> statusCauses_;  // "<why> <port> | <detail>"
    std::vector<bool> decrypted_;
};

ProxyTlsTest::Shared* ProxyTlsTest::shared_ = nullptr;

TEST_F(ProxyTlsTest, HttpsIsDecryptedWithTheRootTrustedByTheClient) {
    auto direct = Curl(Url("localhost"), shared_->dir / "origin-ca.pem", false);
    ASSERT_EQ(direct.exitCode, 0);
    auto proxied = Curl(Url("localhost"), KitRootPem(), true);
    ASSERT_EQ(proxied.exitCode, 0);
    EXPECT_TRUE(proxied.out == direct.out);
    ASSERT_TRUE(handler_->WaitClosed(1));
    auto events = handler_->Events();
    ASSERT_EQ(events.size(), 1u);
    const auto& e = events.begin()->second;
    ASSERT_GE(e.size(), 6u);
    EXPECT_EQ(e[2], "part 200 GET /page.txt HTTP/1.1 body=0");
    EXPECT_EQ(e.back(), "closed");
    std::scoped_lock lock(mutex_);
    ASSERT_FALSE(decrypted_.empty());
    for (bool d : decrypted_) EXPECT_TRUE(d);
}

TEST_F(ProxyTlsTest, ServerCertificateForAnotherHostIsRefused) {
    // The origin's certificate names "localhost" only: the client gets the
    // kit's 502 naming the server and why, and none of the origin's page.
    auto proxied = Curl(Url("127.0.0.1"), KitRootPem(), true);
    EXPECT_EQ(proxied.exitCode, 0);
    EXPECT_EQ(proxied.out.find("secure line"), std::string::npos);
    EXPECT_NE(proxied.out.find("did not pass this request on to 127.0.0.1:" + std::to_string(port_) +
                               ": certificate verify failed: IP address mismatch"),
              std::string::npos)
        << proxied.out;
    ASSERT_TRUE(handler_->WaitClosed(1));
    std::string log = corvane::test::ReadFile(DiagnosticLogPath());
    EXPECT_NE(log.find("failed at the server 127.0.0.1:" + std::to_string(port_)), std::string::npos) << log;
    std::scoped_lock lock(mutex_);
    EXPECT_EQ(statusTexts_, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(statusCauses_, std::vector<std::string>{"server " + std::to_string(port_) +
                                                      " | certificate verify failed: IP address mismatch"});
}

// A server on the IPv6 loopback is named in the 502 as a URL and the bar
// writes it: its address in brackets before its port.
TEST_F(ProxyTlsTest, AServerOnTheIpv6LoopbackIsNamedInBrackets) {
    WwwServer v6;
    const int port = v6.Start(shared_->dir / "www", shared_->dir / "leaf.pem", shared_->dir / "key.pem", "[::1]:0");
    if (port == 0) GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
    auto proxied = Curl("https://[::1]:" + std::to_string(port) + "/page.txt", KitRootPem(), true);
    EXPECT_EQ(proxied.exitCode, 0);
    EXPECT_NE(proxied.out.find("did not pass this request on to [::1]:" + std::to_string(port) +
                               ": certificate verify failed"),
              std::string::npos)
        << proxied.out;
}

// The server's own fault is never a reason to pass its next clients
// through: a client that trusts the server itself, and then one that trusts
// the root, are both intercepted and told the server's fault, and no byte of
// the server's page reaches either.
TEST_F(ProxyTlsTest, AServerTheKitCannotVerifyIsToldToEachClientAndPassesNoneThrough) {
    // An origin whose certificate comes from a CA the kit does not trust.
    auto ca = tls::RootCertificateAuthority::CreateInMemory();
    ASSERT_TRUE(ca);
    auto leaves = tls::LeafCertificateCache::Create(ca.value());
    ASSERT_TRUE(leaves);
    auto leaf = leaves.value()->Get("localhost");
    ASSERT_TRUE(leaf);
    TempDir own;
    WriteFile(own / "ca.pem", ca.value()->Pem());
    WriteFile(own / "leaf.pem", tls::CertificateToPem(leaf.value()->Certificate()));
    WriteFile(own / "key.pem", KeyPem(leaf.value()->PrivateKey()));
    WwwServer untrusted;
    const int port = untrusted.Start(shared_->dir / "www", own / "leaf.pem", own / "key.pem");
    ASSERT_NE(port, 0);
    const std::string url = "https://localhost:" + std::to_string(port) + "/page.txt";
    const std::string told = "did not pass this request on to localhost:" + std::to_string(port) +
                             ": certificate verify failed: unable to get local issuer certificate";

    auto first = Curl(url, KitRootPem(), true);
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_NE(first.out.find(told), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("SSL_CERT_FILE"), std::string::npos) << first.out;
    ASSERT_TRUE(handler_->WaitClosed(1));
    // A client that trusts the server's own CA (it would take a tunnel) is
    // still intercepted: it refuses the kit's leaf and gets nothing.
    auto own_ca = Curl(url, own / "ca.pem", true);
    EXPECT_NE(own_ca.exitCode, 0);
    EXPECT_EQ(own_ca.out.find("secure line"), std::string::npos);
    ASSERT_TRUE(handler_->WaitClosed(2));
    auto again = Curl(url, KitRootPem(), true);
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.out.find(told), std::string::npos) << again.out;
    ASSERT_TRUE(handler_->WaitClosed(3));
    std::scoped_lock lock(mutex_);
    const std::string serverFault = "server " + std::to_string(port) + " | certificate verify failed: unable to get local issuer certificate";
    EXPECT_EQ(statusCauses_, (std::vector<std::string>{serverFault, serverFault, serverFault}));
    EXPECT_TRUE(decrypted_.empty());
}

// A client that refuses the root passes only its own kind through, for the
// time the kit reports: a client of the same server that trusts the root is
// decrypted, the refusing command run again is tunnelled, and once the
// pass-through is ended it is intercepted again.
TEST_F(ProxyTlsTest, ARefusingClientPassesOnlyItsOwnKindThrough) {
    auto refused = Curl(Url("localhost"), shared_->dir / "origin-ca.pem", true);
    EXPECT_NE(refused.exitCode, 0);
    ASSERT_TRUE(handler_->WaitClosed(1));
    {
        std::scoped_lock lock(mutex_);
        EXPECT_EQ(statusCauses_, std::vector<std::string>{"client " + std::to_string(port_) + " | 600000"});
    }
    auto trusting = Curl(Url("localhost"), KitRootPem(), true);
    EXPECT_EQ(trusting.exitCode, 0);
    EXPECT_NE(trusting.out.find("secure line 1999"), std::string::npos);
    ASSERT_TRUE(handler_->WaitClosed(2));
    {
        std::scoped_lock lock(mutex_);
        ASSERT_FALSE(decrypted_.empty());
        for (bool d : decrypted_) EXPECT_TRUE(d);
        decrypted_.clear();
    }
    auto sameKind = Curl(Url("localhost"), shared_->dir / "origin-ca.pem", true);
    EXPECT_EQ(sameKind.exitCode, 0);
    EXPECT_NE(sameKind.out.find("secure line 1999"), std::string::npos);
    ASSERT_TRUE(handler_->WaitClosed(3));
    {
        std::scoped_lock lock(mutex_);
        EXPECT_TRUE(decrypted_.empty());
    }
    kit_->EndTlsPassThrough();
    auto afterEnd = Curl(Url("localhost"), shared_->dir / "origin-ca.pem", true);
    EXPECT_NE(afterEnd.exitCode, 0);
    ASSERT_TRUE(handler_->WaitClosed(4));
    std::scoped_lock lock(mutex_);
    EXPECT_EQ(statusCauses_.size(), 2u);
}

TEST_F(ProxyTlsTest, ClientThatRefusesTheLeafMakesTheHostPassThrough) {
    // curl trusts only the origin's CA, so it refuses the kit's leaf ...
    auto first = Curl(Url("localhost"), shared_->dir / "origin-ca.pem", true);
    EXPECT_NE(first.exitCode, 0);
    ASSERT_TRUE(handler_->WaitClosed(1));  // the kit has seen the refusal
    {
        std::scoped_lock lock(mutex_);
        EXPECT_EQ(statusTexts_, std::vector<std::string>{"localhost"});
    }
    // ... and from then on the host is tunnelled undecrypted, which it accepts.
    auto second = Curl(Url("localhost"), shared_->dir / "origin-ca.pem", true);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_FALSE(second.out.empty());
    {
        std::scoped_lock lock(mutex_);
        EXPECT_TRUE(decrypted_.empty());
    }
    // Once the root is handed over again (the user trusted it), the host is decrypted again.
    kit_->SetRootCertificateSubject(tls::kRootCertificateName);
    auto third = Curl(Url("localhost"), KitRootPem(), true);
    EXPECT_EQ(third.exitCode, 0);
    std::scoped_lock lock(mutex_);
    EXPECT_FALSE(decrypted_.empty());
}

TEST_F(ProxyTlsTest, APortThatDoesNotSpeakTlsLeavesTheHostsOtherPortsIntercepted) {
    // A server on another port of the same host that answers a ClientHello
    // with plain text and a close: its interception fails, and only that
    // port goes undecrypted.
    uint16_t plainPort = 0;
    UniqueFd plain(corvane::test::ListenOnLoopback(plainPort));
    ASSERT_TRUE(plain.valid());
    std::thread answer([&] {
        UniqueFd fd(::accept(plain.get(), nullptr, nullptr));
        char hello[512];
        (void)!::recv(fd.get(), hello, sizeof hello, 0);
        test::SendAllBytes(fd.get(), "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
    });
    auto failed = Curl("https://localhost:" + std::to_string(plainPort) + "/", KitRootPem(), true);
    answer.join();
    // The client is told the server's fault; nothing of the server's reaches it.
    EXPECT_NE(failed.out.find("did not pass this request on to localhost:" + std::to_string(plainPort)),
              std::string::npos)
        << failed.out;
    EXPECT_EQ(failed.out.find("400 Bad Request"), std::string::npos);
    ASSERT_TRUE(handler_->WaitClosed(1));
    auto other = Curl(Url("localhost"), KitRootPem(), true);
    EXPECT_EQ(other.exitCode, 0);
    std::scoped_lock lock(mutex_);
    ASSERT_FALSE(decrypted_.empty());
    for (bool d : decrypted_) EXPECT_TRUE(d);
}

TEST_F(ProxyTlsTest, AServerPassedThroughIsInterceptedAgainOnceTheBypassLapses) {
    auto refused = Curl(Url("localhost"), shared_->dir / "origin-ca.pem", true);
    EXPECT_NE(refused.exitCode, 0);
    ASSERT_TRUE(handler_->WaitClosed(1));
    clock_.Advance(9 * 60 * 1000);
    auto passed = Curl(Url("localhost"), shared_->dir / "origin-ca.pem", true);
    EXPECT_EQ(passed.exitCode, 0);
    {
        std::scoped_lock lock(mutex_);
        EXPECT_TRUE(decrypted_.empty());
    }
    // Ten minutes after the failure the server is tried again (the client
    // trusts the root by now).
    clock_.Advance(60 * 1000);
    auto decrypted = Curl(Url("localhost"), KitRootPem(), true);
    EXPECT_EQ(decrypted.exitCode, 0);
    std::scoped_lock lock(mutex_);
    EXPECT_FALSE(decrypted_.empty());
}

TEST_F(ProxyTlsTest, GarbageAfterConnectEndsOnlyThatConnection) {
    int fd = test::ConnectLoopback(kit_->boundPort());
    ASSERT_GE(fd, 0);
    std::string connect = "CONNECT localhost:" + std::to_string(port_) + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
    // A ClientHello that claims more bytes than its record holds, followed by
    // a record of another type where the rest of the hello should be.
    std::string garbage("\x16\x03\x01\x00\x06\x01\x00\xff\xff\x03\x03\x17\x03\x03\x00\x01X", 17);
    ASSERT_TRUE(test::SendAllBytes(fd, connect + garbage));
    bool closed = false;
    test::ReadUntilClose(fd, 10000, &closed);
    ::close(fd);
    EXPECT_TRUE(closed);
    EXPECT_NE(corvane::test::ReadFile(DiagnosticLogPath()).find("malformed TLS ClientHello"), std::string::npos);
    auto after = Curl(Url("localhost"), KitRootPem(), true);
    EXPECT_EQ(after.exitCode, 0);
}

}  // namespace
}  // namespace corvane::kit
