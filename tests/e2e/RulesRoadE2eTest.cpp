// Rules on real traffic: the real service, the desktop side in this process
// (the capture harness's intake holding the gate, with the real rules store,
// publisher and result queue), loopback origins that echo the request head
// they received, and curl through the explicit proxy. Every edit is committed
// through the guarded commit and confirmed by the service's answer before the
// traffic is checked.

#include <sys/stat.h>

#include <filesystem>

#include "DesktopSideRoad.h"
#include "ui/tools/core/GuardedRuleCommit.h"
#include "ui/tools/core/SettingsDocumentSend.h"

namespace corvane::e2e {
namespace {

struct CurlResult {
    int status = 0;
    std::string head;
    std::string body;
};

class RulesRoad : public DesktopSideRoad {
protected:
    void SetUp() override {
        ServiceRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!ProgramExists("curl")) GTEST_SKIP() << "curl is not installed (scripts/setup installs it)";
        ASSERT_TRUE(StartService());
        origin = StartOrigin("origin-a");
        ASSERT_NE(origin.http, 0);
        ASSERT_TRUE(StartDesktopSide());
    }

    struct Origin {
        Peer peer;
        uint16_t http = 0, https = 0;
    };
    Origin StartOrigin(const std::string& name) {
        Origin o;
        o.peer.child =
            Spawn({"python3", CORVANE_ORIGIN_SERVER, "--cert", originCert, "--key", originKey, "--name", name});
        keep_.push_back(o.peer.child);
        unsigned a = 0, b = 0;
        if (std::sscanf(ReadLine(o.peer.child.out, 30s).c_str(), "ports %u %u %*u", &a, &b) == 2) {
            o.http = static_cast<uint16_t>(a);
            o.https = static_cast<uint16_t>(b);
        }
        return o;
    }


    RulesStore& rules() { return harness_->rules(); }
    RulesCatalog& catalog() { return harness_->rules().Catalog; }

    bool HasAnswer(uint32_t kind, uint32_t status, uint64_t revision, uint64_t generation) {
        for (const auto& a : harness_->SettingsAnswers())
            if (a.Kind == kind && a.Status == status && a.AuthoritativeRevision == revision &&
                a.ActiveGeneration == generation)
                return true;
        return false;
    }

    // A state query of our own: the service reports its numbers.
    ::testing::AssertionResult ServiceReportsStoreNumbers() {
        uint64_t sequence = 0;
        {
            std::lock_guard lock(rules().Lock);
            sequence = rules().NextRequestSequence++;
            IpcBuffer doc;
            if (!WriteSettingsDocument(catalog(), doc, 0, kSettingsDocumentStateQuery, sequence) ||
                !harness_->settingsQueue().QueueSettingsDocument(doc))
                return ::testing::AssertionFailure() << "the state query was not queued";
        }
        std::optional<SettingsApplyResult> answer;
        Pump(
            [&] {
                for (const auto& a : harness_->SettingsAnswers())
                    if (a.RequestSequence == sequence) answer = a;
                return answer.has_value();
            },
            20s);
        if (!answer) return ::testing::AssertionFailure() << "no answer to the state query";
        if (answer->Kind != 1 || answer->Status != 1 || answer->AuthoritativeRevision != catalog().CatalogRevision ||
            answer->ActiveGeneration != catalog().ActiveGeneration)
            return ::testing::AssertionFailure()
                   << "state (" << answer->Kind << ", " << answer->Status << ") rev " << answer->AuthoritativeRevision
                   << " gen " << answer->ActiveGeneration << ", store rev " << catalog().CatalogRevision << " gen "
                   << catalog().ActiveGeneration;
        return ::testing::AssertionSuccess();
    }

