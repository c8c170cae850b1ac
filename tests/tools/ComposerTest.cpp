// The composer without windows: header lines, the Host line, templates, the
// send job, the current and saved requests in the catalog, the settings and
// the sender's session and input checks.

#include <gtest/gtest.h>

#include <map>

#include "tools/ComposerFixtures.h"
#include "tools/ToolsFixtures.h"
#include "ui/toolkit/AppHelpers.h"
#include "ui/toolkit/ProfileStore.h"
#include "ui/tools/composer/ComposerRequest.h"
#include "ui/tools/composer/ComposerSend.h"
#include "ui/tools/composer/ComposerSender.h"
#include "ui/model/capture/QueueUiDispatcher.h"
#include "support/TestSupport.h"
#include "ui/tools/composer/ComposerSettings.h"
#include "ui/tools/composer/SavedRequestEdits.h"
#include "ui/tools/composer/SubmittedTransaction.h"
#include "ui/model/HttpTransaction.h"
#include "ui/model/TransactionRecord.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/tools/core/SavedRequests.h"

namespace corvane {
namespace {

using test::MemoryProfile;

constexpr char kSection[] = "Settings\\HTTPSubmitter";

TEST(ComposerRequestTest, UpdateHostHeaderFollowsTheUrl) {
    struct Case {
        const char* url;
        const char* host;  // nullptr: no Host line
    };
    const Case cases[] = {
        {"http://example.com/a", "example.com"},
        {"http://example.com:80/a", "example.com"},
        {"https://example.com/a", "example.com"},
        {"http://example.com:443/", "example.com"},
        {"https://example.com:80/", "example.com"},
        {"http://example.com:8080/a?b", "example.com:8080"},
        {"https://[::1]:8080/", "[::1]:8080"},
        {"http://[::1]/", "[::1]"},
        {"example.com:8080/x", "example.com:8080"},  // no scheme: read as http://
        {"  http://spaced.example/  ", "spaced.example"},
        {"http://", nullptr},
        {"", nullptr},
        {"ftp://example.com/", nullptr},
    };
    for (const Case& c : cases) {
        ComposerForm form;
        form.Url = c.url;
        form.Header = "Accept: */*";
        UpdateHostHeader(form);
        if (c.host)
            EXPECT_EQ(form.Header, "Accept: */*\r\nHost: " + std::string(c.host) + "\r\n") << c.url;
        else
            EXPECT_EQ(form.Header, "Accept: */*") << c.url;
    }
}

TEST(ComposerRequestTest, RestTemplateSetsHeadersInTheirOrder) {
    ComposerForm form = ApplyRequestTemplate(RequestTemplate::RestApi);
    EXPECT_EQ(form.Method, "POST");
    EXPECT_EQ(form.Url, "http://api.example.net/?action=myaction");
    const std::string body = "{\r\n     \"id\": 12345,\r\n     \"email\": \"someone@example.net\",\r\n"
                             "     \"action\": \"myaction\"\r\n}";
    EXPECT_EQ(form.Body, body);
    EXPECT_EQ(form.Header, "User-Agent: " + UserAgentPresets()[0].Value +
                               "\r\nAccept: */*\r\nContent-Type: application/json\r\nHost: api.example.net\r\n"
                               "Connection: close\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n");
    EXPECT_EQ(GetBodyLanguage(form), EditorLanguage::Json);
    // Every template replaces what was on screen.
    for (int item = 1; item <= 5; ++item) {
        ComposerForm other = ApplyRequestTemplate(static_cast<RequestTemplate>(item));
        EXPECT_EQ(other.Method, "POST");
        EXPECT_NE(other.Header.find("Content-Length: " + std::to_string(other.Body.size()) + "\r\n"),
                  std::string::npos);
    }
    EXPECT_EQ(GetBodyLanguage(ApplyRequestTemplate(RequestTemplate::SoapApi)), EditorLanguage::Xml);
}

TEST(ComposerRequestTest, ClearRequestStartsFromTheProgramsOwnHeaders) {
    ComposerForm form = ClearRequest();
    EXPECT_EQ(form.Method, "GET");
    EXPECT_EQ(form.Url, "http://");
    EXPECT_EQ(form.Header, "User-Agent: " + GetAppUserAgent() + "\r\nAccept: */*");
    EXPECT_TRUE(form.Body.empty());
}

TEST(ComposerRequestTest, TheSendJobCarriesTheHostAndLengthOfWhatIsOnScreen) {
    ComposerForm form;
    form.Method = "  patch\t";
    form.Url = "  http://new.example:8080/p ";
    form.Header = "Host: old.example\r\nContent-Length: 1\r\nX-A: 1\r\n\r\n";
    form.Body = "four";
    ComposerSendJob job = PrepareComposerSend(form, 2);
    EXPECT_EQ(job.Method, "PATCH");
    EXPECT_EQ(job.Url, "http://new.example:8080/p");
    EXPECT_EQ(job.Headers, "Host: new.example:8080\r\nContent-Length: 4\r\nX-A: 1");
    EXPECT_EQ(job.Body, "four");
    EXPECT_EQ(job.ProtocolMode, 2);
    // The screen shows what was sent.
    EXPECT_EQ(form.Header, "Host: new.example:8080\r\nContent-Length: 4\r\nX-A: 1\r\n");
    EXPECT_EQ(PrepareComposerSend(form, 7).ProtocolMode, 0);
}

TEST(ComposerRequestTest, ACapturedRequestFillsTheForm) {
    ComposerForm form = FormFromCapturedRequest("POST", "http://h.example:81/x",
                                                "POST /x HTTP/1.1\r\nHost: h.example:81\r\nX-A: 1\r\n\r\n", "abc");
    EXPECT_EQ(form.Method, "POST");
    EXPECT_EQ(form.Header, "Host: h.example:81\r\nX-A: 1\r\nContent-Length: 3\r\n");
    // A header text without a line end starts from nothing.
    form = FormFromCapturedRequest("GET", "http://h.example/", "GET / HTTP/1.1", "");
    EXPECT_EQ(form.Header, "Host: h.example\r\n");
}

TEST(ComposerRequestTest, EditAndSubmitTakesMethodUrlHeadersAndTextBody) {
    HttpTransaction t;
    t.Url = "https://h.example/p?q=1";
    t.Request.HeaderText = "PUT /p?q=1 HTTP/1.1\r\nHost: h.example\r\nX-A: 1\r\nContent-Length: 5\r\n\r\n";
    ASSERT_EQ(t.Request.AddBlockCopy(1, "hello", 5, 0), 0);
    ComposerForm form = FormFromTransaction(t);
    EXPECT_EQ(form.Method, "PUT");
    EXPECT_EQ(form.Url, t.Url);
    EXPECT_EQ(form.Header, "Host: h.example\r\nX-A: 1\r\nContent-Length: 5\r\n");
    EXPECT_EQ(form.Body, "hello");
    EXPECT_EQ(DefaultSaveName(form), "h.example");
    form.Url = "http://";
    EXPECT_EQ(DefaultSaveName(form), "");
}

class ComposerStoreTest : public ::testing::Test {
protected:
    void SetUp() override { store.Catalog = test::TwoProfileCatalog(); }
    CatalogSend Sender() {
        return [this] {
            ++sends;
            return sendWorks;
        };
    }
    RulesStore store;
    int sends = 0;
    bool sendWorks = true;
};

TEST_F(ComposerStoreTest, TheCurrentRequestKeepsBodiesUpTo4096Bytes) {
    ComposerForm form;
    form.Method = "POST";
    form.Url = "http://h/";
    form.Body = std::string(4096, 'b');
    EXPECT_EQ(StoreCurrentRequest(store, GetCurrentRequest(form, ""), Sender()), CurrentRequestStore::Stored);
    EXPECT_EQ(store.Catalog.ComposerRequest.Content.size(), 4096u);
    EXPECT_EQ(sends, 1);

    form.Body = std::string(4097, 'c');
    EXPECT_EQ(StoreCurrentRequest(store, GetCurrentRequest(form, ""), Sender()), CurrentRequestStore::BodyTooLarge);
    EXPECT_EQ(store.Catalog.ComposerRequest.Content, std::string(4096, 'b'));
    EXPECT_EQ(sends, 1);

    store.PublishBusy = true;
    form.Body = "small";
    EXPECT_EQ(StoreCurrentRequest(store, GetCurrentRequest(form, ""), Sender()), CurrentRequestStore::Busy);
    EXPECT_EQ(store.Catalog.ComposerRequest.Content, std::string(4096, 'b'));

    store.PublishBusy = false;
    sendWorks = false;
    EXPECT_EQ(StoreCurrentRequest(store, GetCurrentRequest(form, ""), Sender()), CurrentRequestStore::NotSent);
    EXPECT_EQ(store.Catalog.ComposerRequest.Content, std::string(4096, 'b'));
}

SavedRequest Named(std::string name, std::string url, std::string body = "") {
    SavedRequest r;
    r.Name = std::move(name);
    r.Method = "POST";
    r.Url = std::move(url);
    r.Header = "Content-Type: text/plain";
    r.Content = std::move(body);
    return r;
}

TEST_F(ComposerStoreTest, SavingNamesCollisionsAndSaysWhyALimitKeptARequestOut) {
    EXPECT_TRUE(SaveComposerRequest(store, Named(" Api ", "http://h/1"), Sender()).Changed);
    EXPECT_TRUE(SaveComposerRequest(store, Named("Api", "http://h/2"), Sender()).Changed);
    ASSERT_EQ(store.Catalog.SavedRequests.size(), 2u);
    EXPECT_EQ(store.Catalog.SavedRequests[0].Name, "Api");
    EXPECT_EQ(store.Catalog.SavedRequests[1].Name, "Api (2)");
    EXPECT_EQ(sends, 2);

    struct Case {
        const char* name;
        SavedRequest request;
        std::string text;
    };
    const Case cases[] = {
        {"duplicate: silent", Named("Other", "http://h/1"), ""},
        {"blank name: silent", Named("  ", "http://h/9"), ""},
        {"body", Named("b", "http://h/3", std::string(4097, 'x')), "Request body is too large to save (limit 4 KB)."},
        {"name", Named(std::string(129, 'n'), "http://h/4"), "Request name is too long to save (limit 128 bytes)."},
        {"url", Named("u", "http://h/" + std::string(16384, 'u')), "Request URL is too long to save (limit 16 KB)."},
    };
    for (const Case& c : cases) {
        SavedRequestEdit edit = SaveComposerRequest(store, c.request, Sender());
        EXPECT_FALSE(edit.Changed) << c.name;
        EXPECT_EQ(edit.StatusText, c.text) << c.name;
    }
    SavedRequest headers = Named("h", "http://h/5");
    headers.Header = std::string(1048577, 'h');
    EXPECT_EQ(SaveComposerRequest(store, headers, Sender()).StatusText,
              "Request headers are too large to save (limit 1 MB).");
    EXPECT_EQ(store.Catalog.SavedRequests.size(), 2u);
    EXPECT_EQ(sends, 2);

    // A full list.
    store.Catalog.SavedRequests.resize(kComposerSavedRequestLimits.MaxCount);
    for (size_t i = 2; i < store.Catalog.SavedRequests.size(); ++i)
        store.Catalog.SavedRequests[i] = Named("r" + std::to_string(i), "http://h/r" + std::to_string(i));
    EXPECT_EQ(SaveComposerRequest(store, Named("one more", "http://h/more"), Sender()).StatusText,
              "No more requests can be saved (limit 10000).");
}

TEST_F(ComposerStoreTest, ASaveTheServiceCannotTakeIsRolledBackWithAMessage) {
    sendWorks = false;
    SavedRequestEdit edit = SaveComposerRequest(store, Named("Api", "http://h/1"), Sender());
    EXPECT_FALSE(edit.Changed);
    EXPECT_NE(edit.StatusText.find("No changes were applied"), std::string::npos);
    EXPECT_TRUE(store.Catalog.SavedRequests.empty());

    sendWorks = true;
    store.PublishBusy = true;
    edit = SaveComposerRequest(store, Named("Api", "http://h/1"), Sender());
    EXPECT_FALSE(edit.Changed);
    EXPECT_NE(edit.StatusText.find("pending"), std::string::npos);
    EXPECT_TRUE(store.Catalog.SavedRequests.empty());
}

TEST_F(ComposerStoreTest, RowsFindTheirRequestAfterTheListChanged) {
    for (const char* name : {"a", "b", "c"}) {
        ASSERT_TRUE(SaveComposerRequest(store, Named(name, std::string("http://h/") + name), Sender()).Changed);
    }
    std::vector<SavedRequestRow> rows = ListSavedRequests(store.Catalog);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].Name, "c");
    // Something else removes "a" while the pop-up shows its rows: row 1 is
    // still "b", though "b" now sits at position 0.
    store.Catalog.SavedRequests.erase(store.Catalog.SavedRequests.begin());
    EXPECT_EQ(FindSavedRequest(store.Catalog, rows[1]), std::optional<size_t>(0));
    EXPECT_TRUE(DeleteSavedRequest(store, rows[2], Sender()).Changed);
    ASSERT_EQ(store.Catalog.SavedRequests.size(), 1u);
    EXPECT_EQ(store.Catalog.SavedRequests[0].Name, "b");
    // A row whose request is gone deletes nothing.
    SavedRequestEdit gone = DeleteSavedRequest(store, rows[0], Sender());
    EXPECT_FALSE(gone.Changed);
    EXPECT_FALSE(gone.StatusText.empty());
    EXPECT_EQ(store.Catalog.SavedRequests.size(), 1u);
    // Same name, other content: not the row's request.
    store.Catalog.SavedRequests[0].Content = "changed";
    EXPECT_FALSE(FindSavedRequest(store.Catalog, rows[1]));
}

