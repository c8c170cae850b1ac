#include "ui/transfer/ImportRulesStep.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using RS = ImportRulesStatus;

ImportedAutoResponderRule Imported(uint32_t ordinal) {
    ImportedAutoResponderRule r;
    r.SourceOrdinal = 1;
    r.RuleOrdinal = ordinal;
    r.Rule.Name = "Fiddler AutoResponder 1." + std::to_string(ordinal);
    r.Rule.Enabled = 0;
    r.Rule.UrlMatch = 1;
    r.Rule.Url = "a.test/" + std::to_string(ordinal);
    r.Rule.ResponseHeader = "HTTP/1.1 200 OK\r\n\r\n";
    r.Rule.ResponseContent = "ok";
    return r;
}

RulesCatalog LiveCatalog() {
    RulesCatalog c;
    c.ResetToSingleProfile("Default");
    return c;
}

// A sealed plan of two auto responder rules for `live`, the way the planner
// resolves a destination of the given mode.
ImportPlan RulesPlan(const RulesCatalog& live, uint32_t mode, const std::string& target = {}) {
    ImportPlan plan;
    plan.RequestSerial = 3;
    plan.CatalogRevision = live.CatalogRevision;
    plan.ActiveGeneration = live.ActiveGeneration;
    plan.AutoResponderRules = {Imported(1), Imported(2)};
    ImportRequest request;
    request.RulesDestinationMode = mode;
    request.TargetProfileId = target;
    request.AddDefaultFilterRules = mode == 1;
    request.CatalogRevision = live.CatalogRevision;
    for (const auto& p : live.Profiles) request.Profiles.push_back({p.Id, p.Name, p.Id == live.ActiveId});
    ImportDiagnosticList diagnostics;
    EXPECT_TRUE(ResolveRulesDestination(request, diagnostics, plan));
    ImportBudget budget;
    EXPECT_TRUE(FingerprintPlan(plan, budget, plan.Fingerprint));
    return plan;
}

TEST(ImportRulesStepTest, NewProfileBecomesActiveWithDisabledRules) {
    const RulesCatalog live = LiveCatalog();
    const ImportPlan plan = RulesPlan(live, 1);
    ImportBudget budget;
    ImportRulesOutcome outcome;
    const auto result = ApplyImportRules(DefaultImportLimits(), plan, live, budget, outcome);
    ASSERT_EQ(result.Status, RS::Applied);
    EXPECT_EQ(result.EditStatus, RuleEditStatus::Applied);
    ASSERT_TRUE(outcome.Catalog);
    EXPECT_EQ(outcome.ActivatesProfile, 1);
    EXPECT_EQ(outcome.DestinationActiveId, live.ActiveId);
    const RulesProfile* added = outcome.Catalog->FindProfile(outcome.NewProfileId);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->Name, "Fiddler Classic");
    EXPECT_EQ(outcome.Catalog->ActiveId, outcome.NewProfileId);
    ASSERT_EQ(added->AutoResponderRules.size(), 2u);
    EXPECT_EQ(added->AutoResponderRules[1].Name, "Fiddler AutoResponder 1.2");
    EXPECT_EQ(added->AutoResponderRules[1].Enabled, 0);
    EXPECT_NE(added->AutoResponderRules[1].Id, 0) << "the catalog numbers the imported rules";
    EXPECT_FALSE(added->HttpFilterRules.empty()) << "the new profile starts with the default filter rules";
    EXPECT_EQ(live.Profiles.size(), 1u) << "the live catalog is only read";
    EXPECT_TRUE(OutcomeMatches(outcome));
    EXPECT_TRUE(ImportResultMatchesPlan(plan, &outcome, nullptr));

    outcome.Catalog->FindProfile(outcome.NewProfileId)->AutoResponderRules[0].Url += "x";
    EXPECT_FALSE(OutcomeMatches(outcome));
    EXPECT_FALSE(ImportResultMatchesPlan(plan, &outcome, nullptr));
}

TEST(ImportRulesStepTest, StatusTable) {
    const RulesCatalog live = LiveCatalog();
    struct Case {
        const char* name;
        ImportPlan plan;
        RulesCatalog catalog;
        bool stopped;
        RS status;
    };
    ImportPlan edited = RulesPlan(live, 1);
    edited.AutoResponderRules[0].Rule.Url = "changed";
    RulesCatalog raised = live;
    ++raised.CatalogRevision;
    ImportPlan sessionsOnly;
    sessionsOnly.Sessions.resize(1);
    sessionsOnly.CatalogRevision = live.CatalogRevision;
    sessionsOnly.ActiveGeneration = live.ActiveGeneration;
    {
        ImportBudget b;
        EXPECT_TRUE(FingerprintPlan(sessionsOnly, b, sessionsOnly.Fingerprint));
    }
    // The profile stopped being the active one after planning.
    RulesCatalog twoProfiles = live;
    twoProfiles.Profiles.push_back(RulesProfile(twoProfiles.AllocateProfileId(), "Other"));
    const std::string defaultId = twoProfiles.ActiveId;
    ImportPlan intoDefault = RulesPlan(twoProfiles, 2, defaultId);
    RulesCatalog switched = twoProfiles;
    switched.ActiveId = switched.Profiles[1].Id;
    Case cases[] = {
        {"empty plan", ImportPlan{}, live, false, RS::EmptyPlan},
        {"edited after planning", edited, live, false, RS::PlanNotVerified},
        {"catalog edited meanwhile", RulesPlan(live, 1), raised, false, RS::CatalogChanged},
        {"sessions only", sessionsOnly, live, false, RS::NothingToApply},
        {"active profile switched", intoDefault, switched, false, RS::DestinationInvalid},
        {"into the active profile", intoDefault, twoProfiles, false, RS::Applied},
        {"stopped", RulesPlan(live, 1), live, true, RS::Stopped},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImportBudget budget;
        if (c.stopped) budget.RequestStop();
        ImportRulesOutcome outcome;
        EXPECT_EQ(ApplyImportRules(DefaultImportLimits(), c.plan, c.catalog, budget, outcome).Status, c.status);
        EXPECT_EQ(outcome.Catalog != nullptr, c.status == RS::Applied);
        if (c.status == RS::Applied) {
            EXPECT_EQ(outcome.ActivatesProfile, 1) << "the rules went into the active profile";
            EXPECT_TRUE(outcome.NewProfileId.empty());
        }
    }
}

}  // namespace
}  // namespace corvane

