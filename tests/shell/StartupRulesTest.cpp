#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "ipc/IpcCodec.h"
#include "rules/RulesCatalog.h"
#include "rules/SettingsStorage.h"
#include "support/TestSupport.h"
#include "ui/shell/core/StartupRules.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/tools/core/SettingsDocumentSend.h"

namespace corvane {
namespace {

using test::ReadFile;

class RecordingQueue final : public SettingsDocumentQueue {
public:
    bool QueueSettingsDocument(const IpcBuffer& document) override {
        if (refuse) return false;
        auto decoded = DecodeSettingsDocument(document.data(), document.size());
        EXPECT_TRUE(decoded.ok());
        documents.push_back(decoded.value);
        return true;
    }
    std::vector<SettingsDocument> documents;
    bool refuse = false;
};

TEST(StartupRules, StartUpSendAsksNoSaveAndAVersionChangeAsksOne) {
    test::TempDir dir;
    const std::string settings = dir / "settings.xml";
    {
        RulesStore saved;
        ASSERT_EQ(saved.Catalog.ResetToDefaults(), RuleEditStatus::Applied);
        saved.Catalog.CatalogRevision = 41;
        ASSERT_TRUE(saved.Catalog.SaveFileAtomically(settings));
    }
    struct Case {
        const char* name;
        std::string path;
        bool versionChanged;
        bool fromFile;
        std::vector<uint32_t> persists;
    } cases[] = {
        {"same version", settings, false, true, {0}},
        {"new version", settings, true, true, {0, 1}},
        // A missing file is not an error: the catalog starts with its defaults.
        {"no settings file yet", dir / "missing.xml", true, false, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RulesStore store;
        RecordingQueue queue;
        StartupRulesResult result = PushStartupRules(store, queue, c.path, c.versionChanged);
        EXPECT_TRUE(result.loaded);
        EXPECT_TRUE(result.startupSent);
        EXPECT_EQ(result.resetSent, c.versionChanged);
        std::vector<uint32_t> persists;
        for (const SettingsDocument& d : queue.documents) persists.push_back(d.Persist);
        EXPECT_EQ(persists, c.persists);
        if (c.fromFile) {
            EXPECT_EQ(queue.documents.front().Block.RequestedRevision, 41u) << "the file's own revision goes first";
        }
        if (queue.documents.size() == 2) {
            EXPECT_EQ(queue.documents[1].Block.RequestSequence, queue.documents[0].Block.RequestSequence + 1);
        }
    }
}

// The service runs a changed rule set only under a newer generation: the
// version step's document raises it exactly when the defaults changed the
// file's rules.
TEST(StartupRules, AVersionChangeRaisesTheGenerationOnlyWhenTheDefaultsChangeTheRules) {
    test::TempDir dir;
    struct Case {
        const char* name;
        bool withDefaults;
        uint64_t generationRaise;
    } cases[] = {
        {"file holds one rule of its own", false, 1},
        {"file already holds the defaults", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string settings = dir / (std::string(c.name) + ".xml");
        {
            RulesCatalog saved;
            saved.ResetToSingleProfile("Default");
            if (c.withDefaults) saved.AddDefaultRules();
            AutoResponderRule own;
            own.Id = 1;
            own.Url = "http://127.0.0.1/own";
            saved.ActiveProfile()->AutoResponderRules.push_back(own);
            saved.RecomputeNextRuleIds();
            saved.CatalogRevision = 7;
            saved.ActiveGeneration = 5;
            ASSERT_TRUE(saved.SaveFileAtomically(settings));
        }
        RulesStore store;
        RecordingQueue queue;
        ASSERT_TRUE(PushStartupRules(store, queue, settings, true).resetSent);
        ASSERT_EQ(queue.documents.size(), 2u);
        RulesCatalog first, second;
        ASSERT_TRUE(first.LoadFromXmlText(queue.documents[0].Xml));
        ASSERT_TRUE(second.LoadFromXmlText(queue.documents[1].Xml));
        EXPECT_EQ(first.ActiveGeneration, 5u) << "the file's own generation goes first";
        EXPECT_EQ(second.ActiveGeneration, 5u + c.generationRaise);
        EXPECT_GT(second.CatalogRevision, first.CatalogRevision);
        ASSERT_NE(second.ActiveProfile(), nullptr);
        EXPECT_FALSE(second.ActiveProfile()->HttpFilterRules.empty());
        ASSERT_EQ(second.ActiveProfile()->AutoResponderRules.size(), 1u) << "the file's rule stays";
        EXPECT_EQ(second.ActiveProfile()->AutoResponderRules[0].Url, "http://127.0.0.1/own");
    }
}

// The service's settings are there but this window cannot read them (here:
// they are no settings file; beside the installed service: a group the
// member is not in): the defaults the window falls back on are never sent,
// neither at the start, nor by the version step, nor by a later edit or the
// resend after the service's refusal, so they cannot replace the rules the
// service runs. Why and what to do names the file.
TEST(StartupRules, RulesThatCannotBeReadAreNeverReplacedByTheDefaults) {
    test::TempDir dir;
    const std::string settings = dir / "settings.xml";
    test::WriteFile(settings, "<not the rules");
    for (const bool versionChanged : {false, true}) {
        SCOPED_TRACE(versionChanged);
        RulesStore store;
        RecordingQueue queue;
        const StartupRulesResult result = PushStartupRules(store, queue, settings, versionChanged);
        EXPECT_FALSE(result.loaded);
        EXPECT_FALSE(result.startupSent);
        EXPECT_FALSE(result.resetSent);
        EXPECT_TRUE(store.ServiceRulesUnread);
        ASSERT_NE(store.Catalog.ActiveProfile(), nullptr) << "the window still has rules to show";
        EXPECT_FALSE(SendRulesCatalogToService(store, queue));
        EXPECT_FALSE(ResynchroniseRulesCatalog(store, queue, 40, 3));
        EXPECT_TRUE(queue.documents.empty()) << queue.documents.size() << " documents went to the service";
        EXPECT_EQ(ReadFile(settings), "<not the rules");
    }
    // A file that reads again is sent as before.
    RulesStore store;
    RecordingQueue queue;
    ASSERT_TRUE(PushStartupRules(store, queue, dir / "missing.xml", false).startupSent);
    EXPECT_FALSE(store.ServiceRulesUnread);

    for (const bool installed : {false, true}) {
        const std::string text = ServiceRulesUnreadText(settings, installed);
        EXPECT_NE(text.find(settings), std::string::npos) << text;
        EXPECT_NE(text.find("sends none of its rules"), std::string::npos) << text;
        EXPECT_EQ(text.find("sudo systemctl restart corvane") != std::string::npos, installed) << text;
    }
}

// What is wrong with the file, said for each way it cannot be read: a broken
// file is named with the parser's words and its line, and the box never
// claims the service keeps rules it cannot read either, nor that a restart
// alone mends it.
TEST(StartupRules, TheBoxSaysWhichFileAndWhatIsWrongWithIt) {
    test::TempDir dir;
    RulesCatalog good;
    ASSERT_EQ(good.ResetToDefaults(), RuleEditStatus::Applied);
    std::string text = good.ToXmlText();
    const std::string cut = text.substr(0, text.find("<HttpEngine"));
    // Well-formed, but the rules of another program.
    const std::string unknownRoot = "<Settings><Rules/></Settings>";
    struct Case {
        const char* name;
        std::string content;
        const char* said;
        bool restartMends;
    } cases[] = {
        {"cut off", cut, "is no well-formed XML (line ", false},
        {"empty", "", "it is empty", false},
        {"an unknown layout", unknownRoot, "holds no rules this program reads", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string settings = dir / (std::string(c.name) + ".xml");
        test::WriteFile(settings, c.content);
        EXPECT_NE(SettingsFileProblem(settings).find(c.said), std::string::npos) << SettingsFileProblem(settings);
        for (const bool installed : {false, true}) {
            const std::string box = ServiceRulesUnreadText(settings, installed);
            EXPECT_NE(box.find(settings + ": "), std::string::npos) << box;
            EXPECT_NE(box.find(c.said), std::string::npos) << box;
            EXPECT_EQ(box.find("stay as they are"), std::string::npos) << box;
            EXPECT_NE(box.find("runs none of its rules, and starting it again does not mend the file"),
                      std::string::npos)
                << box;
        }
    }
    // A file this account may not open: the service reads it and keeps its rules.
    if (::geteuid() != 0) {
        const std::string closed = dir / "closed.xml";
        test::WriteFile(closed, text);
        ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
        const std::string box = ServiceRulesUnreadText(closed, true);
        EXPECT_NE(box.find(closed + ": Permission denied"), std::string::npos) << box;
        EXPECT_NE(box.find("stay as they are"), std::string::npos) << box;
    }
    const std::string fine = dir / "fine.xml";
    test::WriteFile(fine, text);
    EXPECT_EQ(SettingsFileProblem(fine), "");
    EXPECT_EQ(SettingsFileProblem(dir / "missing.xml"), "");
}

TEST(StartupRules, ARefusedQueueLeavesTheLastSentRevision) {
    RulesStore store;
    RecordingQueue queue;
    queue.refuse = true;
    StartupRulesResult result = PushStartupRules(store, queue, "", false);
    EXPECT_FALSE(result.startupSent);
    EXPECT_EQ(store.LastSentRevision, 0u);
}

}  // namespace
}  // namespace corvane
