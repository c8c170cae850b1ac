#include "ui/tools/core/RuleEditCommands.h"

#include <gtest/gtest.h>

#include <functional>

#include "rules/DefaultRules.h"
#include "tools/ToolsFixtures.h"
#include "ui/tools/core/AllocationFaults.h"

namespace corvane {
namespace {

using test::FilterRule;
using test::TwoProfileCatalog;
using S = RuleEditStatus;
using Command = std::function<RuleEditResult(RuleEditCommands&, const RulesCatalog&)>;

constexpr uint64_t kNearTop = 0xFFFFFFFFFFFFFFFEull;

struct Case {
    const char* name;
    std::function<void(RulesCatalog&)> setup;  // may be empty
    Command command;
    S status;
    uint64_t revisionRise;
    uint64_t generationRise;
    std::function<void(const RulesCatalog&)> check;  // may be empty
};

void RunCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RulesCatalog catalog = TwoProfileCatalog();
        if (c.setup) c.setup(catalog);
        const RulesCatalog before = catalog;
        RuleEditCommands commands(catalog);
        const RuleEditResult result = c.command(commands, before);
        EXPECT_EQ(result.Status, c.status);
        EXPECT_EQ(catalog.CatalogRevision, before.CatalogRevision + c.revisionRise);
        EXPECT_EQ(catalog.ActiveGeneration, before.ActiveGeneration + c.generationRise);
        EXPECT_EQ(result.CatalogRevision, catalog.CatalogRevision);
        EXPECT_EQ(result.ActiveGeneration, catalog.ActiveGeneration);
        if (c.status != S::Applied) {
            EXPECT_TRUE(catalog == before) << "a refused command changed the catalog";
        } else {
            EXPECT_TRUE(catalog.Validate());
        }
        if (c.check) c.check(catalog);
    }
}

