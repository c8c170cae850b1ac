// The session exports of 100,000 small transactions: seconds and peak RSS
// growth of the workbook, JSON, XML and TSV exports beside the session-file
// save of the same records in the same run. Aims: each export at most three
// times the save, and the workbook (constant-memory mode) under 100 MB of
// peak RSS growth. Beside them, the library's own share of the workbook: the
// same cells, made beforehand, written by the library alone.

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <xlsxwriter.h>

#include "bench/support/Smoke.h"
#include "platform/base/ProcessHeap.h"
#include "ui/grids/TrafficGrid.h"
#include "ui/model/SessionFile.h"
#include "ui/model/SessionTrafficWindow.h"
#include "ui/model/TransactionRecord.h"
#include "ui/transfer/export/SessionExports.h"
#include "ui/transfer/export/WorkbookExport.h"

using namespace corvane;

namespace {

long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return 0;
}

// Hands freed heap back and resets the peak, so each step's own peak is
// measured rather than hidden in memory an earlier step left behind.
void ResetPeak() {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Figures {
    double seconds = 0;
    double peakGrowthMb = 0;
};

Figures Measure(const std::function<bool()>& run, bool& ok) {
    ResetPeak();
    const long before = StatusKb("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    ok = run() && ok;
    Figures f;
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.peakGrowthMb = static_cast<double>(StatusKb("VmHWM") - before) / 1024.0;
    return f;
}

// One sheet cell made beforehand: a number, or the text as the export hands
// it to the library.
struct SheetCell {
    bool number = false;
    double value = 0;
    std::string text;
};

std::vector<SheetCell> MakeSheetCells(const TrafficGrid& grid, std::span<const RowEntry* const> entries) {
    const auto columns = GetExportColumns(grid);
    std::vector<SheetCell> cells;
    cells.reserve(entries.size() * columns.size());
    for (const RowEntry* entry : entries) {
        for (const ReportColumn* column : columns) {
            SheetCell cell;
            const int item = column->ItemIndex;
            cell.number = entry->row->CellKindAt(item) == CellKind::Number && std::isfinite(entry->row->Number(item));
            if (cell.number)
                cell.value = entry->row->Number(item);
            else
                cell.text = WorkbookCellText(GetExportCellText(entry->row, *column));
            cells.push_back(std::move(cell));
        }
    }
    return cells;
}

// The library alone, in the workbook export's mode and calls, over cells
// made beforehand: the floor the export cannot go below with this library.
bool WriteSheetCells(const std::vector<SheetCell>& cells, size_t columns, const std::string& dir) {
    lxw_workbook_options options {};
    options.constant_memory = LXW_TRUE;
    std::string tmpdir = dir;
    options.tmpdir = tmpdir.data();
    lxw_workbook* workbook = workbook_new_opt((dir + "/floor.xlsx").c_str(), &options);
    if (!workbook) return false;
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    bool ok = sheet != nullptr;
    for (size_t i = 0; ok && i < cells.size(); ++i) {
        const auto row = static_cast<lxw_row_t>(i / columns + 1);
        const auto col = static_cast<lxw_col_t>(i % columns);
        ok = (cells[i].number ? worksheet_write_number(sheet, row, col, cells[i].value, nullptr)
                              : worksheet_write_string(sheet, row, col, cells[i].text.c_str(), nullptr)) ==
             LXW_NO_ERROR;
    }
    return workbook_close(workbook) == LXW_NO_ERROR && ok;
}

}  // namespace

int main(int, char** argv) {
    // With the heap the desktop program runs with (see ProcessHeap.h).
    corvane::RestartWithHugePageHeap(argv);
    const int kCount = bench::SmokeOr(100000, 500);
    char pattern[] = "/tmp/corvane-export-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::string dir = pattern;

    std::vector<std::unique_ptr<TransactionRecord>> records;
    records.reserve(kCount);
    const std::string body = "{\"ok\":true,\"items\":[1,2,3]}";
    for (int i = 0; i < kCount; ++i) {
        auto r = std::make_unique<TransactionRecord>();
        r->Id = static_cast<uint32_t>(i + 2);
        r->IsClient = 1;
        r->Method = "GET";
        r->ServerName = "api.example.test";
        r->UrlPath = "/v1/items/" + std::to_string(i);
        r->Url = "http://api.example.test" + r->UrlPath;
        r->StatusCode = "200";
        r->IpAddr = "127.0.0.1";
        r->User = "bench";
        r->App = "curl";
        r->ResponseContentType = "application/json";
        r->Request.HeaderText = "GET " + r->UrlPath + " HTTP/1.1\r\nHost: api.example.test\r\n\r\n";
        r->Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
        r->Response.AddBlockCopy(1, body.data(), static_cast<int>(body.size()), 0);
        r->Response.ContentSizeRaw = static_cast<int>(body.size());
        r->Timings.sendStart = 1000 + i;
        r->Timings.recvEnd = 1003 + i;
        records.push_back(std::move(r));
    }
    TrafficGrid grid(TrafficGridKind::Outgoing);
    for (auto& r : records) grid.AddTransactionRow(*r, 1000);
    grid.RefreshRows(true);
    const auto entries = grid.GetAllTransactions();
    std::vector<const TransactionRecord*> pointers;
    std::vector<const HttpTransaction*> transactions;
    for (const auto& r : records) {
        pointers.push_back(r.get());
        transactions.push_back(r.get());
    }
    SessionTrafficWindow window;
    window.WindowStart = 1000;

    bool ok = true;
    const Figures save = Measure(
        [&] { return SaveSessionFile(std::span<const HttpTransaction* const>(transactions), dir + "/session.xml"); }, ok);
    const Figures xlsx = Measure([&] { return WriteWorkbook(grid, entries, dir + "/w.xlsx").ok(); }, ok);
    const Figures json = Measure([&] { return ExportSessionJson(pointers, &window, dir + "/w.json").ok(); }, ok);
    const Figures xml = Measure([&] { return ExportSessionXml(pointers, &window, dir + "/w.xml").ok(); }, ok);
    const Figures tsv = Measure([&] { return ExportGridTsv(grid, entries, dir + "/w.tsv").ok(); }, ok);
    const std::vector<SheetCell> cells = MakeSheetCells(grid, entries);
    const Figures library =
        Measure([&] { return WriteSheetCells(cells, GetExportColumns(grid).size(), dir); }, ok);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);

    // Each export at most three times the session save of the same records;
    // the workbook written in constant memory.
    constexpr double kRatioLimit = 3;
    constexpr double kXlsxRssLimitMb = 100;
    const double worstRatio = std::max({xlsx.seconds, json.seconds, xml.seconds, tsv.seconds}) / save.seconds;
    std::printf(
        "export_transactions=%d session_save_s=%.3f session_save_peak_mb=%.1f xlsx_s=%.3f xlsx_peak_mb=%.1f "
        "json_s=%.3f json_peak_mb=%.1f xml_s=%.3f xml_peak_mb=%.1f tsv_s=%.3f tsv_peak_mb=%.1f "
        "worst_ratio=%.2f ratio_limit=%.0f xlsx_library_s=%.3f xlsx_library_ratio=%.2f xlsx_rss_limit_mb=%.0f "
        "exports_ok=%d aim_ratio=%s aim_xlsx_rss=%s\n",
        kCount, save.seconds, save.peakGrowthMb, xlsx.seconds, xlsx.peakGrowthMb, json.seconds, json.peakGrowthMb,
        xml.seconds, xml.peakGrowthMb, tsv.seconds, tsv.peakGrowthMb, worstRatio, kRatioLimit, library.seconds,
        library.seconds / save.seconds, kXlsxRssLimitMb,
        ok ? 1 : 0, worstRatio <= kRatioLimit ? "met" : "missed", xlsx.peakGrowthMb < kXlsxRssLimitMb ? "met" : "missed");
    return ok ? 0 : 1;
}