    // Commits through the guarded commit, waits for the service's (1, 0) with
    // the store's numbers, then checks what the service saved and reports.
    ::testing::AssertionResult Commit(const std::function<RuleEditResult(RuleEditCommands&)>& command) {
        RuleCommandOutcome outcome = RunGuardedRuleCommand(
            rules(), command, [&] { return SendRulesCatalogToService(rules(), harness_->settingsQueue()); });
        if (!outcome.Sent)
            return ::testing::AssertionFailure() << "not sent, status " << static_cast<int>(outcome.Result.Status);
        return Confirmed();
    }
    ::testing::AssertionResult Confirmed() {
        const uint64_t revision = catalog().CatalogRevision, generation = catalog().ActiveGeneration;
        if (!Pump([&] { return HasAnswer(1, 0, revision, generation); }, 20s))
            return ::testing::AssertionFailure() << "the service never confirmed revision " << revision;
        const std::string saved = test::ReadFile(GetSettingsFilePath(RunMode::Embedded));
        if (saved != catalog().ToXmlText()) return ::testing::AssertionFailure() << "settings.xml differs from the store";
        return ServiceReportsStoreNumbers();
    }

    CurlResult Curl(const std::string& url, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = {"curl", "-s", "-S", "--max-time", "20", "-x", proxyUrl(), "--cacert",
                                         rootPem(), "-D", "-", url};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ProgramResult r = RunProgram(argv, 60s);
        CurlResult c;
        std::string rest = r.out;
        // Through the proxy, a TLS request's output starts with the CONNECT answer.
        for (;;) {
            const size_t split = rest.find("\r\n\r\n");
            c.head = rest.substr(0, split);
            c.body = split == std::string::npos ? "" : rest.substr(split + 4);
            if (c.head.find("Connection established") == std::string::npos || c.body.rfind("HTTP/", 0) != 0) break;
            rest = c.body;
        }
        std::sscanf(c.head.c_str(), "HTTP/%*s %d", &c.status);
        return c;
    }
    std::string OriginSeen(const Origin& o) {
        return RunProgram({"curl", "-s", "--noproxy", "*", "http://127.0.0.1:" + std::to_string(o.http) + "/__seen"})
            .out;
    }
    std::string rootPem() {
        if (rootPem_.empty()) {
            rootPem_ = dir / "root.pem";
            RunProgram({"openssl", "x509", "-inform", "der", "-in", GetRootCertificateFilePath(RunMode::Embedded),
                        "-out", rootPem_});
        }
        return rootPem_;
    }
    // The origin's echo of `path`.
    std::string Url(const Origin& o, const std::string& path, bool tls = false) {
        return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(tls ? o.https : o.http) +
               "/echo" + path;
    }
    // Lets the captured transactions reach the store.
    const TransactionRecord* Captured(const std::string& urlPart) {
        const TransactionRecord* found = nullptr;
        Pump(
            [&] {
                for (const auto& r : harness_->store().Records())
                    if (r->Url.find(urlPart) != std::string::npos && !r->Response.HeaderText.empty()) found = r.get();
                return found != nullptr;
            },
            10s);
        return found;
    }

    Origin origin;
    std::vector<Child> keep_;
    std::string rootPem_;
};

// Answers URLs containing "/canned" with 418, one header line and `body`.
AutoResponderRule TeapotRule(const std::string& body) {
    AutoResponderRule rule;
    rule.Name = "teapot";
    rule.UrlMatch = 1;
    rule.Url = "/canned";
    rule.ResponseHeader = "HTTP/1.1 418 I'm a teapot\r\nX-Canned: yes";
    rule.ResponseContent = body;
    return rule;
}

TEST_F(RulesRoad, AutoResponderAnswersInsteadOfTheOrigin) {
    const AutoResponderRule rule = TeapotRule("short and stout\n");
    int32_t id = 0;
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) {
        return c.AddRule<RuleKind::AutoResponder>(catalog().CatalogRevision, catalog().ActiveId, rule, &id);
    }));
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        CurlResult canned = Curl(Url(origin, tls ? "/canned/s" : "/canned/p", tls));
        EXPECT_EQ(canned.status, 418) << canned.head;
        EXPECT_NE(canned.head.find("X-Canned: yes"), std::string::npos) << canned.head;
        EXPECT_EQ(canned.body, "short and stout\n");
        const TransactionRecord* record = Captured(tls ? "/canned/s" : "/canned/p");
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->StatusCode, "418");
        EXPECT_NE(record->IsModified, 0);
    }
    EXPECT_EQ(OriginSeen(origin), "");

    // Off, then deleted: plain behaviour from the next request.
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) {
        return c.SetRuleEnabled<RuleKind::AutoResponder>(catalog().CatalogRevision, catalog().ActiveId, id, 0);
    }));
    EXPECT_EQ(Curl(Url(origin, "/canned/off")).status, 200);
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) {
        return c.DeleteRule<RuleKind::AutoResponder>(catalog().CatalogRevision, catalog().ActiveId, id);
    }));
    EXPECT_EQ(Curl(Url(origin, "/canned/gone")).status, 200);
    EXPECT_EQ(OriginSeen(origin), "/canned/off\n/canned/gone\n");
}