TEST(RuleEditCommands, ProfileCommands) {
    const std::string name65(65, 'n');
    RunCases({
        {"rename to own name with blanks around it", {},
         [](auto& cmd, auto& c) { return cmd.RenameProfile(c.CatalogRevision, "profile-2", "  Work \t"); },
         S::Unchanged, 0, 0, {}},
        {"rename to a change of case only", {},
         [](auto& cmd, auto& c) { return cmd.RenameProfile(c.CatalogRevision, "profile-2", " WORK "); }, S::Applied,
         1, 0, [](const RulesCatalog& c) { EXPECT_EQ(c.FindProfile("profile-2")->Name, "WORK"); }},
        {"rename onto another profile's name in other case", {},
         [](auto& cmd, auto& c) { return cmd.RenameProfile(c.CatalogRevision, "profile-2", "default"); },
         S::InvalidName, 0, 0, {}},
        {"create with a duplicate name in other case", {},
         [](auto& cmd, auto& c) { return cmd.CreateProfile(c.CatalogRevision, "wORK", nullptr); }, S::InvalidName, 0,
         0, {}},
        {"create with a name of 65 bytes", {},
         [&](auto& cmd, auto& c) { return cmd.CreateProfile(c.CatalogRevision, name65, nullptr); }, S::InvalidName, 0,
         0, {}},
        {"create with a name of only blanks", {},
         [](auto& cmd, auto& c) { return cmd.CreateProfile(c.CatalogRevision, " \t ", nullptr); }, S::InvalidName, 0,
         0, {}},
        {"create gets defaults, a new id and the trimmed name", {},
         [](auto& cmd, auto& c) {
             std::string id;
             auto r = cmd.CreateProfile(c.CatalogRevision, "  Fresh ", &id);
             EXPECT_EQ(id, "profile-3");
             return r;
         },
         S::Applied, 1, 0,
         [](const RulesCatalog& c) {
             const RulesProfile* p = c.FindProfile("profile-3");
             ASSERT_NE(p, nullptr);
             EXPECT_EQ(p->Name, "Fresh");
             EXPECT_EQ(p->HttpFilterRules.size(), kDefaultHttpFilterRuleCount);
             EXPECT_EQ(p->HighlightingRules.size(), kDefaultHighlightingRuleCount);
             EXPECT_EQ(p->HttpFilterRules.front().Id, 4);
             EXPECT_EQ(c.ActiveId, "profile-1");
         }},
        {"delete the active profile", {},
         [](auto& cmd, auto& c) { return cmd.DeleteProfile(c.CatalogRevision, "profile-1"); }, S::ActiveProfile, 0, 0,
         {}},
        {"delete the active profile when it is the last one", [](RulesCatalog& c) { c.Profiles.pop_back(); },
         [](auto& cmd, auto& c) { return cmd.DeleteProfile(c.CatalogRevision, "profile-1"); }, S::ActiveProfile, 0, 0,
         {}},
        {"delete the only other profile", {},
         [](auto& cmd, auto& c) { return cmd.DeleteProfile(c.CatalogRevision, "profile-2"); }, S::Applied, 1, 0,
         [](const RulesCatalog& c) { EXPECT_EQ(c.Profiles.size(), 1u); }},
        {"delete an unknown profile", {},
         [](auto& cmd, auto& c) { return cmd.DeleteProfile(c.CatalogRevision, "profile-9"); }, S::ProfileNotFound, 0,
         0, {}},
        {"activate the active profile", {},
         [](auto& cmd, auto& c) { return cmd.SetActiveProfile(c.CatalogRevision, "profile-1"); }, S::Unchanged, 0, 0,
         {}},
        {"activate another profile raises both counters", {},
         [](auto& cmd, auto& c) { return cmd.SetActiveProfile(c.CatalogRevision, "profile-2"); }, S::Applied, 1, 1,
         [](const RulesCatalog& c) { EXPECT_EQ(c.ActiveId, "profile-2"); }},
        {"import empty lists into a profile", {},
         [](auto& cmd, auto& c) { return cmd.ImportRulesIntoProfile(c.CatalogRevision, "profile-2", RuleLists{}); },
         S::NothingToImport, 0, 0, {}},
        {"import into the active profile raises the generation", {},
         [](auto& cmd, auto& c) {
             RuleLists lists;
             lists.HttpFilter = {FilterRule("imported", "/imp")};
             return cmd.ImportRulesIntoProfile(c.CatalogRevision, "profile-1", lists);
         },
         S::Applied, 1, 1,
         [](const RulesCatalog& c) { EXPECT_EQ(c.FindProfile("profile-1")->HttpFilterRules.back().Id, 4); }},
        {"import empty lists as a new profile gives an empty, active profile", {},
         [](auto& cmd, auto& c) {
             std::string id;
             auto r = cmd.ImportRulesAsNewProfile(c.CatalogRevision, "Imported", RuleLists{}, &id);
             EXPECT_EQ(id, "profile-3");
             return r;
         },
         S::Applied, 1, 1,
         [](const RulesCatalog& c) {
             EXPECT_EQ(c.ActiveId, "profile-3");
             EXPECT_TRUE(ProfileRulesEqual(*c.ActiveProfile(), RulesProfile()));
         }},
    });
}

