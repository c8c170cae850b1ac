// The Fiddler Classic import wizard without its window: located sources,
// added files, the plan's counts, enabled controls and the outcome texts.

#include "ui/transfer/FiddlerImportWizardModel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/TestSupport.h"
#include "ui/model/Base64.h"

namespace corvane {
namespace {

std::string Rule(const std::string& match) {
    return "<ResponseRule Match=\"" + match +
           "\" Action=\"*200-%USERPROFILE%\\Documents\\Fiddler2\\Captures\\x.saz#raw/12_s.txt\" Enabled=\"true\" "
           "Headers=\"" +
           EncodeBase64("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n") + "\" Body=\"" +
           EncodeBase64("hello") + "\" />";
}

std::string AutoResponder(const std::string& rules) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<AutoResponder LastSave=\"2026-12-14T10:00:00\" "
           "FiddlerVersion=\"5.0\">\r\n  <State Enabled=\"true\" AcceptAllConnects=\"false\" Fallthrough=\"false\" "
           "UseLatency=\"false\">\r\n" +
           rules + "\r\n  </State>\r\n</AutoResponder>";
}

class WizardModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string root = home / "Documents/Fiddler2";
        std::filesystem::create_directories(root + "/Captures/Requests");
        std::ofstream(root + "/AutoResponder.xml") << AutoResponder(Rule("a") + Rule("b"));
        std::ofstream(root + "/Captures/Requests/ComposerHistory.raz") << "not an archive";
        catalog = std::make_shared<RulesCatalog>();
        catalog->ResetToSingleProfile("Default");
    }

    std::unique_ptr<FiddlerImportWizardModel> Open() {
        auto model = std::make_unique<FiddlerImportWizardModel>(ImportDestinationSnapshot::Capture(*catalog), catalog);
        LinuxFiddlerClassicLocatorPlatform platform;
        model->Initialise(platform);
        return model;
    }

    test::TempDir home;
    test::ScopedEnv homeEnv{"HOME", home.path()};
    test::ScopedEnv registry{"CORVANE_REGISTRY_USER_DIR", home / "registry"};
    std::shared_ptr<RulesCatalog> catalog;
};

TEST_F(WizardModelTest, LocatedSourcesAreListedWithTheirCounts) {
    auto model = Open();
    EXPECT_EQ(model->LocatedRoot(), home / "Documents/Fiddler2");
    ASSERT_EQ(model->Sources().size(), 2u);
    EXPECT_EQ(model->Sources()[0].Ordinal, 1u);
    EXPECT_EQ(model->Sources()[1].Ordinal, 2u);
    const auto rows = model->Rows();
    EXPECT_EQ(rows[0].file, home / "Documents/Fiddler2/AutoResponder.xml");
    EXPECT_EQ(rows[0].content, "AutoResponder rules");
    EXPECT_EQ(rows[0].count, "2");
    EXPECT_EQ(rows[1].content, "Composer requests");
    EXPECT_EQ(rows[1].count, "0");
    EXPECT_TRUE(model->ImportEnabled());
    EXPECT_TRUE(model->CheckBoxEnabled());
    EXPECT_EQ(model->StatusText(), "");
}

TEST_F(WizardModelTest, NothingLocated) {
    std::filesystem::remove_all(home / "Documents");
    auto model = Open();
    EXPECT_TRUE(model->Sources().empty());
    EXPECT_EQ(model->StatusText(), kWizardNotDetectedText);
    EXPECT_FALSE(model->ImportEnabled());
    EXPECT_FALSE(model->CheckBoxEnabled());
    EXPECT_TRUE(model->ListEnabled());
}