TEST_F(RulesRoad, ModifierEditsRequestAndResponseHeads) {
    HttpModifierRule rule;
    rule.Name = "edits";
    rule.UrlMatch = 1;
    rule.Url = "/modify";
    rule.RequestHeaders = {{"X-Corvane-Test", "on", "APPEND"}, {"User-Agent", "", "REMOVE"}};
    rule.ResponseHeaders = {{"Server", "replaced-by-rule", "REPLACE"}};
    int32_t id = 0;
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) {
        return c.AddRule<RuleKind::HttpModifier>(catalog().CatalogRevision, catalog().ActiveId, rule, &id);
    }));
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        CurlResult r = Curl(Url(origin, "/modify", tls));
        EXPECT_EQ(r.status, 200);
        EXPECT_NE(r.body.find("X-Corvane-Test: on"), std::string::npos) << r.body;
        EXPECT_EQ(r.body.find("User-Agent"), std::string::npos) << r.body;
        EXPECT_NE(r.head.find("Server: replaced-by-rule"), std::string::npos) << r.head;
    }
    auto expectPlain = [&] {
        CurlResult plain = Curl(Url(origin, "/modify"));
        EXPECT_NE(plain.body.find("User-Agent"), std::string::npos);
        EXPECT_EQ(plain.body.find("X-Corvane-Test"), std::string::npos);
        EXPECT_NE(plain.head.find("Server: BaseHTTP"), std::string::npos) << plain.head;
    };
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) {
        return c.SetRuleEnabled<RuleKind::HttpModifier>(catalog().CatalogRevision, catalog().ActiveId, id, 0);
    }));
    expectPlain();
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) {
        return c.DeleteRule<RuleKind::HttpModifier>(catalog().CatalogRevision, catalog().ActiveId, id);
    }));
    expectPlain();
}

TEST_F(RulesRoad, FilterOutKeepsTheTransactionOutOfTheSession) {
    HttpFilterRule rule;
    rule.Name = "hide";
    rule.UrlMatch = 1;
    rule.Url = "/hidden";
    int32_t id = 0;
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) {
        return c.AddRule<RuleKind::HttpFilter>(catalog().CatalogRevision, catalog().ActiveId, rule, &id);
    }));
    CurlResult hidden = Curl(Url(origin, "/hidden"));
    EXPECT_EQ(hidden.status, 200);
    EXPECT_NE(hidden.body.find("GET /echo/hidden HTTP/1.1"), std::string::npos) << hidden.body;
    // A request after it shows the channel has delivered everything before.
    Curl(Url(origin, "/visible"));
    ASSERT_NE(Captured("/visible"), nullptr);
    for (const auto& r : harness_->store().Records()) EXPECT_EQ(r->Url.find("/hidden"), std::string::npos);
    EXPECT_TRUE(Pump([&] { return harness_->store().FilteredOutClient >= 1; }, 5s));
    EXPECT_TRUE(Pump([&] { return harness_->store().FilteredOutHits.count(id) != 0; }, 5s));

    ASSERT_TRUE(Commit([&](RuleEditCommands& c) {
        return c.SetRuleEnabled<RuleKind::HttpFilter>(catalog().CatalogRevision, catalog().ActiveId, id, 0);
    }));
    EXPECT_EQ(Curl(Url(origin, "/hidden/off")).status, 200);
    EXPECT_NE(Captured("/hidden/off"), nullptr);
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) {
        return c.DeleteRule<RuleKind::HttpFilter>(catalog().CatalogRevision, catalog().ActiveId, id);
    }));
    EXPECT_EQ(Curl(Url(origin, "/hidden/gone")).status, 200);
    EXPECT_NE(Captured("/hidden/gone"), nullptr);
}

