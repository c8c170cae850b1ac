#include "ui/transfer/PendingImport.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "transfer/ArchiveFixtures.h"
#include "ui/model/Base64.h"
#include "ui/transfer/ImportPipeline.h"

namespace corvane {
namespace {

using State = PendingImportState;

class FakePublisher : public ImportCatalogSink {
public:
    PublishCode Answer = PublishCode::Sent;
    int Calls = 0;
    bool RaisedGeneration = false;
    uint64_t ExpectedRevision = 0;
    RulesPublishResult ReplaceCatalog(const RulesCatalog&, PublishKind kind, bool raiseGeneration,
                                      uint64_t expectedRevision, uint64_t) override {
        ++Calls;
        RaisedGeneration = raiseGeneration;
        ExpectedRevision = expectedRevision;
        RulesPublishResult r;
        r.Code = Answer;
        r.Kind = kind;
        return r;
    }
};

RulesPublishResult Answer(PublishCode code, PublishKind kind = PublishKind::ImportWithRules) {
    RulesPublishResult r;
    r.Code = code;
    r.Kind = kind;
    return r;
}

// One SAZ session and one auto responder rule, run through the pipeline.
class PendingImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::MakeArchiveOf(folder, "a.saz",
                                        {{"raw/1_c.txt", "GET http://a.test/ HTTP/1.1\r\n\r\n"},
                                         {"raw/1_s.txt", "HTTP/1.1 200 OK\r\n\r\n"}}));
        const std::string xml =
            "<AutoResponder LastSave=\"x\" FiddlerVersion=\"5\"><State Enabled=\"true\" AcceptAllConnects=\"false\" "
            "Fallthrough=\"false\" UseLatency=\"false\"><ResponseRule Match=\"a.test\" Action=\"*200-%USERPROFILE%\\"
            "x\\y.saz#raw/1_s.txt\" Enabled=\"true\" Headers=\"" + EncodeBase64("HTTP/1.1 200 OK\r\n\r\n") +
            "\" Body=\"\" /></State></AutoResponder>";
        FILE* f = std::fopen(folder.File("AutoResponder.xml").c_str(), "wb");
        std::fwrite(xml.data(), 1, xml.size(), f);
        std::fclose(f);
        live.ResetToSingleProfile("Default");
    }

    ImportResult Run(bool withRules) {
        ImportRequest request;
        request.RequestSerial = 4;
        request.Sources = {{1, 0, 1, folder.File("a.saz")}};
        if (withRules) request.Sources.push_back({2, 2, 0, folder.File("AutoResponder.xml")});
        ImportDestinationSnapshot::Capture(live).MoveInto(request);
        ImportResult result;
        ImportBudget budget;
        RunImportPipeline(result, request, live, budget);
        EXPECT_EQ(result.Status, ImportStatus::Ok);
        return result;
    }

    test::ArchiveFolder folder;
    RulesCatalog live;
    FakePublisher publisher;
};

TEST_F(PendingImportTest, SessionsEnterOnlyAfterTheServiceAccepted) {
    ImportResult result = Run(true);
    PendingImport pending(publisher);
    const ImportCommitResult commit = pending.Commit(*result.Plan, result.Rules.get(), result.Sessions.get(), false);
    EXPECT_EQ(commit.Code, 0);
    EXPECT_EQ(publisher.Calls, 1);
    EXPECT_TRUE(publisher.RaisedGeneration) << "the new profile becomes the active one";
    EXPECT_EQ(publisher.ExpectedRevision, live.CatalogRevision);
    EXPECT_EQ(pending.State(), State::AwaitingService);
    std::vector<std::unique_ptr<HttpTransaction>> taken;
    EXPECT_FALSE(pending.TakeSessions(taken)) << "not before the service has answered";
    pending.OnSettingsApplied(Answer(PublishCode::Adopted, PublishKind::Activate));
    EXPECT_EQ(pending.State(), State::AwaitingService) << "answers of other publish kinds are not this import's";
    pending.OnSettingsApplied(Answer(PublishCode::Adopted));
    EXPECT_EQ(pending.State(), State::SessionsReady);
    EXPECT_EQ(pending.RulesOutcome(), 2);
    EXPECT_TRUE(pending.TakeSessions(taken));
    EXPECT_EQ(taken.size(), 1u);
    EXPECT_EQ(pending.SessionsOutcome(), 2);
    EXPECT_EQ(pending.State(), State::Finished);
    EXPECT_EQ(pending.Commit(*result.Plan, nullptr, nullptr, true).Code, 6);
}

