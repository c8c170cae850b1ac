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
