#include "ui/transfer/ComposerHistoryImport.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "transfer/AllocationRuns.h"
#include "transfer/ArchiveFixtures.h"
#include "transfer/FiddlerFixtures.h"

namespace corvane {
namespace {

using test::ArchiveFolder;
using Entries = std::vector<std::pair<std::string, std::string>>;

const std::string& kContentTypes = test::kComposerContentTypes;
const std::string& kMetadata = test::kComposerMetadata;

Entries Session(const std::string& number, const std::string& request, const std::string& response = "") {
    return {{"raw/" + number + "_c.txt", request}, {"raw/" + number + "_s.txt", response},
            {"raw/" + number + "_m.xml", kMetadata}};
}

struct ComposerRun {
    bool ok = false;
    ComposerHistoryOutput output;
    ImportDiagnosticList diagnostics;
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const auto& d : diagnostics.Entries) lines.push_back(FormatImportDiagnostic(d));
        return lines;
    }
};

ComposerRun Import(const std::string& path, bool plainText, int32_t countdown = -1) {
    ImporterContext context{DefaultImportLimits(), countdown};
    ImportBudget budget;
    ComposerRun run;
    run.ok = ImportComposerHistory(context, path, plainText, 6, run.diagnostics, run.output, budget);
    return run;
}

ComposerRun ImportArchive(const ArchiveFolder& folder, Entries entries) {
    entries.insert(entries.begin(), {"[Content_Types].xml", kContentTypes});
    EXPECT_TRUE(test::MakeArchiveOf(folder, "h.raz", entries));
    return Import(folder.File("h.raz"), false);
}

TEST(ComposerHistoryImportTest, ArchiveRequestsInOrderOfFirstAppearance) {
    ArchiveFolder folder;
    Entries entries = Session("7", "POST http://api.test/items?x=1 HTTP/1.1\nHost: api.test\nContent-Length: 2\n\nab");
    Entries three = Session("03", "GET https://www.test/ HTTP/1.1\r\nHost: www.test\r\nAccept: */*\r\n\r\n");
    entries.insert(entries.end(), three.begin(), three.end());
    auto run = ImportArchive(folder, entries);
    ASSERT_TRUE(run.ok);
    EXPECT_TRUE(run.Lines().empty());
    ASSERT_EQ(run.output.Requests.size(), 2u);
    const auto& first = run.output.Requests[0];
    EXPECT_EQ(first.Ordinal, 1u);
    EXPECT_EQ(first.EntryName, "7");
    EXPECT_EQ(first.SourceOrdinal, 6u);
    EXPECT_EQ(first.Request.Name, "api.test/items?x=1");
    EXPECT_EQ(first.Request.Method, "POST");
    EXPECT_EQ(first.Request.Url, "http://api.test/items?x=1");
    EXPECT_EQ(first.Request.Header, "Host: api.test\r\nContent-Length: 2");
    EXPECT_EQ(first.Request.Content, "ab");
    const auto& second = run.output.Requests[1];
    EXPECT_EQ(second.Ordinal, 2u);
    EXPECT_EQ(second.EntryName, "3");
    EXPECT_EQ(second.Request.Header, "Host: www.test\r\nAccept: */*");
}

TEST(ComposerHistoryImportTest, RefusedRequests) {
    struct Case {
        const char* name;
        Entries entries;
        const char* line;
    } cases[] = {
        {"http/1.0", Session("1", "GET http://a/ HTTP/1.0\r\n\r\n"),
         "parse|unsupported|unsupported-saved-request|h.raz|1\n"},
        {"relative target", Session("1", "GET /a HTTP/1.1\r\nHost: a\r\n\r\n"),
         "parse|unsupported|unsupported-saved-request|h.raz|1\n"},
        {"fragment", Session("1", "GET http://a/#f HTTP/1.1\r\n\r\n"),
         "parse|unsupported|unsupported-saved-request|h.raz|1\n"},
        {"body without length", Session("1", "POST http://a/ HTTP/1.1\r\n\r\nab"),
         "parse|unsupported|unsupported-saved-request|h.raz|1\n"},
        {"chunked", Session("1", "POST http://a/ HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"),
         "parse|unsupported|unsupported-saved-request|h.raz|1\n"},
        {"with a response", Session("1", "GET http://a/ HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n"),
         "parse|unsupported|unsupported-saved-request|h.raz|1\n"},
        {"body of 4097", Session("1", "POST http://a/ HTTP/1.1\r\nContent-Length: 4097\r\n\r\n" + std::string(4097, 'b')),
         "parse|limit|saved-request-limit-exceeded|h.raz|1\n"},
        {"malformed", Session("1", "GET http://a/ HTTP/1.1\r\n"), "parse|format|invalid-saved-request|h.raz|1\n"},
        {"eleven digits", {{"raw/12345678901_c.txt", "x"}}, "parse|unsupported|unsupported-saved-request|h.raz|2\n"},
    };
    ArchiveFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = ImportArchive(folder, c.entries);
        EXPECT_TRUE(run.ok);
        EXPECT_TRUE(run.output.Requests.empty());
        EXPECT_EQ(run.Lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(run.output.Rejected, 1u);
    }
}

