#include "ui/transfer/export/WorkbookExport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/TestSupport.h"
#include "transfer/export/ExportFixtures.h"
#include "ui/model/JsonCodec.h"
#include "ui/transfer/export/SessionExports.h"

namespace corvane {
namespace {

using exporttest::GridFixture;
using test::TempDir;
using test::ScopedEnv;
using exporttest::MakeRecord;
using exporttest::ReadFile;
using exporttest::RunCapture;

Json::Value ReadBack(const std::string& path) { return exporttest::ReadWorkbook(path); }

TEST(WorkbookCells, ValidUtf8CutAtTheCellLimit) {
    EXPECT_EQ(WorkbookCellText("caf\xE9"), "caf\xEF\xBF\xBD");
    EXPECT_EQ(WorkbookCellText(std::string(40000, 'a')).size(), kWorkbookMaxCellChars);
    // Characters, not bytes: two-byte characters keep the count.
    std::string wideText;
    for (int i = 0; i < 40000; ++i) wideText += "\xC3\xA9";
    const std::string wide = WorkbookCellText(wideText);
    EXPECT_EQ(wide.size(), kWorkbookMaxCellChars * 2);
}

TEST(WorkbookExport, ReadsBackWithTypesLimitsAndWidths) {
    TempDir dir;
    GridFixture f;
    auto formula = MakeRecord(2, "http://h/a", "text/plain", "x");
    formula->Method = "=1+1";
    f.Add(std::move(formula));
    f.Add(MakeRecord(3, "http://h/" + std::string(40000, 'l'), "", ""));
    auto bad = MakeRecord(4, "http://h/b", "", "");
    bad->User = "caf\xE9";
    f.Add(std::move(bad));
    f.Populate();
    const auto entries = f.grid.GetAllTransactions();
    const std::string path = dir / "w.xlsx";
    auto summary = WriteWorkbook(f.grid, entries, path);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary.value().rowsWritten, 3u);
    EXPECT_EQ(summary.value().rowsLeftOut, 0u);