TEST_F(RulesRoad, ProfileSwitchIsConfirmedAndTrafficFollows) {
    const AutoResponderRule rule = TeapotRule("stout");
    std::string withResponder, plainProfile = catalog().ActiveId;
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) {
        return c.CreateProfile(catalog().CatalogRevision, "Responding", &withResponder);
    }));
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) {
        return c.AddRule<RuleKind::AutoResponder>(catalog().CatalogRevision, withResponder, rule, nullptr);
    }));
    EXPECT_EQ(Curl(Url(origin, "/canned/1")).status, 200);

    RulesExchange& exchange = harness_->rulesExchange();
    auto& results = harness_->rulesHost().results;
    results.clear();
    ASSERT_EQ(exchange.PublishCatalog(withResponder).Code, PublishCode::Sent);
    // Meanwhile: a direct edit is refused, a second switch is remembered.
    RuleCommandOutcome busy = RunGuardedRuleCommand(
        rules(),
        [&](RuleEditCommands& c) { return c.RenameProfile(catalog().CatalogRevision, withResponder, "R2"); },
        [] { return true; });
    EXPECT_TRUE(busy.Busy);
    EXPECT_EQ(exchange.PublishCatalog(plainProfile).Code, PublishCode::Deferred);
    // The first switch ends with 8, then the remembered one runs and ends with 8.
    ASSERT_TRUE(Pump(
        [&] {
            int adopted = 0;
            for (const auto& r : results) adopted += r.Code == PublishCode::Adopted;
            return adopted == 2 && exchange.Publisher().Phase() == PublishPhase::Idle;
        },
        30s));
    EXPECT_EQ(catalog().ActiveId, plainProfile);
    EXPECT_TRUE(ServiceReportsStoreNumbers());
    EXPECT_EQ(Curl(Url(origin, "/canned/2")).status, 200);

    results.clear();
    ASSERT_EQ(exchange.PublishCatalog(withResponder).Code, PublishCode::Sent);
    ASSERT_TRUE(Pump([&] { return !results.empty() && results.back().Code == PublishCode::Adopted; }, 30s));
    EXPECT_EQ(Curl(Url(origin, "/canned/3")).status, 418);
    EXPECT_TRUE(ServiceReportsStoreNumbers());
    EXPECT_EQ(test::ReadFile(GetSettingsFilePath(RunMode::Embedded)), catalog().ToXmlText());
}

TEST_F(RulesRoad, ResetToDefaultsIsConfirmed) {
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) { return c.CreateProfile(catalog().CatalogRevision, "Extra", nullptr); }));
    const uint64_t revisionBefore = catalog().CatalogRevision, generationBefore = catalog().ActiveGeneration;
    RulesCatalog reset = catalog().Clone();
    ASSERT_EQ(reset.ResetToDefaults(), RuleEditStatus::Applied);
    auto& results = harness_->rulesHost().results;
    results.clear();
    ASSERT_EQ(harness_->rulesExchange().ReplaceCurrentCatalog(reset, PublishKind::Reset).Code, PublishCode::Sent);
    ASSERT_TRUE(Pump([&] { return !results.empty() && results.back().Code != PublishCode::Sent; }, 30s));
    EXPECT_EQ(results.back().Code, PublishCode::Adopted);
    EXPECT_EQ(catalog().Profiles.size(), 1u);
    EXPECT_EQ(catalog().Profiles[0].Name, "Default");
    EXPECT_GT(catalog().CatalogRevision, revisionBefore);
    EXPECT_GT(catalog().ActiveGeneration, generationBefore);
    EXPECT_EQ(test::ReadFile(GetSettingsFilePath(RunMode::Embedded)), catalog().ToXmlText());
    EXPECT_TRUE(ServiceReportsStoreNumbers());
}

