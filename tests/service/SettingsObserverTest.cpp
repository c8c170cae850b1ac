#include <gtest/gtest.h>
#include <sys/stat.h>

#include "EngineFakes.h"
#include "ipc/IpcCodec.h"
#include "platform/capturekit/FakeKit.h"
#include "platform/registry/Registry.h"
#include "rules/RulesCatalog.h"
#include "rules/SettingsStorage.h"
#include "service/LogDiagnostic.h"
#include "service/NetFilterHelper.h"
#include "support/TestSupport.h"

namespace corvane {
namespace {

using test::FakeDrivers;
using test::FakeEngineIpc;
using test::FakeRuleSetPort;
using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;

struct Block {
    uint32_t kind = 1;
    uint64_t sequence = 77;
    uint64_t revision = 0;
};

// The XML of a default catalog with the given numbers.
std::string CatalogXml(uint64_t revision, uint64_t generation) {
    RulesCatalog catalog;
    EXPECT_EQ(catalog.ResetToDefaults(), RuleEditStatus::Applied);
    catalog.CatalogRevision = revision;
    catalog.ActiveGeneration = generation;
    return catalog.ToXmlText();
}

IpcBuffer Document(const std::string& xml, uint32_t persist, std::optional<Block> block, std::string tail = "") {
    IpcBuffer out;
    out.AppendU32(static_cast<uint32_t>(xml.size()));
    out.Append(xml);
    out.AppendU32(persist);
    if (block) {
        out.AppendU32(0x51505348);
        out.AppendU32(1);
        out.AppendU32(block->kind);
        out.AppendU64(block->sequence);
        out.AppendU64(block->revision);
    }
    out.Append(tail);
    return out;
}

class SettingsObserverTest : public ::testing::Test {
public:
    TempDir dir;
    ScopedEnv user{"CORVANE_REGISTRY_USER_DIR", dir / "user"};
    ScopedEnv machine{"CORVANE_REGISTRY_MACHINE_DIR", dir / "machine"};
    ScopedEnv logs{"CORVANE_LOG_DIR", dir / "logs"};
    ScopedEnv data{"CORVANE_DATA_DIR", dir / "data"};
    ScopedEnv mode{"CORVANE_MODE", std::nullopt};
    kit::FakeKit kit;
    FakeEngineIpc ipc;
    FakeDrivers drivers;
    FakeRuleSetPort rules;
    std::unique_ptr<NetFilterHelper> engine;
    uint64_t baseRevision = 0, baseGeneration = 0;

    void SetUp() override {
        ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                        .Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(1))
                        .ok());
        engine = std::make_unique<NetFilterHelper>(EngineParts{kit, ipc, drivers, rules, nullptr, nullptr,
                                                               SystemClock::Instance(), RunMode::Embedded, nullptr});
        ASSERT_TRUE(engine->StartCaptureEngine());
        baseRevision = engine->CatalogRevision();
        baseGeneration = engine->CatalogActiveGeneration();
    }
    void Send(const IpcBuffer& document) { ASSERT_TRUE(ipc.Deliver("Global\\CorvaneIpcSettings", document)); }
    std::string Log() { return ReadFile(DiagnosticLogPath()); }
    std::string SettingsPath() { return dir / "data/settings.xml"; }
};

