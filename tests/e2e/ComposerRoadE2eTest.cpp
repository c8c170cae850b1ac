// Composed requests through the real capture service: the proxy mode 0 of
// the embedded mode and a manual proxy naming the service both go through
// its proxy (the service's root trusted on those connections only), reach
// the origin exactly as composed, and are captured; "no proxy" is not.

#include <gtest/gtest.h>

#include "e2e/HttpPeers.h"
#include "platform/base/Folders.h"
#include "ui/tools/composer/ComposerRequest.h"
#include "ui/tools/composer/ComposerSender.h"

namespace corvane::e2e {
namespace {

class ComposerRoadTest : public ServiceRoad {};

TEST_F(ComposerRoadTest, ComposedRequestsReachTheOriginAndAreCaptured) {
    ASSERT_TRUE(StartRoad());
    RecordingOrigin plain, tls;
    ASSERT_TRUE(plain.Start());
    ASSERT_TRUE(tls.Start(originCert, originKey));  // trusted through SSL_CERT_FILE, which lacks the service's root

    const CaptureRoute route = CurrentCaptureRoute();
    ASSERT_EQ(route.ServiceProxyPort, proxyPort);
    ASSERT_FALSE(route.ServiceRootCertificate.empty()) << "the service wrote no root certificate";

    struct Case {
        const char* name;
        int32_t proxyMode;
        std::string url;
        std::string method;
        std::string headers;
        std::string body;
        bool captured;
    };
    const std::string https = LocalUrl("https", tls.port, "");
    const std::string http = LocalUrl("http", plain.port, "");
    const Case cases[] = {
        {"mode 0 over TLS", 0, https + "/composed?x=1", "POST", "X-Composed: 1\r\nContent-Type: application/json",
         "{\"id\": 12345}", true},
        {"mode 0 plain", 0, http + "/plain", "PUT", "X-Empty:", "text", true},
        {"mode 2 naming the service", 2, https + "/manual", "GET", "Accept: text/plain", "", true},
        {"mode 1 goes direct", 1, https + "/direct", "GET", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plain.Clear();
        tls.Clear();
        ComposerSendOptions options;
        options.Route = route;
        options.Settings.ProxyMode = c.proxyMode;
        options.Settings.ProxyServer = "127.0.0.1";
        options.Settings.ProxyPort = proxyPort;
        HttpRequestSpec spec;
        spec.Url = c.url;
        spec.Method = c.method;
        spec.Headers = c.headers;
        spec.Body = c.body;
        std::vector<std::string> statuses;
        http::TransferResult r =
            SendComposerRequest(spec, options, [&](const std::string& s) { statuses.push_back(s); });
        ASSERT_TRUE(r.Ok) << GetLastErrorText(r);
        const RecordingOrigin& origin = c.url.rfind("https", 0) == 0 ? tls : plain;
        auto log = origin.Log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].Method, c.method);
        EXPECT_EQ(log[0].Body, c.body);
        EXPECT_EQ(statuses.back(), "Finished receiving response. Sent via HTTP/1.1.");
    }

    TransactionList list;
    ASSERT_TRUE(StopRoad(list));
    std::vector<std::string> captured;
    for (const auto& t : list) captured.push_back(t->Url);
    for (const Case& c : cases) {
        const bool found = std::find(captured.begin(), captured.end(), c.url) != captured.end();
        EXPECT_EQ(found, c.captured) << c.name;
    }
    const HttpTransaction* composed = nullptr;
    for (const auto& t : list)
        if (t->Url == cases[0].url) composed = t.get();
    ASSERT_NE(composed, nullptr);
    EXPECT_EQ(composed->Request.HeaderText.substr(0, 5), "POST ");
    EXPECT_NE(composed->Request.HeaderText.find("X-Composed: 1\r\n"), std::string::npos);
    // The engine names the client process (with its architecture): this
    // test program, as it will name the desktop program.
    EXPECT_EQ(composed->App.substr(0, composed->App.find(' ')), ExecutableName());

    // Edit-and-submit: the captured request, sent again, arrives as it did;
    // and HTTP/2 required holds through the service, which chooses with the
    // origin.
    ComposerForm form = FormFromTransaction(*composed);
    ASSERT_TRUE(StartRoad());
    tls.Clear();
    ComposerSendJob job = PrepareComposerSend(form, 0);
    HttpRequestSpec again;
    again.Url = job.Url;
    again.Method = job.Method;
    again.Headers = job.Headers;
    again.Body = job.Body;
    ComposerSendOptions options;
    options.Route = CurrentCaptureRoute();
    http::TransferResult r = SendComposerRequest(again, options);
    ASSERT_TRUE(r.Ok) << GetLastErrorText(r);
    auto log = tls.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Method, "POST");
    EXPECT_EQ(log[0].Target, "/composed?x=1");
    EXPECT_EQ(log[0].Body, cases[0].body);
    EXPECT_EQ(log[0].Values("X-Composed"), std::vector<std::string>{"1"});
    EXPECT_EQ(log[0].Values("Content-Type"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(log[0].Values("Content-Length"), std::vector<std::string>{std::to_string(cases[0].body.size())});
    Http2Origin h2;
    ASSERT_TRUE(h2.Start(dir, originCert, originKey)) << "nghttpd (scripts/setup installs nghttp2-server)";
    {
        HttpRequestSpec required;
        required.Url = LocalUrl("https", h2.port, "/index.html");
        required.Method = "GET";
        required.ProtocolMode = 2;
        std::vector<std::string> statuses;
        r = SendComposerRequest(required, options, [&](const std::string& s) { statuses.push_back(s); });
        ASSERT_TRUE(r.Ok) << GetLastErrorText(r);
        EXPECT_EQ(statuses.back(), "Finished receiving response. Sent via HTTP/2.");
        // Required against the HTTP/1.1-only origin: the service offers what
        // the origin chose, so nothing is sent.
        tls.Clear();
        required.Url = LocalUrl("https", tls.port, "/never");
        EXPECT_FALSE(SendComposerRequest(required, options).Ok);
        EXPECT_TRUE(tls.Log().empty());
    }
    TransactionList second;
    ASSERT_TRUE(StopRoad(second));
    ASSERT_GE(second.size(), 1u);
    EXPECT_EQ(second[0]->Url, cases[0].url);
}

}  // namespace
}  // namespace corvane::e2e

