// The web service's side of the commands: form encoding, the update reply and
// what it leads to, the shared-log gates, the samples, the help pages, the
// root-certificate wait, and the libcurl client against a loopback server.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Clock.h"
#include "ui/model/HttpTransaction.h"
#include "ui/model/SessionFile.h"
#include "ui/model/capture/QueueUiDispatcher.h"
#include "ui/shell/commands/WebCommands.h"
#include "ui/shell/commands/WebService.h"
#include "ui/toolkit/ProfileStore.h"

namespace corvane {
namespace {

class MemoryProfile final : public IProfileStore {
public:
    static std::string Key(std::string_view s, std::string_view e) { return std::string(s) + "\\" + std::string(e); }
    std::optional<int> GetProfileInt(std::string_view s, std::string_view e) const override {
        auto it = ints.find(Key(s, e));
        return it == ints.end() ? std::nullopt : std::optional<int>(it->second);
    }
    Status WriteProfileInt(std::string_view s, std::string_view e, int v) override {
        ints[Key(s, e)] = v;
        return {};
    }
    std::optional<std::string> GetProfileString(std::string_view s, std::string_view e) const override {
        auto it = texts.find(Key(s, e));
        return it == texts.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    Status WriteProfileString(std::string_view s, std::string_view e, std::string_view v) override {
        texts[Key(s, e)] = std::string(v);
        return {};
    }
    std::map<std::string, int> ints;
    std::map<std::string, std::string> texts;
};

// Answers every request with one canned reply and keeps the requests.
class CannedClient final : public WebClient {
public:
    WebReply Send(const WebRequest& request, const http::CancelToken*) override {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        return reply;
    }
    std::mutex mutex;
    WebReply reply;
    std::vector<WebRequest> requests;
};

class BarHost final : public WebCommandHost {
public:
    bool OfferUpdateBar() override {
        ++bars;
        return barAnswer;
    }
    void ShowUpdatePopup(const std::string& text) override { popups.push_back(text); }
    bool barAnswer = true;
    int bars = 0;
    std::vector<std::string> popups;
};

TEST(WebService, UrlEncodeFormValue) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"%41", "%2541"},
        {"a b&c=d", "a%20b%26c%3dd"},
        {"Az09!'()*-./:_~", "Az09!'()*-./:_~"},
        {"\xC3\xA9+", "%c3%a9%2b"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(UrlEncodeFormValue(c.in), c.out) << c.in;
    std::string fifty;
    for (int i = 0; i < 50; ++i) fifty += "%20";
    EXPECT_EQ(UrlEncodeFormValue(std::string(50, ' ')), fifty);
    EXPECT_EQ(FeedbackFormBody("me@x.test", "3.0.0.0", "100% %41"),
              "email=me%40x.test&ver=3.0.0.0&description=100%25%20%2541");
}

TEST(WebService, UpdateReplyParsing) {
    struct Case {
        const char* name;
        std::string body;
        bool accepted;
        int status;
        const char* version;
    } cases[] = {
        {"three breaks", "755\r\n9.9.9.9\r\nthree\r\nrest", true, 755, "9.9.9.9"},
        {"two breaks", "755\r\n9.9.9.9\r\nthree", false, 0, ""},
        {"empty", "", false, 0, ""},
        {"status read like atoi", "760abc\r\n1.2.3.4\r\n\r\n", true, 760, "1.2.3.4"},
        {"third break past 1023 bytes", "755\r\n9.9.9.9\r\n" + std::string(1100, 'x') + "\r\n", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<UpdateInfo> info = ParseUpdateReply(c.body);
        ASSERT_EQ(info.has_value(), c.accepted);
        if (!info) continue;
        EXPECT_EQ(info->Status, c.status);
        EXPECT_EQ(info->LatestVersion, c.version);
    }
}

TEST(WebService, UpdateDecisions) {
    using A = UpdateDecision::Action;
    struct Case {
        const char* name;
        int status;
        const char* latest;
        const char* stored;
        bool forced;
        A action;
        bool write;
        bool newerText;
    } cases[] = {
        {"newer, automatic", 755, "9.9.9.9", "", false, A::OfferBar, true, true},
        {"already told, automatic", 755, "9.9.9.9", "9.9.9.9", false, A::Nothing, false, false},
        {"already told, forced", 755, "9.9.9.9", "9.9.9.9", true, A::ShowPopup, true, true},
        {"equal versions, forced", 760, "3.0.0.0", "", true, A::ShowPopup, true, false},
        {"equal versions, automatic", 760, "3.0.0.0", "", false, A::Nothing, true, false},
        {"other status, forced", 200, "9.9.9.9", "", true, A::Nothing, true, false},
        {"unparsable version, forced", 755, "nine", "", true, A::ShowPopup, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UpdateDecision d = DecideUpdate(UpdateInfo{c.status, c.latest, "", ""}, c.stored, "3.0.0.0", c.forced);
        EXPECT_EQ(d.Do, c.action);
        EXPECT_EQ(d.WriteVersion, c.write);
        if (d.Do == A::ShowPopup) {
            EXPECT_EQ(d.Text.find("new version") != std::string::npos, c.newerText) << d.Text;
        }
    }
}

class UpdateFixture : public ::testing::Test {
protected:
    UpdateFixture() : dispatcher(clock), workers(dispatcher) {}
    void Run(UpdateCheck& check, bool forced, int today) {
        check.StartUpdateCheck(forced, today);
        workers.JoinAll();
        dispatcher.RunPending();
    }
    FakeClock clock;
    QueueUiDispatcher dispatcher;
    WebWorkers workers;
    MemoryProfile profile;
    CannedClient client;
    BarHost host;
};

TEST_F(UpdateFixture, OncePerDayOfTheYear) {
    client.reply = {true, 200, false, "755\r\n9.9.9.9\r\n\r\n"};
    UpdateCheck check(profile, workers, client, host, "https://updates.test", "3.0.0.0");
    Run(check, false, 100);
    Run(check, false, 100);
    EXPECT_EQ(client.requests.size(), 1u);
    EXPECT_EQ(client.requests[0].Url, "https://updates.test/tools/checkupdate2.ashx?ver=3.0.0.0");
    EXPECT_EQ(profile.ints["Settings\\UpdateDay"], 100);
    EXPECT_EQ(profile.texts["Settings\\UpdateVer"], "9.9.9.9");
    EXPECT_EQ(host.bars, 1);
    // The same day a year later: still the stored day, so no check.
    Run(check, false, 100);
    EXPECT_EQ(client.requests.size(), 1u);
    Run(check, true, 100);
    EXPECT_EQ(client.requests.size(), 2u);
    EXPECT_EQ(host.popups.size(), 1u);
}

TEST_F(UpdateFixture, AShownBarLeavesTheVersionUnwritten) {
    client.reply = {true, 200, false, "755\r\n9.9.9.9\r\n\r\n"};
    host.barAnswer = false;
    UpdateCheck check(profile, workers, client, host, "https://updates.test", "3.0.0.0");
    Run(check, false, 7);
    EXPECT_EQ(host.bars, 1);
    EXPECT_EQ(profile.texts.count("Settings\\UpdateVer"), 0u);
}

TEST_F(UpdateFixture, FailedOrUnconfiguredChecksStaySilent) {
    client.reply = {false, 500, false, ""};
    UpdateCheck check(profile, workers, client, host, "https://updates.test", "3.0.0.0");
    Run(check, true, 7);
    EXPECT_TRUE(host.popups.empty());
    EXPECT_EQ(profile.texts.count("Settings\\UpdateVer"), 0u);

    UpdateCheck unconfigured(profile, workers, client, host, "", "3.0.0.0");
    Run(unconfigured, true, 8);
    EXPECT_EQ(client.requests.size(), 1u);
}

TEST_F(UpdateFixture, ResultsAfterShutdownAreDropped) {
    client.reply = {true, 200, false, "755\r\n9.9.9.9\r\n\r\n"};
    UpdateCheck check(profile, workers, client, host, "https://updates.test", "3.0.0.0");
    check.StartUpdateCheck(true, 1);
    workers.Shutdown();
    dispatcher.RunPending();
    EXPECT_TRUE(host.popups.empty());
    EXPECT_FALSE(workers.Start([](const http::CancelToken&) {}));
}

TEST(WebService, LaterBarChoice) {
    struct Case {
        const char* name;
        bool firstRun, barShown;
        int askMissed, surveyShown;
        LaterBar bar;
    } cases[] = {
        {"feedback not yet answered", false, false, 0, 0, LaterBar::Feedback},
        {"never on a first run", true, false, 0, 0, LaterBar::None},
        {"never over another bar", false, true, 0, 0, LaterBar::None},
        {"survey once feedback was answered", false, false, 1, 0, LaterBar::Survey},
        {"nothing once both were", false, false, 1, 1, LaterBar::None},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseLaterBar(c.firstRun, c.barShown, c.askMissed, c.surveyShown), c.bar) << c.name;
}

TEST(WebService, MissedFeaturesOkRule) {
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {{std::string(9, 'x'), false}, {std::string(10, 'x'), true}, {std::string(9, 'y'), false},
                 {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", false}};
    for (const Case& c : cases) EXPECT_EQ(MissedFeaturesOkEnabled(c.text), c.ok) << c.text;
}

TEST(WebService, SampleRequestsInOrder) {
    FakeClock clock;
    QueueUiDispatcher dispatcher(clock);
    WebWorkers workers(dispatcher);
    RecordingSampleSender sender;
    ASSERT_TRUE(StartSampleTraffic(workers, sender, "https://svc.test/", "Corvane/3.0.0.0"));
    workers.JoinAll();
    const std::vector<SampleRequest> sent = sender.Requests();
    ASSERT_EQ(sent.size(), 6u);
    const char* paths[] = {"/samples/json", "/samples/xml", "/samples/html", "/samples/css", "/samples/js", "/samples/png"};
    const char* methods[] = {"POST", "POST", "GET", "GET", "GET", "GET"};
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].Url, std::string("https://svc.test") + paths[i]);
        EXPECT_EQ(sent[i].Method, methods[i]);
        EXPECT_EQ(sent[i].ProtocolMode, 2);
    }
    EXPECT_EQ(sent[0].Headers, "Content-Type: application/json\r\nUser-Agent: Corvane/3.0.0.0");
    EXPECT_EQ(sent[1].Headers, "Content-Type: application/xml\r\nUser-Agent: Corvane/3.0.0.0");
    EXPECT_NE(sent[0].Body.find("\"Apple\""), std::string::npos);
    EXPECT_NE(sent[1].Body.find("<fruit>"), std::string::npos);
    EXPECT_TRUE(sent[2].Body.empty() && sent[2].Headers.empty());
    EXPECT_FALSE(StartSampleTraffic(workers, sender, "", "x"));
}

TEST(WebService, ShareLogGatesAndId) {
    EXPECT_TRUE(ShareLogFits(1048576));
    EXPECT_FALSE(ShareLogFits(1048577));
    const std::string reply = std::string(150, 'k');
    EXPECT_EQ(ShareLogIdFromReply(reply), std::string(99, 'k'));
    EXPECT_EQ(ShareLogIdFromReply(std::string("abc\0def", 7)), "abc");
    EXPECT_EQ(ShareLogUrl("https://svc.test", "3.0.0.0", "a b&id=x"),
              "https://svc.test/tools/sharelogs.aspx?ver=3.0.0.0&id=a%20b%26id%3dx");

    CannedClient client;
    client.reply = {true, 200, false, reply};
    EXPECT_EQ(UploadSharedLog(client, "https://svc.test", "3.0.0.0", "<session/>"), std::string(99, 'k'));
    EXPECT_EQ(client.requests[0].Method, "POST");
    EXPECT_EQ(client.requests[0].Url, "https://svc.test/tools/sharelogs.aspx?ver=3.0.0.0&id=");
    EXPECT_EQ(client.requests[0].Body, "<session/>");
    client.reply = {true, 200, false, std::string("<doc/>\0tail", 11)};
    EXPECT_EQ(DownloadSharedLog(client, "https://svc.test", "3.0.0.0", "ID1"), "<doc/>");
    EXPECT_EQ(client.requests[1].MaxBodyBytes, kShareLogMaxDownloadBytes);
    client.reply = {false, 404, false, ""};
    EXPECT_EQ(DownloadSharedLog(client, "https://svc.test", "3.0.0.0", "ID1"), "");
    EXPECT_EQ(UploadSharedLog(client, "", "3.0.0.0", "<s/>"), "");
}

TEST(WebService, SharedLogRedactsCredentialsInACopy) {
    HttpTransaction t;
    t.Id = 1;
    t.Url = "http://x.test/";
    t.Request.HeaderText =
        "GET / HTTP/1.1\r\nHost: x.test\r\nAuthorization: Bearer s3cret\r\ncookie: id=42\r\nProxy-Authorization: "
        "Basic Zm9v\r\n\r\n";
    t.Response.HeaderText = "HTTP/1.1 200 OK\r\nSet-Cookie: sid=abc; HttpOnly\r\nX-Auth: keep\r\n\r\n";
    t.Response.AddBlockCopy(1, "body", 4, 1);
    const std::string original = t.Request.HeaderText;
    const std::string text = BuildSharedLogText({&t});
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(text.find("id=42"), std::string::npos);
    EXPECT_EQ(text.find("Zm9v"), std::string::npos);
    EXPECT_EQ(text.find("sid=abc"), std::string::npos);
    EXPECT_EQ(t.Request.HeaderText, original);
    TransactionList back;
    ASSERT_TRUE(LoadSessionFromString(back, text));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->Request.HeaderText,
              std::string("GET / HTTP/1.1\r\nHost: x.test\r\nAuthorization: ") + kRedactedValue + "\r\ncookie: " +
                  kRedactedValue + "\r\nProxy-Authorization: " + kRedactedValue + "\r\n\r\n");
    EXPECT_NE(back[0]->Response.HeaderText.find("X-Auth: keep"), std::string::npos);
    EXPECT_EQ(back[0]->Response.Blocks.size(), 0u);
}

TEST(WebService, HelpLinks) {
    const HelpLink* manual = FindHelpLink(32858);
    ASSERT_NE(manual, nullptr);
    const auto none = [](const std::string&) { return false; };
    const auto present = [](const std::string& p) { return p == "/opt/corvane/manual.pdf"; };
    EXPECT_EQ(ResolveHelpTarget(*manual, "/opt/corvane", "https://site.test/", present), "/opt/corvane/manual.pdf");
    EXPECT_EQ(ResolveHelpTarget(*manual, "/opt/corvane", "https://site.test/", none),
              "https://site.test/manual/manual.html?utm_source=app&utm_medium=help&utm_term=manual&utm_campaign=desktop");
    EXPECT_EQ(ResolveHelpTarget(*manual, "/opt/corvane", "", none), "");
    const HelpLink* contact = FindHelpLink(33374);
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(contact->Document, nullptr);
    EXPECT_EQ(ResolveHelpTarget(*contact, "/opt/corvane", "https://site.test", present),
              "https://site.test/contact.html?utm_source=app&utm_medium=contact&utm_campaign=desktop");
    EXPECT_EQ(FindHelpLink(12345), nullptr);
}

class CertHost final : public RootCertificateHost {
public:
    void SendEngineCommand(uint32_t command) override { log.push_back("engine " + std::to_string(command)); }
    void SendRulesCatalog() override { log.push_back("catalog"); }
    void ShowFirstInstallBox() override { log.push_back("box"); }
    void StartSamples() override { log.push_back("samples"); }
    std::vector<std::string> log;
};

TEST(WebService, RootCertificateInstallWaitsForTheStore) {
    FakeClock clock;
    QueueUiDispatcher dispatcher(clock);
    CertHost host;
    bool rootFlag = false;
    int looks = 0;
    bool found = false;
    RootCertificateInstall install(dispatcher, host, [&] { return ++looks, found; }, rootFlag, clock);
    std::vector<std::pair<bool, std::string>> answers;
    const auto done = [&](bool ok, const std::string& error) { answers.emplace_back(ok, error); };

    ASSERT_TRUE(install.InstallRootCertificate(done));
    EXPECT_TRUE(rootFlag);
    EXPECT_FALSE(install.InstallRootCertificate(done));
    clock.Advance(1000);
    dispatcher.RunPending();
    EXPECT_TRUE(answers.empty());
    found = true;
    clock.Advance(250);
    dispatcher.RunPending();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].first);
    EXPECT_EQ(host.log, (std::vector<std::string>{"engine 3", "catalog", "box", "samples"}));

