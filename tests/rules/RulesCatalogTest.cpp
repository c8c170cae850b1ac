#include "rules/RulesCatalog.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

HttpFilterRule FilterRule(int32_t id) {
    HttpFilterRule r;
    r.Id = id;
    r.App = "x";
    return r;
}

TEST(RulesCatalog, ConstructorBuildsValidSingleDefaultProfile) {
    RulesCatalog c;
    ASSERT_EQ(c.Profiles.size(), 1u);
    EXPECT_EQ(c.Profiles[0].Id, "profile-1");
    EXPECT_EQ(c.Profiles[0].Name, "Default");
    EXPECT_EQ(c.ActiveId, "profile-1");
    EXPECT_EQ(c.NextProfileNumber, 2u);
    EXPECT_EQ(c.CatalogRevision, 1u);
    EXPECT_EQ(c.ActiveGeneration, 1u);
    EXPECT_EQ(c.ComposerRequest.Method, "GET");
    EXPECT_EQ(c.ComposerRequest.Url, "http://");
    EXPECT_EQ(c.LoadStatus, RulesLoadStatus::NotLoaded);
    EXPECT_TRUE(c.Validate());
}

TEST(RulesCatalog, ValidateTable) {
    struct Case {
        const char* name;
        void (*edit)(RulesCatalog&);
        bool valid;
    } cases[] = {
        {"empty profile id", [](RulesCatalog& c) { c.Profiles[0].Id = ""; c.ActiveId = ""; }, false},
        {"ids differing in case", [](RulesCatalog& c) { c.Profiles.emplace_back("Profile-1", "Other"); }, true},
        {"duplicate id", [](RulesCatalog& c) { c.Profiles.emplace_back("profile-1", "Other"); }, false},
        {"names differing in case", [](RulesCatalog& c) { c.Profiles.emplace_back("p2", "default"); }, false},
        {"leading blank", [](RulesCatalog& c) { c.Profiles[0].Name = " Work"; }, false},
        {"65-byte name", [](RulesCatalog& c) { c.Profiles[0].Name = std::string(65, 'n'); }, false},
        {"control byte in name", [](RulesCatalog& c) { c.Profiles[0].Name = "a\x01"; }, false},
        {"active id names nothing", [](RulesCatalog& c) { c.ActiveId = "profile-9"; }, false},
        {"no profiles", [](RulesCatalog& c) { c.Profiles.clear(); }, false},
        {"revision 0", [](RulesCatalog& c) { c.CatalogRevision = 0; }, false},
        {"generation 0", [](RulesCatalog& c) { c.ActiveGeneration = 0; }, false},
        {"filter id 7 in two profiles",
         [](RulesCatalog& c) {
             c.Profiles[0].HttpFilterRules.push_back(FilterRule(7));
             c.Profiles.emplace_back("p2", "B");
             c.Profiles[1].HttpFilterRules.push_back(FilterRule(7));
         },
         false},
        {"filter and tcp rule share id 7",
         [](RulesCatalog& c) {
             c.Profiles[0].HttpFilterRules.push_back(FilterRule(7));
             c.Profiles[0].TcpRedirectorRules.push_back({});
             c.Profiles[0].TcpRedirectorRules[0].Id = 7;
         },
         true},
        {"id int max", [](RulesCatalog& c) { c.Profiles[0].HttpFilterRules.push_back(FilterRule(2147483647)); }, false},
        {"id 2147483646", [](RulesCatalog& c) { c.Profiles[0].HttpFilterRules.push_back(FilterRule(2147483646)); }, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        RulesCatalog c;
        tc.edit(c);
        EXPECT_EQ(c.Validate(), tc.valid);
    }
}

TEST(RulesCatalog, NextIdsAndAssignment) {
    RulesCatalog c;
    auto& list = c.Profiles[0].HttpFilterRules;
    list = {FilterRule(-5), FilterRule(0)};
    c.RecomputeNextRuleIds();
    EXPECT_EQ(c.NextRuleId(RuleKind::HttpFilter), 1);

    list = {FilterRule(0), FilterRule(4), FilterRule(-1)};
    EXPECT_EQ(c.AssignMissingRuleIds(), RuleEditStatus::Applied);
    EXPECT_EQ(list[0].Id, 5);
    EXPECT_EQ(list[1].Id, 4);
    EXPECT_EQ(list[2].Id, 6);
    EXPECT_EQ(c.NextRuleId(RuleKind::HttpFilter), 7);

    list = {FilterRule(2147483646)};
    c.RecomputeNextRuleIds();
    EXPECT_EQ(c.NextRuleId(RuleKind::HttpFilter), 2147483647);
    list.push_back(FilterRule(0));
    EXPECT_EQ(c.AssignMissingRuleIds(), RuleEditStatus::IdSpaceExhausted);
    EXPECT_EQ(list[1].Id, 0);
}

TEST(RulesCatalog, ProfileIdsAndReset) {
    RulesCatalog c;
    c.NextProfileNumber = 1;
    c.ResetToSingleProfile("Main");
    ASSERT_EQ(c.Profiles.size(), 1u);
    EXPECT_EQ(c.Profiles[0].Id, "profile-1");
    EXPECT_EQ(c.Profiles[0].Name, "Main");
    EXPECT_EQ(c.ActiveId, "profile-1");
    EXPECT_EQ(c.NextProfileNumber, 2u);

    c.NextProfileNumber = kUInt64AllOnes - 1;
    auto id = c.TryAllocateProfileId();
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(id.value(), "profile-18446744073709551614");
    auto none = c.TryAllocateProfileId();
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), RuleEditStatus::IdSpaceExhausted);
}

TEST(RulesCatalog, SwapExchangesContentAndBindingsFollowTheirCatalog) {
    RulesCatalog a, b;
    b.Profiles[0].Name = "B";
    b.Profiles.emplace_back("profile-2", "Second");
    b.ActiveId = "profile-2";
    b.CatalogRevision = 9;
    b.NextRuleId(RuleKind::Highlighting) = 42;
    const RulesCatalog bCopy = b;
    const RulesCatalog aCopy = a;
    a.Swap(b);
    EXPECT_EQ(a, bCopy);
    EXPECT_EQ(b, aCopy);
    a.Swap(a);
    EXPECT_EQ(a, bCopy);
    // The binding resolves against the catalog it is used with.
    EXPECT_EQ(a.ActiveProfile()->Name, "Second");
}

}  // namespace
}  // namespace corvane
