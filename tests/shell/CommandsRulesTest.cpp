// The frame's rules commands over the real rules exchange: a recording
// document queue stands for the service, time is a fake clock, and one log
// keeps what the frame did in the order it did it.

#include <gtest/gtest.h>

#include "ui/shell/core/RibbonModel.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "ipc/IpcCodec.h"
#include "platform/base/Clock.h"
#include "platform/gui/Prompts.h"
#include "model/capture/FakeFrame.h"
#include "ui/model/capture/QueueUiDispatcher.h"
#include "ui/shell/commands/RulesCommands.h"
#include "ui/tools/core/RulesExchange.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/tools/core/SettingsDocumentSend.h"

namespace corvane {
namespace {

struct Doc {
    uint32_t kind;
    uint64_t seq, rev, gen;
    std::string activeId;
};

class Queue final : public SettingsDocumentQueue {
public:
    bool QueueSettingsDocument(const IpcBuffer& document) override {
        if (refuses) return false;
        auto decoded = DecodeSettingsDocument(document.data(), document.size());
        EXPECT_TRUE(decoded.ok());
        RulesCatalog carried;
        EXPECT_TRUE(carried.LoadFromXmlText(decoded.value.Xml));
        docs.push_back({decoded.value.Block.Kind, decoded.value.Block.RequestSequence,
                        decoded.value.Block.RequestedRevision, carried.ActiveGeneration, carried.ActiveId});
        log->push_back("doc");
        return true;
    }
    bool refuses = false;
    std::vector<Doc> docs;
    std::vector<std::string>* log = nullptr;
};

// Boxes and pickers: boxes are logged, questions answer `ask`, pickers `path`.
class LogPrompts final : public gui::Prompts {
public:
    gui::BoxAnswer ShowMessage(const std::string& text, gui::BoxIcon icon, gui::BoxButtons) override {
        if (icon == gui::BoxIcon::Question) {
            log->push_back("ask: " + text);
            return ask;
        }
        log->push_back((icon == gui::BoxIcon::Error ? "error: " : "info: ") + text);
        return gui::BoxAnswer::Ok;
    }
    std::optional<std::vector<std::string>> PickOpenFiles(const std::string&, const std::vector<gui::FileType>&,
                                                          bool) override {
        if (!path) return std::nullopt;
        return std::vector<std::string>{*path};
    }
    std::optional<std::string> PickSaveFile(const std::string&, const std::string& defaultName,
                                            const std::vector<gui::FileType>&) override {
        log->push_back("save picker: " + defaultName);
        return path;
    }
    std::optional<std::string> PickFolder(const std::string&) override { return std::nullopt; }
    bool OpenWithDesktop(const std::string&) override { return false; }
    bool CopyText(const std::string&) override { return false; }
    gui::BoxAnswer ask = gui::BoxAnswer::Ok;
    std::optional<std::string> path;
    std::vector<std::string>* log = nullptr;
};

class Frame final : public RulesExchangeHost, public RulesCommandHost {
public:
    Frame()
        : dispatcher(clock),
          exchange(store, queue, dispatcher, *this),
          publishing(exchange),
          commands(store, publishing, *this, prompts, [this] { return SendRulesCatalogToService(store, queue); }) {
        store.Catalog.Profiles.clear();
        store.Catalog.NextProfileNumber = 1;
        store.Catalog.ResetToSingleProfile("Default");
        store.Catalog.Profiles.emplace_back(store.Catalog.AllocateProfileId(), "Work");
        store.Catalog.CatalogRevision = 5;
        store.Catalog.ActiveGeneration = 3;
        queue.log = &log;
        prompts.log = &log;
    }
    // RulesExchangeHost.
    void OnPublishResult(const RulesPublishResult& result) override { commands.OnPublishResult(result); }
    void ShowRulesError(const std::string& text) override { log.push_back("exchange error: " + text); }
    void OnServiceRulesShown() override { log.push_back("service rules shown"); }
    // RulesCommandHost.
    void SendEngineCommand(uint32_t command) override { log.push_back("engine " + std::to_string(command)); }
    void ResetInterface() override { log.push_back("reset interface"); }
    void AfterCatalogAccepted(const RulesPublishResult&) override { log.push_back("accepted"); }
    void UpdateRulesProfileMenu() override { log.push_back("menu"); }

