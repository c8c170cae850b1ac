// The composer's sender against loopback origins: what arrives, the status
// texts in order, the settings' switches, the protocol modes and refused
// input. The proxy is switched off here; the road through the capture
// service is in the composer road test.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "e2e/HttpPeers.h"
#include "ui/toolkit/AppHelpers.h"
#include "ui/tools/composer/ComposerSender.h"

namespace corvane::e2e {
namespace {

class ComposerSenderTest : public LoopbackPeersTest {
protected:
    void SetUp() override {
        LoopbackPeersTest::SetUp();
        if (IsSkipped()) return;
        options.Settings.ProxyMode = 1;
    }

    http::TransferResult Send(const HttpRequestSpec& spec) {
        statuses.clear();
        return SendComposerRequest(spec, options, [this](const std::string& s) { statuses.push_back(s); });
    }
    static HttpRequestSpec Spec(std::string url, std::string method = "GET", std::string headers = "",
                                std::string body = "", int32_t mode = 0) {
        HttpRequestSpec s;
        s.Url = std::move(url);
        s.Method = std::move(method);
        s.Headers = std::move(headers);
        s.Body = std::move(body);
        s.ProtocolMode = mode;
        return s;
    }

    ComposerSendOptions options;
    std::vector<std::string> statuses;
};

TEST_F(ComposerSenderTest, ARequestArrivesAsComposedWithItsStatusTextsInOrder) {
    const std::string body = "{\"id\": 12345}";
    http::TransferResult r = Send(Spec("127.0.0.1:" + std::to_string(peers_->plain.port) + "/api?x=1", "POST",
                                       "User-Agent: Typed/1\r\nHost: typed.example\r\nX-Empty:\r\nContent-Length: " +
                                           std::to_string(body.size()),
                                       body));
    ASSERT_TRUE(r.Ok) << GetLastErrorText(r);
    auto log = peers_->plain.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Method, "POST");
    EXPECT_EQ(log[0].Target, "/api?x=1");
    EXPECT_EQ(log[0].Body, body);
    EXPECT_EQ(log[0].Values("User-Agent"), std::vector<std::string>{"Typed/1"});
    EXPECT_EQ(log[0].Values("Host"), std::vector<std::string>{"typed.example"});
    EXPECT_EQ(log[0].Values("X-Empty"), std::vector<std::string>{""});
    EXPECT_EQ(log[0].Values("Content-Length"), std::vector<std::string>{std::to_string(body.size())});
    EXPECT_FALSE(log[0].Has("Content-Type"));
    EXPECT_FALSE(log[0].Has("Expect"));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Connecting 127.0.0.1 ...", "Sending request headers...",
                                                  "Sending request content...", "Receiving response headers...",
                                                  "Receiving response content...",
                                                  "Finished receiving response. Sent via HTTP/1.1."}));

    // Without a header of its own the program's User-Agent goes out.
    peers_->ClearLogs();
    ASSERT_TRUE(Send(Spec(LocalUrl("http", peers_->plain.port, "/ua"))).Ok);
    log = peers_->plain.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Values("User-Agent"), std::vector<std::string>{GetAppUserAgent()});
    EXPECT_FALSE(log[0].Has("Content-Length"));
}

TEST_F(ComposerSenderTest, MethodsGoOutAsTyped) {
    struct Case {
        const char* method;
        std::string body;
        bool readsBody;
    };
    const Case cases[] = {{"GET", "", true}, {"HEAD", "", false}, {"POST", "a=1", true}, {"PATCH", "{}", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        peers_->ClearLogs();
        http::TransferResult r = Send(Spec(LocalUrl("https", peers_->tls.port, "/m"), c.method, "", c.body));
        ASSERT_TRUE(r.Ok) << GetLastErrorText(r);
        auto log = peers_->tls.Log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].Method, c.method);
        EXPECT_EQ(log[0].Body, c.body);
        const bool sawContent =
            std::find(statuses.begin(), statuses.end(), "Receiving response content...") != statuses.end();
        EXPECT_EQ(sawContent, c.readsBody);
        EXPECT_EQ(statuses.back(), "Finished receiving response. Sent via HTTP/1.1.");
    }
}