TEST(RuleEditCommands, CountersAndIdSpace) {
    RunCases({
        {"expected revision one below the current one", {},
         [](auto& cmd, auto& c) { return cmd.RenameProfile(c.CatalogRevision - 1, "profile-2", "Other"); },
         S::RevisionConflict, 0, 0, {}},
        {"stale revision on a rule command", {},
         [](auto& cmd, auto& c) {
             return cmd.template SetRuleEnabled<RuleKind::HttpFilter>(c.CatalogRevision - 1, "profile-1", 1, 0);
         },
         S::RevisionConflict, 0, 0, {}},
        {"HttpFilter next id at 2147483647",
         [](RulesCatalog& c) { c.NextRuleId(RuleKind::HttpFilter) = kRuleIdExhausted; },
         [](auto& cmd, auto& c) {
             return cmd.template AddRule<RuleKind::HttpFilter>(c.CatalogRevision, "profile-1", FilterRule("x", "/x"),
                                                              nullptr);
         },
         S::IdSpaceExhausted, 0, 0, {}},
        {"create profile with 37 ids left",
         [](RulesCatalog& c) { c.NextRuleId(RuleKind::HttpFilter) = kRuleIdExhausted - 37; },
         [](auto& cmd, auto& c) { return cmd.CreateProfile(c.CatalogRevision, "New", nullptr); }, S::IdSpaceExhausted,
         0, 0, {}},
        {"clone a 37-rule profile with 37 ids left",
         [](RulesCatalog& c) {
             auto& list = c.Profiles[1].HttpFilterRules;
             for (int i = 0; i < 36; ++i) list.push_back(FilterRule("r" + std::to_string(i), "/r"));
             for (size_t i = 0; i < list.size(); ++i) list[i].Id = static_cast<int32_t>(10 + i);
             c.NextRuleId(RuleKind::HttpFilter) = kRuleIdExhausted - 37;
         },
         [](auto& cmd, auto& c) { return cmd.CloneProfile(c.CatalogRevision, "profile-2", "Work (copy)", nullptr); },
         S::Applied, 1, 0,
         [](const RulesCatalog& c) {
             EXPECT_EQ(c.Profiles.back().HttpFilterRules.back().Id, kMaxRuleId);
             EXPECT_EQ(c.NextRuleId(RuleKind::HttpFilter), kRuleIdExhausted);
         }},
        {"next profile number all ones", [](RulesCatalog& c) { c.NextProfileNumber = kUInt64AllOnes; },
         [](auto& cmd, auto& c) { return cmd.CloneProfile(c.CatalogRevision, "profile-2", "W2", nullptr); },
         S::IdSpaceExhausted, 0, 0, {}},
        {"revision at 0xFFFFFFFFFFFFFFFE", [](RulesCatalog& c) { c.CatalogRevision = kNearTop; },
         [](auto& cmd, auto& c) { return cmd.DeleteProfile(c.CatalogRevision, "profile-2"); },
         S::RevisionSpaceExhausted, 0, 0, {}},
        {"generation at 0xFFFFFFFFFFFFFFFE on the active profile", [](RulesCatalog& c) { c.ActiveGeneration = kNearTop; },
         [](auto& cmd, auto& c) {
             return cmd.template DeleteRule<RuleKind::HttpFilter>(c.CatalogRevision, "profile-1", 1);
         },
         S::RevisionSpaceExhausted, 0, 0, {}},
        {"generation at 0xFFFFFFFFFFFFFFFE does not stop an edit elsewhere",
         [](RulesCatalog& c) { c.ActiveGeneration = kNearTop; },
         [](auto& cmd, auto& c) {
             return cmd.template DeleteRule<RuleKind::HttpFilter>(c.CatalogRevision, "profile-2", 3);
         },
         S::Applied, 1, 0, {}},
        {"generation at 0xFFFFFFFFFFFFFFFE stops an import as a new profile",
         [](RulesCatalog& c) { c.ActiveGeneration = kNearTop; },
         [](auto& cmd, auto& c) { return cmd.ImportRulesAsNewProfile(c.CatalogRevision, "I", RuleLists{}, nullptr); },
         S::RevisionSpaceExhausted, 0, 0, {}},
    });
}

