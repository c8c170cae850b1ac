// The check tool over a saved session: every export from the same records,
// compared with the session file loaded again, with SaveMessageBody, and the
// workbook with the TSV cell for cell.

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/TestSupport.h"
#include "transfer/export/ExportFixtures.h"
#include "ui/model/HttpText.h"
#include "ui/model/JsonCodec.h"
#include "ui/model/SessionFile.h"
#include "ui/transfer/export/SessionExports.h"

namespace corvane {
namespace {

using exporttest::MakeRecord;
using exporttest::Tool;
using exporttest::ReadFile;
using exporttest::RunCapture;
using test::TempDir;

TEST(ExportCheck, AllExportsOfASavedSessionAgree) {
    TempDir dir;
    std::vector<std::unique_ptr<TransactionRecord>> owned;
    owned.push_back(MakeRecord(2, "http://127.0.0.1:8080/api/items", "application/json", "{\"a\":1}", "{\"q\":2}"));
    owned.push_back(MakeRecord(3, "http://127.0.0.1:8080/=cmd", "text/plain", "plain\r\n\tbody"));
    owned.push_back(MakeRecord(4, "http://127.0.0.1:8080/empty", "", ""));
    std::vector<const HttpTransaction*> list;
    for (const auto& r : owned) list.push_back(r.get());
    const std::string session = dir / "session.xml";
    std::string error;
    ASSERT_TRUE(SaveSessionFile(std::span<const HttpTransaction* const>(list), session, &error)) << error;
    std::filesystem::create_directory(dir / "files");
    std::filesystem::create_directory(dir / "tree");

    std::string out;
    ASSERT_EQ(RunCapture(Tool() + " '" + session + "' --xlsx '" + (dir / "w.xlsx") + "' --tsv '" + (dir / "w.tsv") +
                             "' --xml '" + (dir / "w.xml") + "' --json '" + (dir / "w.json") + "' --files '" +
                             (dir / "files") + "' --tree '" + (dir / "tree") + "' 2>&1",
                         out),
              0)
        << out;

    // JSON and XML carry the session's transactions.
    TransactionList loaded;
    ASSERT_TRUE(LoadSessionFile(loaded, session, &error)) << error;
    auto json = JsonCodec::Parse(ReadFile(dir / "w.json"));
    ASSERT_TRUE(json);
    ASSERT_EQ(json.value().size(), loaded.size());
    const std::string jsonText = ReadFile(dir / "w.json");
    const std::string xmlText = ReadFile(dir / "w.xml");
    for (const auto& t : loaded) {
        EXPECT_NE(jsonText.find(t->Url.substr(7)), std::string::npos) << t->Url;
        EXPECT_TRUE(xmlText.find(t->Url.substr(7)) != std::string::npos ||
                    xmlText.find(UrlEscape(t->Url)) != std::string::npos)
            << t->Url;
    }
    EXPECT_EQ(RunCapture("xmllint --xpath 'count(/HTTPData/Http)' '" + (dir / "w.xml") + "'", out), 0);
    EXPECT_EQ(std::stoi(out), static_cast<int>(loaded.size()));

    // Body files equal what the one-file save writes.
    for (const auto& t : loaded) {
        for (int side : {0, 1}) {
            const std::string direct = dir / ("direct" + std::to_string(t->Id) + "_" + std::to_string(side));
            const bool has = SaveMessageBody(t.get(), direct, side);
            const std::string part = side == 0 ? "request" : "response";
            const auto& head = side == 0 ? t->Request.HeaderText : t->Response.HeaderText;
            std::string name = t->Url.substr(t->Url.rfind('/') + 1);
            const std::string flat = BuildNumberedExportFileName(dir / "files", head, part, name, GridNumberOf(*t));
            EXPECT_EQ(std::filesystem::exists(flat), has) << flat;
            if (has) {
                EXPECT_EQ(ReadFile(flat), ReadFile(direct)) << flat;
            }
        }
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "tree/127.0.0.1:8080/api/[response]items.json"));

    // The workbook's rows are the TSV's, numbers compared as numbers.
    exporttest::ExpectWorkbookRowsEqualTsv(dir / "w.xlsx", dir / "w.tsv");
}

TEST(ExportCheck, FailureExitsOneWithTheReason) {
    TempDir dir;
    std::vector<const HttpTransaction*> none;
    const std::string session = dir / "s.xml";
    ASSERT_TRUE(SaveSessionFile(std::span<const HttpTransaction* const>(none), session));
    std::string out;
    EXPECT_EQ(RunCapture(Tool() + " '" + session + "' --json '" + (dir / "missing/x.json") + "' 2>&1", out), 1);
    EXPECT_NE(out.find("missing/x.json"), std::string::npos) << out;
    EXPECT_EQ(RunCapture(Tool() + " '" + (dir / "nothere.xml") + "' 2>&1", out), 1);
}

}  // namespace
}  // namespace corvane