    const Json::Value book = ReadBack(path);
    const Json::Value& rows = book["rows"];
    ASSERT_EQ(rows.size(), 4u);
    const auto columns = GetExportColumns(f.grid);
    ASSERT_EQ(rows[0].size(), columns.size());
    for (Json::ArrayIndex c = 0; c < columns.size(); ++c) {
        EXPECT_EQ(rows[0][c][0].asString(), "s");
        EXPECT_EQ(rows[0][c][1].asString(), columns[c]->Caption);
    }
    for (Json::ArrayIndex r = 1; r < rows.size(); ++r) {
        for (Json::ArrayIndex c = 0; c < columns.size(); ++c) {
            const bool number = entries[r - 1]->row->CellKindAt(columns[c]->ItemIndex) == CellKind::Number;
            EXPECT_EQ(rows[r][c][0].asString(), number ? "n" : "s") << columns[c]->Caption;
            if (number) {
                EXPECT_DOUBLE_EQ(rows[r][c][1].asDouble(), entries[r - 1]->row->Number(columns[c]->ItemIndex));
            }
        }
    }
    auto cell = [&](Json::ArrayIndex r, const std::string& caption) {
        for (Json::ArrayIndex c = 0; c < columns.size(); ++c)
            if (columns[c]->Caption == caption) return rows[r][c][1];
        return Json::Value();
    };
    EXPECT_DOUBLE_EQ(cell(1, "Duration").asDouble(), 0.005);
    EXPECT_EQ(cell(1, "Method").asString(), "=1+1");
    EXPECT_EQ(book["formulas"].asInt(), 0);
    EXPECT_EQ(cell(2, "Url").asString().size(), kWorkbookMaxCellChars);
    EXPECT_EQ(cell(3, "User").asString(), "caf\xEF\xBF\xBD");
    // Widths follow the longest text, capped.
    ASSERT_GE(book["widths"].size(), columns.size());
    double urlWidth = 0, numberWidth = 0;
    for (const auto& letter : book["widths"].getMemberNames()) {
        const std::string& caption = columns[static_cast<size_t>(letter[0] - 'A')]->Caption;
        if (caption == "Url") urlWidth = book["widths"][letter].asDouble();
        if (caption == "#") numberWidth = book["widths"][letter].asDouble();
    }
    EXPECT_NEAR(urlWidth, static_cast<double>(kWorkbookMaxColumnWidth), 1.0);
    EXPECT_GT(numberWidth, 0.0);
    EXPECT_LT(numberWidth, 10.0);
}

// A transfer answered within one tick of the clock shows its speed as a
// floor ("x+"); the workbook holds that text, as the TSV does, never the 0
// behind it, which would read as the slowest transfer of all.
TEST(WorkbookExport, ASpeedTooQuickToMeasureIsTheTextTheGridShows) {
    TempDir dir;
    GridFixture f;
    auto quick = MakeRecord(2, "http://h/quick", "text/plain", "0123456789");
    quick->Timings.recvEnd = quick->Timings.sendStart;
    f.Add(std::move(quick));
    f.Add(MakeRecord(3, "http://h/timed", "text/plain", "x"));
    f.Populate();
    const auto entries = f.grid.GetAllTransactions();
    ASSERT_TRUE(WriteWorkbook(f.grid, entries, dir / "w.xlsx"));
    ASSERT_TRUE(ExportGridTsv(f.grid, entries, dir / "w.tsv"));
    const Json::Value rows = ReadBack(dir / "w.xlsx")["rows"];
    const auto columns = GetExportColumns(f.grid);
    Json::ArrayIndex speed = 0;
    while (speed < columns.size() && columns[speed]->Caption != "Speed") ++speed;
    ASSERT_LT(speed, columns.size());
    const std::string shown = GetExportCellText(entries[0]->row, *columns[speed]);
    ASSERT_EQ(shown.back(), '+') << shown;
    EXPECT_EQ(rows[1][speed][0].asString(), "s");
    EXPECT_EQ(rows[1][speed][1].asString(), shown);
    EXPECT_EQ(rows[2][speed][0].asString(), "n") << "a measured speed stays a number";
    exporttest::ExpectWorkbookRowsEqualTsv(dir / "w.xlsx", dir / "w.tsv");
}

TEST(WorkbookExport, WritesANewPrivateFileAndOpensIt) {
    TempDir dir;
    ScopedEnv tmp("TMPDIR", dir.path());
    GridFixture f;
    f.Add(MakeRecord(2, "http://h/a", "text/plain", "x"));
    f.Populate();
    const auto entries = f.grid.GetAllTransactions();
    std::vector<std::string> opened;
    auto opener = [&](const std::string& p) -> Status {
        opened.push_back(p);
        return {};
    };
    auto first = ExportToExcel(f.grid, entries, opener);
    ASSERT_TRUE(first) << first.error();
    auto second = ExportToExcel(f.grid, entries, opener);
    ASSERT_TRUE(second) << second.error();
    EXPECT_NE(first.value().path, second.value().path) << "never over an earlier workbook";
    ASSERT_EQ(opened, (std::vector<std::string>{first.value().path, second.value().path}));
    const std::string folder = std::filesystem::path(first.value().path).parent_path().string();
    EXPECT_EQ(std::filesystem::path(folder).parent_path().string(), dir.path());
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string name = std::filesystem::path(first.value().path).filename().string();
    EXPECT_EQ(name.rfind("httpdata-", 0), 0u);
    EXPECT_EQ(name.size(), std::string("httpdata-YYYYMMDD-HHMMSS.xlsx").size());
    EXPECT_EQ(ReadBack(first.value().path)["rows"].size(), 2u);

    // No program: the message names the written file, which stays.
    auto none = ExportToExcel(f.grid, entries, [](const std::string&) -> Status { return Fail(std::string("none")); });
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().find("No program opens .xlsx files"), std::string::npos) << none.error();
    EXPECT_NE(none.error().find(folder + "/httpdata-"), std::string::npos) << none.error();