TEST_F(PendingImportTest, PublisherCodes) {
    struct Case {
        PublishCode code;
        State state;
        uint8_t rulesOutcome;
        uint8_t sessionsOutcome;
        bool sessionsKept;
    } cases[] = {
        {PublishCode::Sent, State::AwaitingService, 1, 0, true},
        {PublishCode::AlreadyActive, State::Failed, 3, 0, false},
        {PublishCode::Refused, State::Failed, 3, 0, false},
        {PublishCode::NotQueued, State::Failed, 3, 0, false},
        {PublishCode::NotApplied, State::Failed, 3, 0, false},
        {PublishCode::QuerySent, State::Unresolved, 1, 0, true},
        {PublishCode::Adopted, State::SessionsReady, 2, 1, true},
        {PublishCode::PreviousKept, State::Failed, 3, 0, false},
        {PublishCode::Failed, State::Unresolved, 1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        ImportResult result = Run(true);
        PendingImport pending(publisher);
        ASSERT_EQ(pending.Commit(*result.Plan, result.Rules.get(), result.Sessions.get(), false).Code, 0);
        pending.OnSettingsApplied(Answer(c.code));
        EXPECT_EQ(pending.State(), c.state);
        EXPECT_EQ(pending.RulesOutcome(), c.rulesOutcome);
        EXPECT_EQ(pending.SessionsOutcome(), c.sessionsOutcome);
        EXPECT_EQ(pending.HasPendingSessions(), c.sessionsKept);
    }
    // Immediate answers of the publisher to the commit itself.
    for (auto [code, commitCode] : {std::pair{PublishCode::Failed, 8}, {PublishCode::Refused, 7},
                                    {PublishCode::Adopted, 7}}) {
        SCOPED_TRACE(static_cast<int>(code));
        publisher.Answer = code;
        ImportResult result = Run(true);
        PendingImport pending(publisher);
        EXPECT_EQ(pending.Commit(*result.Plan, result.Rules.get(), result.Sessions.get(), false).Code, commitCode);
    }
}

TEST_F(PendingImportTest, SessionsOnlyAndRefusedResults) {
    ImportResult sessions = Run(false);
    PendingImport pending(publisher);
    EXPECT_EQ(pending.Commit(*sessions.Plan, sessions.Rules.get(), sessions.Sessions.get(), false).Code, 1);
    EXPECT_EQ(publisher.Calls, 0) << "no rules part: nothing is published";
    EXPECT_EQ(pending.State(), State::SessionsReady);

    ImportResult withRules = Run(true);
    ImportPlan changed = *withRules.Plan;
    changed.Sessions[0].Url += "x";
    PendingImport notVerified(publisher);
    EXPECT_EQ(notVerified.Commit(changed, withRules.Rules.get(), withRules.Sessions.get(), false).Code, 3);
    EXPECT_EQ(notVerified.RulesOutcome(), 3);
    EXPECT_EQ(notVerified.State(), State::Failed);

    PendingImport mismatch(publisher);
    EXPECT_EQ(mismatch.Commit(*withRules.Plan, withRules.Rules.get(), nullptr, false).Code, 4);
    PendingImport empty(publisher);
    EXPECT_EQ(empty.Commit(ImportPlan{}, nullptr, nullptr, false).Code, 5);
    EXPECT_EQ(publisher.Calls, 0);
}

// What the wizard is told once a commit has ended: the parts that succeeded,
// their flags and the outcome in the low byte.
TEST_F(PendingImportTest, EndedCommitsSummariseTheirParts) {
    struct Case {
        const char* name;
        bool withRules;
        PublishCode answer;  // Nothing: sessions only, nothing published
        bool takeSessions;
        ImportParts parts;
        uint32_t count;
        uint32_t bits;
    } cases[] = {
        {"rules and sessions accepted", true, PublishCode::Adopted, true, {true, false, true}, 2,
         kImportRulesApplied | kImportSessionsAdded},
        {"saved requests ride on the rules' catalog", true, PublishCode::Adopted, true, {true, true, true}, 3,
         kImportRulesApplied | kImportSavedRequestsApplied | kImportSessionsAdded},
        {"a refused catalog drops the sessions", true, PublishCode::NotApplied, false, {true, true, true}, 0,
         kImportRulesFailed | kImportSavedRequestsFailed | kImportSessionsFailed | 2},
        {"sessions that never entered the store", true, PublishCode::Adopted, false, {true, false, true}, 1,
         kImportRulesApplied | kImportSessionsFailed | 1},
        {"sessions only", false, PublishCode::Nothing, true, {false, false, true}, 1, kImportSessionsAdded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportResult result = Run(c.withRules);
        PendingImport pending(publisher);
        pending.Commit(*result.Plan, result.Rules.get(), result.Sessions.get(), false);
        if (c.answer != PublishCode::Nothing) pending.OnSettingsApplied(Answer(c.answer));
        std::vector<std::unique_ptr<HttpTransaction>> taken;
        if (c.takeSessions) {
            ASSERT_TRUE(pending.TakeSessions(taken));
        }
        const ImportPartsOutcome outcome = SummariseImportParts(pending, c.parts);
        EXPECT_EQ(outcome.Count, c.count);
        EXPECT_EQ(outcome.Bits, c.bits);
    }
    ImportResult result = Run(true);
    const ImportParts parts = ImportParts::Of(*result.Plan);
    EXPECT_TRUE(parts.rules);
    EXPECT_FALSE(parts.savedRequests);
    EXPECT_TRUE(parts.sessions);
}

}  // namespace
}  // namespace corvane