TEST(ComposerSettingsTest, AnEmptyProfileShowsTheDefaults) {
    MemoryProfile profile;
    ComposerSettingsForm form;
    LoadComposerSettings(profile, form);
    UpdateProxyControls(profile, form);
    EXPECT_EQ(form.CheckedProxyRadio, 0);
    EXPECT_EQ(form.PortText, "80");
    EXPECT_TRUE(form.Redirect);
    EXPECT_FALSE(form.Auth);
    EXPECT_FALSE(form.Cookies);
    EXPECT_FALSE(form.ProxyFieldsEnabled);
}

TEST(ComposerSettingsTest, SavingKeepsAnEmptiedServerAndReadsThePortAsASignedNumber) {
    MemoryProfile profile;
    profile.texts[MemoryProfile::Key(kSection, "ProxyServer")] = "proxy.example";
    ComposerSettingsForm form;
    LoadComposerSettings(profile, form);
    form.CheckedProxyRadio = 2;  // a radio click saves at once; Cancel keeps it
    form.ServerText.clear();
    form.PortText = "12ab";
    form.Auth = true;
    SaveComposerSettings(form, profile);
    UpdateProxyControls(profile, form);
    EXPECT_TRUE(form.ProxyFieldsEnabled);
    ComposerSettings s = ReadComposerSettings(profile);
    EXPECT_EQ(s.ProxyMode, 2);
    EXPECT_EQ(s.ProxyServer, "proxy.example");
    EXPECT_EQ(s.ProxyPort, 0);
    EXPECT_EQ(s.Auth, 1);
    EXPECT_EQ(s.Redirect, 1);

    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{"8080", 8080}, {"-5", -5}, {"+7", 7}, {" 42 ", 42}, {"", 0}, {"abc", 0}, {"1.5", 0},
                 {"99999999999", 0}, {"--1", 0}, {"+-1", 0}};
    for (const Case& c : cases) EXPECT_EQ(ReadSignedNumber(c.text), c.value) << c.text;
}

