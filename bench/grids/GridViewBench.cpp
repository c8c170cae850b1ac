// The outgoing grid's window at a million rows with the 19 default
// highlighting rules: one bulk load (as loading a session does), then the
// paint time of a page after each of 200 jumps to random rows, beside a
// virtual wxListCtrl (report, virtual) that shows the same rows and columns
// in the same run; then the intake at the capture road's pace: records
// queued through the transaction store at the rate the real service and the
// headless harness capture a wrk load in the same run, reaching the grid at
// each grid-flush tick (timer 2), first plain and then with a sort and a
// quick-filter text active. Prints one line of name=value figures, each
// beside its limit or its peer figure.
//   grid_bench [--rows N] [--rate TRANSACTIONS_PER_SECOND]

#include <signal.h>
#include <unistd.h>

#include "rules/GridField.h"

#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "LoopbackHttpServer.h"
#include "bench/support/BenchSupport.h"
#include "grids/BenchRecords.h"
#include "platform/registry/Registry.h"
#include "support/TestSupport.h"
#include "ui/model/capture/CaptureShell.h"
#include "ui/model/capture/TransactionStore.h"
#include "platform/gui/GuiApp.h"
#include "platform/gui/Prompts.h"
#include "rules/DefaultRules.h"
#include "rules/RuleRecords.h"
#include "ui/grids/TrafficGrid.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/model/SessionTrafficWindow.h"
#include "ui/tools/core/RulesStore.h"

namespace {

using namespace corvane;
using SteadyClock = std::chrono::steady_clock;

constexpr double kBulkLimitUs = 5;
constexpr double kPaintLimitMs = 16;
constexpr double kPeerFactorLimit = 2;
constexpr int kJumps = 200;
constexpr double kTickLimitMs = 30;     // a fifth of the tick
constexpr double kTickMaxLimitMs = 150;  // no tick longer than the tick itself
constexpr int kIntakeTicks = 40;         // six seconds of intake per run
constexpr int kRateSeconds = 5;
constexpr int kConnections = 64;
constexpr int kThreads = 4;

double MsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// Nothing in the bench asks the user anything.
class SilentPrompts final : public gui::Prompts {
public:
    gui::BoxAnswer ShowMessage(const std::string&, gui::BoxIcon, gui::BoxButtons) override { return {}; }
    std::optional<std::vector<std::string>> PickOpenFiles(const std::string&, const std::vector<gui::FileType>&,
                                                          bool) override {
        return std::nullopt;
    }
    std::optional<std::string> PickSaveFile(const std::string&, const std::string&,
                                            const std::vector<gui::FileType>&) override {
        return std::nullopt;
    }
    std::optional<std::string> PickFolder(const std::string&) override { return std::nullopt; }
    bool OpenWithDesktop(const std::string&) override { return false; }
    bool CopyText(const std::string&) override { return false; }
};

// Transactions per second that the real service and the headless harness
// capture under the capture road's plain keep-alive wrk load; 0 when the
// road did not start.
double MeasureIntakeRate() {
    using namespace corvane::bench;
    const RunFolders runFolders("grid-bench");
    const std::string& dir = runFolders.Path();
    const uint16_t proxyPort = test::FreePort();
    (void)Registry::ForHive(Hive::CurrentUser)
        .Set("SOFTWARE\\Quorbit\\Corvane\\Settings", "ProxyPort", RegistryValue::Dword(proxyPort));
    test::LoopbackHttpServer origin;
    const std::string script = dir + "/absolute.lua";
    WriteText(script, "wrk.path = \"http://127.0.0.1:" + std::to_string(origin.port()) + "/bytes/100\"\n");
    double rate = 0;
    Child svc = Spawn({CORVANE_SERVICE_PROGRAM, "/run"}, {}, true);
    if (svc.pid > 0 && WaitListening(proxyPort, std::chrono::seconds(30))) {
        Child harness = Spawn({CORVANE_CAPTURE_HARNESS, "--no-session", "--connect-wait-ms", "30000"}, {}, true);
        if (ReadLine(harness.stdoutFd, std::chrono::seconds(60)) == "ready") {
            const auto start = SteadyClock::now();
            (void)Wrk("http://127.0.0.1:" + std::to_string(proxyPort) + "/", script, kConnections, kThreads,
                      kRateSeconds);
            const std::string out = TerminateAndRead(harness);
            const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
            unsigned long long captured = 0;
            const auto at = out.find("captured=");
            if (at != std::string::npos && std::sscanf(out.c_str() + at, "captured=%llu", &captured) == 1 &&
                seconds > 0)
                rate = static_cast<double>(captured) / seconds;
        } else {
            (void)TerminateAndRead(harness);
        }
    }
    if (svc.pid > 0) (void)TerminateAndRead(svc);
    Run({"rm", "-rf", "--", dir});
    return rate;
}

// What the store asks of the frame: the bench turns the grid-flush timer
// itself, and the window is never sized or paused.
class BenchShell final : public CaptureShell {
public:
    void StartTimerOnce(int, uint32_t) override {}
    bool IsSizingMove() const override { return false; }
    bool IsCapturePaused() const override { return false; }
    void SetCapturePaused(bool) override {}
    void PostMemoryLimitMessage() override {}
    void ScheduleRefresh(bool) override {}
    void ClearDetailSignature() override {}
    void SetRuleHitCounts(RuleHitKind, const RuleHitCounts&) override {}
    void NoteDecryptedHost(const std::string&) override {}
    bool AddUndecryptedHost(const std::string&, const std::string&) override { return false; }
    bool UndecryptedNoticeShown() const override { return false; }
    bool IsTimerArmed(int) const override { return false; }
};

// The frame's side of the grids, as the main frame answers it, with the one
// outgoing grid. A redraw request arms the grid's refresh timer there; here
// the tick runs that refresh itself.
class BenchGrids final : public CaptureGrids {
public:
    explicit BenchGrids(CGridControl& grid) : grid_(grid) {}
    bool IsFrozen() const override { return grid_.IsFrozen(); }
    void AddRow(TransactionRecord& record, const SessionTrafficWindow& window) override {
        grid_.AddRecord(record, window);
    }
    void UpdateRow(TransactionRecord& record, int64_t) override { grid_.UpdateRecord(record); }
    void ApplyHighlighting(TransactionRecord& record) override { grid_.ApplyHighlighting(record); }
    void RefreshIfVisible() override { grid_.Commit(); }
    void RequestRedraw(uint32_t) override { redrawAsked = true; }
    void RequestUpdatedRowsRedraw(uint32_t) override { updatedRowsRedrawAsked = true; }
    int RowCount(GridIndex grid) const override { return grid == kOutgoingGrid ? grid_.RowCount() : 0; }
    bool HasSelection(GridIndex grid) const override { return grid == kOutgoingGrid && grid_.HasSelectedRow(); }
    void FocusFirstRow(GridIndex grid) override {
        if (grid == kOutgoingGrid) grid_.FocusRow(0);
    }
    GridIndex ActiveGrid() const override { return kOutgoingGrid; }
    bool IsSelected(const TransactionRecord& record) const override { return grid_.IsRecordSelected(record); }
    void ShowTabStrip() override {}
    void SetEmptyNote(GridIndex, const std::string&) override {}