#include <sys/stat.h>

#include "e2e/DesktopSideRoad.h"
#include "rules/SettingsStorage.h"
#include "ui/tools/composer/ComposerRequest.h"
#include "ui/tools/composer/SavedRequestEdits.h"
#include "ui/tools/core/SettingsDocumentSend.h"

namespace corvane::e2e {
namespace {

// The desktop side in this process with its rules store; saves go to the
// real service, which keeps them in settings.xml.
class ComposerSavedRequestsRoad : public DesktopSideRoad {
protected:
    void SetUp() override {
        ServiceRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(StartService());
        ASSERT_TRUE(StartDesktopSide());
    }
    RulesStore& store() { return harness_->rules(); }
    CatalogSend Send() {
        return [this] { return SendRulesCatalogToService(store(), harness_->settingsQueue()); };
    }
    // The service has written what the store holds.
    ::testing::AssertionResult Saved() {
        const uint64_t revision = store().Catalog.CatalogRevision;
        const bool answered = Pump(
            [&] {
                for (const auto& a : harness_->SettingsAnswers())
                    if (a.Kind == 1 && a.Status == 0 && a.AuthoritativeRevision == revision) return true;
                return false;
            },
            20s);
        if (!answered) return ::testing::AssertionFailure() << "the service never confirmed revision " << revision;
        if (test::ReadFile(GetSettingsFilePath(RunMode::Embedded)) != store().Catalog.ToXmlText())
            return ::testing::AssertionFailure() << "settings.xml differs from the store";
        return ::testing::AssertionSuccess();
    }
    RulesCatalog FromFile() {
        RulesCatalog loaded;
        EXPECT_TRUE(loaded.LoadFile(GetSettingsFilePath(RunMode::Embedded), true));
        return loaded;
    }
};

TEST_F(ComposerSavedRequestsRoad, SavedRequestsLiveInTheServicesSettingsFile) {
    ComposerForm first;
    first.Method = "POST";
    first.Url = "https://api.example.net/v1/items?x=1";
    first.Header = "Content-Type: application/json\r\nX-Empty: \r\nContent-Length: 14";
    first.Body = "{\"id\": \"\xC3\xA9\"}\r\n";
    ComposerForm second = ClearRequest();
    second.Url = "http://[::1]:8080/";

    ASSERT_TRUE(SaveComposerRequest(store(), GetCurrentRequest(first, "Api"), Send()).Changed);
    ASSERT_TRUE(Saved());
    ASSERT_TRUE(SaveComposerRequest(store(), GetCurrentRequest(second, "Api"), Send()).Changed);
    ASSERT_TRUE(Saved());
    // The current request rides along.
    ASSERT_EQ(StoreCurrentRequest(store(), GetCurrentRequest(first, ""), Send()), CurrentRequestStore::Stored);
    ASSERT_TRUE(Saved());

    struct stat st {};
    ASSERT_EQ(::stat(GetSettingsFilePath(RunMode::Embedded).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "saved requests are the user's alone";

    RulesCatalog loaded = FromFile();
    std::vector<SavedRequestRow> rows = ListSavedRequests(loaded);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Name, "Api");
    EXPECT_EQ(rows[1].Name, "Api (2)");
    std::optional<size_t> at = FindSavedRequest(loaded, rows[0]);
    ASSERT_TRUE(at);
    ComposerForm restored = LoadRequest(loaded.SavedRequests[*at]);
    EXPECT_EQ(restored.Method, first.Method);
    EXPECT_EQ(restored.Url, first.Url);
    EXPECT_EQ(restored.Body, first.Body);
    EXPECT_EQ(loaded.SavedRequests[*at].Header, first.Header);
    EXPECT_EQ(loaded.ComposerRequest.Content, first.Body);

    ASSERT_TRUE(DeleteSavedRequest(store(), rows[0], Send()).Changed);
    ASSERT_TRUE(Saved());
    loaded = FromFile();
    ASSERT_EQ(loaded.SavedRequests.size(), 1u);
    EXPECT_EQ(loaded.SavedRequests[0].Name, "Api (2)");
    EXPECT_EQ(loaded.SavedRequests[0].Url, second.Url);
}

}  // namespace
}  // namespace corvane::e2e
