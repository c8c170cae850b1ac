#include "rules/DefaultRules.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "rules/RulesCatalog.h"

namespace corvane {
namespace {

TEST(DefaultRules, ResetToDefaultsOnAFreshCatalog) {
    RulesCatalog c;
    c.SavedRequests.push_back({});
    c.EnableAnalytics = 0;
    c.ComposerRequest.Url = "http://kept/";
    ASSERT_EQ(c.ResetToDefaults(), RuleEditStatus::Applied);
    EXPECT_EQ(c.CatalogRevision, 2u);
    EXPECT_EQ(c.ActiveGeneration, 2u);
    ASSERT_EQ(c.Profiles.size(), 1u);
    const auto& p = c.Profiles[0];
    EXPECT_EQ(p.Id, "profile-1");
    EXPECT_EQ(p.Name, "Default");
    ASSERT_EQ(p.HttpFilterRules.size(), 38u);
    ASSERT_EQ(p.HighlightingRules.size(), 19u);
    for (int i = 0; i < 38; ++i) EXPECT_EQ(p.HttpFilterRules[i].Id, i + 1);
    for (int i = 0; i < 19; ++i) EXPECT_EQ(p.HighlightingRules[i].Id, i + 1);
    EXPECT_EQ(p.HttpFilterRules[0].App, "svchost.exe");
    EXPECT_EQ(p.HttpFilterRules[37].Name, "Git Credential Manager");
    EXPECT_EQ(p.HighlightingRules[1].Val2, "122");
    EXPECT_EQ(p.HighlightingRules[1].DarkThemeColor, 0x58B2CF);
    EXPECT_EQ(c.NextRuleId(RuleKind::HttpFilter), 39);
    EXPECT_EQ(c.NextRuleId(RuleKind::Highlighting), 20);
    EXPECT_EQ(c.EnableAnalytics, 1);
    EXPECT_TRUE(c.SavedRequests.empty());
    EXPECT_EQ(c.ComposerRequest.Url, "http://kept/");
    EXPECT_TRUE(c.Validate());
}

TEST(DefaultRules, ResetRefusesNearTheEndOfTheRevisionSpace) {
    for (bool revision : {true, false}) {
        RulesCatalog c;
        (revision ? c.CatalogRevision : c.ActiveGeneration) = kUInt64AllOnes - 1;
        const RulesCatalog before = c;
        EXPECT_EQ(c.ResetToDefaults(), RuleEditStatus::RevisionSpaceExhausted);
        EXPECT_EQ(c, before);
    }
}

TEST(DefaultRules, IdBudgets) {
    struct Case {
        const char* name;
        int32_t filterNext;
        int32_t highlightNext;
        bool presetFilter;
        size_t filters;
        size_t highlights;
        int32_t filterNextAfter;
    } cases[] = {
        {"one filter rule already there", 1, 1, true, 1, 19, 1},
        {"27 filter ids left: nothing at all", 2147483620, 1, false, 0, 0, 2147483620},
        {"38 filter ids left: all of them", 2147483609, 1, false, 38, 19, 2147483647},
        {"7 highlight ids left: presets removed again", 1, 2147483640, false, 38, 0, 39},
        {"filter counter below 1", 0, 1, false, 0, 0, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        RulesCatalog c;
        if (tc.presetFilter) {
            c.Profiles[0].HttpFilterRules.push_back({});
            c.Profiles[0].HttpFilterRules[0].Id = 1;
        }
        c.NextRuleId(RuleKind::HttpFilter) = tc.filterNext;
        c.NextRuleId(RuleKind::Highlighting) = tc.highlightNext;
        c.AddDefaultRules();
        EXPECT_EQ(c.Profiles[0].HttpFilterRules.size(), tc.filters);
        EXPECT_EQ(c.Profiles[0].HighlightingRules.size(), tc.highlights);
        EXPECT_EQ(c.NextRuleId(RuleKind::HttpFilter), tc.filterNextAfter);
        if (tc.filters == 38 && !tc.presetFilter) {
            EXPECT_EQ(c.Profiles[0].HttpFilterRules.back().Id, tc.filterNext + 37);
        }
    }
}

TEST(DefaultRules, LegacyMigration) {
    const std::string onlyFilter =
        "<Corvane><HttpFilter><Rule Name=\"keep\" App=\"a\"/><Rule Name=\"drop\" ShowOnly=\"1\" App=\"b\"/>"
        "</HttpFilter></Corvane>";
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(onlyFilter.c_str()), tinyxml2::XML_SUCCESS);
    RulesCatalog c;
    ASSERT_TRUE(c.LoadXmlDocument(doc, false));
    EXPECT_EQ(c.LoadStatus, RulesLoadStatus::MigratedLegacy);
    ASSERT_EQ(c.Profiles.size(), 1u);
    EXPECT_EQ(c.Profiles[0].Id, "profile-1");
    EXPECT_EQ(c.Profiles[0].Name, "Main");
    ASSERT_EQ(c.Profiles[0].HttpFilterRules.size(), 1u);
    EXPECT_EQ(c.Profiles[0].HttpFilterRules[0].Id, 1);
    EXPECT_EQ(c.Profiles[0].HttpFilterRules[0].Name, "keep");
    EXPECT_EQ(c.CatalogRevision, 1u);
    EXPECT_EQ(c.ActiveGeneration, 1u);

    // Received text is read strictly: the other seven sections are missing.
    RulesCatalog strict;
    EXPECT_FALSE(strict.LoadFromXmlText(onlyFilter));
    EXPECT_EQ(strict.LoadStatus, RulesLoadStatus::Failed);
}

TEST(DefaultRules, LegacyValueTable) {
    struct Case {
        const char* name;
        const char* rule;
        int32_t dark, white, id;
    } cases[] = {
        {"Color for both", "<Rule Color=\"255\"/>", 255, 255, 1},
        {"no colour at all", "<Rule/>", 3308800, 3308800, 1},
        {"theme colour wins", "<Rule DarkThemeColor=\"10\" Color=\"255\"/>", 10, 255, 1},
        {"lenient id", "<Rule Id=\"7abc\"/>", 3308800, 3308800, 7},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::string text = std::string("<Corvane><Highlighting>") + tc.rule + "</Highlighting></Corvane>";
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
        RulesCatalog c;
        ASSERT_TRUE(c.LoadXmlDocument(doc, false));
        const auto& h = c.Profiles[0].HighlightingRules.at(0);
        EXPECT_EQ(h.DarkThemeColor, tc.dark);
        EXPECT_EQ(h.WhiteThemeColor, tc.white);
        EXPECT_EQ(h.Id, tc.id);
        EXPECT_EQ(h.Column, 0);
    }
    // Lenient, but not careless: a repeated or negative id is not migrated.
    for (const char* rules : {"<Rule Id=\"3\"/><Rule Id=\"3\"/>", "<Rule Id=\"-2\"/>"}) {
        const std::string text = std::string("<Corvane><TcpRedirector>") + rules + "</TcpRedirector></Corvane>";
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
        RulesCatalog c;
        EXPECT_FALSE(c.LoadXmlDocument(doc, false));
        EXPECT_EQ(c.LoadStatus, RulesLoadStatus::Failed);
        EXPECT_EQ(c.Profiles[0].Name, "Default");
    }
}

}  // namespace
}  // namespace corvane