    // A second install of the run: no box, no samples.
    host.log.clear();
    ASSERT_TRUE(install.InstallRootCertificate(done));
    EXPECT_EQ(host.log, (std::vector<std::string>{"engine 3", "catalog"}));

    // Never in the store: failure after the wait, with its text.
    found = false;
    ASSERT_TRUE(install.InstallRootCertificate(done));
    for (int i = 0; i < 39; ++i) {
        clock.Advance(250);
        dispatcher.RunPending();
    }
    EXPECT_EQ(answers.size(), 2u);
    clock.Advance(250);
    dispatcher.RunPending();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_FALSE(answers[2].first);
    EXPECT_EQ(answers[2].second, RootCertificateInstall::FailedText());
}

// The guide's install shows the first install's box in either order of
// starting: also when the service made the certificate before the window
// started (scripts/run's order); the menu's install there shows none, and
// no install shows it twice in a run.
TEST(WebService, TheGuidesInstallShowsTheFirstInstallBoxInEitherOrder) {
    struct Case {
        const char* name;
        bool fileAtStart, fromGuide;
        std::vector<std::string> first;
    };
    const std::vector<std::string> box = {"engine 3", "catalog", "box", "samples"};
    const std::vector<std::string> none = {"engine 3", "catalog"};
    const Case cases[] = {
        {"window first, the guide", false, true, box},
        {"service first, the guide", true, true, box},
        {"window first, the menu", false, false, box},
        {"service first, the menu", true, false, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        QueueUiDispatcher dispatcher(clock);
        CertHost host;
        bool rootFlag = c.fileAtStart;
        RootCertificateInstall install(dispatcher, host, [] { return true; }, rootFlag, clock);
        const auto done = [](bool, const std::string&) {};
        ASSERT_TRUE(install.InstallRootCertificate(done, c.fromGuide));
        EXPECT_EQ(host.log, c.first);
        host.log.clear();
        ASSERT_TRUE(install.InstallRootCertificate(done, c.fromGuide));
        EXPECT_EQ(host.log, none) << "a second install of the run";
    }
}

// Each look at the store takes 250 ms here, as it can under load: the user
// still waits 10 s, not 10 s of timer steps plus every look.
TEST(WebService, RootCertificateInstallWaitsTenSecondsHoweverSlowTheLooks) {
    FakeClock clock;
    QueueUiDispatcher dispatcher(clock);
    CertHost host;
    bool rootFlag = true;
    int looks = 0;
    RootCertificateInstall install(
        dispatcher, host, [&] { return ++looks, clock.Advance(250), false; }, rootFlag, clock);
    std::vector<bool> answers;
    ASSERT_TRUE(install.InstallRootCertificate([&](bool ok, const std::string&) { answers.push_back(ok); }));
    for (int step = 0; step < 100 && answers.empty(); ++step) {
        clock.Advance(250);
        dispatcher.RunPending();
    }
    ASSERT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(looks, 21) << "a look every 500 ms of the 10 s, and the one at the start";
}

// A loopback server that answers each connection with the next canned reply
// and keeps what it received.
class LoopbackServer {
public:
    explicit LoopbackServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(fd_, 4), 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackServer() {
        thread_.join();
        ::close(fd_);
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> received;

private:
    void Serve() {
        for (const std::string& reply : replies_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string in;
            char buf[4096];
            size_t want = std::string::npos;
            while (want == std::string::npos || in.size() < want) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                in.append(buf, static_cast<size_t>(n));
                const size_t end = in.find("\r\n\r\n");
                if (end != std::string::npos && want == std::string::npos) {
                    const size_t cl = in.find("Content-Length: ");
                    want = end + 4 + (cl != std::string::npos && cl < end ? std::stoul(in.substr(cl + 16)) : 0);
                }
            }
            received.push_back(in);
            (void)!::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }
    std::vector<std::string> replies_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

std::string Reply(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// The box after the first install says where the certificate went and what
// each client still needs, never that HTTPS can now be inspected: beside the
// user's own service nothing but the service trusts it; in the machine's list
// the programs with lists of their own still need it.
TEST(WebService, TheFirstInstallBoxSaysWhereTheCertificateWentAndWhatEachClientNeeds) {
    const std::string cer = "/data/Cert/SSL/CORVANE CA for DEBUG ONLY 3.cer";
    const std::string pem = "'/data/Cert/SSL/CORVANE CA for DEBUG ONLY 3.pem'";
    struct Case {
        RunMode mode;
        std::vector<std::string> says, never;
    };
    const Case cases[] = {
        {RunMode::Embedded,
         {"the Corvane service's own store", "no client trusts it yet", "--cacert " + pem, "SSL_CERT_FILE=" + pem,
          "NODE_EXTRA_CA_CERTS=" + pem, "certutil", "keytool", "-Djavax.net.ssl.trustStore"},
         {"can now be inspected", "update-ca-certificates"}},
        {RunMode::System,
         {"/usr/local/share/ca-certificates", "curl, wget and Python's ssl, trust it now", "NODE_EXTRA_CA_CERTS=" + pem,
          "certutil", "keytool"},
         {"can now be inspected", "--cacert"}},
    };
    for (const Case& c : cases) {
        const std::string text = FirstInstallText(c.mode, cer);
        SCOPED_TRACE(text);
        for (const std::string& words : c.says) EXPECT_NE(text.find(words), std::string::npos) << words;
        for (const std::string& words : c.never) EXPECT_EQ(text.find(words), std::string::npos) << words;
        // The box wraps no line itself: a longer line runs past a 1280 px screen.
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos || start < text.size(); start = end + 1) {
            if (end == std::string::npos) end = text.size();
            EXPECT_LE(end - start, 90u) << text.substr(start, end - start);
        }
    }
}

TEST(CurlWebClient, ReadsOnlySuccessfulBodiesWithinTheCap) {
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    CurlWebClient client;
    std::string received;
    {
        LoopbackServer server({Reply(200, "755\r\n9.9.9.9\r\n\r\n"), Reply(404, "not here"), Reply(200, "0123456789"),
                               Reply(200, "id-1")});
        const std::optional<UpdateInfo> info =
            FetchUpdateInfo(client, UpdateCheckUrl(server.Base(), "3.0.0.0"), nullptr);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->LatestVersion, "9.9.9.9");

        WebRequest missing;
        missing.Url = server.Base() + "/missing";
        const WebReply notFound = client.Send(missing, nullptr);
        EXPECT_FALSE(notFound.Received);
        EXPECT_EQ(notFound.Status, 404);
        EXPECT_TRUE(notFound.Body.empty());

        WebRequest capped;
        capped.Url = server.Base() + "/big";
        capped.MaxBodyBytes = 9;
        const WebReply big = client.Send(capped, nullptr);
        EXPECT_FALSE(big.Received);
        EXPECT_TRUE(big.TooLarge);

        EXPECT_EQ(UploadSharedLog(client, server.Base(), "3.0.0.0", "<session/>"), "id-1");
        received = server.received.back();
    }
    EXPECT_EQ(received.rfind("POST /tools/sharelogs.aspx?ver=3.0.0.0&id= HTTP/1.1\r\n", 0), 0u) << received;
    EXPECT_NE(received.find("Content-Type: application/xml\r\n"), std::string::npos);
    EXPECT_TRUE(received.ends_with("\r\n\r\n<session/>"));
}

TEST(CurlWebClient, FeedbackFormArrivesEncoded) {
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    FakeClock clock;
    QueueUiDispatcher dispatcher(clock);
    WebWorkers workers(dispatcher);
    CurlWebClient client;
    LoopbackServer server({Reply(200, "")});
    SendFeedback(workers, client, server.Base(), "50% off %41", "a@b.test", "3.0.0.0");
    workers.JoinAll();
    ASSERT_EQ(server.received.size(), 1u);
    const std::string& in = server.received[0];
    EXPECT_EQ(in.rfind("POST /tools/feedback2.aspx HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(in.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
    EXPECT_TRUE(in.ends_with("\r\n\r\nemail=a%40b.test&ver=3.0.0.0&description=50%25%20off%20%2541")) << in;
}

TEST(CurlWebClient, WholeRequestIsBounded) {
    // A peer that takes the connection and never answers.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    http::TransferRequest request;
    request.Url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
    request.Proxy.Kind = http::ProxyKind::None;
    request.Timeouts.Total = std::chrono::milliseconds(300);
    const http::TransferResult result = http::PerformTransfer(request);
    ::close(fd);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Code, CURLE_OPERATION_TIMEDOUT);
}

}  // namespace
}  // namespace corvane