    // The service accepts the newest document.
    void Accept() {
        const Doc& d = queue.docs.back();
        Answer({1, 0, d.seq, d.rev, d.rev, d.gen});
    }
    void Answer(const SettingsApplyResult& r) {
        exchange.OnSettingsResultArrived(r);
        dispatcher.RunPending();
    }
    void Tick(uint32_t ms) {
        clock.Advance(ms);
        dispatcher.RunPending();
    }
    std::vector<std::string> Profiles() const {
        std::vector<std::string> ids;
        for (const auto& p : store.Catalog.Profiles) ids.push_back(p.Id);
        return ids;
    }
    std::string SettingsFile(const RulesCatalog& catalog) {
        char name[] = "/tmp/corvane-settingsXXXXXX";
        const int fd = ::mkstemp(name);
        ::close(fd);
        files.push_back(name);
        EXPECT_TRUE(RulesCatalog(catalog).SaveFileAtomically(name));
        return name;
    }
    ~Frame() override {
        for (const auto& f : files) ::unlink(f.c_str());
    }

    std::vector<std::string> log;
    FakeClock clock;
    RulesStore store;
    Queue queue;
    QueueUiDispatcher dispatcher;
    LogPrompts prompts;
    RulesExchange exchange;
    ExchangeCatalogPublishing publishing;
    RulesCommands commands;
    std::vector<std::string> files;
};

using Log = std::vector<std::string>;

TEST(RulesCommands, ResetAcceptedSendsEngineCommandThenResetThenBox) {
    Frame f;
    f.commands.ResetSettings();
    ASSERT_EQ(f.queue.docs.size(), 1u);
    f.log.clear();
    f.Tick(4999);  // an answer within the guard stops it
    f.Accept();
    EXPECT_EQ(f.log, (Log{"accepted", "engine 3", "reset interface",
                          std::string("info: ") + RulesCommands::SettingsResetDoneText()}));
    EXPECT_FALSE(f.exchange.TimerArmed());
    f.log.clear();
    f.Tick(10000);
    EXPECT_EQ(f.log, Log{});
}

TEST(RulesCommands, ImportAcceptedShowsItsBox) {
    Frame f;
    RulesCatalog file;
    file.ResetToSingleProfile("Imported");
    f.prompts.path = f.SettingsFile(file);
    f.commands.ImportSettings();
    ASSERT_EQ(f.log.front(), "ask: " + RulesCommands::ImportQuestion(2));
    ASSERT_EQ(f.queue.docs.size(), 1u);
    f.log.clear();
    f.Accept();
    EXPECT_EQ(f.log, (Log{"accepted", std::string("info: ") + RulesCommands::SettingsImportedText()}));
    EXPECT_EQ(f.store.Catalog.Profiles.size(), 1u);
    EXPECT_EQ(f.store.Catalog.Profiles[0].Name, "Imported");
}

TEST(RulesCommands, ReplacementNeverAcceptedShowsItsErrorOnce) {
    Frame f;
    const uint64_t oldRev = f.store.Catalog.CatalogRevision;
    const uint64_t oldGen = f.store.Catalog.ActiveGeneration;
    f.commands.ResetSettings();
    f.log.clear();
    // No answer: the step asks the service for its state every 5 s (the
    // second query after an unanswered one) and tells the user nothing.
    f.Tick(5000);
    f.Tick(5000);
    f.Tick(5000);
    for (const std::string& line : f.log) EXPECT_EQ(line, "doc");
    ASSERT_GE(f.queue.docs.size(), 2u);
    // The state query finds the previous catalog: one error box.
    f.log.clear();
    const Doc& query = f.queue.docs.back();
    f.Answer({1, 1, query.seq, query.rev, oldRev, oldGen});
    f.Tick(5000);
    f.Tick(5000);
    size_t refused = 0;
    for (const std::string& line : f.log)
        if (line == std::string("error: ") + RulesCommands::ReplacementRefusedText()) ++refused;
    EXPECT_EQ(refused, 1u) << ::testing::PrintToString(f.log);
    EXPECT_EQ(f.store.Catalog.CatalogRevision, oldRev);
}

// A profile switch, settings import or reset whose service turns out to hold
// neither the old nor the new rules (another window or user saved others
// meanwhile): where the service's settings.xml holds the numbers its state
// answer named, those rules go on screen with one box and nothing is sent
// over them; otherwise the screen's rules are sent again, as before.
TEST(RulesCommands, AStepOverRulesChangedElsewhereShowsTheServicesRulesWhenItsFileHoldsThem) {
    enum class Step { Switch, Import, Reset };
    struct Case {
        const char* name;
        Step step;
        PublishKind kind;
        bool fileHoldsThem;
    } cases[] = {
        {"switch, the file holds them", Step::Switch, PublishKind::Activate, true},
        {"import, the file holds them", Step::Import, PublishKind::SettingsImport, true},
        {"reset, the file holds them", Step::Reset, PublishKind::Reset, true},
        {"switch, the service saved again since", Step::Switch, PublishKind::Activate, false},
        {"reset, the service saved again since", Step::Reset, PublishKind::Reset, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f;
        // Elsewhere a profile was added and saved: revision 20, generation 8.
        RulesCatalog service = f.store.Catalog;
        service.Profiles.emplace_back(service.AllocateProfileId(), "Elsewhere");
        service.CatalogRevision = c.fileHoldsThem ? 20 : 21;
        service.ActiveGeneration = 8;
        f.exchange.ReadServiceRulesFrom(f.SettingsFile(service));
        switch (c.step) {
            case Step::Switch: f.commands.OnProfileSelectorItem(2, f.Profiles()); break;
            case Step::Import: {
                RulesCatalog file;
                file.ResetToSingleProfile("Imported");
                f.prompts.path = f.SettingsFile(file);
                f.commands.ImportSettings();
                break;
            }
            case Step::Reset: f.commands.ResetSettings(); break;
        }
        ASSERT_EQ(f.queue.docs.size(), 1u);
        // No answer to the step: the service is asked for its state.
        f.Tick(5000);
        ASSERT_EQ(f.queue.docs.size(), 2u);
        const Doc query = f.queue.docs.back();
        f.log.clear();
        f.Answer({1, 1, query.seq, query.rev, 20, 8});
        f.Tick(20000);
        if (c.fileHoldsThem) {
            EXPECT_EQ(f.log, (Log{"exchange error: " + RulesExchange::StepServiceRulesShownText(c.kind),
                                  "service rules shown"}));
            EXPECT_EQ(f.queue.docs.size(), 2u) << "nothing sent over the service's rules";
            EXPECT_EQ(f.store.Catalog.ToXmlText(), service.ToXmlText());
        } else {
            ASSERT_EQ(f.queue.docs.size(), 3u);
            EXPECT_EQ(f.queue.docs.back().rev, 21u);
            ASSERT_FALSE(f.log.empty());
            EXPECT_EQ(f.log[1], "exchange error: " + RulesExchange::PublishUnconfirmedText(true));
            EXPECT_EQ(f.store.Catalog.Profiles.size(), 2u);
        }
    }
}

TEST(RulesCommands, DeferredSwitchIsDroppedWhenItHasNothingToDo) {
    {
        SCOPED_TRACE("the profile was removed meanwhile");
        Frame f;
        const std::vector<std::string> ids = f.Profiles();
        f.commands.ResetSettings();  // leaves only a default profile
        ASSERT_EQ(f.queue.docs.size(), 1u);
        EXPECT_EQ(f.exchange.PublishCatalog(ids[1]).Code, PublishCode::Deferred);
        f.Accept();
        EXPECT_EQ(f.queue.docs.size(), 1u);
        EXPECT_FALSE(f.exchange.Publisher().HasDeferred());
    }
    {
        SCOPED_TRACE("the same profile picked again");
        Frame f;
        const std::vector<std::string> ids = f.Profiles();
        f.commands.OnProfileSelectorItem(2, ids);
        f.commands.OnProfileSelectorItem(2, ids);
        ASSERT_EQ(f.queue.docs.size(), 1u);
        f.Accept();
        EXPECT_EQ(f.store.Catalog.ActiveId, ids[1]);
        EXPECT_EQ(f.queue.docs.size(), 1u);
    }
}

TEST(RulesCommands, DeferredSwitchRunsOnceTheStepEnded) {
    Frame f;
    const std::vector<std::string> ids = f.Profiles();
    f.commands.OnProfileSelectorItem(2, ids);
    ASSERT_EQ(f.queue.docs.size(), 1u);
    EXPECT_EQ(f.queue.docs[0].activeId, ids[1]);
    // Pick "Default" again while "Work" waits: it runs after the answer.
    f.commands.OnProfileSelectorItem(1, ids);
    EXPECT_EQ(f.queue.docs.size(), 1u);
    f.Accept();
    EXPECT_EQ(f.store.Catalog.ActiveId, ids[1]);
    ASSERT_EQ(f.queue.docs.size(), 2u);
    EXPECT_EQ(f.queue.docs[1].activeId, ids[0]);
    f.Accept();
    EXPECT_EQ(f.store.Catalog.ActiveId, ids[0]);

    // Out of the menu's range: nothing.
    f.commands.OnProfileSelectorItem(0, ids);
    f.commands.OnProfileSelectorItem(3, ids);
    EXPECT_EQ(f.queue.docs.size(), 2u);
}

TEST(RulesCommands, ProfileOperationWhileAPublishWaitsIsBusy) {
    Frame f;
    const std::vector<std::string> ids = f.Profiles();
    f.commands.OnProfileSelectorItem(2, ids);
    const RulesCatalog before = f.store.Catalog;
    const ProfileOperationResult r = f.commands.CreateRulesProfile("Third");
    EXPECT_EQ(r.Status, RuleEditStatus::RevisionConflict);
    EXPECT_TRUE(r.Busy);
    EXPECT_FALSE(r.Changed);
    EXPECT_EQ(f.store.Catalog.Profiles.size(), before.Profiles.size());
    EXPECT_EQ(f.queue.docs.size(), 1u);
    EXPECT_TRUE(f.commands.RunDeleteProfileCommand(ids[1]).Busy);
}

TEST(RulesCommands, FailedSendAfterRenameRestoresTheOldName) {
    Frame f;
    const std::string work = f.Profiles()[1];
    f.queue.refuses = true;
    f.log.clear();
    const ProfileOperationResult r = f.commands.RenameRulesProfile(work, "Renamed");
    EXPECT_TRUE(r.Restored);
    EXPECT_FALSE(r.Changed);
    EXPECT_EQ(f.store.Catalog.FindProfile(work)->Name, "Work");
    EXPECT_EQ(f.log, Log{});  // the selector keeps its entries

    f.queue.refuses = false;
    const ProfileOperationResult ok = f.commands.CreateRulesProfile("R&D");
    EXPECT_TRUE(ok.Changed);
    EXPECT_FALSE(ok.NewProfileId.empty());
    EXPECT_EQ(f.log.back(), "menu");
    const RulesProfileMenu menu = BuildRulesProfileMenu(f.store.Catalog);
    ASSERT_EQ(menu.items.size(), 4u) << "three profiles and the manage item";
    EXPECT_EQ(menu.items[2].caption, "R&&D");
    EXPECT_EQ(menu.items[2].parameter, 3);
    EXPECT_TRUE(menu.items[0].checked);
    EXPECT_FALSE(menu.items[2].checked);
    EXPECT_EQ(menu.selectorText, "Rules: Default");
}

TEST(RulesCommands, SettingsFileFailures) {
    {
        SCOPED_TRACE("import of a missing file");
        Frame f;
        f.prompts.path = "/nonexistent-corvane/settings.xml";
        f.commands.ImportSettings();
        EXPECT_EQ(f.log.back(), std::string("error: ") + RulesCommands::ImportFailedText());
        EXPECT_TRUE(f.queue.docs.empty());
    }
    {
        SCOPED_TRACE("import cancelled at the question");
        Frame f;
        f.prompts.ask = gui::BoxAnswer::Cancel;
        f.prompts.path = "/nonexistent-corvane/settings.xml";
        f.commands.ImportSettings();
        EXPECT_EQ(f.log.size(), 1u);
    }
    {
        SCOPED_TRACE("reset with an exhausted revision");
        Frame f;
        f.store.Catalog.CatalogRevision = ~uint64_t{0} - 1;
        f.commands.ResetSettings();
        EXPECT_EQ(f.log.back(), std::string("error: ") + RulesCommands::ResetExhaustedText());
        EXPECT_TRUE(f.queue.docs.empty());
    }
    {
        SCOPED_TRACE("export to a folder that does not exist");
        Frame f;
        f.prompts.path = "/nonexistent-corvane/out.xml";
        f.commands.ExportSettings();
        EXPECT_EQ(f.log.front(), std::string("save picker: ") + kSettingsFileDefaultName);
        EXPECT_EQ(f.log.back(), std::string("error: ") + RulesCommands::SaveFailedText());
    }
}

TEST(RulesCommands, ExportWritesALoadableFile) {
    Frame f;
    char name[] = "/tmp/corvane-exportXXXXXX";
    const int fd = ::mkstemp(name);
    ::close(fd);
    f.prompts.path = name;
    f.commands.ExportSettings();
    RulesCatalog back;
    EXPECT_TRUE(back.LoadFile(name, true));
    EXPECT_EQ(back.Profiles.size(), 2u);
    ::unlink(name);
}

TEST(RulesCommands, AcceptedCatalogClearsTheHitCounts) {
    test::FakeShell shell;
    test::FakeGrids grids;
    FakeClock clock;
    TransactionStore store(shell, grids, clock);
    store.FilteredOutHits[1] = 3;
    store.HttpFilterHits[2] = 4;
    store.AutoResponderHits[3] = 5;
    store.HttpModifierHits[4] = 6;
    store.Deferred.FilterHits = store.Deferred.AutoResponderHits = store.Deferred.HttpModifierHits = true;
    store.Deferred.GridRefresh = true;
    store.FilteredOutClient = 7;
    store.FilteredOutServer = 8;
    ClearRuleHits(store);
    EXPECT_TRUE(store.FilteredOutHits.empty() && store.HttpFilterHits.empty() && store.AutoResponderHits.empty() &&
                store.HttpModifierHits.empty());
    EXPECT_FALSE(store.Deferred.FilterHits || store.Deferred.AutoResponderHits || store.Deferred.HttpModifierHits);
    EXPECT_TRUE(store.Deferred.GridRefresh) << "other deferred work stays";
    EXPECT_EQ(store.FilteredOutClient + store.FilteredOutServer, 0);
}

}  // namespace
}  // namespace corvane
