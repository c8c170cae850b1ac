#include "platform/tls/TlsClientSession.h"
#include "platform/tls/TlsServerSession.h"

#include <gtest/gtest.h>

#include "TlsTestSupport.h"

namespace corvane::tls {
namespace {

using corvane::test::ScopedEnv;
using corvane::test::TempDir;
using corvane::test::WriteFile;
using test::Exchange;
using test::TrustedCa;

// One trusted CA written to a bundle file, one context per side.
class TlsSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TrustedCa().leaves);
        caFile_ = dir_ / "ca.pem";
        WriteFile(caFile_, TrustedCa().root->Pem());
        auto client = TlsClientContext::Create(TlsTrustOptions{caFile_, ""});
        ASSERT_TRUE(client) << client.error();
        clientContext_ = client.value();
        auto server = TlsServerContext::Create();
        ASSERT_TRUE(server) << server.error();
        serverContext_ = server.value();
    }

    std::unique_ptr<TlsClientSession> Client(const std::string& host, const std::vector<std::string>& alpn = {},
                                             std::shared_ptr<TlsClientContext> context = nullptr) {
        auto s = TlsClientSession::Create(context ? context : clientContext_, host, alpn);
        EXPECT_TRUE(s) << (s ? "" : s.error().message);
        return s ? std::move(s.value()) : nullptr;
    }

    std::unique_ptr<TlsServerSession> Server(const std::string& leafHost, const std::vector<std::string>& alpn = {},
                                             LeafCertificateCache* cache = nullptr) {
        auto leaf = (cache ? cache : TrustedCa().leaves.get())->Get(leafHost);
        EXPECT_TRUE(leaf);
        if (!leaf) return nullptr;
        auto s = TlsServerSession::Create(serverContext_, leaf.value(), alpn);
        EXPECT_TRUE(s) << (s ? "" : s.error().message);
        return s ? std::move(s.value()) : nullptr;
    }

    TempDir dir_;
    std::string caFile_;
    std::shared_ptr<TlsClientContext> clientContext_;
    std::shared_ptr<TlsServerContext> serverContext_;
};

struct AlpnCase {
    const char* name;
    std::vector<std::string> clientOffers;
    std::vector<std::string> serverChoices;
    std::string expected;
};

const AlpnCase kAlpnCases[] = {
    {"upstream chose h2", {"h2", "http/1.1"}, {"h2"}, "h2"},
    {"upstream chose http/1.1", {"h2", "http/1.1"}, {"http/1.1"}, "http/1.1"},
    {"caller preference wins", {"http/1.1", "h2"}, {"h2", "http/1.1"}, "h2"},
    {"no common protocol", {"http/1.1"}, {"h2"}, ""},
    {"client offers none", {}, {"h2"}, ""},
    {"upstream chose none", {"h2", "http/1.1"}, {}, ""},
};

TEST_F(TlsSessionTest, HandshakeCarriesDataBothWaysAndAgreesOnAlpn) {
    for (const auto& c : kAlpnCases) {
        SCOPED_TRACE(c.name);
        auto client = Client("www.example.com", c.clientOffers);
        auto server = Server("www.example.com", c.serverChoices);
        ASSERT_TRUE(client && server);
        // Written before the handshake: held until it completes.
        ASSERT_TRUE(client->WritePlaintext("GET / HTTP/1.1\r\n\r\n"));
        EXPECT_EQ(client->State(), TlsState::Handshaking);

        std::string clientError, serverError;
        ASSERT_TRUE(Exchange(*client, *server, &clientError, &serverError)) << clientError << " / " << serverError;
        EXPECT_EQ(client->State(), TlsState::Established);
        EXPECT_EQ(server->State(), TlsState::Established);
        EXPECT_EQ(client->NegotiatedAlpn(), c.expected);
        EXPECT_EQ(server->NegotiatedAlpn(), c.expected);
        EXPECT_EQ(client->ProtocolVersion(), "TLSv1.3");
        EXPECT_EQ(server->TakePlaintext(), "GET / HTTP/1.1\r\n\r\n");

        // More than one record each way.
        std::string big(100000, 'b');
        for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
        ASSERT_TRUE(server->WritePlaintext(big));
        ASSERT_TRUE(client->WritePlaintext("second"));
        ASSERT_TRUE(Exchange(*client, *server));
        EXPECT_EQ(client->TakePlaintext(), big);
        EXPECT_EQ(server->TakePlaintext(), "second");
    }
}

TEST_F(TlsSessionTest, CiphertextMayArriveOneByteAtATime) {
    auto client = Client("slow.example", {"h2"});
    auto server = Server("slow.example", {"h2"});
    ASSERT_TRUE(client && server);
    ASSERT_TRUE(client->WritePlaintext("hello"));
    for (int round = 0; round < 20 && !(client->HandshakeComplete() && server->HandshakeComplete()); ++round) {
        for (char b : client->TakeCiphertext()) ASSERT_TRUE(server->FeedCiphertext(std::string_view(&b, 1)));
        for (char b : server->TakeCiphertext()) ASSERT_TRUE(client->FeedCiphertext(std::string_view(&b, 1)));
    }
    for (char b : client->TakeCiphertext()) ASSERT_TRUE(server->FeedCiphertext(std::string_view(&b, 1)));
    EXPECT_EQ(server->TakePlaintext(), "hello");
    EXPECT_EQ(server->NegotiatedAlpn(), "h2");
}