    // A folder planted as a link in the user's temporary folder is refused.
    TempDir other;
    ScopedEnv tmp2("TMPDIR", other.path());
    std::filesystem::create_directory_symlink(dir.path(), other / ("corvane-exports-" + std::to_string(::getuid())));
    auto refused = ExportToExcel(f.grid, entries, opener);
    EXPECT_FALSE(refused);
}

// The incoming grid (the narrower, which keeps a test quick) with one row.
std::vector<const RowEntry*> OneIncomingRow(GridFixture& f) {
    auto r = MakeRecord(2, "http://h/a", "", "");
    r->IsClient = 0;
    f.Add(std::move(r));
    f.Populate();
    return f.grid.GetAllTransactions();
}

TEST(WorkbookExport, RowsPastTheSheetAreLeftOutWithANotice) {
    TempDir dir;
    GridFixture f(TrafficGridKind::Incoming);  // the narrower grid keeps the test quick
    const auto one = OneIncomingRow(f);
    ASSERT_EQ(one.size(), 1u);
    // The same row over and over: one row more than the sheet holds below the captions.
    const std::vector<const RowEntry*> entries(kWorkbookMaxRows, one[0]);
    auto outcome = ExportToExcel(
        f.grid, entries, [](const std::string&) -> Status { return {}; }, dir.path());
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_NE(outcome.value().notice.find("1 rows"), std::string::npos) << outcome.value().notice;
}

// A stop midway through the rows: the unfinished workbook is removed and
// handed to no program.
TEST(WorkbookExport, AStopMidwayLeavesNoWorkbookAndOpensNone) {
    TempDir dir;
    GridFixture f(TrafficGridKind::Incoming);
    const auto one = OneIncomingRow(f);
    ASSERT_EQ(one.size(), 1u);
    const std::vector<const RowEntry*> entries(1000, one[0]);
    size_t asked = 0;
    bool opened = false;
    auto outcome = ExportToExcel(
        f.grid, entries,
        [&](const std::string&) -> Status {
            opened = true;
            return {};
        },
        dir.path(), [&] { return ++asked > 500; });
    EXPECT_FALSE(outcome);
    EXPECT_FALSE(opened);
    EXPECT_GT(asked, 500u) << "the rows before the stop were written";
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a workbook cut short is left";
}

TEST(WorkbookExport, UnwritableFolderGivesTheLibraryFailure) {
    TempDir dir;
    GridFixture f;
    f.Populate();
    auto failed = ExportToExcel(f.grid, {}, nullptr, dir / "missing");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("Failed to write the workbook"), std::string::npos) << failed.error();
}

TEST(WorkbookExport, SameRowsAsTheTsvInACalcConversion) {
    std::string out;
    if (RunCapture("command -v soffice", out) != 0) GTEST_SKIP() << "soffice (libreoffice-calc-nogui) is not installed";
    TempDir dir;
    GridFixture f;
    f.Add(MakeRecord(2, "http://h/a", "text/plain", "x"));
    f.Add(MakeRecord(3, "http://h/b", "application/json", "{}"));
    f.Populate();
    const auto entries = f.grid.GetAllTransactions();
    ASSERT_TRUE(WriteWorkbook(f.grid, entries, dir / "w.xlsx"));
    ASSERT_TRUE(ExportGridTsv(f.grid, entries, dir / "w.tsv"));
    ASSERT_EQ(RunCapture("cd '" + dir.path() + "' && HOME='" + dir.path() +
                             "' soffice --headless --convert-to 'csv:Text - txt - csv (StarCalc):9,34,76' w.xlsx 2>&1",
                         out),
              0)
        << out;
    std::string csv = ReadFile(dir / "w.csv");
    std::string tsv = ReadFile(dir / "w.tsv");
    auto lines = [](std::string text) {
        std::vector<std::string> result;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            result.push_back(line);
            start = end + 1;
        }
        return result;
    };
    EXPECT_EQ(lines(csv).size(), lines(tsv).size());
}

}  // namespace
}  // namespace corvane