TEST_F(RulesRoad, UnwritableSettingsFileIsReportedThenRecovers) {
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) { return c.CreateProfile(catalog().CatalogRevision, "A", nullptr); }));
    const std::string path = GetSettingsFilePath(RunMode::Embedded);
    // A directory in its place stops even root from replacing it.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    auto& errors = harness_->rulesHost().errors;
    errors.clear();
    RuleCommandOutcome outcome = RunGuardedRuleCommand(
        rules(), [&](RuleEditCommands& c) { return c.CreateProfile(catalog().CatalogRevision, "B", nullptr); },
        [&] { return SendRulesCatalogToService(rules(), harness_->settingsQueue()); });
    ASSERT_TRUE(outcome.Sent);
    const uint64_t refusedRevision = catalog().CatalogRevision;
    ASSERT_TRUE(Pump([&] { return !errors.empty(); }, 20s));
    EXPECT_EQ(errors.front(), RulesExchange::DirectSendRefusedText(4, false));
    bool refused = false;
    for (const auto& a : harness_->SettingsAnswers())
        refused |= a.Kind == 2 && a.Status == 4 && a.RequestedRevision == refusedRevision;
    EXPECT_TRUE(refused);

    std::filesystem::remove(path);
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) { return c.CreateProfile(catalog().CatalogRevision, "C", nullptr); }));
}

TEST_F(RulesRoad, OversizedCatalogIsRefusedAtQueueing) {
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) { return c.CreateProfile(catalog().CatalogRevision, "A", nullptr); }));
    const RulesCatalog before = catalog();
    const size_t answers = harness_->SettingsAnswers().size();
    RuleCommandOutcome outcome = EditCatalogInPlace(
        rules(),
        [](RulesCatalog& c) {
            SavedRequest big;
            big.Name = "big";
            big.Method = "POST";
            big.Url = "http://127.0.0.1/";
            big.Content.assign(17u * 1024 * 1024, 'x');
            c.SavedRequests.push_back(big);
        },
        [&] { return SendRulesCatalogToService(rules(), harness_->settingsQueue()); });
    EXPECT_TRUE(outcome.RolledBack);
    EXPECT_TRUE(catalog() == before);
    harness_->RunOnce(200);
    EXPECT_EQ(harness_->SettingsAnswers().size(), answers);
    // The service kept its state, and the next edit goes through.
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) { return c.CreateProfile(catalog().CatalogRevision, "B", nullptr); }));
}

TEST_F(RulesRoad, CaptureOnlyKeepsOneApplication) {
    HttpFilterRule rule;
    rule.Name = "curl only";
    rule.App = "curl";
    rule.CaptureOnly = 1;
    int32_t id = 0;
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) {
        return c.AddRule<RuleKind::HttpFilter>(catalog().CatalogRevision, catalog().ActiveId, rule, &id);
    }));
    const std::string script =
        "import sys, urllib.request\n"
        "opener = urllib.request.build_opener(urllib.request.ProxyHandler({'http': sys.argv[1]}))\n"
        "print(opener.open(sys.argv[2], timeout=20).status)\n";
    ProgramResult python = RunProgram({"python3", "-c", script, proxyUrl(), Url(origin, "/from-python")}, 60s);
    EXPECT_EQ(python.out, "200\n");
    EXPECT_EQ(Curl(Url(origin, "/from-curl")).status, 200);
    ASSERT_NE(Captured("/from-curl"), nullptr);
    for (const auto& r : harness_->store().Records()) EXPECT_EQ(r->Url.find("/from-python"), std::string::npos);
    EXPECT_EQ(OriginSeen(origin), "/from-python\n/from-curl\n");

    // Off, then deleted: the other program is captured again.
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) {
        return c.SetRuleEnabled<RuleKind::HttpFilter>(catalog().CatalogRevision, catalog().ActiveId, id, 0);
    }));
    EXPECT_EQ(RunProgram({"python3", "-c", script, proxyUrl(), Url(origin, "/python-off")}, 60s).out, "200\n");
    EXPECT_NE(Captured("/python-off"), nullptr);
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) {
        return c.DeleteRule<RuleKind::HttpFilter>(catalog().CatalogRevision, catalog().ActiveId, id);
    }));
    EXPECT_EQ(RunProgram({"python3", "-c", script, proxyUrl(), Url(origin, "/python-gone")}, 60s).out, "200\n");
    EXPECT_NE(Captured("/python-gone"), nullptr);
}

