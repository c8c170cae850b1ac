// Our client session against OpenSSL's own test server on loopback: the
// memory-BIO layer must interoperate with a real TLS stack over a socket.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "TlsTestSupport.h"
#include "platform/base/UniqueFd.h"
#include "platform/tls/TlsClientSession.h"

extern char** environ;

namespace corvane::tls {
namespace {

using corvane::test::TempDir;
using corvane::test::WriteFile;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = std::chrono::seconds(10);

std::string KeyPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(len));
}

// `openssl s_server` started by the test; stopped and reaped on destruction.
class OpenSslServer {
public:
    ~OpenSslServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Returns the port it listens on, or 0 (with the reason in `error`).
    int Start(const std::vector<std::string>& args, std::string& error) {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return error = "pipe failed", 0;
        output_ = UniqueFd(pipeFds[0]);
        const UniqueFd& readEnd = output_;
        UniqueFd writeEnd(pipeFds[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
        posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 2);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return error = "cannot start openssl", 0;
        writeEnd.reset();

        // Read its output until it names the port it listens on.
        std::string output;
        auto until = Clock::now() + kDeadline;
        while (Clock::now() < until) {
            pollfd p{readEnd.get(), POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char buf[512];
            ssize_t n = read(readEnd.get(), buf, sizeof(buf));
            if (n <= 0) break;
            output.append(buf, static_cast<size_t>(n));
            size_t at = output.find("ACCEPT 127.0.0.1:");
            size_t end = at == std::string::npos ? at : output.find('\n', at);
            if (end != std::string::npos) return std::atoi(output.c_str() + at + 17);
        }
        error = "openssl s_server did not start: " + output;
        return 0;
    }

private:
    pid_t pid_ = -1;
    UniqueFd output_;  // kept open: the server dies of SIGPIPE if it closes
};

TEST(TlsLoopbackTest, TalksToOpenSslServer) {
    if (access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "the openssl program is not installed";
    auto& ca = test::TrustedCa();
    ASSERT_TRUE(ca.leaves);
    auto leaf = ca.leaves->Get("127.0.0.1");
    ASSERT_TRUE(leaf);
    TempDir dir;
    WriteFile(dir / "leaf.pem", CertificateToPem(leaf.value()->Certificate()));
    WriteFile(dir / "key.pem", KeyPem(leaf.value()->PrivateKey()));
    WriteFile(dir / "ca.pem", ca.root->Pem());

    OpenSslServer server;
    std::string error;
    int port = server.Start({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", dir / "leaf.pem", "-key",
                             dir / "key.pem", "-alpn", "h2", "-rev", "-naccept", "1"},
                            error);
    ASSERT_NE(port, 0) << error;

    UniqueFd sock(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);

    auto context = TlsClientContext::Create(TlsTrustOptions{dir / "ca.pem", ""});
    ASSERT_TRUE(context);
    auto session = TlsClientSession::Create(context.value(), "127.0.0.1", {"http/1.1", "h2"});
    ASSERT_TRUE(session);
    auto& tls = *session.value();
    ASSERT_TRUE(tls.WritePlaintext("corvane\n"));

    std::string received;
    auto until = Clock::now() + kDeadline;
    while (Clock::now() < until && received.find("enavroc") == std::string::npos) {
        std::string out = tls.TakeCiphertext();
        if (!out.empty()) {
            ASSERT_EQ(send(sock.get(), out.data(), out.size(), MSG_NOSIGNAL), static_cast<ssize_t>(out.size()));
        }
        pollfd p{sock.get(), POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char buf[4096];
        ssize_t n = recv(sock.get(), buf, sizeof(buf), 0);
        ASSERT_GT(n, 0) << "server closed early; received so far: " << received;
        auto st = tls.FeedCiphertext(std::string_view(buf, static_cast<size_t>(n)));
        ASSERT_TRUE(st) << st.error().message;
        received += tls.TakePlaintext();
    }
    EXPECT_NE(received.find("enavroc"), std::string::npos) << received;
    EXPECT_EQ(tls.NegotiatedAlpn(), "h2");
    EXPECT_TRUE(tls.Close());
    std::string closing = tls.TakeCiphertext();
    EXPECT_FALSE(closing.empty());
    send(sock.get(), closing.data(), closing.size(), MSG_NOSIGNAL);
}

}  // namespace
}  // namespace corvane::tls
