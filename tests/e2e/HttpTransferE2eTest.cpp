// The libcurl transfer against loopback origins the test starts: what the
// origin receives, TLS verification, redirects, cookies, the protocol modes,
// refused input, stalls and cancellation.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "e2e/HttpPeers.h"
#include "platform/http/HttpTransfer.h"

namespace corvane::e2e {
namespace {

using http::HttpVersionMode;
using http::PerformTransfer;
using http::ProxyKind;
using http::TransferRequest;
using http::TransferResult;

class HttpTransferTest : public LoopbackPeersTest {
protected:
    void SetUp() override {
        LoopbackPeersTest::SetUp();
        if (IsSkipped()) return;
        plain_ = &peers_->plain;
        tls_ = &peers_->tls;
        wrongHost_ = &peers_->wrongHost;
        h2_ = &peers_->h2;
        h2Ready_ = peers_->h2Ready;
        certs_ = &peers_->certs;
    }

    static TransferRequest Request(const std::string& url) {
        TransferRequest r;
        r.Url = url;
        r.UserAgent = "ComposerTest/1";
        r.Proxy.Kind = ProxyKind::None;
        return r;
    }

    RecordingOrigin* plain_ = nullptr;
    RecordingOrigin* tls_ = nullptr;
    RecordingOrigin* wrongHost_ = nullptr;
    Http2Origin* h2_ = nullptr;
    TestCertificates* certs_ = nullptr;
    bool h2Ready_ = false;
};

TEST_F(HttpTransferTest, MethodsAndBodiesReachTheOriginAsWritten) {
    struct Case {
        const char* name;
        const char* method;
        std::string body;
        const char* contentLength;  // nullptr: no such line
    };
    const Case cases[] = {
        {"plain GET", "GET", "", nullptr},
        {"HEAD", "HEAD", "", nullptr},
        {"POST with a body", "POST", std::string("a=1&b=\0two", 10), "10"},
        {"POST without a body", "POST", "", "0"},
        {"typed PATCH", "PATCH", "{\"x\":1}", "7"},
        {"GET with a body", "GET", "query", "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plain_->Clear();
        TransferRequest r = Request(LocalUrl("http", plain_->port, "/path?q=1"));
        r.Method = c.method;
        r.Body = c.body;
        TransferResult result = PerformTransfer(r);
        ASSERT_TRUE(result.Ok) << result.Text;
        EXPECT_EQ(result.Status, 200);
        auto log = plain_->Log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].Method, c.method);
        EXPECT_EQ(log[0].Target, "/path?q=1");
        EXPECT_EQ(log[0].Body, c.body);
        if (c.contentLength)
            EXPECT_EQ(log[0].Values("Content-Length"), std::vector<std::string>{c.contentLength});
        else
            EXPECT_FALSE(log[0].Has("Content-Length"));
        // libcurl's own additions that the sender keeps out.
        EXPECT_FALSE(log[0].Has("Expect"));
        EXPECT_FALSE(log[0].Has("Content-Type"));
        EXPECT_EQ(result.BodyBytes, std::string(c.method) == "HEAD" ? 0u : 3u);
    }
}

TEST_F(HttpTransferTest, HeadersTheUserWroteReplaceLibcurlsOwn) {
    TransferRequest r = Request(LocalUrl("http", plain_->port, "/h"));
    r.Method = "POST";
    r.Body = std::string(2000, 'b');  // large enough that libcurl would ask to continue
    r.Headers = {{"User-Agent", "Typed/2"},     {"Host", "typed.example"}, {"X-Empty", ""},
                 {"Expect", "100-continue"},    {"Accept", "text/plain"},  {"Content-Type", "text/csv"}};
    TransferResult result = PerformTransfer(r);
    ASSERT_TRUE(result.Ok) << result.Text;
    auto log = plain_->Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Values("User-Agent"), std::vector<std::string>{"Typed/2"});
    EXPECT_EQ(log[0].Values("Host"), std::vector<std::string>{"typed.example"});
    EXPECT_EQ(log[0].Values("X-Empty"), std::vector<std::string>{""});
    EXPECT_EQ(log[0].Values("Accept"), std::vector<std::string>{"text/plain"});
    EXPECT_EQ(log[0].Values("Content-Type"), std::vector<std::string>{"text/csv"});
    EXPECT_FALSE(log[0].Has("Expect"));
    EXPECT_EQ(log[0].Body.size(), 2000u);
}

TEST_F(HttpTransferTest, TlsTrustsTheStoreNamedBySslCertFileAndChecksTheHost) {
    TransferResult ok = PerformTransfer(Request(LocalUrl("https", tls_->port, "/tls")));
    ASSERT_TRUE(ok.Ok) << ok.Text;
    EXPECT_EQ(tls_->Log().size(), 1u);

    // The same root, a certificate for another name: refused, nothing sent.
    TransferResult wrong = PerformTransfer(Request(LocalUrl("https", wrongHost_->port, "/tls")));
    EXPECT_FALSE(wrong.Ok);
    EXPECT_EQ(wrong.Code, CURLE_PEER_FAILED_VERIFICATION) << wrong.Text;
    EXPECT_NE(wrong.Text.find("host name"), std::string::npos) << wrong.Text;
    EXPECT_TRUE(wrongHost_->Log().empty());

    // Without the test root the origin is unknown.
    env_->Trust(certs_->WrongHostPem);
    TransferResult untrusted = PerformTransfer(Request(LocalUrl("https", tls_->port, "/tls")));
    EXPECT_FALSE(untrusted.Ok);
    EXPECT_EQ(untrusted.Code, CURLE_PEER_FAILED_VERIFICATION) << untrusted.Text;
    EXPECT_EQ(tls_->Log().size(), 1u);
}