TEST_F(SettingsObserverTest, OutcomeTable) {
    struct Row {
        const char* name;
        std::function<void(SettingsObserverTest&)> arrange;
        std::function<IpcBuffer(SettingsObserverTest&)> document;
        std::optional<std::pair<uint32_t, uint32_t>> answer;  // kind, status; none: no answer
        bool changes;                                        // the catalog is exchanged
        uint64_t requested;                                  // RequestedRevision of the answer
    };
    const uint64_t R = 50, G = 40;
    auto good = [=](uint32_t persist, std::optional<Block> b) {
        return [=](SettingsObserverTest&) { return Document(CatalogXml(R, G), persist, b); };
    };
    Row rows[] = {
        {"unreadableLength", nullptr, [](SettingsObserverTest&) { IpcBuffer b; b.AppendU32(9999); return b; },
         std::nullopt, false, 0},
        {"persistFlag2", nullptr, good(2, Block{1, 7, R}), std::nullopt, false, 0},
        {"badMagic", nullptr,
         [=](SettingsObserverTest&) {
             IpcBuffer b = Document(CatalogXml(R, G), 0, std::nullopt);
             b.AppendU32(0x12345678);
             b.AppendU32(1);
             b.AppendU32(1);
             b.AppendU64(7);
             b.AppendU64(R);
             return b;
         },
         std::nullopt, false, 0},
        {"sequenceZero", nullptr, good(0, Block{1, 0, R}), std::nullopt, false, 0},
        {"trailingByte", nullptr,
         [=](SettingsObserverTest&) { return Document(CatalogXml(R, G), 0, Block{1, 7, R}, "x"); }, std::nullopt,
         false, 0},
        {"xmlDoesNotLoad", nullptr,
         [=](SettingsObserverTest&) { return Document("<nonsense", 0, Block{1, 7, R}); },
         std::make_pair(2u, 2u), false, 0},
        {"blockRevisionDiffers", nullptr, good(0, Block{1, 7, R + 1}), std::make_pair(2u, 2u), false, 0},
        {"noPublishedSnapshot", [](SettingsObserverTest& t) { t.rules.current.reset(); }, good(0, Block{1, 7, R}),
         std::make_pair(2u, 5u), false, R},
        {"preparationFails", [](SettingsObserverTest& t) { t.rules.failPrepare = true; }, good(0, Block{1, 7, R}),
         std::make_pair(2u, 5u), false, R},
        // The runtime refuses other rules under the generation it runs: the
        // sender built on rules the service no longer runs.
        {"sameGenerationOtherRules",
         [=](SettingsObserverTest& t) {
             t.rules.current->generation = G;
             t.rules.failPrepare = true;
         },
         good(0, Block{1, 7, R}), std::make_pair(2u, 2u), false, R},
        {"olderThanPublished", [=](SettingsObserverTest& t) { t.rules.current->generation = G + 10; },
         good(0, Block{1, 7, R}), std::make_pair(2u, 2u), false, R},
        {"stale", nullptr,
         [=](SettingsObserverTest& t) {
             return Document(CatalogXml(t.baseRevision, G), 0, Block{1, 7, t.baseRevision});
         },
         std::make_pair(2u, 3u), false, 0 /* set below */},
        {"saveFails", [](SettingsObserverTest& t) { ASSERT_TRUE(EnsureFolder(t.SettingsPath()).ok()); },
         good(1, Block{1, 7, R}), std::make_pair(2u, 4u), false, R},
        {"publicationFails", [](SettingsObserverTest& t) { t.rules.failPublish = true; }, good(0, Block{1, 7, R}),
         std::make_pair(2u, 5u), true, R},
        {"handlingThrows", [](SettingsObserverTest& t) { t.rules.throwOnPrepare = true; }, good(0, Block{1, 7, R}),
         std::make_pair(2u, 5u), false, R},
        {"applied", nullptr, good(1, Block{1, 7, R}), std::make_pair(1u, 0u), true, R},
        {"stateRequest", nullptr, good(0, Block{2, 7, R}), std::make_pair(1u, 1u), false, R},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        engine.reset();
        ipc.sent.clear();
        rules = FakeRuleSetPort();
        std::filesystem::remove_all(dir / "data");
        SetUp();
        if (row.arrange) row.arrange(*this);
        const auto publishedBefore = rules.current;
        Send(row.document(*this));

        auto results = ipc.Results();
        if (!row.answer) {
            EXPECT_TRUE(results.empty());
        } else {
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].Kind, row.answer->first);
            EXPECT_EQ(results[0].Status, row.answer->second);
            EXPECT_EQ(results[0].RequestSequence, 7u);
            uint64_t requested = std::string(row.name) == "stale" ? baseRevision : row.requested;
            EXPECT_EQ(results[0].RequestedRevision, requested);
            EXPECT_EQ(results[0].AuthoritativeRevision, engine->CatalogRevision());
            EXPECT_EQ(results[0].ActiveGeneration, engine->CatalogActiveGeneration());
        }
        EXPECT_EQ(engine->CatalogRevision(), row.changes ? R : baseRevision);
        bool published = row.changes && !rules.failPublish;
        if (published) {
            EXPECT_EQ(rules.current->generation, G);
        } else {
            EXPECT_EQ(rules.current.has_value(), publishedBefore.has_value());
            if (rules.current && publishedBefore) {
                EXPECT_EQ(rules.current->generation, publishedBefore->generation);
            }
        }
    }
    EXPECT_NE(Log().find("Prepared rules profile publication failed. revision=50, generation=40"),
              std::string::npos);
}

