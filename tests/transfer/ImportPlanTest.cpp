#include "ui/transfer/ImportPlan.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "transfer/ArchiveFixtures.h"

namespace corvane {
namespace {

using Kind = ImportDiagnosticKind;

PlannedSession Session(uint32_t ordinal, bool requestBody, bool responseBody) {
    PlannedSession s;
    s.SessionOrdinal = ordinal;
    s.Url = "http://a/" + std::to_string(ordinal);
    s.Request.HeadBytes = "GET / HTTP/1.1\r\n\r\n";
    s.Request.Body = requestBody ? "q" : "";
    s.Request.HasBody = requestBody;
    s.Response.HeadBytes = "HTTP/1.1 200 OK\r\n\r\n";
    s.Response.Body = responseBody ? "r" : "";
    s.Response.HasBody = responseBody;
    return s;
}

ImportedAutoResponderRule Rule(uint32_t ordinal) {
    ImportedAutoResponderRule r;
    r.RuleOrdinal = ordinal;
    r.Rule.Name = "Fiddler AutoResponder " + std::to_string(ordinal);
    r.Rule.Url = "http://a/";
    return r;
}

// Gives each source ordinal what the test put there, and remembers the
// session limit each one was read under.
class FakeParser : public FiddlerImportSourceParser {
public:
    std::map<uint32_t, std::function<bool(const ImportLimits&, ImportDiagnosticList&, SourceParseResult&)>> Sources;
    std::map<uint32_t, uint32_t> SeenMaxSessions;