TEST_F(HttpTransferTest, AnExtraRootCountsOnlyThroughAnExplicitProxy) {
    // The test root is not in the store; handing it over as the proxy's root
    // does not make a direct connection trust it.
    env_->Trust(certs_->WrongHostPem);
    TransferRequest direct = Request(LocalUrl("https", tls_->port, "/direct"));
    direct.Proxy.ExtraRootCertificate = test::ReadFile(certs_->CaPem);
    TransferResult result = PerformTransfer(direct);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Code, CURLE_PEER_FAILED_VERIFICATION) << result.Text;
    EXPECT_TRUE(tls_->Log().empty());
}

TEST_F(HttpTransferTest, RedirectsAreFollowedOnlyWhenAsked) {
    const std::string target = "/redirect?to=/after";
    TransferRequest on = Request(LocalUrl("http", plain_->port, target));
    TransferResult followed = PerformTransfer(on);
    ASSERT_TRUE(followed.Ok) << followed.Text;
    EXPECT_EQ(followed.Status, 200);
    auto log = plain_->Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].Target, "/after");

    plain_->Clear();
    TransferRequest off = on;
    off.FollowRedirects = false;
    TransferResult kept = PerformTransfer(off);
    ASSERT_TRUE(kept.Ok) << kept.Text;
    EXPECT_EQ(kept.Status, 302);
    EXPECT_EQ(plain_->Log().size(), 1u);
}

TEST_F(HttpTransferTest, RedirectChainsEndAfterTenHops) {
    // Eleven hops, each to the next one.
    std::string chain = "/done";
    for (int i = 0; i < 11; ++i) {
        std::string escaped;
        for (char c : chain) escaped += c == '?' ? "%3F" : c == '=' ? "%3D" : c == '%' ? "%25" : std::string(1, c);
        chain = "/redirect?to=" + escaped;
    }
    TransferResult result = PerformTransfer(Request(LocalUrl("http", plain_->port, chain)));
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Code, CURLE_TOO_MANY_REDIRECTS) << result.Text;
}

TEST_F(HttpTransferTest, CredentialsStayWithTheHostTheyWereWrittenFor) {
    const std::string elsewhere = "http://localhost:" + std::to_string(plain_->port) + "/landed";
    TransferRequest r = Request(LocalUrl("http", plain_->port, "/redirect?to=" + elsewhere));
    r.Headers = {{"Authorization", "Bearer secret"}, {"Cookie", "session=secret"}};
    TransferResult result = PerformTransfer(r);
    ASSERT_TRUE(result.Ok) << result.Text;
    auto log = plain_->Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].Has("Authorization"));
    EXPECT_EQ(log[1].Target, "/landed");
    EXPECT_FALSE(log[1].Has("Authorization"));
    EXPECT_FALSE(log[1].Has("Cookie"));
}

TEST_F(HttpTransferTest, CookiesLiveForOneTransferWhenSwitchedOn) {
    for (bool cookies : {true, false}) {
        SCOPED_TRACE(cookies ? "cookies on" : "cookies off");
        plain_->Clear();
        TransferRequest r = Request(LocalUrl("http", plain_->port, "/setcookie"));
        r.Cookies = cookies;
        TransferResult result = PerformTransfer(r);
        ASSERT_TRUE(result.Ok) << result.Text;
        auto log = plain_->Log();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1].Values("Cookie"), cookies ? std::vector<std::string>{"flavour=plain"}
                                                   : std::vector<std::string>{});
    }
    // A new transfer starts without the cookie.
    plain_->Clear();
    TransferRequest again = Request(LocalUrl("http", plain_->port, "/after"));
    again.Cookies = true;
    ASSERT_TRUE(PerformTransfer(again).Ok);
    EXPECT_FALSE(plain_->Log().at(0).Has("Cookie"));
}