    bool redrawAsked = false;
    bool updatedRowsRedrawAsked = false;

private:
    CGridControl& grid_;
};

// UI-thread time of each grid-flush tick: the rows that arrived since the
// last tick are added and highlighted, the responses of the last tick's rows
// update their cells, the grid refreshes and the page is painted. The
// arrivals themselves are queued between ticks, off the measured time.
std::vector<double> IntakeTicks(TransactionStore& store, BenchGrids& grids, CGridControl& grid, double rate,
                                uint32_t& nextId) {
    const int perTick = std::max(1, static_cast<int>(rate * kGridFlushMs / 1000.0 + 0.5));
    std::vector<TransactionRecord*> lastTick;
    std::vector<double> times;
    for (int t = 0; t < kIntakeTicks; ++t) {
        for (TransactionRecord* record : lastTick) {
            record->Response.ContentSizeRaw += 512;
            store.QueueRecordForGrids(*record, false, 512);
        }
        lastTick.clear();
        for (int i = 0; i < perTick; ++i, ++nextId) {
            TransactionTimings timings;
            timings.sendStart = 1000 + nextId;
            TransactionRecord* record = store.CreateTransactionRecord(nextId, true, timings);
            bench::FillRecord(*record, nextId);
            store.QueueRecordForGrids(*record, true, 0);
            lastTick.push_back(record);
        }
        const auto start = SteadyClock::now();
        store.FlushPendingRows();
        store.ApplyPendingSizeChanges();
        // As the frame does: a redraw request repaints the grid (all of it,
        // or the updated rows) and arms the refresh, which runs here at
        // once; the page paints what the tick asked to repaint.
        if (grids.redrawAsked || grids.updatedRowsRedrawAsked) {
            if (grids.redrawAsked)
                grid.RedrawRows();
            else
                grid.RedrawChangedRows();
            grids.redrawAsked = grids.updatedRowsRedrawAsked = false;
            grid.Commit();
        }
        grid.View().GetGridWindow()->Update();
        times.push_back(MsSince(start));
    }
    return times;
}

// The peer: the toolkit's own virtual list, its texts made from the same rows.
class PeerList final : public wxListCtrl {
public:
    PeerList(wxWindow* parent, const TrafficGrid& grid)
        : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL), grid_(grid) {
        for (const TrafficColumnSpec& spec : grid.Columns())
            if (!spec.hidden) {
                InsertColumn(GetColumnCount(), spec.caption, wxLIST_FORMAT_LEFT, spec.width);
                items_.push_back(spec.item);
            }
        SetItemCount(static_cast<long>(grid.Grid().Model().ShownRowCount()));
    }

protected:
    wxString OnGetItemText(long item, long column) const override {
        const ReportRecord* row = grid_.Grid().Model().ShownRowAt(static_cast<size_t>(item)).Record;
        return wxString::FromUTF8(row->Caption(items_[static_cast<size_t>(column)]));
    }

private:
    const TrafficGrid& grid_;
    std::vector<int> items_;
};

