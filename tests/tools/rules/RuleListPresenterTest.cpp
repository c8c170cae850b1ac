#include "ui/tools/rules/RuleListPresenter.h"

#include <gtest/gtest.h>

#include "tools/rules/RecordingRulePaneHost.h"
#include "tools/rules/RulePaneFixtures.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/tools/core/SettingsDocumentSend.h"
#include "ui/tools/rules/RuleEditorHelpers.h"
#include "ui/tools/rules/RuleRowLook.h"
#include "ui/toolkit/AppTheme.h"

namespace corvane {
namespace {

using test::RecordingRulePaneHost;
using Notice = RecordingRulePaneHost::Notice;

class RuleListTest : public ::testing::Test {
protected:
    RuleListTest() { store.Catalog = test::ThreeRulesCatalog(); }

    RuleListPresenter OpenPane(RuleKind kind) {
        RuleListPresenter pane(kind, store, host);
        pane.ResyncAndReload();
        return pane;
    }

    template <RuleKind K>
    std::vector<std::string> StoredNames() {
        std::vector<std::string> names;
        for (const auto& rule : RuleKindTraits<K>::List(test::ActiveOf(store))) names.push_back(rule.Name);
        return names;
    }

    RulesStore store;
    RecordingRulePaneHost host;
};

TEST(RuleOutcome, ClassesAndTheirMessages) {
    const RuleOutcomeMessages messages{"send failed", "conflict", "failed", MessageIcon::Error};
    struct Case {
        RuleEditStatus status;
        bool sent, rolledBack, busy;
        RuleOutcomeClass cls;
        const char* message;  // nullptr: none shown
        MessageIcon icon;
    } cases[] = {
        {RuleEditStatus::Applied, true, true, false, RuleOutcomeClass::SendFailed, "send failed", MessageIcon::Error},
        {RuleEditStatus::OutOfMemory, false, true, false, RuleOutcomeClass::SendFailed, "send failed",
         MessageIcon::Error},
        {RuleEditStatus::Applied, true, false, false, RuleOutcomeClass::Saved, nullptr, {}},
        {RuleEditStatus::Applied, false, false, false, RuleOutcomeClass::NotSent, nullptr, {}},
        {RuleEditStatus::Unchanged, false, false, false, RuleOutcomeClass::Unchanged, nullptr, {}},
        {RuleEditStatus::RevisionConflict, false, false, false, RuleOutcomeClass::Conflict, "conflict",
         MessageIcon::Information},
        {RuleEditStatus::RevisionConflict, false, false, true, RuleOutcomeClass::Conflict, "conflict",
         MessageIcon::Information},
        {RuleEditStatus::ProfileNotFound, false, false, false, RuleOutcomeClass::Conflict, "conflict",
         MessageIcon::Information},
        {RuleEditStatus::RuleNotFound, false, false, false, RuleOutcomeClass::Conflict, "conflict",
         MessageIcon::Information},
        {RuleEditStatus::InvalidName, false, false, false, RuleOutcomeClass::Failed, "failed", MessageIcon::Error},
        {RuleEditStatus::IdSpaceExhausted, false, false, false, RuleOutcomeClass::Failed, "failed",
         MessageIcon::Error},
        {RuleEditStatus::ValidationFailed, false, false, false, RuleOutcomeClass::Failed, "failed",
         MessageIcon::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.status));
        RuleCommandOutcome outcome;
        outcome.Result.Status = c.status;
        outcome.Sent = c.sent, outcome.RolledBack = c.rolledBack, outcome.Busy = c.busy;
        test::RecordingRulePaneHost host;
        EXPECT_EQ(ReportRuleCommandOutcome(outcome, messages, host), c.cls);
        if (!c.message) {
            EXPECT_TRUE(host.messages.empty());
            continue;
        }
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].Text, c.message);
        EXPECT_EQ(host.messages[0].Icon, c.icon);
    }
}