#include "transfer/ArchiveFixtures.h"
#include "ui/transfer/ImportPipeline.h"

namespace corvane {
namespace {

// A scratch file and a history archive planned against a catalog that
// already holds a saved request.
class SavedRequestsStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        live.ResetToSingleProfile("Default");
        SavedRequest existing;
        existing.Name = "Composer Scratch";
        existing.Method = "GET";
        existing.Url = "http://old.test/";
        live.SavedRequests.push_back(existing);
        ASSERT_TRUE(folder.Run("printf 'PUT https://a.test/x HTTP/1.1\\r\\nContent-Length: 1\\r\\n\\r\\nz' > "
                               "Composer_Scratch.txt"));
        ASSERT_TRUE(folder.Run("printf 'GET http://old.test/ HTTP/1.1\\r\\n\\r\\n' > Same.txt"));
    }

    ImportPlan PlanFor(std::vector<ImportSource> sources) {
        ImportRequest request;
        request.RequestSerial = 2;
        request.Sources = std::move(sources);
        ImportDestinationSnapshot::Capture(live).MoveInto(request);
        ImportPlanner planner{DefaultImportLimits(), nullptr};
        ImportBudget budget;
        ImportDiagnosticList diagnostics;
        ImportPlan plan;
        EXPECT_EQ(PlanImport(planner, request, budget, diagnostics, plan), PlanStatus::Planned);
        return plan;
    }

    test::ArchiveFolder folder;
    RulesCatalog live;
};

TEST_F(SavedRequestsStepTest, MergedUnderUniqueNamesWithoutDuplicates) {
    ImportPlan plan = PlanFor({{1, 7, 1, folder.File("Composer_Scratch.txt")}, {2, 7, 1, folder.File("Same.txt")}});
    ASSERT_EQ(plan.SavedRequests.size(), 1u);
    EXPECT_EQ(plan.SavedRequests[0].Request.Name, "Composer Scratch (2)") << "the existing name stays taken";
    ASSERT_EQ(plan.SavedRequestOutcomes.size(), 2u);
    EXPECT_EQ(plan.SavedRequestOutcomes[1].Index, 1u);
    EXPECT_EQ(plan.SavedRequestOutcomes[1].Status, 1) << "the second source repeats the existing request";
    EXPECT_EQ(plan.Totals[kSavedAdded], 1u);
    EXPECT_EQ(plan.Totals[kSavedDuplicates], 1u);
    EXPECT_FALSE(plan.SavedRequestsBaseline.empty());
    EXPECT_TRUE(VerifyImportPlan(plan));

    ImportBudget budget;
    ImportRulesOutcome outcome;
    ASSERT_EQ(ApplyImportRules(DefaultImportLimits(), plan, live, budget, outcome).Status, ImportRulesStatus::Applied);
    EXPECT_EQ(outcome.ActivatesProfile, 0);
    EXPECT_TRUE(outcome.NewProfileId.empty());
    ASSERT_EQ(outcome.Catalog->SavedRequests.size(), 2u);
    EXPECT_EQ(outcome.Catalog->SavedRequests[1].Url, "https://a.test/x");
    EXPECT_TRUE(ImportResultMatchesPlan(plan, &outcome, nullptr));
}

TEST_F(SavedRequestsStepTest, SavedRequestAddedMeanwhileIsRefused) {
    ImportPlan plan = PlanFor({{1, 7, 1, folder.File("Composer_Scratch.txt")}});
    RulesCatalog edited = live;
    SavedRequest another;
    another.Name = "another";
    another.Method = "GET";
    another.Url = "http://b.test/";
    edited.SavedRequests.push_back(another);  // the composer saved one; the revision did not move
    ImportBudget budget;
    ImportRulesOutcome outcome;
    EXPECT_EQ(ApplyImportRules(DefaultImportLimits(), plan, edited, budget, outcome).Status,
              ImportRulesStatus::SavedRequestsChanged);
    EXPECT_FALSE(outcome.Catalog);
}

}  // namespace
}  // namespace corvane