TEST(ComposerSenderTest, TheSessionFollowsTheProxyModeAndTrustsTheServiceRootOnlyThroughIt) {
    CaptureRoute route;
    route.Mode = RunMode::Embedded;
    route.ServiceProxyPort = 9911;
    route.ServiceRootCertificate = "DER";
    struct Case {
        const char* name;
        int32_t mode;
        RunMode run;
        std::string server;
        int32_t port;
        bool ok;
        http::ProxyKind kind;
        std::string host;
        uint16_t proxyPort;
        bool trustsRoot;
    };
    const Case cases[] = {
        {"0 embedded: the service", 0, RunMode::Embedded, "", 80, true, http::ProxyKind::Explicit, "127.0.0.1", 9911, true},
        {"0 system: the environment", 0, RunMode::System, "", 80, true, http::ProxyKind::Environment, "", 0, false},
        {"1: none", 1, RunMode::Embedded, "x", 80, true, http::ProxyKind::None, "", 0, false},
        {"2: manual", 2, RunMode::Embedded, "proxy.example", 3128, true, http::ProxyKind::Explicit, "proxy.example", 3128,
         false},
        {"2: manual at the service", 2, RunMode::Embedded, "127.0.0.1", 9911, true, http::ProxyKind::Explicit,
         "127.0.0.1", 9911, true},
        {"5 counts as manual", 5, RunMode::Embedded, "localhost", 9911, true, http::ProxyKind::Explicit, "localhost",
         9911, true},
        {"2: empty server", 2, RunMode::Embedded, "", 80, false, {}, "", 0, false},
        {"2: port 0", 2, RunMode::Embedded, "p", 0, false, {}, "", 0, false},
        {"2: port 65536", 2, RunMode::Embedded, "p", 65536, false, {}, "", 0, false},
        {"2: server with a line break", 2, RunMode::Embedded, "p\r\nX: 1", 80, false, {}, "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComposerSettings settings;
        settings.ProxyMode = c.mode;
        settings.ProxyServer = c.server;
        settings.ProxyPort = c.port;
        route.Mode = c.run;
        Result<ComposerSession> session = OpenComposerSession(settings, route);
        ASSERT_EQ(session.ok(), c.ok);
        if (!c.ok) {
            EXPECT_NE(session.error().find("port from 1 to 65535"), std::string::npos);
            continue;
        }
        EXPECT_EQ(session.value().Proxy.Kind, c.kind);
        EXPECT_EQ(session.value().Proxy.Host, c.host);
        EXPECT_EQ(session.value().Proxy.Port, c.proxyPort);
        EXPECT_EQ(session.value().Proxy.ExtraRootCertificate.empty(), !c.trustsRoot);
        EXPECT_EQ(session.value().UserAgent, GetAppUserAgent());
    }
    ComposerSettings empty;
    empty.ProxyPort = 80;
    EXPECT_EQ(GetProxyText(empty), ":80");
}

TEST(ComposerSenderTest, HeaderLinesAreReadOrRefusedByName) {
    Result<std::vector<http::HeaderLine>> ok = ParseComposerHeaders("A: 1\r\nB:\r\n\r\nC:  spaced value \nD:x");
    ASSERT_TRUE(ok.ok()) << ok.error();
    ASSERT_EQ(ok.value().size(), 4u);
    EXPECT_EQ(ok.value()[1].Name, "B");
    EXPECT_EQ(ok.value()[1].Value, "");
    EXPECT_EQ(ok.value()[2].Value, "spaced value");
    EXPECT_EQ(ok.value()[3].Value, "x");
    struct Case {
        std::string text;
        std::string named;
    } bad[] = {{"A: 1\r\nno colon", "no colon"},
               {" Folded: 1", " Folded: 1"},
               {"Bad Name: 1", "Bad Name: 1"},
               {"A: 1\rB: 2", "A: 1\\rB: 2"},
               {std::string("A: 1\0", 5), "A: 1\\0"},
               {": empty name", ": empty name"}};
    for (const Case& c : bad) {
        Result<std::vector<http::HeaderLine>> r = ParseComposerHeaders(c.text);
        ASSERT_FALSE(r.ok()) << c.named;
        EXPECT_EQ(r.error(), "The header line is not valid: " + c.named);
    }
}

TEST(ComposerSenderTest, RefusedInputSaysWhatWasWrongAndSendsNothing) {
    ComposerSendOptions options;
    options.Settings.ProxyMode = 1;
    std::vector<std::string> statuses;
    ComposerStatusSink sink = [&](const std::string& s) { statuses.push_back(s); };
    HttpRequestSpec spec;
    spec.Url = "http://127.0.0.1:9/";
    spec.Method = "GET\r\nX: 1";
    http::TransferResult r = SendComposerRequest(spec, options, sink);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(GetLastErrorText(r), "The method is not valid: GET\\r\\nX: 1");
    spec.Method = "GET";
    spec.Url = "ftp://127.0.0.1:9/";
    r = SendComposerRequest(spec, options, sink);
    EXPECT_EQ(GetLastErrorText(r), "Only http:// and https:// addresses can be sent, not ftp://.");
    EXPECT_TRUE(statuses.empty());
    // The manual proxy without a server fails when the send starts.
    options.Settings.ProxyMode = 2;
    spec.Url = "http://127.0.0.1:9/";
    r = SendComposerRequest(spec, options, sink);
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(GetLastErrorText(r).find("\":80\""), std::string::npos) << GetLastErrorText(r);

    http::TransferResult bare;
    bare.Code = CURLE_COULDNT_CONNECT;
    EXPECT_EQ(GetLastErrorText(bare), "Error Code: 7");
    bare.Ok = true;
    EXPECT_EQ(GetLastErrorText(bare), "");
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(SubmittedTransactionTest, TheNewestOfTheLastTenRecordsOfThisProgram) {
    std::vector<std::unique_ptr<TransactionRecord>> records;
    auto add = [&](const char* app) {
        records.push_back(std::make_unique<TransactionRecord>());
        records.back()->App = app;
        records.back()->Id = static_cast<uint32_t>(records.size());
    };
    add("CorvaneUI x64");  // 1: outside the window below
    for (int i = 0; i < 9; ++i) add("curl x64");
    EXPECT_EQ(FindSubmittedTransaction(records, "CorvaneUI")->Id, 1u);
    add("chrome x64");  // the first one leaves the last ten
    EXPECT_EQ(FindSubmittedTransaction(records, "CorvaneUI"), nullptr);
    add("corvaneui x64");
    add("CorvaneUIHelper x64");  // another program whose name starts alike
    records.push_back(nullptr);  // an emptied entry
    add("CORVANEUI");
    EXPECT_EQ(FindSubmittedTransaction(records, "CorvaneUI")->Id, records.size());
    records.pop_back();
    EXPECT_EQ(FindSubmittedTransaction(records, "CorvaneUI")->App, "corvaneui x64");
    EXPECT_EQ(FindSubmittedTransaction(records, ""), nullptr);
    EXPECT_EQ(FindSubmittedTransaction({}, "CorvaneUI"), nullptr);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

class ComposerSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.Catalog = test::TwoProfileCatalog();
        events.Done = [this](bool ok) { ended = ok ? 1 : 0; };
        form.Method = "get";
        form.Url = "ftp://files.example/";  // refused before any connection
        form.Header = "Accept: */*";
        form.Body = "b";
    }
    ComposerSendContext Context(ComposerSendRunner& runner) {
        return ComposerSendContext{store, [this] { ++sends; return true; }, profile, runner, false, {}, {}};
    }
    bool RunUntilEnded() {
        return test::WaitUntil([&] {
            dispatcher.RunPending();
            return ended >= 0;
        });
    }
    RulesStore store;
    MemoryProfile profile;
    FakeClock clock;
    QueueUiDispatcher dispatcher{clock};
    ComposerSendRunner::Events events;
    ComposerForm form;
    int sends = 0;
    int ended = -1;
};

TEST_F(ComposerSendTest, APausedCaptureStoresAndSendsNothing) {
    ComposerSendRunner runner(dispatcher, events);
    ComposerSendContext context = Context(runner);
    context.CapturePaused = true;
    EXPECT_EQ(StartComposerSend(form, 2, context), ComposerSendStart::CapturePaused);
    EXPECT_FALSE(runner.Busy());
    EXPECT_EQ(sends, 0);
    EXPECT_EQ(store.Catalog.ComposerRequest.Url, "http://");
    EXPECT_FALSE(profile.GetProfileInt(kSection, "ProtocolMode"));
}

TEST_F(ComposerSendTest, ASendKeepsTheRequestAndItsProtocolModeThenRuns) {
    ComposerSendRunner runner(dispatcher, events);
    ComposerSendContext context = Context(runner);
    EXPECT_EQ(StartComposerSend(form, 1, context), ComposerSendStart::Started);
    EXPECT_EQ(StartComposerSend(form, 1, context), ComposerSendStart::AlreadySending);
    EXPECT_EQ(store.Catalog.ComposerRequest.Url, "ftp://files.example/");
    EXPECT_EQ(store.Catalog.ComposerRequest.Header, "Accept: */*\r\nContent-Length: 1\r\n");
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(profile.GetProfileInt(kSection, "ProtocolMode"), 1);
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(ended, 0);
    EXPECT_FALSE(runner.Busy());

    // While a publish step owns the catalog the request is sent, not kept.
    store.PublishBusy = true;
    form.Url = "ftp://other.example/";
    ended = -1;
    EXPECT_EQ(StartComposerSend(form, 0, context), ComposerSendStart::Started);
    EXPECT_EQ(store.Catalog.ComposerRequest.Url, "ftp://files.example/");
    ASSERT_TRUE(RunUntilEnded());
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(SavedRequestListTest, RowColoursFollowTheThemeAndTheSelection) {
    constexpr COLORREF text = RGB(1, 2, 3), back = RGB(4, 5, 6);
    struct Case {
        bool dark, selected;
        SavedRequestRowLook look;
    };
    const Case cases[] = {
        {true, true, {false, RGB(0xF0, 0xF0, 0xF0), 0x775533}},  // blue-grey: red 0x33, green 0x55, blue 0x77
        {true, false, {false, text, back}},
        {false, true, {true, text, back}},
        {false, false, {false, text, back}},
    };
    for (const Case& c : cases) {
        const SavedRequestRowLook look = SavedRequestRowColors(c.dark, c.selected, text, back);
        EXPECT_EQ(look.SystemHighlight, c.look.SystemHighlight) << c.dark << c.selected;
        EXPECT_EQ(look.Text, c.look.Text) << c.dark << c.selected;
        EXPECT_EQ(look.Back, c.look.Back) << c.dark << c.selected;
    }
    EXPECT_EQ(GetRValue(kSavedRequestSelectedBack), 0x33u);
    EXPECT_EQ(GetBValue(kSavedRequestSelectedBack), 0x77u);
}

}  // namespace
}  // namespace corvane