TEST_F(RuleListTest, ResetFlagsAndNotifyCodesForEveryKindAndAction) {
    enum class Action { Delete, SwitchOff, SwitchOn };
    struct Case {
        RuleKind kind;
        Action action;
        int resets;
        std::vector<Notice> notices;
    } cases[] = {
        {RuleKind::AutoResponder, Action::Delete, 1, {}},
        {RuleKind::AutoResponder, Action::SwitchOff, 0, {}},
        {RuleKind::AutoResponder, Action::SwitchOn, 1, {}},
        {RuleKind::HttpModifier, Action::Delete, 1, {}},
        {RuleKind::HttpModifier, Action::SwitchOff, 0, {}},
        {RuleKind::HttpModifier, Action::SwitchOn, 1, {}},
        {RuleKind::TcpRedirector, Action::Delete, 1, {}},
        {RuleKind::TcpRedirector, Action::SwitchOff, 1, {}},
        {RuleKind::TcpRedirector, Action::SwitchOn, 1, {}},
        {RuleKind::HttpFilter, Action::Delete, 1, {}},
        {RuleKind::HttpFilter, Action::SwitchOff, 1, {{1, RuleKind::HttpFilter, 2}}},
        {RuleKind::HttpFilter, Action::SwitchOn, 1, {{1, RuleKind::HttpFilter, 2}}},
        {RuleKind::Highlighting, Action::Delete, 0, {{2, RuleKind::Highlighting, 0}}},
        {RuleKind::Highlighting, Action::SwitchOff, 0, {{2, RuleKind::Highlighting, 2}}},
        {RuleKind::Highlighting, Action::SwitchOn, 0, {{2, RuleKind::Highlighting, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << "/" << static_cast<int>(c.action));
        store.Catalog = test::ThreeRulesCatalog();
        host = RecordingRulePaneHost();
        RuleListPresenter pane = OpenPane(c.kind);
        if (c.action == Action::SwitchOn) {
            // Switch rule 2 off first, then count only what switching it on does.
            ASSERT_TRUE(pane.SetRuleEnabled(2, false));
            host = RecordingRulePaneHost();
        }
        const bool done = c.action == Action::Delete ? pane.DeleteRule(2)
                                                     : pane.SetRuleEnabled(2, c.action == Action::SwitchOn);
        EXPECT_TRUE(done);
        EXPECT_EQ(host.sends, 1);
        EXPECT_EQ(host.resets, c.resets);
        EXPECT_EQ(host.notices, c.notices);
        EXPECT_TRUE(host.messages.empty());
        EXPECT_EQ(pane.CatalogRevision(), store.Catalog.CatalogRevision);
        if (c.action == Action::Delete)
            EXPECT_EQ(pane.FindRow(2), nullptr);
        else
            EXPECT_EQ(pane.FindRow(2)->Enabled, c.action == Action::SwitchOn);
    }
}

TEST_F(RuleListTest, FailedCommandsTellTheKindsMessageAndReload) {
    struct Case {
        RuleKind kind;
        bool sendFails;
        bool busy;
        const char* message;
        MessageIcon icon;
    } cases[] = {
        {RuleKind::AutoResponder, true, false,
         "The settings change could not be sent to the Corvane service. Please try again.", MessageIcon::Error},
        {RuleKind::TcpRedirector, false, true,
         "The rules profile changed while this pane was open. The latest rules will be reloaded.",
         MessageIcon::Information},
        {RuleKind::HttpFilter, true, false,
         "The rule change could not be sent to the Corvane service and was not saved.", MessageIcon::Error},
        {RuleKind::Highlighting, false, true,
         "The rules changed while this list was open. The list will be reloaded.", MessageIcon::Information},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        store.Catalog = test::ThreeRulesCatalog();
        host = RecordingRulePaneHost();
        host.sendSucceeds = !c.sendFails;
        store.PublishBusy = c.busy;
        RuleListPresenter pane = OpenPane(c.kind);
        EXPECT_FALSE(pane.DeleteRule(1));
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].Text, c.message);
        EXPECT_EQ(host.messages[0].Icon, c.icon);
        EXPECT_EQ(host.resets, 0);
        EXPECT_TRUE(host.notices.empty());
        // The rule is still there, in the catalog and in the reloaded list.
        ASSERT_NE(pane.FindRow(1), nullptr);
        EXPECT_EQ(store.Catalog.CatalogRevision, 5u);
        store.PublishBusy = false;
    }
}