// The system mode saves the settings for the group "corvane" only: without
// that group no rule change is saved, so none is applied, and the log says why.
TEST_F(SettingsObserverTest, ASaveRefusedForAMissingGroupIsLoggedWithItsReason) {
    if (SettingsSaveObstacle(RunMode::System).empty()) GTEST_SKIP() << "this machine has the group corvane";
    engine.reset();
    ScopedEnv system("CORVANE_MODE", std::string("system"));
    engine = std::make_unique<NetFilterHelper>(EngineParts{kit, ipc, drivers, rules, nullptr, nullptr,
                                                           SystemClock::Instance(), RunMode::System, nullptr});
    ASSERT_TRUE(engine->StartCaptureEngine());
    const uint64_t r = engine->CatalogRevision() + 5, g = engine->CatalogActiveGeneration() + 5;
    Send(Document(CatalogXml(r, g), 1, Block{1, 7, r}));
    auto results = ipc.Results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Kind, 2u);
    EXPECT_EQ(results[0].Status, 4u);
    EXPECT_NE(Log().find("Settings not applied: " + SettingsPath() + " could not be saved: the group corvane it is "
                         "saved for does not exist (\"CorvaneSvc /install\" makes it). revision=" + std::to_string(r)),
              std::string::npos)
        << Log();
    engine->StopCaptureEngine();
}

TEST_F(SettingsObserverTest, SameDocumentTwiceIsStaleTheSecondTime) {
    IpcBuffer document = Document(CatalogXml(5 + baseRevision, 5 + baseGeneration), 1,
                                  Block{1, 9, 5 + baseRevision});
    Send(document);
    Send(document);
    auto results = ipc.Results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].Kind, 1u);
    EXPECT_EQ(results[0].Status, 0u);
    EXPECT_EQ(results[1].Kind, 2u);
    EXPECT_EQ(results[1].Status, 3u);
    EXPECT_EQ(results[1].AuthoritativeRevision, 5 + baseRevision);
    // Saved when asked: the file now holds the applied catalog.
    RulesCatalog saved;
    ASSERT_TRUE(saved.LoadFile(SettingsPath(), true));
    EXPECT_EQ(saved.CatalogRevision, 5 + baseRevision);
}

