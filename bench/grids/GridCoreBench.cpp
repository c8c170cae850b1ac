// The outgoing grid's logic without a window at a million rows: adding the
// rows in bulk, a refresh tick that merges new rows into a sorted and
// filtered grid (beside a full population), sorting by Url and by Size,
// the filter text and find in headers (each beside one plain loop over the
// same keys or bytes), and the heap a row holds beyond its record. Prints
// one line of name=value figures, each beside its limit or loop figure.
//   grid_core_bench [--rows N]

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/base/ProcessHeap.h"
#include "bench/support/Paired.h"
#include "rules/DefaultRules.h"
#include "rules/RequestText.h"
#include "rules/RuleRecords.h"
#include "ui/grids/FieldPicker.h"
#include "ui/grids/GridFind.h"
#include "ui/grids/TrafficGrid.h"
#include "ui/model/ContentClassification.h"
#include "ui/model/TextUtil.h"
#include "ui/model/TransactionRecord.h"
#include "grids/BenchRecords.h"

namespace {

using namespace corvane;
using bench::MakeRecord;
using bench::Percentile;
using Clock = std::chrono::steady_clock;

constexpr double kBulkLimitUs = 5;
constexpr double kTickLimitMs = 30;
constexpr double kLoopFactorLimit = 4;
constexpr double kOperationLimitMs = 1000;
constexpr double kBytesPerRowLimit = 128;
constexpr int kTickRows = 1000;  // new rows per refresh tick
constexpr int kTicks = 20;  // half plain, half sorted and filtered
// Each tick updates the rows added two ticks before it, the first ones rows
// of the bulk: the bulk holds at least two ticks' rows.
constexpr int kMinRows = kTickRows * (kTicks + 2);

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Each timed operation starts on a settled heap: the million small blocks
// that the previous operation freed are merged first, not inside the next
// operation's first large allocation.
Clock::time_point SettledNow() {
    malloc_trim(0);
    return Clock::now();
}

// Large blocks (the row vectors) are mapped apart from the arena; both count.
size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

}  // namespace