// "01" and "1" name one slot; the later entry of a slot replaces the earlier
// one, whichever spelling comes first, and nothing is refused.
TEST(ComposerHistoryImportTest, PaddedNumbersAreOneSessionAndALaterSpellingReplacesTheFirst) {
    ArchiveFolder folder;
    for (const auto& [first, second] : {std::pair{"01", "1"}, std::pair{"1", "001"}}) {
        SCOPED_TRACE(std::string(first) + " then " + second);
        Entries entries = Session(first, "GET http://a/1 HTTP/1.1\r\n\r\n");
        entries.push_back({std::string("raw/") + second + "_c.txt", "GET http://a/other HTTP/1.1\r\n\r\n"});
        auto run = ImportArchive(folder, entries);
        ASSERT_TRUE(run.ok);
        ASSERT_EQ(run.output.Requests.size(), 1u);
        EXPECT_EQ(run.output.Requests[0].Request.Url, "http://a/other");
        EXPECT_TRUE(run.Lines().empty()) << run.Lines().front();
        EXPECT_EQ(run.output.Rejected, 0u);
    }
}

TEST(ComposerHistoryImportTest, PackageDeclaration) {
    ArchiveFolder folder;
    ASSERT_TRUE(test::MakeArchiveOf(folder, "n.raz", Session("1", "GET http://a/ HTTP/1.1\r\n\r\n")));
    auto missing = Import(folder.File("n.raz"), false);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.Lines(), std::vector<std::string>{"parse|format|invalid-saved-requests-source|n.raz|0\n"});
    std::string fourth = kContentTypes;
    fourth.insert(fourth.find("</Types>"), "<Default Extension=\"png\" ContentType=\"image/png\" />");
    Entries entries = Session("1", "GET http://a/ HTTP/1.1\r\n\r\n");
    entries.insert(entries.begin(), {"[Content_Types].xml", fourth});
    ASSERT_TRUE(test::MakeArchiveOf(folder, "f.raz", entries));
    auto extra = Import(folder.File("f.raz"), false);
    EXPECT_FALSE(extra.ok);
    EXPECT_TRUE(extra.output.Requests.empty());
    EXPECT_EQ(extra.Lines(), std::vector<std::string>{"parse|format|invalid-saved-requests-source|f.raz|0\n"});
}

TEST(ComposerHistoryImportTest, ScratchFile) {
    ArchiveFolder folder;
    ASSERT_TRUE(folder.Run("printf 'PUT https://a.test/x HTTP/1.1\\r\\nContent-Length: 1\\r\\n\\r\\nz' > Composer_Scratch.txt"));
    auto run = Import(folder.File("Composer_Scratch.txt"), true);
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.output.Requests.size(), 1u);
    EXPECT_EQ(run.output.Requests[0].Request.Name, "Composer Scratch");
    EXPECT_EQ(run.output.Requests[0].EntryName, "scratch");
    EXPECT_EQ(run.output.Requests[0].Request.Content, "z");
    const int32_t failures = test::CountAllocationFailures([&](int32_t failAt) {
        auto r = Import(folder.File("Composer_Scratch.txt"), true, failAt);
        return test::AllocationRun{r.ok, !r.output.Requests.empty(), r.diagnostics};
    });
    EXPECT_GE(failures, 3);
}

}  // namespace
}  // namespace corvane