// settings.xml edited by hand while the service runs (no restart), and a
// desktop program that then saves the rules it read before: the edit is not
// saved over. A file that reads is taken up, its numbers above the ones the
// desktop program built on, and the document refused as out of date, so the
// desktop program reads the file's rules; its next save, built on them,
// keeps the edit. A file that does not read is kept as it is and the
// service keeps the rules it runs.
TEST_F(SettingsObserverTest, AnEditOfTheFileOutsideTheDesktopProgramIsNotSavedOver) {
    const std::string kEditUrl = "http://example.test/edited-by-hand";
    struct Case {
        const char* name;
        uint64_t raise;  // what the edit adds to the numbers; 0 keeps them
        bool broken;
    } cases[] = {{"numbers kept", 0, false}, {"numbers raised", 5, false}, {"broken", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        engine.reset();
        ipc.sent.clear();
        rules = FakeRuleSetPort();
        std::filesystem::remove_all(dir / "data");
        SetUp();
        // A desktop program's save: the file now holds revision R.
        const uint64_t R = baseRevision + 3, G = baseGeneration + 3;
        Send(Document(CatalogXml(R, G), 1, Block{1, 1, R}));
        ASSERT_EQ(engine->CatalogRevision(), R);
        // The edit, written as an editor writes a file: in place.
        std::string edited;
        if (c.broken) {
            edited = "<Corvane><RulesProfiles";
        } else {
            RulesCatalog byHand;
            ASSERT_TRUE(byHand.LoadFile(SettingsPath(), true));
            AutoResponderRule rule;
            rule.Id = 900;
            rule.Name = "by hand";
            rule.Enabled = 1;
            rule.Url = kEditUrl;
            rule.ResponseHeader = "HTTP/1.1 290 By Hand";
            byHand.ActiveProfile()->AutoResponderRules.push_back(rule);
            byHand.CatalogRevision += c.raise;
            byHand.ActiveGeneration += c.raise;
            edited = byHand.ToXmlText();
        }
        test::WriteFile(SettingsPath(), edited);

        // The desktop program saves a change over the rules it read before.
        Send(Document(CatalogXml(R + 1, G + 1), 1, Block{1, 2, R + 1}));
        auto results = ipc.Results();
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[1].Kind, 2u);
        RulesCatalog file;
        if (c.broken) {
            EXPECT_EQ(results[1].Status, 4u) << "the service could not save without losing the edit";
            EXPECT_EQ(ReadFile(SettingsPath()), edited) << "the broken edit was saved over";
            EXPECT_EQ(engine->CatalogRevision(), R) << "the service dropped the rules it ran";
            EXPECT_EQ(rules.current->generation, G);
            EXPECT_NE(Log().find(SettingsPath() + " was changed outside Corvane and cannot be read (it is no "
                                                  "well-formed XML (line 1: "),
                      std::string::npos)
                << Log();
            continue;
        }
        EXPECT_EQ(results[1].Status, 2u) << "the desktop program must hear its rules are out of date";
        const uint64_t taken = c.raise == 0 ? R + 1 : R + c.raise;
        EXPECT_EQ(results[1].AuthoritativeRevision, taken);
        EXPECT_EQ(engine->CatalogRevision(), taken);
        EXPECT_EQ(rules.current->generation, c.raise == 0 ? G + 1 : G + c.raise) << "the edit does not act";
        // The file holds the edit under the numbers the answer named, which is
        // what the desktop program reads.
        ASSERT_TRUE(file.LoadFile(SettingsPath(), true));
        EXPECT_EQ(file.CatalogRevision, results[1].AuthoritativeRevision);
        EXPECT_EQ(file.ActiveGeneration, results[1].ActiveGeneration);
        ASSERT_EQ(file.ActiveProfile()->AutoResponderRules.size(), 1u);
        EXPECT_EQ(file.ActiveProfile()->AutoResponderRules[0].Url, kEditUrl);

        // Its next save, built on the file, is applied and keeps the edit.
        file.CatalogRevision += 1;
        file.ActiveGeneration += 1;
        Send(Document(file.ToXmlText(), 1, Block{1, 3, file.CatalogRevision}));
        results = ipc.Results();
        ASSERT_EQ(results.size(), 3u);
        EXPECT_EQ(results[2].Kind, 1u);
        EXPECT_EQ(results[2].Status, 0u);
        RulesCatalog after;
        ASSERT_TRUE(after.LoadFile(SettingsPath(), true));
        ASSERT_EQ(after.ActiveProfile()->AutoResponderRules.size(), 1u);
        EXPECT_EQ(after.ActiveProfile()->AutoResponderRules[0].Url, kEditUrl);
    }
}

