// The real main frame beside the real service, whose settings.xml an
// administrator edits by hand (a rule added, the numbers kept or raised as a
// restored backup carries them) before the service is started again: killed
// and started between two of the window's looks (a service manager's quick
// restart), or stopped, seen gone, and started. The window shows the rules
// the service runs, a save it made before it looked is refused in words
// that say why, and its next save keeps the administrator's rule.

#include <signal.h>

#include <gtest/gtest.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <atomic>
#include <ostream>
#include <string>
#include <thread>

#include "e2e/FrameRoad.h"
#include "rules/RulesCatalog.h"
#include "ui/shell/core/StatusBarModel.h"
#include "ui/tools/core/GuardedRuleCommit.h"
#include "ui/tools/core/RulesExchange.h"
#include "ui/tools/core/SettingsDocumentSend.h"
#include "ui/tools/rules/RuleEditorHelpers.h"
#include "ui/tools/rules/RulePaneHost.h"
#include "ui/toolkit/gui/ThemedMessageBar.h"

namespace corvane::e2e {
namespace {

enum class Restart { BetweenTwoLooks, StopAndStart };
// What the window saves before its first look at the new run: nothing, a
// change outside the rules (a filter field, a composer request: the numbers
// of the rules stay), a rule's change sent as it stood, or a rule's change
// made in a rule pane (sent through the frame, its failure reported as the
// pane reports it).
enum class SaveAtOnce { None, OutsideTheRules, ARule, ARuleInAPane };

struct FollowCase {
    const char* name;
    uint64_t raise;  // what the administrator adds to the file's numbers
    Restart restart;
    SaveAtOnce saveAtOnce;
};
void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }

constexpr char kAdminPath[] = "/adm10";

class ServiceRulesFollow : public CurlFrameRoad, public ::testing::WithParamInterface<FollowCase> {
protected:
    std::string SettingsPath() { return GetSettingsFilePath(RunMode::Embedded); }
    RulesCatalog File() {
        RulesCatalog file;
        EXPECT_TRUE(file.LoadFile(SettingsPath(), true)) << SettingsPath();
        return file;
    }
    static bool HoldsAdminRule(const RulesCatalog& catalog) {
        const RulesProfile* active = catalog.ActiveProfile();
        if (!active) return false;
        return std::any_of(active->AutoResponderRules.begin(), active->AutoResponderRules.end(),
                           [](const AutoResponderRule& r) { return r.Url == kAdminPath && r.Enabled != 0; });
    }
    // What the user sees: the status bar says an auto responder is on.
    bool AutoResponderOnShown() {
        wxStatusBar* bar = frame->GetStatusBar();
        for (int field = 0; bar && field < bar->GetFieldsCount(); ++field)
            if (bar->GetStatusText(field).utf8_string() == kAutoResponderOnText) return true;
        return false;
    }
    // A save as the window's rule lists make one: the first HTTP filter rule
    // switched, and the catalog sent.
    RuleCommandOutcome SaveARuleChange() {
        IpcSettingsDocumentQueue queue(IPCControllerClient::Instance());
        RulesCatalog& catalog = Rules().Catalog;
        return RunGuardedRuleCommand(
            Rules(),
            [&](RuleEditCommands& c) {
                const HttpFilterRule& rule = catalog.ActiveProfile()->HttpFilterRules.front();
                return c.SetRuleEnabled<RuleKind::HttpFilter>(catalog.CatalogRevision, catalog.ActiveId, rule.Id,
                                                              rule.Enabled ? 0 : 1);
            },
            [&] { return SendRulesCatalogToService(Rules(), queue); });
    }
    // A rule's change as a rule editor saves it: sent through the frame as
    // every pane sends, and a failed send reported the pane's way.
    RuleCommandOutcome SaveARuleChangeInAPane() {
        RulePaneHost& host = *frame->RuleWindowsHost();
        RulesCatalog& catalog = Rules().Catalog;
        const RuleCommandOutcome outcome = RunGuardedRuleCommand(
            Rules(),
            [&](RuleEditCommands& c) {
                const HttpFilterRule& rule = catalog.ActiveProfile()->HttpFilterRules.front();
                return c.SetRuleEnabled<RuleKind::HttpFilter>(catalog.CatalogRevision, catalog.ActiveId, rule.Id,
                                                              rule.Enabled ? 0 : 1);
            },
            [&] { return host.SendCatalog(); });
        (void)ReportRuleCommandOutcome(outcome, {"The pane's own send failure."}, host);
        return outcome;
    }
    // A save of something beside the rules, as a filter field makes one.
    RuleCommandOutcome SaveOutsideTheRules() {
        IpcSettingsDocumentQueue queue(IPCControllerClient::Instance());
        return EditCatalogInPlace(
            Rules(), [](RulesCatalog& catalog) { catalog.IsAskedForChat = catalog.IsAskedForChat ? 0 : 1; },
            [&] { return SendRulesCatalogToService(Rules(), queue); });
    }
    // The file holds what the window last sent and the service took it.
    bool Settled() {
        RulesCatalog file;
        return file.LoadFile(SettingsPath(), true) && file.CatalogRevision == Rules().Catalog.CatalogRevision &&
               file.ActiveGeneration == Rules().Catalog.ActiveGeneration;
    }
    // The origin's answer for the administrator's address, through the proxy.
    std::string Status(uint16_t origin) {
        return RunProgram({"curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "30", "-x",
                           proxyUrl(), "http://127.0.0.1:" + std::to_string(origin) + kAdminPath})
            .out;
    }
    std::string Errors() {
        std::string all;
        for (const std::string& e : prompts.errors) all += "[" + e + "] ";
        return all;
    }
};

TEST_P(ServiceRulesFollow, TheWindowShowsTheRulesTheRestartedServiceRunsAndItsNextSaveKeepsThem) {
    const FollowCase& c = GetParam();
    OpenFrameWithRules();
    if (HasFatalFailure()) return;
    const uint16_t origin = test::FreePort();
    ASSERT_NE(StartListeningPeer({"python3", "-m", "http.server", "--bind", "127.0.0.1", std::to_string(origin)},
                                 origin)
                  .port,
              0)
        << "no origin";
    // The window's own save first: settings.xml holds its rules.
    ASSERT_TRUE(SaveARuleChange().Sent);
    ASSERT_TRUE(Pump([&] { return Settled(); }, 20s)) << "the service never saved the window's rules";
    ASSERT_FALSE(HoldsAdminRule(Rules().Catalog));
    EXPECT_EQ(Status(origin), "404");

    // The administrator's edit, by hand, while the service runs.
    RulesCatalog edited = File();
    AutoResponderRule rule;
    rule.Name = "administrator's rule";
    rule.Id = 9000;
    rule.UrlMatch = 1;
    rule.Url = kAdminPath;
    rule.ResponseHeader = "HTTP/1.1 290 By Hand";
    edited.ActiveProfile()->AutoResponderRules.push_back(rule);
    edited.CatalogRevision += c.raise;
    edited.ActiveGeneration += c.raise;
    test::WriteFile(SettingsPath(), edited.ToXmlText());

    const pid_t first = servicePid();
    if (c.restart == Restart::BetweenTwoLooks) {
        // No turn of the window's loop from the kill to the new run's start.
        ASSERT_EQ(::kill(first, SIGKILL), 0);
        WaitChild(first, 30s);
        ASSERT_TRUE(StartService());
    } else {
        ASSERT_EQ(::kill(first, SIGTERM), 0);
        WaitChild(first, 30s);
        ASSERT_TRUE(Pump([&] { return frame->ServiceBar() && frame->ServiceBar()->IsShownOnScreen(); }, 10s))
            << "the window never saw the service gone";
        ASSERT_TRUE(StartService());
    }
    EXPECT_EQ(Status(origin), "290") << "the restarted service does not run the administrator's rule";

    // A save made before the window looked at the new run.
    const size_t errorsBefore = prompts.errors.size();
    if (c.saveAtOnce == SaveAtOnce::ARule) {
        EXPECT_TRUE(SaveARuleChange().Sent);
    } else if (c.saveAtOnce == SaveAtOnce::OutsideTheRules) {
        EXPECT_TRUE(SaveOutsideTheRules().Sent);
    } else if (c.saveAtOnce == SaveAtOnce::ARuleInAPane) {
        // Held back: rules built on the run before are not sent to this one.
        EXPECT_FALSE(SaveARuleChangeInAPane().Sent);
    }
    if (c.saveAtOnce != SaveAtOnce::None) {
        EXPECT_TRUE(Pump([&] { return prompts.errors.size() > errorsBefore; }, 20s))
            << "the refused save said nothing";
        ASSERT_GT(prompts.errors.size(), errorsBefore);
        EXPECT_EQ(prompts.errors[errorsBefore], RulesExchange::ServiceRulesShownText()) << Errors();
    }

    EXPECT_TRUE(Pump([&] { return HoldsAdminRule(Rules().Catalog) && AutoResponderOnShown(); }, 20s))
        << "the window does not show the rules the service runs; " << Errors();
    EXPECT_EQ(Rules().Catalog.CatalogRevision, File().CatalogRevision);
    // The save made at once took nothing of the administrator's, and the
    // user was told once.
    EXPECT_TRUE(HoldsAdminRule(File())) << "the save made at once dropped the administrator's rule";
    EXPECT_EQ(Status(origin), "290");
    EXPECT_EQ(prompts.errors.size(), errorsBefore + (c.saveAtOnce == SaveAtOnce::None ? 0 : 1)) << Errors();

    // The window's next save keeps the administrator's rule.
    const uint64_t before = File().CatalogRevision;
    ASSERT_TRUE(SaveARuleChange().Sent);
    ASSERT_TRUE(Pump([&] { return Settled() && File().CatalogRevision > before; }, 20s))
        << "the next save was not taken; " << Errors();
    EXPECT_TRUE(HoldsAdminRule(File())) << "the next save dropped the administrator's rule";
    EXPECT_TRUE(HoldsAdminRule(Rules().Catalog));
    EXPECT_EQ(Status(origin), "290");
    if (c.saveAtOnce == SaveAtOnce::None) {
        EXPECT_EQ(prompts.errors.size(), errorsBefore) << Errors();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edits, ServiceRulesFollow,
    ::testing::Values(FollowCase{"kept_between_looks", 0, Restart::BetweenTwoLooks, SaveAtOnce::None},
                      FollowCase{"raised_between_looks", 5, Restart::BetweenTwoLooks, SaveAtOnce::None},
                      FollowCase{"kept_between_looks_saved_at_once", 0, Restart::BetweenTwoLooks,
                                 SaveAtOnce::OutsideTheRules},
                      FollowCase{"raised_between_looks_saved_at_once", 5, Restart::BetweenTwoLooks,
                                 SaveAtOnce::ARule},
                      FollowCase{"kept_between_looks_rule_saved_at_once", 0, Restart::BetweenTwoLooks,
                                 SaveAtOnce::ARuleInAPane},
                      FollowCase{"kept_stop_and_start_rule_saved_at_once", 0, Restart::StopAndStart,
                                 SaveAtOnce::ARuleInAPane},
                      FollowCase{"kept_stop_and_start", 0, Restart::StopAndStart, SaveAtOnce::None},
                      FollowCase{"raised_stop_and_start", 5, Restart::StopAndStart, SaveAtOnce::None}),
    [](const ::testing::TestParamInfo<FollowCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace corvane::e2e