TEST_F(RuleListTest, OnlyTheHighlightingAndFilterPanesActOnRowsWithoutAnId) {
    RuleListPresenter responder = OpenPane(RuleKind::AutoResponder);
    EXPECT_FALSE(responder.DeleteRule(0));
    EXPECT_FALSE(responder.SetRuleEnabled(-1, true));
    responder.EditRule(0);
    EXPECT_EQ(host.sends, 0);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(host.edits.empty());

    RuleListPresenter highlighting = OpenPane(RuleKind::Highlighting);
    EXPECT_FALSE(highlighting.DeleteRule(0));  // status 5: the reload message
    EXPECT_EQ(host.LastMessage(), "The rules changed while this list was open. The list will be reloaded.");
    highlighting.EditRule(99);
    EXPECT_EQ(host.messages.size(), 2u);
    EXPECT_TRUE(host.edits.empty());
}

TEST_F(RuleListTest, EditOpensTheKindsEditorWithTheRequest) {
    RuleListPresenter filter = OpenPane(RuleKind::HttpFilter);
    ASSERT_EQ(filter.Mode(), FilterListMode::FilterOut);
    filter.EditRule(1);
    filter.EditRule(3);  // the capture-only rule, wherever it was listed
    RuleListPresenter tcp = OpenPane(RuleKind::TcpRedirector);
    tcp.EditRule(2);
    ASSERT_EQ(host.edits.size(), 3u);
    EXPECT_EQ(host.edits[0].EditorId, kEditorHttpFilter);
    EXPECT_EQ(host.edits[1].EditorId, kEditorCaptureOnly);
    EXPECT_EQ(host.edits[2].EditorId, kEditorTcpRedirector);
    EXPECT_EQ(host.edits[2].Request, (RuleEditRequest{store.Catalog.ActiveId, 2, 5}));
}