int main(int argc, char** argv) {
    // With the heap the desktop program runs with (see ProcessHeap.h).
    corvane::RestartWithHugePageHeap(argv);
    int rows = 1'000'000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rows") == 0) rows = std::max(kMinRows, std::atoi(argv[i + 1]));

    const int bulkRows = rows - kTickRows * kTicks;
    std::vector<std::unique_ptr<TransactionRecord>> records;
    records.reserve(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) records.push_back(MakeRecord(static_cast<uint32_t>(i)));
    const bench::LoadMeter meter;
    // The last row alone holds the texts the filter and find look for.
    records.back()->Url += "&needle=zqx";
    records.back()->Request.HeaderText.insert(records.back()->Request.HeaderText.size() - 2, "X-Trace: zqx-last\r\n");
    // Every response has a small body; the last one's second block holds the
    // body text find looks for.
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string body = "{\"id\":" + std::to_string(i) + ",\"name\":\"item\",\"ok\":true}";
        records[i]->Response.AddBlockCopy(1, body.data(), static_cast<int>(body.size()), 0);
    }
    const std::string lastBody = "{\"trace\":\"zqx-body\"}";
    records.back()->Response.AddBlockCopy(2, lastBody.data(), static_cast<int>(lastBody.size()), 0);

    RulesProfile profile{"p", "Default"};
    AddDefaultHighlighting(profile.HighlightingRules);

    TrafficGrid grid(TrafficGridKind::Outgoing);
    ReportModel& model = grid.Grid().Model();

    // Bulk: one batch, as loading a session does, highlighted and populated.
    const size_t heapBefore = HeapInUse();
    auto start = Clock::now();
    for (int i = 0; i < bulkRows; ++i) {
        grid.AddTransactionRow(*records[static_cast<size_t>(i)], 0);
        grid.ApplyHighlighting(*records[static_cast<size_t>(i)], &profile, false);
    }
    grid.Grid().Populate();
    const double bulkUsPerRow = MsSince(start) * 1000.0 / bulkRows;
    const double bytesPerRow = static_cast<double>(HeapInUse() - heapBefore) / bulkRows;

    // Ticks at the intake's pace: new rows, and as many earlier rows updated
    // (their responses arriving); first plain, then with a sort and a filter
    // text active.
    const int url = grid.ColumnByField(GridField::Url);
    const int size = grid.ColumnByField(GridField::Size);
    int next = bulkRows;
    auto runTicks = [&](int count) {
        std::vector<double> ticks;
        for (int t = 0; t < count; ++t) {
            start = Clock::now();
            for (int i = 0; i < kTickRows; ++i, ++next) {
                TransactionRecord& added = *records[static_cast<size_t>(next)];
                grid.AddTransactionRow(added, 0);
                grid.ApplyHighlighting(added, &profile, false);
                TransactionRecord& updated = *records[static_cast<size_t>(next - kTickRows * 2)];
                grid.UpdateTransactionRow(updated);
                grid.ApplyHighlighting(updated, &profile, false);
            }
            grid.RefreshRows(false);
            ticks.push_back(MsSince(start));
        }
        return ticks;
    };
    const std::vector<double> plainTicks = runTicks(kTicks / 2);
    model.SetSortOrder({{url, true}});
    model.SetFilterText("example");
    grid.Grid().Populate();
    const std::vector<double> ticks = runTicks(kTicks / 2);
    model.SetFullPopulate(true);
    start = SettledNow();
    grid.Grid().Populate();
    const double fullPopulateMs = MsSince(start);
    model.SetFullPopulate(false);

    // Sorting by Url and by Size, beside a plain sort of the same keys.
    model.SetFilterText("");
    model.SetSortOrder({});
    grid.Grid().Populate();
    start = SettledNow();
    model.SetSortOrder({{url, true}});
    grid.Grid().Populate();
    const double sortUrlMs = MsSince(start);
    start = SettledNow();
    {
        std::vector<std::pair<std::string, size_t>> keys;
        keys.reserve(records.size());
        for (size_t i = 0; i < records.size(); ++i) keys.emplace_back(modeltext::Lower(records[i]->Url), i);
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    const double sortUrlLoopMs = MsSince(start);
    start = SettledNow();
    model.SetSortOrder({{size, false}});
    grid.Grid().Populate();
    const double sortSizeMs = MsSince(start);
    start = SettledNow();
    {
        std::vector<std::pair<double, size_t>> keys;
        keys.reserve(records.size());
        for (size_t i = 0; i < records.size(); ++i)
            keys.emplace_back(static_cast<double>(TransferredSize(*records[i])) / 1024.0, i);
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    }
    const double sortSizeLoopMs = MsSince(start);

    // The filter text, beside a loop over the Url texts.
    model.SetSortOrder({});
    start = SettledNow();
    model.SetFilterText("zqx");
    grid.Grid().Populate();
    const double filterMs = MsSince(start);
    const size_t filterShown = model.ShownRowCount();
    start = SettledNow();
    size_t loopHits = 0;
    for (const auto& r : records) loopHits += ruletext::ContainsNoCase(r->Url, "zqx") ? 1 : 0;
    const double filterLoopMs = MsSince(start);
    model.SetFilterText("");
    grid.Grid().Populate();

    // Find in the request headers, beside a loop over the same bytes.
    const auto transactionAt = [&](size_t row) -> const TransactionRecord* {
        const RowEntry* e = grid.FindTransactionByRecord(model.ShownRowAt(row).Record);
        return e ? e->record : nullptr;
    };
    start = SettledNow();
    const FindOutcome found =
        FindNextRow(model.ShownRowCount(), 0, transactionAt, FindScope::HeadersOnly, {"zqx-last", false, false});
    const double findMs = MsSince(start);
    start = SettledNow();
    size_t findLoopHits = 0;
    for (const auto& r : records)
        findLoopHits += ruletext::ContainsNoCase(r->Request.HeaderText, "zqx-last") ||
                                ruletext::ContainsNoCase(r->Response.HeaderText, "zqx-last")
                            ? 1
                            : 0;
    const double findLoopMs = MsSince(start);

    // Find in the bodies, beside a loop over the same blocks.
    start = SettledNow();
    const FindOutcome foundBody =
        FindNextRow(model.ShownRowCount(), 0, transactionAt, FindScope::ContentOnly, {"zqx-body", false, false});
    const double findBodyMs = MsSince(start);
    start = SettledNow();
    size_t findBodyLoopHits = 0;
    for (const auto& r : records) {
        bool hit = false;
        for (const TransactionMessage* side : {&r->Request, &r->Response})
            for (const ContentBlock& block : side->Blocks) hit = hit || ruletext::ContainsNoCase(block.View(), "zqx-body");
        findBodyLoopHits += hit ? 1 : 0;
    }
    const double findBodyLoopMs = MsSince(start);

    // A column value filter as the picker and the chips set it: its time,
    // the rows it leaves, and a loop counting the records that hold the value.
    struct ValueFilterFigures {
        double ms = 0, loopMs = 0;
        size_t shown = 0, loopHits = 0;
    };
    auto timeValueFilter = [&](int column, const char* value, const auto& holds) {
        ValueFilterFigures f;
        start = SettledNow();
        grid.Grid().ColumnFilterMap[column] = value;
        grid.Grid().Populate();
        f.ms = MsSince(start);
        f.shown = model.ShownRowCount();
        start = SettledNow();
        for (const auto& r : records) f.loopHits += holds(*r) ? 1 : 0;
        f.loopMs = MsSince(start);
        grid.Grid().ColumnFilterMap.erase(column);
        return f;
    };
    const int domain = grid.ColumnByField(GridField::Domain);
    const ValueFilterFigures domainFilter = timeValueFilter(domain, "api.example.com", [](const TransactionRecord& r) {
        return ruletext::StartsWithNoCase(r.ServerName, "api.example.com");
    });
    const double domainMs = domainFilter.ms, domainLoopMs = domainFilter.loopMs;
    const ValueFilterFigures chip =
        timeValueFilter(grid.ColumnByField(GridField::TypeCategory), "json", [](const TransactionRecord& r) {
            return std::string_view(BodyKindKey(ClassifyBodyKind(&r))) == "json";
        });
    const double chipMs = chip.ms, chipLoopMs = chip.loopMs;
    grid.Grid().Populate();

    // The picker's value list of the domain column, beside a loop that folds
    // and de-duplicates the same texts.
    start = SettledNow();
    const std::vector<FilterPickItem> picked = BuildColumnValues(grid.Grid(), domain);
    const double pickerMs = MsSince(start);
    start = SettledNow();
    size_t pickerLoopValues = 0;
    {
        std::unordered_set<std::string> seen;
        for (const auto& r : records) seen.insert(modeltext::Lower(r->ServerName));
        pickerLoopValues = seen.size();
    }
    const double pickerLoopMs = MsSince(start);

    const bool ok = filterShown == 1 && loopHits == 1 && found.hitRow >= 0 && findLoopHits == 1 &&
                    foundBody.hitRow >= 0 && findBodyLoopHits == 1 && domainFilter.shown == domainFilter.loopHits &&
                    chip.shown == chip.loopHits && chip.shown > 0 && picked.size() == pickerLoopValues;
    const bench::MachineLoad load = meter.Stop();
    auto aim = [&load](bool met) { return bench::Verdict(met, load); };
    const double sortedTickP50 = Percentile(ticks, 0.5);
    auto factor = [](double ms, double loopMs) { return ms / std::max(loopMs, 1.0); };
    const double worstLoopFactor =
        std::max({factor(sortUrlMs, sortUrlLoopMs), factor(sortSizeMs, sortSizeLoopMs), factor(filterMs, filterLoopMs),
                  factor(findMs, findLoopMs), factor(findBodyMs, findBodyLoopMs), factor(domainMs, domainLoopMs),
                  factor(chipMs, chipLoopMs), factor(pickerMs, pickerLoopMs)});
    const double worstOperationMs =
        std::max({sortUrlMs, sortSizeMs, filterMs, findMs, findBodyMs, domainMs, chipMs, pickerMs});
    std::printf(
        "rows=%d bulk_us_per_row=%.2f bulk_limit_us=%.0f tick_ms_p50=%.1f tick_ms_max=%.1f sorted_filtered_tick_ms_p50=%.1f "
        "sorted_filtered_tick_ms_max=%.1f tick_limit_ms=%.0f tick_new_rows=%d tick_updated_rows=%d full_populate_ms=%.1f "
        "sort_url_ms=%.0f sort_url_loop_ms=%.0f sort_size_ms=%.0f sort_size_loop_ms=%.0f filter_text_ms=%.0f "
        "filter_text_loop_ms=%.0f find_headers_ms=%.0f find_headers_loop_ms=%.0f find_body_ms=%.0f "
        "find_body_loop_ms=%.0f domain_filter_ms=%.0f domain_filter_loop_ms=%.0f type_chip_ms=%.0f "
        "type_chip_loop_ms=%.0f picker_values_ms=%.0f picker_values_loop_ms=%.0f worst_loop_factor=%.2f "
        "loop_factor_limit=%.0f operation_limit_ms=%.0f bytes_per_row=%.0f bytes_per_row_limit=%.0f results=%s aim_bulk=%s aim_tick=%s "
        "aim_operations=%s aim_bytes_per_row=%s%s\n",
        rows, bulkUsPerRow, kBulkLimitUs, Percentile(plainTicks, 0.5),
        *std::max_element(plainTicks.begin(), plainTicks.end()), sortedTickP50,
        *std::max_element(ticks.begin(), ticks.end()), kTickLimitMs, kTickRows, kTickRows, fullPopulateMs, sortUrlMs,
        sortUrlLoopMs, sortSizeMs, sortSizeLoopMs, filterMs, filterLoopMs, findMs, findLoopMs, findBodyMs, findBodyLoopMs,
        domainMs, domainLoopMs, chipMs, chipLoopMs, pickerMs, pickerLoopMs, worstLoopFactor, kLoopFactorLimit,
        kOperationLimitMs, bytesPerRow, kBytesPerRowLimit, ok ? "ok" : "WRONG", aim(bulkUsPerRow <= kBulkLimitUs),
        aim(sortedTickP50 <= kTickLimitMs && Percentile(plainTicks, 0.5) <= kTickLimitMs),
        aim(worstLoopFactor <= kLoopFactorLimit && worstOperationMs <= kOperationLimitMs),
        aim(bytesPerRow <= kBytesPerRowLimit), bench::LoadFigures(load).c_str());
    return ok ? 0 : 1;
}