TEST(RuleEditCommands, RuleCommands) {
    RunCases({
        {"an edit in a profile that is not active raises only the revision", {},
         [](auto& cmd, auto& c) {
             return cmd.template SetRuleEnabled<RuleKind::HttpFilter>(c.CatalogRevision, "profile-2", 3, 0);
         },
         S::Applied, 1, 0, {}},
        {"an edit in the active profile raises both", {},
         [](auto& cmd, auto& c) {
             return cmd.template SetRuleEnabled<RuleKind::AutoResponder>(c.CatalogRevision, "profile-1", 1, 0);
         },
         S::Applied, 1, 1,
         [](const RulesCatalog& c) { EXPECT_EQ(c.ActiveProfile()->AutoResponderRules[0].Enabled, 0); }},
        {"enabled 5 on an enabled rule", {},
         [](auto& cmd, auto& c) {
             return cmd.template SetRuleEnabled<RuleKind::HttpFilter>(c.CatalogRevision, "profile-1", 2, 5);
         },
         S::Unchanged, 0, 0, {}},
        {"update equal to the stored rule except its id", {},
         [](auto& cmd, auto& c) {
             HttpFilterRule same = c.FindProfile("profile-1")->HttpFilterRules[1];
             same.Id = 77;
             return cmd.template UpdateRule<RuleKind::HttpFilter>(c.CatalogRevision, "profile-1", 2, same);
         },
         S::Unchanged, 0, 0, {}},
        {"update keeps the id and the position", {},
         [](auto& cmd, auto& c) {
             return cmd.template UpdateRule<RuleKind::HttpFilter>(c.CatalogRevision, "profile-1", 1,
                                                                  FilterRule("ads2", "/ads2"));
         },
         S::Applied, 1, 1,
         [](const RulesCatalog& c) {
             const auto& r = c.ActiveProfile()->HttpFilterRules[0];
             EXPECT_EQ(r.Name, "ads2");
             EXPECT_EQ(r.Id, 1);
         }},
        {"delete an unknown rule", {},
         [](auto& cmd, auto& c) {
             return cmd.template DeleteRule<RuleKind::TcpRedirector>(c.CatalogRevision, "profile-1", 1);
         },
         S::RuleNotFound, 0, 0, {}},
        {"add to an unknown profile", {},
         [](auto& cmd, auto& c) {
             return cmd.template AddRule<RuleKind::Highlighting>(c.CatalogRevision, "nope", HighlightingRule{},
                                                                nullptr);
         },
         S::ProfileNotFound, 0, 0, {}},
        {"add hands back the next id", {},
         [](auto& cmd, auto& c) {
             int32_t id = 0;
             auto r = cmd.template AddRule<RuleKind::AutoResponder>(c.CatalogRevision, "profile-2",
                                                                    test::ResponderRule("n", "/n"), &id);
             EXPECT_EQ(id, 2);
             return r;
         },
         S::Applied, 1, 0, {}},
        {"update that breaks a rule fails validation", {},
         [](auto& cmd, auto& c) {
             HttpModifierRule bad;
             bad.Name = "inject";
             bad.RequestHeaders = {{"X-A", "a\r\nEvil: 1", "APPEND"}};
             return cmd.template AddRule<RuleKind::HttpModifier>(c.CatalogRevision, "profile-1", bad, nullptr);
         },
         S::ValidationFailed, 0, 0, {}},
    });
}

TEST(RuleEditCommands, ReplaceCatalog) {
    RunCases({
        {"without raise and one changed field of the active profile", {},
         [](auto& cmd, auto& c) {
             RulesCatalog replacement = c;
             replacement.Profiles[0].AutoResponderRules[0].ResponseContent = "changed";
             return cmd.ReplaceCatalog(c.CatalogRevision, replacement, false);
         },
         S::ValidationFailed, 0, 0, {}},
        {"without raise, another profile changed", {},
         [](auto& cmd, auto& c) {
             RulesCatalog replacement = c;
             replacement.Profiles[1].Name = "Play";
             return cmd.ReplaceCatalog(c.CatalogRevision, replacement, false);
         },
         S::Applied, 1, 0, [](const RulesCatalog& c) { EXPECT_EQ(c.Profiles[1].Name, "Play"); }},
        {"with raise; ids never go back", {},
         [](auto& cmd, auto& c) {
             RulesCatalog replacement;  // one empty "Default" profile, counters 1
             return cmd.ReplaceCatalog(c.CatalogRevision, replacement, true);
         },
         S::Applied, 1, 1,
         [](const RulesCatalog& c) {
             EXPECT_EQ(c.Profiles.size(), 1u);
             EXPECT_EQ(c.NextRuleId(RuleKind::HttpFilter), 4);
             EXPECT_EQ(c.NextProfileNumber, 3u);
         }},
        {"stale revision", {},
         [](auto& cmd, auto& c) { return cmd.ReplaceCatalog(c.CatalogRevision + 1, c, true); }, S::RevisionConflict,
         0, 0, {}},
    });
}