// Clients that accept only one kind of server signature still get a leaf:
// ECDSA for the modern ones, RSA for those that know no ECDSA.
TEST_F(TlsSessionTest, ServesBothAnEcdsaAndAnRsaLeaf) {
    for (const char* sigalgs : {"ECDSA+SHA256", "rsa_pss_rsae_sha256", "RSA+SHA256"}) {
        SCOPED_TRACE(sigalgs);
        auto context = TlsClientContext::Create(TlsTrustOptions{caFile_, ""});
        ASSERT_TRUE(context) << context.error();
        ASSERT_EQ(SSL_CTX_set1_sigalgs_list(context.value()->Get(), sigalgs), 1);
        // TLS 1.2 without PSS signatures only uses the PKCS#1 kind.
        if (std::string(sigalgs) == "RSA+SHA256") {
            ASSERT_EQ(SSL_CTX_set_max_proto_version(context.value()->Get(), TLS1_2_VERSION), 1);
        }
        auto client = Client("pick.example", {}, context.value());
        auto server = Server("pick.example");
        ASSERT_TRUE(client && server);
        std::string clientError, serverError;
        ASSERT_TRUE(Exchange(*client, *server, &clientError, &serverError)) << clientError << " / " << serverError;
        EXPECT_EQ(client->State(), TlsState::Established);
    }
}

// A server that hands out tickets, unlike the proxy's own client-facing side.
TEST_F(TlsSessionTest, ResumesOnlyWithTheHostThatWasVerified) {
    SSL_CTX* serverCtx = serverContext_->Get();
    SSL_CTX_clear_options(serverCtx, SSL_OP_NO_TICKET);
    ASSERT_EQ(SSL_CTX_set_num_tickets(serverCtx, 2), 1);
    auto connect = [&](const std::string& clientHost, const std::string& leafHost, std::string* clientError) {
        auto client = Client(clientHost);
        auto server = Server(leafHost);
        if (!client || !server) return std::unique_ptr<TlsClientSession>();
        bool ok = Exchange(*client, *server, clientError, nullptr) && server->WritePlaintext("hi") &&
                  Exchange(*client, *server, clientError, nullptr);
        if (!ok) return std::unique_ptr<TlsClientSession>();
        EXPECT_EQ(client->TakePlaintext(), "hi");  // the tickets came with it
        return client;
    };
    std::string error;
    auto first = connect("resume.example", "resume.example", &error);
    ASSERT_TRUE(first) << error;
    EXPECT_FALSE(first->Resumed());
    auto second = connect("resume.example", "resume.example", &error);
    ASSERT_TRUE(second) << error;
    EXPECT_TRUE(second->Resumed());

    // A session verified for one name never stands in for another: the
    // server could resume it (same ticket keys), so the client must not offer it.
    error.clear();
    EXPECT_FALSE(connect("other.example", "resume.example", &error));
    EXPECT_NE(error.find("hostname mismatch"), std::string::npos) << error;
}

struct RefusalCase {
    const char* name;
    const char* clientHost;
    const char* leafHost;
    bool untrustedIssuer;
    const char* reason;  // part of the client's error text
};

const RefusalCase kRefusalCases[] = {
    {"wrong host name", "www.example.com", "other.example.com", false, "hostname mismatch"},
    {"parent domain only", "a.b.example.com", "b.example.com", false, "hostname mismatch"},
    {"wrong address", "127.0.0.2", "127.0.0.1", false, "IP address mismatch"},
    {"name where an address was asked", "127.0.0.1", "localhost", false, "IP address mismatch"},
    {"untrusted issuer", "www.example.com", "www.example.com", true, "unable to get local issuer certificate"},
};

TEST_F(TlsSessionTest, RefusesAServerThatFailsVerification) {
    auto untrustedRoot = RootCertificateAuthority::CreateInMemory();
    ASSERT_TRUE(untrustedRoot);
    auto untrustedLeaves = LeafCertificateCache::Create(untrustedRoot.value());
    ASSERT_TRUE(untrustedLeaves);
    for (const auto& c : kRefusalCases) {
        SCOPED_TRACE(c.name);
        auto client = Client(c.clientHost, {"h2"});
        auto server = Server(c.leafHost, {"h2"}, c.untrustedIssuer ? untrustedLeaves.value().get() : nullptr);
        ASSERT_TRUE(client && server);
        ASSERT_TRUE(client->WritePlaintext("secret request"));
        std::string clientError, serverError;
        EXPECT_FALSE(Exchange(*client, *server, &clientError, &serverError));
        EXPECT_EQ(client->State(), TlsState::Failed);
        EXPECT_FALSE(client->HandshakeComplete());
        EXPECT_NE(clientError.find(c.reason), std::string::npos) << clientError;
        // The queued request never left in any form the server could read.
        EXPECT_EQ(server->TakePlaintext(), "");
        // The server learns of the refusal through the client's alert.
        EXPECT_FALSE(serverError.empty());

        auto again = client->FeedCiphertext("x");
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().kind, TlsError::Kind::Verification);
        EXPECT_NE(again.error().message.find(c.reason), std::string::npos);
    }
}