// A settings.xml that does not read when the service starts: it says which
// file and what is wrong, runs none of the file's rules, and saves no rules
// over it until it is mended.
TEST_F(SettingsObserverTest, AServiceStartedFromABrokenFileSaysSoAndKeepsTheFile) {
    engine.reset();
    rules = FakeRuleSetPort();
    ASSERT_TRUE(EnsureFolder(dir / "data").ok());
    const std::string broken = "<Corvane><RulesProfiles Version=\"1\">";
    test::WriteFile(SettingsPath(), broken);
    engine = std::make_unique<NetFilterHelper>(EngineParts{kit, ipc, drivers, rules, nullptr, nullptr,
                                                           SystemClock::Instance(), RunMode::Embedded, nullptr});
    ASSERT_TRUE(engine->StartCaptureEngine());
    EXPECT_NE(Log().find("the settings file " + SettingsPath() + " cannot be read (it is no well-formed XML (line 1: "),
              std::string::npos)
        << Log();
    const uint64_t r = engine->CatalogRevision() + 5, g = engine->CatalogActiveGeneration() + 5;
    Send(Document(CatalogXml(r, g), 1, Block{1, 7, r}));
    auto results = ipc.Results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Kind, 2u);
    EXPECT_EQ(results[0].Status, 4u);
    EXPECT_EQ(ReadFile(SettingsPath()), broken);
    // Mended by hand: the next save takes the mended file up first.
    RulesCatalog mended;
    ASSERT_EQ(mended.ResetToDefaults(), RuleEditStatus::Applied);
    ASSERT_TRUE(mended.SaveFileAtomically(SettingsPath()));
    Send(Document(CatalogXml(r, g), 1, Block{1, 8, r}));
    results = ipc.Results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].Status, 2u);
    Send(Document(CatalogXml(r + 10, g + 10), 1, Block{1, 9, r + 10}));
    results = ipc.Results();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[2].Status, 0u);
    engine->StopCaptureEngine();
}

TEST_F(SettingsObserverTest, DocumentWithoutBlockIsAppliedWithTheNextNumbersAndNotAnswered) {
    Send(Document(CatalogXml(1, 1), 1, std::nullopt));
    EXPECT_TRUE(ipc.Results().empty());
    EXPECT_EQ(engine->CatalogRevision(), baseRevision + 1);
    EXPECT_EQ(engine->CatalogActiveGeneration(), baseGeneration + 1);
    EXPECT_EQ(rules.current->generation, baseGeneration + 1);
    RulesCatalog saved;
    ASSERT_TRUE(saved.LoadFile(SettingsPath(), true));
    EXPECT_EQ(saved.CatalogRevision, baseRevision + 1);
}

TEST_F(SettingsObserverTest, ExhaustedNumbersRefuseADocumentWithoutBlock) {
    Send(Document(CatalogXml(kUInt64AllOnes - 1, kUInt64AllOnes - 1), 0, Block{1, 3, kUInt64AllOnes - 1}));
    ASSERT_EQ(engine->CatalogRevision(), kUInt64AllOnes - 1);
    Send(Document(CatalogXml(1, 1), 0, std::nullopt));
    EXPECT_EQ(engine->CatalogRevision(), kUInt64AllOnes - 1);
    EXPECT_EQ(rules.current->generation, kUInt64AllOnes - 1);
}

TEST_F(SettingsObserverTest, FailedHandlingLeavesTheGateUsable) {
    rules.throwOnPrepare = true;
    Send(Document(CatalogXml(70, 70), 0, Block{1, 1, 70}));
    rules.throwOnPrepare = false;
    Send(Document(CatalogXml(70, 70), 0, Block{1, 2, 70}));  // would hang if the gate had stayed taken
    auto results = ipc.Results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].Status, 5u);
    EXPECT_EQ(results[0].RequestedRevision, 70u);
    EXPECT_EQ(results[1].Kind, 1u);
    EXPECT_EQ(results[1].Status, 0u);
}

TEST_F(SettingsObserverTest, UndeliverableAnswerIsLogged) {
    ipc.settingsResultChannel = false;
    Send(Document(CatalogXml(60, 60), 0, Block{2, 1, 60}));
    EXPECT_NE(Log().find("Settings apply result delivery failed. requestedRevision=60, authoritativeRevision="),
              std::string::npos);
}

}  // namespace
}  // namespace corvane