// Paint time of the page at each row: the scroll, then one synchronous paint.
template <class ScrollTo>
std::vector<double> PagePaints(wxWindow* painted, const std::vector<int>& rows, ScrollTo scrollTo) {
    std::vector<double> times;
    for (int row : rows) {
        scrollTo(row);
        gui::ProcessPendingEvents();
        const auto start = SteadyClock::now();
        painted->Refresh(false);
        painted->Update();
        times.push_back(MsSince(start));
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("CORVANE_GRID_BENCH_DISPLAY") && !std::getenv("DISPLAY")) {
        // Once more, on a display of its own.
        ::setenv("CORVANE_GRID_BENCH_DISPLAY", "1", 1);
        const std::string wrapper = std::string(CORVANE_SOURCE_DIR) + "/tests/support/run-under-xvfb";
        std::vector<char*> args{const_cast<char*>(wrapper.c_str())};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execv(wrapper.c_str(), args.data());
        std::perror("run-under-xvfb");
        return 1;
    }
    int rows = 1'000'000;
    double rate = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rows") == 0) rows = std::max(1000, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--rate") == 0) rate = std::max(0.0, std::atof(argv[i + 1]));
    }
    ::signal(SIGPIPE, SIG_IGN);
    const bool rateMeasured = rate <= 0;
    if (rateMeasured) rate = MeasureIntakeRate();
    if (rate <= 0) {
        std::fprintf(stderr, "grid_bench: the capture road did not run; give --rate\n");
        return 1;
    }

    gui::ToolkitSession toolkit;
    if (!toolkit.started()) {
        std::fprintf(stderr, "grid_bench: no display\n");
        return 1;
    }
    RulesStore store;
    RulesProfile profile{"p", "Default"};
    AddDefaultHighlighting(profile.HighlightingRules);
    const size_t ruleCount = profile.HighlightingRules.size();
    store.Catalog.Profiles = {profile};
    store.Catalog.ActiveId = "p";
    ScopedRulesStoreInjection useStore(store);

    std::vector<std::unique_ptr<TransactionRecord>> records;
    records.reserve(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) records.push_back(bench::MakeRecord(static_cast<uint32_t>(i)));

    SilentPrompts prompts;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "grid_bench", wxDefaultPosition, wxSize(1200, 800));
    CGridControl* grid = CreateOutgoingGrid(frame, kOutgoingGridId, prompts);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Show();
    gui::ProcessPendingEvents();

    // Bulk: every row added and highlighted, then one commit.
    SessionTrafficWindow window;
    auto start = SteadyClock::now();
    for (auto& record : records) {
        grid->AddRecord(*record, window);
        grid->ApplyHighlighting(*record);
    }
    grid->Commit();
    const double bulkUsPerRow = MsSince(start) * 1000.0 / rows;
    gui::ProcessPendingEvents();

    std::mt19937 random(20261214);
    std::vector<int> jumps;
    for (int i = 0; i < kJumps; ++i) jumps.push_back(static_cast<int>(random() % static_cast<unsigned>(rows)));
    CReportView& view = grid->View();
    const std::vector<double> paints =
        PagePaints(view.GetGridWindow(), jumps, [&](int row) { view.ScrollRowToTop(row); });

    // The peer in the same frame, in the grid's place.
    auto* peer = new PeerList(frame, grid->Traffic());
    sizer->Hide(grid);
    sizer->Add(peer, 1, wxEXPAND);
    frame->Layout();
    gui::ProcessPendingEvents();
    const std::vector<double> peerPaints = PagePaints(peer, jumps, [&](int row) {
        peer->EnsureVisible(std::min(rows - 1, row + 30));
        peer->EnsureVisible(row);
    });

    // The intake at the road's pace, into the grid that holds the million
    // rows, in the grid's place again.
    sizer->Hide(peer);
    sizer->Show(grid);
    frame->Layout();
    gui::ProcessPendingEvents();
    BenchShell shell;
    BenchGrids grids(*grid);
    TransactionStore intake(shell, grids);
    uint32_t nextId = static_cast<uint32_t>(rows) + 1;
    const std::vector<double> plainTicks = IntakeTicks(intake, grids, *grid, rate, nextId);
    grid->Traffic().Grid().Model().SetSortOrder({{grid->Traffic().ColumnByField(GridField::Url), true}});
    grid->SetSearchText("example");
    grid->Commit();
    gui::ProcessPendingEvents();
    const std::vector<double> sortedTicks = IntakeTicks(intake, grids, *grid, rate, nextId);
    const size_t intakeRows = intake.size();
    const double tickP99 = std::max(bench::Percentile(plainTicks, 0.99), bench::Percentile(sortedTicks, 0.99));
    const double tickMax = std::max(*std::max_element(plainTicks.begin(), plainTicks.end()),
                                    *std::max_element(sortedTicks.begin(), sortedTicks.end()));

    const bool ok = view.GetNumberRows() == static_cast<int>(rows + intakeRows) &&
                    peer->GetItemCount() == rows && grid->RowCount() == static_cast<int>(rows + intakeRows);
    const double p50 = bench::Percentile(paints, 0.5), p99 = bench::Percentile(paints, 0.99);
    const double peerP50 = bench::Percentile(peerPaints, 0.5), peerP99 = bench::Percentile(peerPaints, 0.99);
    auto aim = [](bool met) { return met ? "met" : "missed"; };
    std::printf(
        "rows=%d highlighting_rules=%zu bulk_us_per_row=%.2f bulk_limit_us=%.0f page_paint_ms_p50=%.2f "
        "page_paint_ms_p99=%.2f peer_page_paint_ms_p50=%.2f peer_page_paint_ms_p99=%.2f paint_limit_ms=%.0f "
        "peer_factor_limit=%.0f jumps=%d intake_rate_tps=%.0f intake_rate_from=%s intake_rows_per_tick=%d "
        "pace_tick_ms_p50=%.2f pace_tick_ms_p99=%.2f pace_tick_ms_max=%.2f "
        "sorted_filtered_pace_tick_ms_p50=%.2f sorted_filtered_pace_tick_ms_p99=%.2f "
        "sorted_filtered_pace_tick_ms_max=%.2f pace_tick_limit_ms=%.0f pace_tick_max_limit_ms=%.0f results=%s "
        "aim_bulk=%s aim_paint=%s aim_pace=%s\n",
        rows, ruleCount, bulkUsPerRow, kBulkLimitUs, p50, p99, peerP50, peerP99, kPaintLimitMs, kPeerFactorLimit,
        kJumps, rate, rateMeasured ? "capture_road" : "option",
        std::max(1, static_cast<int>(rate * kGridFlushMs / 1000.0 + 0.5)), bench::Percentile(plainTicks, 0.5),
        bench::Percentile(plainTicks, 0.99), *std::max_element(plainTicks.begin(), plainTicks.end()),
        bench::Percentile(sortedTicks, 0.5), bench::Percentile(sortedTicks, 0.99),
        *std::max_element(sortedTicks.begin(), sortedTicks.end()), kTickLimitMs, kTickMaxLimitMs, ok ? "ok" : "WRONG",
        aim(bulkUsPerRow <= kBulkLimitUs), aim(p99 <= kPaintLimitMs && p99 <= kPeerFactorLimit * std::max(peerP99, 1.0)),
        aim(tickP99 <= kTickLimitMs && tickMax <= kTickMaxLimitMs));
    frame->Destroy();
    gui::ProcessPendingEvents();
    return ok ? 0 : 1;
}