TEST_F(HttpTransferTest, OnlyHttpAndHttpsAreSpokenAlsoAfterARedirect) {
    struct Case {
        const char* name;
        std::string url;
        CURLcode code;
    };
    const Case cases[] = {
        {"ftp", "ftp://127.0.0.1:" + std::to_string(plain_->port) + "/", CURLE_URL_MALFORMAT},
        {"file", "file:///etc/hostname", CURLE_URL_MALFORMAT},
        {"redirect to ftp", LocalUrl("http", plain_->port, "/redirect?to=ftp://127.0.0.1/x"),
         CURLE_UNSUPPORTED_PROTOCOL},
        {"redirect to file", LocalUrl("http", plain_->port, "/redirect?to=file:///etc/hostname"),
         CURLE_UNSUPPORTED_PROTOCOL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferResult result = PerformTransfer(Request(c.url));
        EXPECT_FALSE(result.Ok);
        EXPECT_EQ(result.Code, c.code) << result.Text;
        EXPECT_FALSE(result.Text.empty());
    }
}

TEST_F(HttpTransferTest, LineBreaksAndBadTokensNeverReachTheWire) {
    struct Case {
        const char* name;
        std::string method;
        http::HeaderLine header;
    };
    const Case cases[] = {
        {"CR LF in the method", "GET\r\nX-Smuggled: 1", {"X-Fine", "1"}},
        {"space in the method", "GET /other", {"X-Fine", "1"}},
        {"empty method", "", {"X-Fine", "1"}},
        {"CR LF in a value", "GET", {"X-A", "1\r\nX-Smuggled: 1"}},
        {"LF in a value", "GET", {"X-A", "1\nX-Smuggled: 1"}},
        {"NUL in a value", "GET", {"X-A", std::string("1\0x", 3)}},
        {"colon in a name", "GET", {"X:A", "1"}},
        {"empty name", "GET", {"", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferRequest r = Request(LocalUrl("http", plain_->port, "/x"));
        r.Method = c.method;
        r.Headers = {c.header};
        TransferResult result = PerformTransfer(r);
        EXPECT_FALSE(result.Ok);
        EXPECT_EQ(result.Code, CURLE_BAD_FUNCTION_ARGUMENT);
    }
    EXPECT_TRUE(plain_->Log().empty());
}

TEST_F(HttpTransferTest, ProtocolModesAgainstHttp2AndHttp11OnlyOrigins) {
    if (!h2Ready_) GTEST_SKIP() << "nghttpd is not available (scripts/setup installs nghttp2-server)";
    struct Case {
        const char* name;
        HttpVersionMode mode;
        bool toH2;
        bool ok;
        bool http2;
    };
    const Case cases[] = {
        {"automatic, h2 origin", HttpVersionMode::Automatic, true, true, true},
        {"required, h2 origin", HttpVersionMode::Http2Required, true, true, true},
        {"automatic, 1.1 origin", HttpVersionMode::Automatic, false, true, false},
        {"1.1 only, 1.1 origin", HttpVersionMode::Http11, false, true, false},
        {"required, 1.1 origin", HttpVersionMode::Http2Required, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tls_->Clear();
        TransferRequest r = Request(LocalUrl("https", c.toH2 ? h2_->port : tls_->port, "/index.html"));
        r.Version = c.mode;
        TransferResult result = PerformTransfer(r);
        EXPECT_EQ(result.Ok, c.ok) << result.Text;
        EXPECT_EQ(result.Http2, c.http2);
        if (!c.toH2) {
            EXPECT_EQ(tls_->Log().size(), c.ok ? 1u : 0u) << "the 1.1 origin got what it should not";
        }
    }
    // Plain http cannot carry the required HTTP/2; nothing is sent.
    plain_->Clear();
    TransferRequest plain = Request(LocalUrl("http", plain_->port, "/x"));
    plain.Version = HttpVersionMode::Http2Required;
    EXPECT_FALSE(PerformTransfer(plain).Ok);
    EXPECT_TRUE(plain_->Log().empty());
}

TEST_F(HttpTransferTest, AStalledOriginEndsAfterTheLowSpeedWindow) {
    TransferRequest r = Request(LocalUrl("http", plain_->port, "/stall"));
    r.Timeouts.LowSpeedWindow = std::chrono::seconds(1);
    const auto start = std::chrono::steady_clock::now();
    TransferResult result = PerformTransfer(r);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Code, CURLE_OPERATION_TIMEDOUT) << result.Text;
    EXPECT_LT(took, std::chrono::seconds(20));
}

TEST_F(HttpTransferTest, AHandshakeThatNeverCompletesEndsAfterTheConnectTimeout) {
    uint16_t port = 0;
    int listener = test::ListenOnLoopback(port);  // accepts into the backlog, never answers
    ASSERT_GE(listener, 0);
    TransferRequest r = Request(LocalUrl("https", port, "/"));
    r.Timeouts.Connect = std::chrono::milliseconds(500);
    TransferResult result = PerformTransfer(r);
    ::close(listener);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Code, CURLE_OPERATION_TIMEDOUT) << result.Text;
}

TEST_F(HttpTransferTest, CancellingStopsAStalledTransfer) {
    http::CancelToken cancel;
    TransferResult result;
    std::thread sender([&] { result = PerformTransfer(Request(LocalUrl("http", plain_->port, "/stall")), nullptr, &cancel); });
    ASSERT_TRUE(WaitUntil([&] { return plain_->Log().size() == 1; }, 20s));
    const auto start = std::chrono::steady_clock::now();
    cancel.Cancel();
    sender.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Code, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(result.Text, "The transfer was cancelled.");
}

}  // namespace
}  // namespace corvane::e2e