    bool Parse(const ImportSource& source, const ImportLimits& limits, ImportBudget& budget,
               ImportDiagnosticList& diagnostics, SourceParseResult& out) override {
        if (budget.Poll()) return false;
        SeenMaxSessions[source.Ordinal] = limits.MaxSessions;
        out = SourceParseResult{};
        out.Ordinal = source.Ordinal;
        out.Kind = source.Kind;
        out.Name = "source" + std::to_string(source.Ordinal);
        return Sources[source.Ordinal](limits, diagnostics, out);
    }
};

auto Sessions(int count) {
    return [count](const ImportLimits& limits, ImportDiagnosticList& diagnostics, SourceParseResult& out) {
        if (static_cast<uint32_t>(count) > limits.MaxSessions) {
            AddImportDiagnostic(diagnostics, ImportStage::Parse, ImportCategory::Limit, Kind::SessionLimitExceeded,
                                out.Name, limits.MaxSessions + 1);
            return false;
        }
        for (int i = 0; i < count; ++i) out.Sessions.push_back(Session(static_cast<uint32_t>(i + 1), false, false));
        return true;
    };
}

auto Rules(int count) {
    return [count](const ImportLimits&, ImportDiagnosticList&, SourceParseResult& out) {
        for (int i = 0; i < count; ++i) out.AutoResponderRules.push_back(Rule(static_cast<uint32_t>(i + 1)));
        return true;
    };
}

ImportRequest Request(std::initializer_list<uint32_t> ordinals, uint32_t kind = 0) {
    ImportRequest r;
    r.RequestSerial = 7;
    r.CatalogRevision = 11;
    r.ActiveGeneration = 3;
    for (uint32_t o : ordinals) r.Sources.push_back({o, kind, 1, "/x/s" + std::to_string(o)});
    r.Profiles = {{"p1", "Default", 1}, {"p2", "Fiddler Classic", 0}};
    return r;
}

struct PlanRun {
    PlanStatus status;
    ImportPlan plan;
    ImportDiagnosticList diagnostics;
};

PlanRun Plan(FakeParser& parser, const ImportRequest& request, int32_t budgetUnits = -1,
             const ImportLimits& limits = DefaultImportLimits()) {
    ImportPlanner planner{limits, &parser};
    ImportBudget budget(budgetUnits);
    PlanRun run;
    run.status = PlanImport(planner, request, budget, run.diagnostics, run.plan);
    return run;
}

TEST(ImportPlanTest, SecondSourceSeesWhatIsLeftOfTheSessionLimit) {
    FakeParser parser;
    parser.Sources[1] = Sessions(6000);
    parser.Sources[2] = Sessions(6000);
    ImportLimits limits = DefaultImportLimits();
    limits.MaxSessions = 10000;
    auto run = Plan(parser, Request({1, 2}), -1, limits);
    ASSERT_EQ(run.status, PlanStatus::Planned);
    EXPECT_EQ(parser.SeenMaxSessions[2], 4000u);
    EXPECT_EQ(run.plan.Sessions.size(), 6000u);
    ASSERT_EQ(run.plan.Sources.size(), 2u);
    EXPECT_EQ(run.plan.Sources[0].Counters[kSessionsImported], 6000u);
    EXPECT_EQ(run.plan.Sources[1].Counters[kSessionsFailed], 1u);
    EXPECT_EQ(run.plan.Totals[kSessionsImported], 6000u);
    ASSERT_EQ(run.plan.Diagnostics.size(), 1u);
    EXPECT_EQ(run.plan.Diagnostics[0].SourceOrdinal, 2u);
    EXPECT_EQ(run.plan.Diagnostics[0].Diagnostic.Kind, static_cast<uint32_t>(Kind::SessionLimitExceeded));
    EXPECT_TRUE(VerifyImportPlan(run.plan));
}

// A source whose sessions, with those of the sources before it, pass the
// import's limits is left out whole, and the user is told which limits with
// their figures.
TEST(ImportPlanTest, ASourcePastTheImportsLimitsIsLeftOutAndNamedWithTheLimits) {
    FakeParser parser;
    parser.Sources[1] = Sessions(6000);
    parser.Sources[2] = [](const ImportLimits&, ImportDiagnosticList&, SourceParseResult& out) {
        for (int i = 0; i < 6000; ++i) out.Sessions.push_back(Session(static_cast<uint32_t>(i + 1), false, false));
        return true;
    };
    ImportLimits limits = DefaultImportLimits();
    limits.MaxSessions = 10000;
    auto run = Plan(parser, Request({1, 2}), -1, limits);
    ASSERT_EQ(run.status, PlanStatus::Planned);
    EXPECT_EQ(run.plan.Sessions.size(), 6000u);
    EXPECT_EQ(run.plan.Sources.at(1).Counters[kSessionsFailed], 1u);
    EXPECT_EQ(run.diagnostics.FailureDetail,
              "source2 was not imported: with the files before it, the import would hold more than 10,000 sessions "
              "or 256 MiB of session data, or more than 10,000 rules or 32 MiB of rules, the most one import takes.");
}

TEST(ImportPlanTest, RulesSourcePastTheRuleLimitIsDroppedWhole) {
    FakeParser parser;
    parser.Sources[1] = Rules(5000);
    parser.Sources[2] = Rules(6000);
    parser.Sources[3] = Sessions(2);
    auto run = Plan(parser, Request({1, 2, 3}, 2));
    ASSERT_EQ(run.status, PlanStatus::Planned);
    EXPECT_EQ(run.plan.AutoResponderRules.size(), 5000u);
    EXPECT_EQ(run.plan.Sources[1].Counters[kRulesImported], 0u);
    EXPECT_EQ(run.plan.Sources[1].Counters[kRulesFailed], 1u);
    EXPECT_EQ(run.plan.Sessions.size(), 2u);
    ASSERT_EQ(run.diagnostics.Entries.size(), 1u);
    EXPECT_EQ(FormatImportDiagnostic(run.diagnostics.Entries[0]), "plan|limit|candidate-limit-exceeded|source2|0\n");
    // A new profile, named past the existing "Fiddler Classic".
    EXPECT_EQ(run.plan.Destination.Kind, 1u);
    EXPECT_EQ(run.plan.Destination.NewProfileName, "Fiddler Classic (2)");
    EXPECT_EQ(run.plan.Destination.CatalogRevision, 11u);
}

TEST(ImportPlanTest, FailedReaderLeavesItsSummaryAndTheOthersArePlanned) {
    FakeParser parser;
    parser.Sources[1] = [](const ImportLimits&, ImportDiagnosticList& d, SourceParseResult& out) {
        AddImportDiagnostic(d, ImportStage::Intake, ImportCategory::Format, Kind::InvalidArchive, out.Name, 0);
        return false;
    };
    parser.Sources[2] = Sessions(1);
    auto run = Plan(parser, Request({1, 2}));
    ASSERT_EQ(run.status, PlanStatus::Planned);
    EXPECT_EQ(run.plan.Sources[0].Counters[kSessionsFailed], 1u);
    EXPECT_TRUE(run.plan.Sources[0].Fingerprint.empty());
    EXPECT_EQ(run.plan.Sessions.size(), 1u);
    EXPECT_EQ(run.plan.Diagnostics[0].SourceOrdinal, 1u);
}

TEST(ImportPlanTest, RulesDestination) {
    FakeParser parser;
    parser.Sources[1] = Rules(1);
    ImportRequest request = Request({1}, 2);
    request.RulesDestinationMode = 2;
    request.TargetProfileId = "nope";
    auto unknown = Plan(parser, request);
    EXPECT_EQ(unknown.status, PlanStatus::Failed);
    EXPECT_FALSE(unknown.plan.HasItems());
    EXPECT_EQ(FormatImportDiagnostic(unknown.diagnostics.Entries.back()),
              "plan|format|invalid-rules-destination|rules|0\n");
    request.TargetProfileId = "p1";
    auto existing = Plan(parser, request);
    ASSERT_EQ(existing.status, PlanStatus::Planned);
    EXPECT_EQ(existing.plan.Destination.Kind, 2u);
    EXPECT_EQ(existing.plan.Destination.ProfileIsActive, 1);
    // Without rules the same request plans, with nowhere for rules to go.
    parser.Sources[1] = Sessions(1);
    request.TargetProfileId = "nope";
    auto noRules = Plan(parser, request);
    ASSERT_EQ(noRules.status, PlanStatus::Planned);
    EXPECT_EQ(noRules.plan.Destination.Kind, 0u);
}

TEST(ImportPlanTest, NumberingOfSessionsAndBodies) {
    FakeParser parser;
    parser.Sources[4] = [](const ImportLimits&, ImportDiagnosticList&, SourceParseResult& out) {
        out.Sessions.push_back(Session(1, true, false));
        out.Sessions.push_back(Session(2, true, true));
        out.Sessions.push_back(Session(3, false, false));
        return true;
    };
    auto run = Plan(parser, Request({4}));
    ASSERT_EQ(run.status, PlanStatus::Planned);
    const auto& s = run.plan.Sessions;
    EXPECT_EQ(s[0].PlanOrdinal, 1u);
    EXPECT_EQ(s[2].PlanOrdinal, 3u);
    EXPECT_EQ(s[0].RequestBodyId, 1u);
    EXPECT_EQ(s[0].ResponseBodyId, 0u);
    EXPECT_EQ(s[1].RequestBodyId, 2u);
    EXPECT_EQ(s[1].ResponseBodyId, 3u);
    EXPECT_EQ(s[2].RequestBodyId, 0u);
}

TEST(ImportPlanTest, FingerprintSealsEveryByte) {
    FakeParser parser;
    parser.Sources[1] = Sessions(3);
    auto run = Plan(parser, Request({1}));
    ASSERT_EQ(run.status, PlanStatus::Planned);
    ASSERT_EQ(run.plan.Fingerprint.size(), 16u);
    EXPECT_TRUE(VerifyImportPlan(run.plan));
    auto changed = run.plan;
    changed.Sessions[1].Response.HeadBytes[0] = 'X';
    EXPECT_FALSE(VerifyImportPlan(changed));
    changed = run.plan;
    changed.Totals[kSessionsImported] += 1;
    EXPECT_FALSE(VerifyImportPlan(changed));
    changed = run.plan;
    changed.Fingerprint.clear();
    EXPECT_FALSE(VerifyImportPlan(changed));
    // The same request plans to the same fingerprint.
    EXPECT_EQ(Plan(parser, Request({1})).plan.Fingerprint, run.plan.Fingerprint);
}

TEST(ImportPlanTest, FnvOfKnownBytes) {
    ImportBudget budget;
    ImportFingerprint empty(budget);
    std::string hex;
    ASSERT_TRUE(empty.Finish(hex));
    EXPECT_EQ(hex, "cbf29ce484222325");
    ImportFingerprint a(budget);
    a.Flag(true);  // the single byte 0x01
    ASSERT_TRUE(a.Finish(hex));
    EXPECT_EQ(hex, "af63bc4c8601b62c");  // the same steps give af63dc4c8601ec8c for "a", the published value
}

TEST(ImportPlanTest, RequestChecks) {
    FakeParser parser;
    parser.Sources[1] = Sessions(1);
    parser.Sources[2] = Sessions(1);
    auto duplicate = Plan(parser, Request({1, 2, 1}));
    EXPECT_EQ(duplicate.status, PlanStatus::Failed);
    EXPECT_EQ(FormatImportDiagnostic(duplicate.diagnostics.Entries[0]),
              "plan|format|duplicate-source-ordinal|sources|1\n");
    auto zero = Plan(parser, Request({0}));
    EXPECT_EQ(FormatImportDiagnostic(zero.diagnostics.Entries[0]), "plan|format|duplicate-source-ordinal|sources|0\n");
    ImportRequest many = Request({});
    for (uint32_t i = 1; i <= 33; ++i) many.Sources.push_back({i, 0, 1, "s"});
    EXPECT_EQ(Plan(parser, many).status, PlanStatus::Failed);
    many.Sources.pop_back();
    for (uint32_t i = 1; i <= 32; ++i) parser.Sources[i] = Sessions(0);
    EXPECT_EQ(Plan(parser, many).status, PlanStatus::Planned);
    many.Sources.push_back({40, 0, 0, "located, not chosen"});
    parser.Sources[40] = Sessions(0);
    EXPECT_EQ(Plan(parser, many).status, PlanStatus::Planned);
}

TEST(ImportPlanTest, BudgetStopCancelsWithoutADiagnostic) {
    FakeParser parser;
    parser.Sources[1] = Sessions(1);
    parser.Sources[2] = Sessions(1);
    for (int32_t units = 0; units < 4; ++units) {
        SCOPED_TRACE(units);
        auto run = Plan(parser, Request({1, 2}), units);
        EXPECT_EQ(run.status, PlanStatus::Cancelled);
        EXPECT_TRUE(run.diagnostics.Entries.empty());
        EXPECT_FALSE(run.plan.HasItems());
    }
}

TEST(ImportPlanTest, DefaultParserReadsRealSources) {
    test::ArchiveFolder folder;
    ASSERT_TRUE(test::MakeArchiveOf(folder, "a.saz",
                                    {{"raw/1_c.txt", "POST http://a/ HTTP/1.1\r\n\r\nbody"},
                                     {"raw/1_s.txt", "HTTP/1.1 200 OK\r\n\r\nok"}}));
    ASSERT_TRUE(folder.Run("printf '%s' '{\"log\":{\"entries\":[]}}' > b.har && printf 'x' > c.bin"));
    ImportRequest request = Request({});
    request.Sources = {{1, 0, 1, folder.File("a.saz")}, {2, 1, 1, folder.File("b.har")}, {3, 8, 1, folder.File("c.bin")},
                       {4, 2, 1, folder.File("c.bin")}};
    ImportPlanner planner{DefaultImportLimits(), nullptr};
    ImportBudget budget;
    ImportDiagnosticList diagnostics;
    ImportPlan plan;
    ASSERT_EQ(PlanImport(planner, request, budget, diagnostics, plan), PlanStatus::Planned);
    ASSERT_EQ(plan.Sessions.size(), 1u);
    EXPECT_EQ(plan.Sessions[0].Request.Body, "body");
    EXPECT_EQ(plan.Sessions[0].RequestBodyId, 1u);
    EXPECT_EQ(plan.Sessions[0].ResponseBodyId, 2u);
    EXPECT_EQ(plan.Sessions[0].Timing, static_cast<uint32_t>(TimingForm::SazTimers));
    EXPECT_EQ(plan.Sources[2].Counters[kRulesSkipped], 1u);
    EXPECT_EQ(plan.Sources[3].Counters[kRulesFailed], 1u);
    ASSERT_EQ(plan.Diagnostics.size(), 2u);
    EXPECT_EQ(FormatImportDiagnostic(plan.Diagnostics[0].Diagnostic), "plan|unsupported|unsupported-import-source|c.bin|0\n");
    EXPECT_TRUE(VerifyImportPlan(plan));
}

}  // namespace
}  // namespace corvane