// Every command, failing at each allocation it makes in turn: status 13 and
// the catalog exactly as it was.
TEST(RuleEditCommands, AllocationFailureAtEachStep) {
    const std::vector<std::pair<const char*, Command>> commands = {
        {"create", [](auto& cmd, auto& c) { return cmd.CreateProfile(c.CatalogRevision, "New", nullptr); }},
        {"clone", [](auto& cmd, auto& c) { return cmd.CloneProfile(c.CatalogRevision, "profile-1", "C", nullptr); }},
        {"rename", [](auto& cmd, auto& c) { return cmd.RenameProfile(c.CatalogRevision, "profile-2", "R"); }},
        {"delete", [](auto& cmd, auto& c) { return cmd.DeleteProfile(c.CatalogRevision, "profile-2"); }},
        {"activate", [](auto& cmd, auto& c) { return cmd.SetActiveProfile(c.CatalogRevision, "profile-2"); }},
        {"import into",
         [](auto& cmd, auto& c) {
             RuleLists lists;
             lists.HttpFilter = {FilterRule("a", "/a"), FilterRule("b", "/b")};
             return cmd.ImportRulesIntoProfile(c.CatalogRevision, "profile-2", lists);
         }},
        {"import as new",
         [](auto& cmd, auto& c) {
             RuleLists lists;
             lists.TcpRedirector = {TcpRedirectorRule{"t", 1, 0, "127.0.0.1:1", "127.0.0.1:2"}};
             return cmd.ImportRulesAsNewProfile(c.CatalogRevision, "I", lists, nullptr);
         }},
        {"replace", [](auto& cmd, auto& c) { return cmd.ReplaceCatalog(c.CatalogRevision, RulesCatalog(), true); }},
        {"add",
         [](auto& cmd, auto& c) {
             return cmd.template AddRule<RuleKind::HttpFilter>(c.CatalogRevision, "profile-1", FilterRule("n", "/n"),
                                                              nullptr);
         }},
        {"update",
         [](auto& cmd, auto& c) {
             return cmd.template UpdateRule<RuleKind::HttpFilter>(c.CatalogRevision, "profile-1", 1,
                                                                  FilterRule("u", "/u"));
         }},
        {"delete rule",
         [](auto& cmd, auto& c) { return cmd.template DeleteRule<RuleKind::HttpFilter>(c.CatalogRevision, "profile-1", 2); }},
        {"set enabled",
         [](auto& cmd, auto& c) {
             return cmd.template SetRuleEnabled<RuleKind::AutoResponder>(c.CatalogRevision, "profile-1", 1, 0);
         }},
    };
    auto& faults = AllocationFaults::Instance();
    for (const auto& [name, command] : commands) {
        SCOPED_TRACE(name);
        // A dry run counts the points the command passes.
        RulesCatalog probe = TwoProfileCatalog();
        RuleEditCommands probeCommands(probe);
        faults.Disarm();
        ASSERT_EQ(command(probeCommands, probe).Status, S::Applied);
        const int64_t points = faults.PointsPassed();
        ASSERT_GT(points, 0);
        for (int64_t i = 0; i < points; ++i) {
            SCOPED_TRACE("failing point " + std::to_string(i));
            RulesCatalog catalog = TwoProfileCatalog();
            const RulesCatalog before = catalog;
            RuleEditCommands edit(catalog);
            faults.FailAfter(i);
            const RuleEditResult r = command(edit, before);
            faults.Disarm();
            EXPECT_EQ(r.Status, S::OutOfMemory);
            EXPECT_EQ(r.CatalogRevision, before.CatalogRevision);
            EXPECT_TRUE(catalog == before);
        }
    }
}

TEST(RuleEditCommands, CanAllocateRuleIds) {
    struct Row {
        int32_t next;
        size_t count;
        bool ok;
    } rows[] = {{5, 0, true},     {kRuleIdExhausted, 0, true}, {kRuleIdExhausted, 1, false}, {kMaxRuleId, 1, true},
                {kMaxRuleId, 2, false}, {0, 1, false},       {-4, 1, false},               {1, 2147483646, true}};
    for (const auto& r : rows) EXPECT_EQ(CanAllocateRuleIds(r.next, r.count), r.ok) << r.next << " " << r.count;
}

}  // namespace
}  // namespace corvane