TEST_F(RuleListTest, KindValuesAndFrameRequests) {
    struct Case {
        RuleKind kind;
        const char* section;
        bool hits;
        int newRule;
        int reset;  // 0: none asked
    } cases[] = {
        {RuleKind::HttpFilter, "Settings\\Filters", true, kCommandNewFilterOutRule, kResetFilterHits},
        {RuleKind::AutoResponder, "Settings\\AutoResponder", true, kCommandNewAutoResponderRule,
         kResetAutoResponderHits},
        {RuleKind::Highlighting, "Settings\\Highlighting", false, kCommandNewHighlightingRule, 0},
        {RuleKind::HttpModifier, "Settings\\HttpModifier", true, kCommandNewHttpModifierRule, kResetModifierHits},
        {RuleKind::TcpRedirector, "Settings\\TcpRedirector", false, kCommandNewTcpRedirectorRule, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        host = RecordingRulePaneHost();
        RuleListPresenter pane = OpenPane(c.kind);
        EXPECT_STREQ(pane.Info().SettingsSection, c.section);
        EXPECT_EQ(pane.Info().HasHits, c.hits);
        pane.OnRowButton(RuleRowCommand::Add, 0);
        pane.ResetHits();
        pane.ExportSettings();
        EXPECT_EQ(host.commands, (std::vector<int>{c.newRule, kCommandExportSettings}));
        EXPECT_EQ(host.hitResets, c.reset ? std::vector<int>{c.reset} : std::vector<int>{});
        EXPECT_EQ(host.timerRestarts, std::vector<std::chrono::milliseconds>{kStatusTimerAfterRowButton});
    }
    EXPECT_STREQ(RuleListKind(RuleKind::TcpRedirector).Title, "Redirect rules");
}

TEST_F(RuleListTest, FilterPaneChoosesItsListFromTheProfile) {
    // The only capture-only rule is disabled: the filter-out list.
    RuleListPresenter filter = OpenPane(RuleKind::HttpFilter);
    EXPECT_EQ(filter.Mode(), FilterListMode::FilterOut);
    ASSERT_EQ(filter.Rows().size(), 2u);
    EXPECT_STREQ(filter.HitColumnCaption(), "Hits");
    // Enabling it elsewhere: showing the pane again opens the capture-only list.
    test::ActiveOf(store).HttpFilterRules[2].Enabled = 1;
    filter.OnShown();
    EXPECT_EQ(filter.Mode(), FilterListMode::CaptureOnly);
    ASSERT_EQ(filter.Rows().size(), 1u);
    EXPECT_EQ(filter.Rows()[0].RuleId, 3);
    EXPECT_STREQ(filter.HitColumnCaption(), "Captured");
    filter.AddRule();
    EXPECT_EQ(host.commands.back(), kCommandNewCaptureOnlyRule);
    // No profile at all: the filter-out list.
    EXPECT_EQ(ChooseFilterListMode(store.Catalog, "no-such-profile"), FilterListMode::FilterOut);
}

TEST_F(RuleListTest, FilterListsKeepTheirOwnSearchTextAndHits) {
    RuleListPresenter filter = OpenPane(RuleKind::HttpFilter);
    filter.SetListHitCounts(FilterListMode::FilterOut, {{1, 7}});
    filter.SetListHitCounts(FilterListMode::CaptureOnly, {{3, 4}});
    filter.SetSearchText("alp");
    EXPECT_EQ(filter.FindRow(1)->Hits, 7);
    filter.SwitchMode(FilterListMode::CaptureOnly, true);
    EXPECT_EQ(filter.SearchText(), "");
    EXPECT_EQ(filter.FindRow(3)->Hits, 4);
    filter.SetSearchText("gam");
    filter.SwitchMode(FilterListMode::FilterOut, true);
    EXPECT_EQ(filter.SearchText(), "alp");
    EXPECT_EQ(filter.FindRow(1)->Hits, 7);
    EXPECT_EQ(filter.GetHitCount(3), 0);
}

TEST_F(RuleListTest, ActionsAfterASearchHitTheRuleOfTheRowShown) {
    AutoResponderRule delta;
    delta.Name = "delta", delta.Id = 4, delta.Url = "/d";
    test::ActiveOf(store).AutoResponderRules.push_back(delta);
    store.Catalog.RecomputeNextRuleIds();
    RuleListPresenter pane = OpenPane(RuleKind::AutoResponder);
    pane.SetSearchText("L");  // alpha and delta; beta and gamma hidden
    const std::vector<const RuleRow*> visible = pane.VisibleRows();
    ASSERT_EQ(visible.size(), 2u);
    EXPECT_EQ(visible[1]->Name, "delta");
    // Row 1 of the whole list is beta; the second visible row is delta.
    ASSERT_TRUE(pane.DeleteRule(visible[1]->RuleId));
    EXPECT_EQ(StoredNames<RuleKind::AutoResponder>(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    ASSERT_TRUE(pane.SetRuleEnabled(pane.VisibleRows()[0]->RuleId, false));
    EXPECT_EQ(test::ActiveOf(store).AutoResponderRules[0].Enabled, 0);
    EXPECT_EQ(test::ActiveOf(store).AutoResponderRules[1].Enabled, 1);
    pane.SetSearchText("");
    EXPECT_EQ(pane.VisibleRows().size(), 3u);
}

TEST_F(RuleListTest, HitCountsFollowTheMapAndAbsentRulesShowZero) {
    RuleListPresenter pane = OpenPane(RuleKind::HttpModifier);
    pane.SetRuleHitCounts({{1, 12}, {3, 2000000000}});
    EXPECT_EQ(pane.FindRow(1)->Hits, 12);
    EXPECT_EQ(pane.FindRow(2)->Hits, 0);
    pane.SetRuleHitCounts({{2, 5}});
    EXPECT_EQ(pane.FindRow(1)->Hits, 0);
    EXPECT_EQ(pane.GetHitCount(2), 5);
    EXPECT_EQ(FormatHitCount(0), "0");
    EXPECT_EQ(FormatHitCount(2000000000), "2000000000");
}

TEST_F(RuleListTest, APaneBehindAnotherPanesChangeReloadsOnItsNextChange) {
    RuleListPresenter responder = OpenPane(RuleKind::AutoResponder);
    RuleListPresenter highlighting = OpenPane(RuleKind::Highlighting);
    ASSERT_TRUE(responder.DeleteRule(1));
    EXPECT_FALSE(highlighting.SetRuleEnabled(1, false));
    EXPECT_EQ(host.LastMessage(), "The rules changed while this list was open. The list will be reloaded.");
    EXPECT_EQ(highlighting.CatalogRevision(), store.Catalog.CatalogRevision);
    EXPECT_TRUE(highlighting.SetRuleEnabled(1, false));  // works once reloaded
}

// Sending rules already sent raises the revision (the service takes only a
// newer one) but changes no rule: a list read before such sends still acts,
// while a change of a rule in between is still a conflict.
TEST_F(RuleListTest, SendsOfUnchangedRulesAreNoConflictButChangesStillAre) {
    struct Queue final : SettingsDocumentQueue {
        bool QueueSettingsDocument(const IpcBuffer&) override { return true; }
    } queue;
    struct Case {
        const char* name;
        int resendsBefore, resendsAfterOtherChange;
        bool otherListChanges;
        bool acts;
    } cases[] = {
        {"NoSendInBetween", 0, 0, false, true},
        {"OneResend", 1, 0, false, true},
        {"ThreeResends", 3, 0, false, true},
        {"AnotherListsChange", 0, 0, true, false},
        {"ResendsThenAChange", 2, 0, true, false},
        {"AChangeThenResends", 0, 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.Catalog = test::ThreeRulesCatalog();
        store.LastSentRevision = 0;
        ASSERT_TRUE(SendRulesCatalogToService(store, queue));  // what the service holds at start
        host = RecordingRulePaneHost();
        RuleListPresenter responder = OpenPane(RuleKind::AutoResponder);
        RuleListPresenter other = OpenPane(RuleKind::Highlighting);
        for (int i = 0; i < c.resendsBefore; ++i) ASSERT_TRUE(SendRulesCatalogToService(store, queue));
        if (c.otherListChanges) {
            ASSERT_TRUE(other.SetRuleEnabled(1, false));
            ASSERT_TRUE(SendRulesCatalogToService(store, queue));  // the change goes to the service
        }
        for (int i = 0; i < c.resendsAfterOtherChange; ++i) ASSERT_TRUE(SendRulesCatalogToService(store, queue));
        const uint64_t read = responder.CatalogRevision();
        EXPECT_EQ(responder.SetRuleEnabled(1, false), c.acts);
        if (c.acts) {
            EXPECT_TRUE(host.messages.empty());
            EXPECT_FALSE(responder.FindRow(1)->Enabled);
            EXPECT_GT(store.Catalog.CatalogRevision, read);
        } else {
            EXPECT_NE(host.LastMessage().find("changed while this"), std::string::npos) << host.LastMessage();
            EXPECT_TRUE(test::ActiveOf(store).AutoResponderRules[0].Enabled) << "a stale list changed a rule";
        }
    }
}

TEST_F(RuleListTest, RulesChangedAfterAnEditorFollowsTheRule) {
    RuleListPresenter filter = OpenPane(RuleKind::HttpFilter);
    EXPECT_EQ(filter.OnRulesChanged(3), 3);  // the capture-only rule: its list is shown
    EXPECT_EQ(filter.Mode(), FilterListMode::CaptureOnly);
    EXPECT_EQ(filter.OnRulesChanged(1), 1);
    EXPECT_EQ(filter.Mode(), FilterListMode::FilterOut);
    EXPECT_EQ(filter.OnRulesChanged(42), 0);
    host.sendSucceeds = false;
    EXPECT_FALSE(filter.RefreshAndSend());
    EXPECT_EQ(host.LastMessage(), "The rules could not be sent to the Corvane service. Please try again.");
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(RuleRowLook, BlendsByThemeAndState) {
    const COLORREF white = 0xFFFFFF, black = 0x000000;
    EXPECT_EQ(BlendThemeColor(white, black, 18, 12, kThemeLight), 0xE0E0E0u);  // 255 * 88 / 100 = 224
    EXPECT_EQ(BlendThemeColor(black, white, 18, 12, kThemeDark), 0x2D2D2Du);   // 255 * 18 / 100 = 45
    EXPECT_EQ(BlendThemeColor(0x0000FF, 0xFF0000, 150, 0, kThemeDark), 0xFF0000u);  // clamped to 100
    EXPECT_EQ(BlendThemeColor(0x0000FF, 0xFF0000, 0, -5, kThemeLight), 0x0000FFu);
    EXPECT_EQ(RuleRowBackground(RuleRowState::Hovered, black, white, kThemeDark), 0x2D2D2Du);
    EXPECT_EQ(RuleRowBackground(RuleRowState::Selected, black, white, kThemeDark), 0x1E1E1Eu);
    EXPECT_EQ(RuleRowBackground(RuleRowState::AddRow, black, white, kThemeDark), black);
    EXPECT_EQ(ThemedScrollBarWidth(12), 10);
    EXPECT_EQ(ThemedScrollBarWidth(17), 13);
    EXPECT_EQ(ThemedScrollBarWidth(3), 10);
}

}  // namespace
}  // namespace corvane