TEST_F(WizardModelTest, AddedFiles) {
    auto model = Open();
    const std::string extra = home / "exported.FARX";
    std::ofstream(extra) << AutoResponder(Rule("c"));
    // Refused whole: nothing of the selection is added.
    EXPECT_EQ(model->AddFiles({extra, home / "capture.saz"}),
              "The selection holds an unsupported file type. Choose XML, FARX, or FFX files.");
    EXPECT_EQ(model->Sources().size(), 2u);
    EXPECT_EQ(model->AddFiles({extra, extra}), "");
    ASSERT_EQ(model->Sources().size(), 3u);
    EXPECT_EQ(model->Sources()[2].Ordinal, 3u);
    EXPECT_EQ(model->Sources()[2].Explicit, 1u);
    EXPECT_EQ(model->Sources()[2].Kind, static_cast<uint32_t>(ImportSourceKind::AutoResponderFarx));
    EXPECT_EQ(model->Rows()[2].count, "1");
    // Another spelling is another file on Linux.
    EXPECT_EQ(model->AddFiles({home / "Exported.FARX"}), "");
    EXPECT_EQ(model->Sources().size(), 4u);

    // At the limit of added files, one more is refused.
    std::vector<std::string> more;
    for (int i = 0; i < 30; ++i) more.push_back(home / ("f" + std::to_string(i) + ".ffx"));
    EXPECT_EQ(model->AddFiles(more), "");
    EXPECT_EQ(model->Sources().size(), 34u);
    EXPECT_EQ(model->AddFiles({home / "one-more.xml"}), "The list can hold at most 32 added files.");
    EXPECT_EQ(model->Sources().size(), 34u);
}