TEST_F(RulesRoad, TcpRedirectorSendsOneOriginsTrafficToAnother) {
    Origin other = StartOrigin("origin-b");
    ASSERT_NE(other.http, 0);
    TcpRedirectorRule rule;
    rule.Name = "a to b";
    rule.FromAddr = "127.0.0.1:" + std::to_string(origin.http);
    rule.ToAddr = "127.0.0.1:" + std::to_string(other.http);
    int32_t id = 0;
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) {
        return c.AddRule<RuleKind::TcpRedirector>(catalog().CatalogRevision, catalog().ActiveId, rule, &id);
    }));
    CurlResult redirected = Curl(Url(origin, "/where"));
    EXPECT_EQ(redirected.status, 200);
    EXPECT_EQ(redirected.body.rfind("answered-by: origin-b", 0), 0u) << redirected.body;
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) {
        return c.SetRuleEnabled<RuleKind::TcpRedirector>(catalog().CatalogRevision, catalog().ActiveId, id, 0);
    }));
    EXPECT_EQ(Curl(Url(origin, "/where")).body.rfind("answered-by: origin-a", 0), 0u);
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) {
        return c.SetRuleEnabled<RuleKind::TcpRedirector>(catalog().CatalogRevision, catalog().ActiveId, id, 1);
    }));
    EXPECT_EQ(Curl(Url(origin, "/where")).body.rfind("answered-by: origin-b", 0), 0u);
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) {
        return c.DeleteRule<RuleKind::TcpRedirector>(catalog().CatalogRevision, catalog().ActiveId, id);
    }));
    EXPECT_EQ(Curl(Url(origin, "/where")).body.rfind("answered-by: origin-a", 0), 0u);
}

// The service dies while a switch waits for its answer and comes back: the
// 5 s guard's state query settles the step from the file the service loaded.
TEST_F(RulesRoad, ServiceKilledDuringASwitch) {
    std::string other;
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) { return c.CreateProfile(catalog().CatalogRevision, "Other", &other); }));
    auto& results = harness_->rulesHost().results;
    results.clear();
    // Stopped first, so it cannot answer before it dies.
    ASSERT_EQ(::kill(servicePid(), SIGSTOP), 0);
    ASSERT_EQ(harness_->rulesExchange().PublishCatalog(other).Code, PublishCode::Sent);
    harness_->RunOnce(100);
    ASSERT_EQ(::kill(servicePid(), SIGKILL), 0);
    WaitChild(servicePid(), 10s);
    ASSERT_TRUE(StartService());
    ASSERT_TRUE(Pump(
        [&] {
            for (const auto& r : results)
                if (r.Code == PublishCode::Adopted || r.Code == PublishCode::PreviousKept) return true;
            return false;
        },
        30s));
    bool queried = false;
    for (const auto& r : results) queried |= r.Code == PublishCode::QuerySent;
    EXPECT_TRUE(queried) << "the step was not settled by the guard's state query";
    // The stopped service never read the document, so it loaded the old file.
    EXPECT_EQ(results.back().Code, PublishCode::PreviousKept);
    EXPECT_NE(catalog().ActiveId, other);
    EXPECT_FALSE(rules().PublishBusy);
    EXPECT_EQ(harness_->rulesExchange().Publisher().Phase(), PublishPhase::Idle);
    EXPECT_TRUE(ServiceReportsStoreNumbers());
    ASSERT_TRUE(Commit([&](RuleEditCommands& c) { return c.CreateProfile(catalog().CatalogRevision, "After", nullptr); }));
}

}  // namespace
}  // namespace corvane::e2e