TEST_F(ComposerSenderTest, ProtocolModesNameTheProtocolUsed) {
    if (!peers_->h2Ready) GTEST_SKIP() << "nghttpd is not available (scripts/setup installs nghttp2-server)";
    struct Case {
        const char* name;
        int32_t mode;
        bool toH2;
        const char* finalStatus;  // nullptr: the send fails
    };
    const Case cases[] = {
        {"0 against h2", 0, true, "Finished receiving response. Sent via HTTP/2."},
        {"2 against h2", 2, true, "Finished receiving response. Sent via HTTP/2."},
        {"0 against 1.1 only", 0, false, "Finished receiving response. Sent via HTTP/1.1."},
        {"1 against 1.1 only", 1, false, "Finished receiving response. Sent via HTTP/1.1."},
        {"2 against 1.1 only", 2, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peers_->ClearLogs();
        const uint16_t port = c.toH2 ? peers_->h2.port : peers_->tls.port;
        http::TransferResult r = Send(Spec(LocalUrl("https", port, "/index.html"), "GET", "", "", c.mode));
        if (c.finalStatus) {
            ASSERT_TRUE(r.Ok) << GetLastErrorText(r);
            EXPECT_EQ(statuses.back(), c.finalStatus);
        } else {
            EXPECT_FALSE(r.Ok);
            EXPECT_NE(GetLastErrorText(r).find("HTTP/2"), std::string::npos) << GetLastErrorText(r);
            EXPECT_TRUE(peers_->tls.Log().empty()) << "the HTTP/1.1 server received a request";
        }
    }
    // HTTP/1.1 only against a server that speaks nothing else fails too.
    EXPECT_FALSE(Send(Spec(LocalUrl("https", peers_->h2.port, "/index.html"), "GET", "", "", 1)).Ok);
}

TEST_F(ComposerSenderTest, RedirectAndCookieSettingsTakeEffect) {
    struct Case {
        const char* name;
        int32_t redirect;
        int32_t cookies;
        size_t requests;
        bool cookieSent;
    };
    const Case cases[] = {
        {"follow, cookies", 1, 1, 2, true},
        {"follow, no cookies", 1, 0, 2, false},
        {"no redirects", 0, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peers_->ClearLogs();
        options.Settings.Redirect = c.redirect;
        options.Settings.Cookies = c.cookies;
        http::TransferResult r = Send(Spec(LocalUrl("http", peers_->plain.port, "/setcookie")));
        ASSERT_TRUE(r.Ok) << GetLastErrorText(r);
        EXPECT_EQ(r.Status, c.requests == 2 ? 200 : 302);
        auto log = peers_->plain.Log();
        ASSERT_EQ(log.size(), c.requests);
        EXPECT_EQ(log.back().Has("Cookie"), c.cookieSent);
    }
}

TEST_F(ComposerSenderTest, BadInputSendsNothing) {
    struct Case {
        const char* name;
        HttpRequestSpec spec;
        const char* textPart;
    };
    const Case cases[] = {
        {"certificate for another host", Spec(LocalUrl("https", peers_->wrongHost.port, "/")), "host name"},
        {"ftp", Spec("ftp://127.0.0.1:" + std::to_string(peers_->plain.port) + "/"), "ftp://"},
        {"CR LF in the method", Spec(LocalUrl("http", peers_->plain.port, "/"), "GET / HTTP/1.1\r\nX: y"),
         "The method is not valid"},
        {"CR LF in a header", Spec(LocalUrl("http", peers_->plain.port, "/"), "GET", "A: 1\rX-Smuggled: 1"),
         "The header line is not valid: A: 1\\rX-Smuggled: 1"},
        {"header without a colon", Spec(LocalUrl("http", peers_->plain.port, "/"), "GET", "A: 1\r\nnot a header"),
         "The header line is not valid: not a header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        http::TransferResult r = Send(c.spec);
        EXPECT_FALSE(r.Ok);
        EXPECT_NE(GetLastErrorText(r).find(c.textPart), std::string::npos) << GetLastErrorText(r);
    }
    EXPECT_TRUE(peers_->plain.Log().empty());
    EXPECT_TRUE(peers_->wrongHost.Log().empty());
}

TEST_F(ComposerSenderTest, AStalledServerFailsAfterTheInjectedWindow) {
    options.Timeouts.LowSpeedWindow = std::chrono::seconds(1);
    http::TransferResult r = Send(Spec(LocalUrl("http", peers_->plain.port, "/stall")));
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_NE(GetLastErrorText(r).find("Timeout"), std::string::npos) << GetLastErrorText(r);
    EXPECT_EQ(statuses.back(), "Sending request content...");
}

TEST_F(ComposerSenderTest, ContentProgressIsShownAtMostTenTimesASecond) {
    const auto start = std::chrono::steady_clock::now();
    http::TransferResult r = Send(Spec(LocalUrl("http", peers_->plain.port, "/big/67108864")));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(r.Ok) << GetLastErrorText(r);
    EXPECT_EQ(r.BodyBytes, 67108864u);
    const auto shown = std::count(statuses.begin(), statuses.end(), "Receiving response content...");
    EXPECT_GE(shown, 1);
    EXPECT_LE(shown, took.count() / 100 + 1) << "over " << took.count() << " ms";
}

}  // namespace
}  // namespace corvane::e2e
