#include "ui/transfer/ImportPipeline.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/base/DiagnosticSink.h"
#include "transfer/ArchiveFixtures.h"
#include "ui/model/Base64.h"

namespace corvane {
namespace {

class RecordingSink : public DiagnosticSink {
public:
    bool IsEnabled() override { return true; }
    void Append(std::string_view text) override { Lines.emplace_back(text); }
    std::vector<std::string> Lines;
};

struct Sources {
    test::ArchiveFolder folder;
    std::string saz, rules;
    Sources() {
        EXPECT_TRUE(test::MakeArchiveOf(folder, "a.saz",
                                        {{"_index.htm", "<html/>"},
                                         {"raw/1_c.txt", "GET http://a.test/ HTTP/1.1\r\n\r\n"},
                                         {"raw/1_s.txt", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}}));
        saz = folder.File("a.saz");
        const std::string xml =
            "<AutoResponder LastSave=\"x\" FiddlerVersion=\"5\"><State Enabled=\"true\" AcceptAllConnects=\"false\" "
            "Fallthrough=\"false\" UseLatency=\"false\"><ResponseRule Match=\"a.test\" Action=\"*200-%USERPROFILE%\\"
            "x\\y.saz#raw/1_s.txt\" Enabled=\"true\" Headers=\"" + EncodeBase64("HTTP/1.1 200 OK\r\n\r\n") +
            "\" Body=\"\" /></State></AutoResponder>";
        rules = folder.File("AutoResponder.xml");
        FILE* f = std::fopen(rules.c_str(), "wb");
        std::fwrite(xml.data(), 1, xml.size(), f);
        std::fclose(f);
    }
};

ImportRequest RequestFor(const Sources& s, const RulesCatalog& live) {
    ImportRequest request;
    request.RequestSerial = 9;
    request.Sources = {{1, 0, 1, s.saz}, {2, 2, 0, s.rules}};
    ImportDestinationSnapshot::Capture(live).MoveInto(request);
    return request;
}

TEST(ImportPipelineTest, SessionsAndRulesEndToEnd) {
    Sources sources;
    RulesCatalog live;
    live.ResetToSingleProfile("Default");
    RecordingSink sink;
    ScopedDiagnosticSink scoped(sink);
    ImportResult result;
    ImportBudget budget;
    RunImportPipeline(result, RequestFor(sources, live), live, budget);
    ASSERT_EQ(result.Status, ImportStatus::Ok);
    ASSERT_TRUE(result.Plan);
    EXPECT_EQ(result.Plan->Sessions.size(), 1u);
    EXPECT_EQ(result.Plan->AutoResponderRules.size(), 1u);
    ASSERT_TRUE(result.Rules && result.Rules->Catalog);
    EXPECT_EQ(result.Rules->Catalog->ActiveProfile()->Name, "Fiddler Classic");
    ASSERT_TRUE(result.Sessions);
    EXPECT_EQ(result.Sessions->Transactions.size(), 1u);
    EXPECT_TRUE(ImportResultMatchesPlan(*result.Plan, result.Rules.get(), result.Sessions.get()));
    EXPECT_EQ(sink.Lines, std::vector<std::string>{"Import 9: parse|unsupported|unsupported-saz-entry|a.saz|1"});
}

TEST(ImportPipelineTest, CatalogEditedSinceTheSnapshotFails) {
    Sources sources;
    RulesCatalog live;
    live.ResetToSingleProfile("Default");
    const ImportRequest request = RequestFor(sources, live);
    ++live.CatalogRevision;
    ImportResult result;
    ImportBudget budget;
    RunImportPipeline(result, request, live, budget);
    EXPECT_EQ(result.Status, ImportStatus::Failed);
    EXPECT_FALSE(result.Plan);
}

TEST(ImportPipelineTest, BudgetStopCancels) {
    Sources sources;
    RulesCatalog live;
    live.ResetToSingleProfile("Default");
    for (int32_t units : {0, 5, 20}) {
        SCOPED_TRACE(units);
        ImportResult result;
        ImportBudget budget(units);
        RunImportPipeline(result, RequestFor(sources, live), live, budget);
        EXPECT_EQ(result.Status, ImportStatus::Cancelled);
        EXPECT_FALSE(result.Plan);
    }
}

}  // namespace
}  // namespace corvane