TEST_F(TlsSessionTest, AnAddressIsVerifiedAgainstTheCertificateAddresses) {
    for (const char* host : {"127.0.0.1", "[::1]"}) {
        SCOPED_TRACE(host);
        auto client = Client(host);
        auto server = Server(host);
        ASSERT_TRUE(client && server);
        std::string clientError;
        EXPECT_TRUE(Exchange(*client, *server, &clientError)) << clientError;
        EXPECT_EQ(client->State(), TlsState::Established);
    }
}

TEST_F(TlsSessionTest, GarbageIsAProtocolErrorOnBothSides) {
    const std::string garbage = "GET / HTTP/1.1\r\nHost: example.com\r\n\r\n";
    auto server = Server("example.com");
    ASSERT_TRUE(server);
    auto st = server->FeedCiphertext(garbage);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().kind, TlsError::Kind::Protocol);
    EXPECT_EQ(server->State(), TlsState::Failed);
    EXPECT_FALSE(server->WritePlaintext("x"));

    auto client = Client("example.com");
    ASSERT_TRUE(client);
    (void)client->TakeCiphertext();
    auto cst = client->FeedCiphertext("HTTP/1.1 400 Bad Request\r\n\r\n");
    ASSERT_FALSE(cst);
    EXPECT_EQ(cst.error().kind, TlsError::Kind::Protocol);

    // Garbage after an established handshake breaks the record layer too.
    auto c2 = Client("example.com");
    auto s2 = Server("example.com");
    ASSERT_TRUE(c2 && s2);
    ASSERT_TRUE(Exchange(*c2, *s2));
    auto late = s2->FeedCiphertext(std::string("\x17\x03\x03\x00\x05hello", 10));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind, TlsError::Kind::Protocol);
}

TEST_F(TlsSessionTest, CloseNotifyReachesThePeer) {
    auto client = Client("close.example");
    auto server = Server("close.example");
    ASSERT_TRUE(client && server);
    ASSERT_TRUE(Exchange(*client, *server));

    ASSERT_TRUE(server->WritePlaintext("last words"));
    ASSERT_TRUE(server->Close());
    EXPECT_EQ(server->State(), TlsState::Closed);
    EXPECT_FALSE(server->WritePlaintext("too late"));
    ASSERT_TRUE(Exchange(*client, *server));
    EXPECT_EQ(client->TakePlaintext(), "last words");
    EXPECT_TRUE(client->PeerClosed());

    ASSERT_TRUE(client->Close());
    ASSERT_TRUE(client->Close());  // idempotent
    ASSERT_TRUE(Exchange(*client, *server));
    EXPECT_TRUE(server->PeerClosed());
}

TEST_F(TlsSessionTest, DefaultTrustHonoursSslCertFile) {
    TempDir emptyDir;
    WriteFile(emptyDir / "empty.pem", "");
    struct Case {
        const char* name;
        std::string certFile;
        bool trusted;
    } cases[] = {
        {"bundle with the test CA", caFile_, true},
        {"bundle without it", emptyDir / "empty.pem", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv file("SSL_CERT_FILE", c.certFile);
        ScopedEnv folder("SSL_CERT_DIR", emptyDir.path());
        auto context = TlsClientContext::Create();
        ASSERT_TRUE(context) << context.error();
        auto client = Client("env.example", {}, context.value());
        auto server = Server("env.example");
        ASSERT_TRUE(client && server);
        std::string clientError;
        EXPECT_EQ(Exchange(*client, *server, &clientError), c.trusted) << clientError;
    }
}

TEST_F(TlsSessionTest, RefusesBadSetup) {
    EXPECT_FALSE(TlsClientContext::Create(TlsTrustOptions{dir_ / "missing.pem", ""}));
    EXPECT_FALSE(TlsClientSession::Create(clientContext_, "", {}));
    EXPECT_FALSE(TlsClientSession::Create(clientContext_, "example.com", {""}));
    EXPECT_FALSE(TlsClientSession::Create(clientContext_, "example.com", {std::string(256, 'p')}));
    auto leaf = TrustedCa().leaves->Get("example.com");
    ASSERT_TRUE(leaf);
    EXPECT_FALSE(TlsServerSession::Create(serverContext_, nullptr, {}));
    EXPECT_FALSE(TlsServerSession::Create(serverContext_, leaf.value(), {""}));
}

}  // namespace
}  // namespace corvane::tls