// A rules file the reader gives up on: the status names the file and where
// in it (the element and its line, or the line XML parsing stopped at), and
// what is wrong there when the reader knows it (an attribute missing, extra
// or neither true nor false; a setting missing).
TEST_F(WizardModelTest, AnUnreadableRulesFileIsNamedWithItsElementAndLine) {
    const std::string head = "<?xml version=\"1.0\"?>\n<AutoResponder LastSave=\"x\" FiddlerVersion=\"5.0\">\n";
    struct Case {
        const char* name;
        const char* file;
        std::string text;
        const char* status;
    } cases[] = {
        {"another element for State", "bad.xml", head + "  <Rules>\n  </Rules>\n</AutoResponder>\n",
         "The selected data could not be read. bad.xml: the element <Rules> on line 3 is not what a rules file "
         "holds there."},
        {"a second element after State", "two.farx",
         head + "  <State Enabled=\"true\" AcceptAllConnects=\"false\" Fallthrough=\"false\" "
                "UseLatency=\"false\"/>\n\n  <Extra/>\n</AutoResponder>\n",
         "The selected data could not be read. two.farx: the element <Extra> on line 5 is not what a rules file "
         "holds there."},
        {"a filter file with a stray setting", "filter.ffx",
         "<SimpleFilter LastSave=\"x\" ExtensionVersion=\"1\">\n<Settings FiltersEnabled=\"true\">\n"
         "<Surprise/>\n</Settings>\n</SimpleFilter>\n",
         "The selected data could not be read. filter.ffx: the element <Surprise> on line 3 is not what a filter "
         "settings file holds there."},
        {"State without AcceptAllConnects", "state.xml",
         head + "  <State Enabled=\"true\" Fallthrough=\"false\" UseLatency=\"false\"/>\n</AutoResponder>\n",
         "The selected data could not be read. state.xml: the element <State> on line 3 lacks the attribute "
         "AcceptAllConnects (true or false)."},
        {"a flag that is not true or false", "flag.xml",
         head + "  <State Enabled=\"yes\" AcceptAllConnects=\"false\" Fallthrough=\"false\" "
                "UseLatency=\"false\"/>\n</AutoResponder>\n",
         "The selected data could not be read. flag.xml: the element <State> on line 3 gives Enabled a value other "
         "than true or false."},
        {"an attribute the root does not hold", "root.xml",
         "<AutoResponder LastSave=\"x\" FiddlerVersion=\"5.0\" Owner=\"me\">\n</AutoResponder>\n",
         "The selected data could not be read. root.xml: the element <AutoResponder> on line 1 has the attribute "
         "Owner, which it does not hold."},
        {"a filter file without FiltersEnabled", "nofilter.ffx",
         "<SimpleFilter LastSave=\"x\" ExtensionVersion=\"1\">\n<Settings>\n</Settings>\n</SimpleFilter>\n",
         "The selected data could not be read. nofilter.ffx: the element <Settings> on line 2 lacks the attribute "
         "FiltersEnabled (true or false)."},
        {"a filter file missing a setting", "short.ffx",
         "<SimpleFilter LastSave=\"x\" ExtensionVersion=\"1\">\n<Settings FiltersEnabled=\"true\">\n"
         "</Settings>\n</SimpleFilter>\n",
         "The selected data could not be read. short.ffx: the element <Settings> on line 2 lacks its element "
         "<slHosts>."},
        {"broken XML: State never closed", "broken.xml", head + "  <State>\n</AutoResponder>\n",
         "The selected data could not be read. broken.xml is not well-formed XML (line 3)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home / "Documents");
        auto model = Open();
        std::ofstream(home / c.file) << c.text;
        EXPECT_EQ(model->AddFiles({home / c.file}), "");
        EXPECT_EQ(model->StatusText(), c.status);
        EXPECT_FALSE(model->ImportEnabled());
    }
}

TEST_F(WizardModelTest, CheckBoxRebuildsThePlan) {
    auto model = Open();
    auto before = model->Plan();
    ASSERT_TRUE(before);
    EXPECT_EQ(before->Destination.AddDefaultFilterRules, 1);
    model->SetDefaultFilterRules(false);
    ASSERT_TRUE(model->Plan());
    EXPECT_NE(model->Plan(), before);
    EXPECT_EQ(model->Plan()->Destination.AddDefaultFilterRules, 0);
    EXPECT_EQ(model->Plan()->Destination.NewProfileName, kWizardProfileName);
}

TEST_F(WizardModelTest, ImportHandsThePreparedResultOverAndReportsTheOutcome) {
    auto model = Open();
    std::shared_ptr<const ImportPlan> handed;
    bool hadRules = false;
    ASSERT_TRUE(model->Import([&](std::shared_ptr<const ImportPlan> plan, ImportResult result) {
        handed = plan;
        hadRules = result.Rules != nullptr;
        return true;
    }));
    EXPECT_EQ(handed, model->Plan());
    EXPECT_TRUE(hadRules);
    EXPECT_EQ(model->State(), WizardState::Applying);
    EXPECT_FALSE(model->CanClose());
    EXPECT_FALSE(model->ImportEnabled());
    EXPECT_FALSE(model->ListEnabled());
    EXPECT_EQ(model->AddFiles({home / "late.xml"}), "");
    EXPECT_EQ(model->Sources().size(), 2u);
    model->ApplyFinished(1, WizardOutcome::AllSucceeded);
    EXPECT_TRUE(model->CanClose());
    EXPECT_EQ(model->ResultCount(), 1u);
    EXPECT_EQ(model->OutcomeText(), "Imported 2 rules from Fiddler Classic.");

    auto refused = Open();
    EXPECT_FALSE(refused->Import([](std::shared_ptr<const ImportPlan>, ImportResult) { return false; }));
    EXPECT_EQ(refused->State(), WizardState::Finished);
    EXPECT_EQ(refused->OutcomeText(), "The import failed. The existing data was kept.");
}

TEST(WizardTextsTest, CountsAndExtensions) {
    EXPECT_EQ(FormatImportCount(1, "rule", "rules"), "1 rule");
    EXPECT_EQ(FormatImportCount(0, "rule", "rules"), "0 rules");
    EXPECT_EQ(FormatImportCount(12, "request", "requests"), "12 requests");
    struct Case {
        const char* path;
        ImportSourceKind kind;
    } cases[] = {{"/a/b.xml", ImportSourceKind::AutoResponderXml},  {"/a/b.XmL", ImportSourceKind::AutoResponderXml},
                 {"/a/b.farx", ImportSourceKind::AutoResponderFarx}, {"/a/b.ffx", ImportSourceKind::FilterFfx},
                 {"/a/b.saz", ImportSourceKind::Unsupported},        {"/a.xml/b", ImportSourceKind::Unsupported},
                 {"/a/xml", ImportSourceKind::Unsupported},          {"/a/b.xml.bak", ImportSourceKind::Unsupported}};
    for (const Case& c : cases) EXPECT_EQ(SourceKindFromExtension(c.path), c.kind) << c.path;
}

}  // namespace
}  // namespace corvane
