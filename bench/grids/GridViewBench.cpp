// The outgoing grid's window at a million rows with the 19 default
// highlighting rules, each figure beside the same work done by a peer in the
// same process: a virtual wxListCtrl (report, virtual) over the same records,
// its texts made by the grid's own row type, in the same frame and size. The
// two take turns in pairs (Paired.h), so a machine busy with other work slows
// both alike: one bulk load (as loading a session does) beside the peer
// taking the same records; the paint of a page after each of 200 jumps to
// random rows beside the peer painting the same rows; then the intake at the
// capture road's pace: records queued through the transaction store at the
// rate the real service and the headless harness capture a wrk load in the
// same run, reaching the grid at each grid-flush tick (timer 2), first plain
// and then with a Url sort and a quick-filter text active, beside the peer
// taking the same records into its list (kept sorted and filtered alike) and
// repainting its page. Prints one line of name=value figures, each aim a
// ratio to the peer with its limit, and the machine's load over the run.
//   grid_bench [--rows N] [--rate TRANSACTIONS_PER_SECOND]

#include <malloc.h>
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
#include <span>
#include <string>
#include <vector>

#include "LoopbackHttpServer.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/Paired.h"
#include "bench/support/Smoke.h"
#include "grids/BenchRecords.h"
#include "platform/registry/Registry.h"
#include "support/TestSupport.h"
#include "ui/model/capture/CaptureShell.h"
#include "ui/model/capture/TransactionStore.h"
#include "platform/gui/GuiApp.h"
#include "platform/gui/Prompts.h"
#include "rules/DefaultRules.h"
#include "rules/RequestText.h"
#include "rules/RuleRecords.h"
#include "ui/grids/TrafficGrid.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/model/SessionTrafficWindow.h"
#include "ui/model/TextUtil.h"
#include "ui/tools/core/RulesStore.h"

namespace {

using namespace corvane;
using SteadyClock = std::chrono::steady_clock;

// Each aim is a ratio to the peer doing the same work in the same minutes,
// taken as the median of the pairs' own ratios: other work on the machine
// slows both sides of a pair alike, so the median stays where a quiet
// machine puts it, where either side's time alone (and its tail above all)
// moves with the load. Each limit is the absolute time the aim held before,
// over the peer's figure of the same kind on the quietest machine we had.
// The load: 5 us a row, over the peer's 0.6 us a row.
constexpr double kBulkPerPeerLimit = 8.3;
// A page: 16 ms (a frame at 60 Hz) at the 99th percentile, over the peer's
// 30.5 ms; and, as before, no worse a tail than twice the peer's.
constexpr double kPaintPerPeerLimit = 0.52;
constexpr double kPaintP99PerPeerLimit = 2;
// A tick: 30 ms (a fifth of the tick) at the 99th percentile, over the
// peer's 19 ms; and no tick longer than the 150 ms tick itself, which is
// 8 of the peer's, in any one pair.
constexpr double kTickPerPeerLimit = 1.6;
constexpr double kTickWorstPairPerPeerLimit = 8;
const int kBulkPairs = bench::SmokeOr(6, 2);  // even: each side goes first as often
const int kJumps = bench::SmokeOr(200, 4);
const int kIntakeTicks = bench::SmokeOr(40, 2);  // six seconds of intake per run and side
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
    bool AddUndecryptedHost(const std::string&, const std::string&, const UndecryptedCause&) override {
        return false;
    }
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

// The peer: the toolkit's own virtual list over the same records. It keeps
// its own rows of the grid's row type (so its texts are made by the same
// code) and its own order, as an application over a virtual list does: the
// records in arrival order or, once sorted, by Url with a filter text, new
// rows merged into that order as they come.
class PeerList final : public wxListCtrl {
public:
    PeerList(wxWindow* parent, const TrafficGrid& grid)
        : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL), grid_(grid) {
        for (const TrafficColumnSpec& spec : grid.Columns())
            if (!spec.hidden) {
                InsertColumn(GetColumnCount(), spec.caption, wxLIST_FORMAT_LEFT, spec.width);
                items_.push_back(spec.item);
            }
    }

    void Clear() {
        shown_.clear();
        keys_.clear();
        rows_.clear();
        pool_.Clear();
        SetItemCount(0);
    }

    void AddRows(std::span<TransactionRecord* const> records) {
        const size_t before = shown_.size();
        for (TransactionRecord* record : records) {
            rows_.push_back(std::make_unique<TransactionRow>(grid_, *record, 0, false, pool_));
            if (sorted_) keys_.push_back(modeltext::Lower(record->Url));
            if (Passes(*record)) shown_.push_back(static_cast<uint32_t>(rows_.size() - 1));
        }
        if (sorted_ && before > 0 && shown_.size() > before) {
            // The few new rows find their places by binary search; the
            // shown rows between those places move in whole runs.
            const KeyOrder byKey = ByKey();
            const auto old = shown_.begin() + static_cast<long>(before);
            std::stable_sort(old, shown_.end(), byKey);
            merged_.clear();
            auto from = shown_.begin();
            for (auto added = old; added != shown_.end(); ++added) {
                const auto at = std::upper_bound(from, old, *added, byKey);
                merged_.insert(merged_.end(), from, at);
                merged_.push_back(*added);
                from = at;
            }
            merged_.insert(merged_.end(), from, old);
            shown_.swap(merged_);
        }
        SetItemCount(static_cast<long>(shown_.size()));
    }

    // Sorted by Url from now on, showing only rows whose Url holds `filter`.
    void SortByUrl(const std::string& filter) {
        sorted_ = true;
        filter_ = filter;
        keys_.clear();
        shown_.clear();
        for (uint32_t i = 0; i < rows_.size(); ++i) {
            keys_.push_back(modeltext::Lower(rows_[i]->Record().Url));
            if (Passes(rows_[i]->Record())) shown_.push_back(i);
        }
        std::stable_sort(shown_.begin(), shown_.end(), ByKey());
        SetItemCount(static_cast<long>(shown_.size()));
    }

    // Whether the rows shown are in the order asked (a check on the merge).
    bool InOrder() const { return !sorted_ || std::is_sorted(shown_.begin(), shown_.end(), ByKey()); }

    // The page on screen is painted again: its cells read their records now.
    void RepaintPage() {
        const long top = GetTopItem();
        const long last = std::min<long>(GetItemCount() - 1, top + GetCountPerPage());
        if (last >= top) RefreshItems(top, last);
        Update();
    }

protected:
    wxString OnGetItemText(long item, long column) const override {
        const TransactionRow& row = *rows_[shown_[static_cast<size_t>(item)]];
        return wxString::FromUTF8(row.Caption(items_[static_cast<size_t>(column)]));
    }

private:
    struct KeyOrder {
        const std::vector<std::string>& keys;
        bool operator()(uint32_t a, uint32_t b) const { return keys[a] < keys[b]; }
    };
    KeyOrder ByKey() const { return {keys_}; }
    bool Passes(const TransactionRecord& record) const {
        return filter_.empty() || ruletext::ContainsNoCase(record.Url, filter_);
    }

    const TrafficGrid& grid_;
    std::vector<int> items_;
    InternPool pool_;
    std::vector<std::unique_ptr<TransactionRow>> rows_;
    std::vector<std::string> keys_;  // lowered Urls, by row, once sorted
    std::vector<uint32_t> shown_;    // rows shown, in the list's order
    std::vector<uint32_t> merged_;   // kept between ticks: no large allocation per merge
    bool sorted_ = false;
    std::string filter_;
};

// The grid and the peer share the frame's place; the side about to be
// measured is shown there, laid out and painted before its time starts.
class Stage {
public:
    Stage(wxFrame& frame, wxBoxSizer& sizer, wxWindow& grid, wxWindow& peer)
        : frame_(frame), sizer_(sizer), grid_(grid), peer_(peer) {}
    void Show(wxWindow& side) {
        if (sizer_.IsShown(&side)) return;
        sizer_.Show(&side == &grid_ ? &peer_ : &grid_, false);
        sizer_.Show(&side, true);
        frame_.Layout();
        gui::ProcessPendingEvents();
    }

private:
    wxFrame& frame_;
    wxBoxSizer& sizer_;
    wxWindow& grid_;
    wxWindow& peer_;
};

// The intake between ticks: the responses of the last tick's rows grow, and
// the new tick's records arrive, queued through the store off the measured
// time.
class Arrivals {
public:
    Arrivals(TransactionStore& store, int perTick, uint32_t firstId) : store_(store), perTick_(perTick), nextId_(firstId) {}
    void Next() {
        for (TransactionRecord* record : arrived_) {
            record->Response.ContentSizeRaw += 512;
            store_.QueueRecordForGrids(*record, false, 512);
        }
        arrived_.clear();
        for (int i = 0; i < perTick_; ++i, ++nextId_) {
            TransactionTimings timings;
            timings.sendStart = 1000 + nextId_;
            TransactionRecord* record = store_.CreateTransactionRecord(nextId_, true, timings);
            bench::FillRecord(*record, nextId_);
            store_.QueueRecordForGrids(*record, true, 0);
            arrived_.push_back(record);
        }
    }
    const std::vector<TransactionRecord*>& Arrived() const { return arrived_; }

private:
    TransactionStore& store_;
    int perTick_;
    uint32_t nextId_;
    std::vector<TransactionRecord*> arrived_;
};

// UI-thread time of one grid-flush tick: the rows that arrived since the
// last tick are added and highlighted, the responses of the last tick's rows
// update their cells, the grid refreshes and the page is painted.
double GridTick(TransactionStore& store, BenchGrids& grids, CGridControl& grid) {
    const auto start = SteadyClock::now();
    store.FlushPendingRows();
    store.ApplyPendingSizeChanges();
    // As the frame does: a redraw request repaints the grid (all of it, or
    // the updated rows) and arms the refresh, which runs here at once; the
    // page paints what the tick asked to repaint.
    if (grids.redrawAsked || grids.updatedRowsRedrawAsked) {
        if (grids.redrawAsked)
            grid.RedrawRows();
        else
            grid.RedrawChangedRows();
        grids.redrawAsked = grids.updatedRowsRedrawAsked = false;
        grid.Commit();
    }
    grid.View().GetGridWindow()->Update();
    return MsSince(start);
}

// The same tick on the peer: the same new records join its list and the
// page it shows is painted again.
double PeerTick(PeerList& peer, const std::vector<TransactionRecord*>& arrived) {
    const auto start = SteadyClock::now();
    peer.AddRows(arrived);
    peer.RepaintPage();
    return MsSince(start);
}

// `ticks` pairs of ticks, each pair on its own arrivals: the grid's tick and
// the peer's, taking turns which goes first.
bench::PairedTimes IntakeTicks(Stage& stage, Arrivals& arrivals, TransactionStore& store, BenchGrids& grids,
                               CGridControl& grid, PeerList& peer, int ticks) {
    bench::PairedTimes times;
    int sides = 0;
    auto arriveOncePerPair = [&] {
        if (sides++ % 2 == 0) arrivals.Next();
    };
    (void)bench::RunPairs(
        ticks,
        [&] {
            arriveOncePerPair();
            stage.Show(grid);
            return GridTick(store, grids, grid);
        },
        [&] {
            arriveOncePerPair();
            stage.Show(peer);
            return PeerTick(peer, arrivals.Arrived());
        },
        times);
    return times;
}

// Paint time of the page at `row`: the scroll, then one synchronous paint.
template <class ScrollTo>
double PagePaint(wxWindow* painted, int row, ScrollTo scrollTo) {
    scrollTo(row);
    gui::ProcessPendingEvents();
    const auto start = SteadyClock::now();
    painted->Refresh(false);
    painted->Update();
    return MsSince(start);
}

// Each timed load starts on a settled heap: the blocks the previous side
// freed are merged first, not inside the next one's first allocations.
// Each side starts from a heap given back to the system. This benchmark keeps
// the C library's default heap (unlike the other desktop benchmarks): both
// sides run in this process, and the peer's bulk load, a flat array of row
// pointers in fresh pages, is mostly page faults, so huge pages made it three
// times faster and the grid's ratio to it 18x instead of 8x: the limit would
// measure the heap, not the grid.
void SettleHeap() { malloc_trim(0); }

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
    std::vector<TransactionRecord*> recordPointers;
    for (auto& record : records) recordPointers.push_back(record.get());

    const bench::LoadMeter meter;
    SilentPrompts prompts;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "grid_bench", wxDefaultPosition, wxSize(1200, 800));
    CGridControl* grid = CreateOutgoingGrid(frame, kOutgoingGridId, prompts);
    auto* peer = new PeerList(frame, grid->Traffic());
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 1, wxEXPAND);
    sizer->Add(peer, 1, wxEXPAND);
    sizer->Hide(peer);
    frame->SetSizer(sizer);
    frame->Show();
    gui::ProcessPendingEvents();
    Stage stage(*frame, *sizer, *grid, *peer);

    // Bulk: every row added and highlighted, then one commit; beside the
    // peer taking the same records. Each side starts from empty.
    SessionTrafficWindow window;
    bench::PairedTimes bulk;
    const bool bulkRan = bench::RunPairs(
        kBulkPairs,
        [&] {
            stage.Show(*grid);
            grid->Reset();
            SettleHeap();
            const auto start = SteadyClock::now();
            for (auto& record : records) {
                grid->AddRecord(*record, window);
                grid->ApplyHighlighting(*record);
            }
            grid->Commit();
            return MsSince(start) * 1000.0 / rows;
        },
        [&] {
            stage.Show(*peer);
            peer->Clear();
            SettleHeap();
            const auto start = SteadyClock::now();
            peer->AddRows(recordPointers);
            return MsSince(start) * 1000.0 / rows;
        },
        bulk);
    gui::ProcessPendingEvents();

    // Pages after random jumps, the grid's and the peer's in turn.
    std::mt19937 random(20261214);
    std::vector<int> jumps;
    for (int i = 0; i < kJumps; ++i) jumps.push_back(static_cast<int>(random() % static_cast<unsigned>(rows)));
    CReportView& view = grid->View();
    bench::PairedTimes paints;
    int sides = 0;
    const auto nextJump = [&] { return jumps[sides++ / 2]; };
    (void)bench::RunPairs(
        kJumps,
        [&] {
            stage.Show(*grid);
            return PagePaint(view.GetGridWindow(), nextJump(), [&](int row) { view.ScrollRowToTop(row); });
        },
        [&] {
            stage.Show(*peer);
            return PagePaint(peer, nextJump(), [&](int row) {
                peer->EnsureVisible(std::min(rows - 1, row + 30));
                peer->EnsureVisible(row);
            });
        },
        paints);

    // The intake at the road's pace into the grid that holds the million
    // rows, and the same records into the peer: first plain, then with the
    // Url sort and a filter text on both.
    BenchShell shell;
    BenchGrids grids(*grid);
    TransactionStore intake(shell, grids);
    const int perTick = std::max(1, static_cast<int>(rate * kGridFlushMs / 1000.0 + 0.5));
    Arrivals arrivals(intake, perTick, static_cast<uint32_t>(rows) + 1);
    const bench::PairedTimes plainTicks = IntakeTicks(stage, arrivals, intake, grids, *grid, *peer, kIntakeTicks);
    grid->Traffic().Grid().Model().SetSortOrder({{grid->Traffic().ColumnByField(GridField::Url), true}});
    grid->SetSearchText("example");
    grid->Commit();
    peer->SortByUrl("example");
    gui::ProcessPendingEvents();
    const bench::PairedTimes sortedTicks = IntakeTicks(stage, arrivals, intake, grids, *grid, *peer, kIntakeTicks);
    const size_t intakeRows = intake.size();
    const bench::MachineLoad load = meter.Stop();

    const bool ok = bulkRan && paints.Subject.size() == static_cast<size_t>(kJumps) &&
                    view.GetNumberRows() == static_cast<int>(rows + intakeRows) &&
                    peer->GetItemCount() == static_cast<long>(rows + intakeRows) && peer->InOrder() &&
                    grid->RowCount() == static_cast<int>(rows + intakeRows);
    using bench::Percentile;
    const double paintP99PerPeer =
        Percentile(paints.Subject, 0.99) / std::max(Percentile(paints.Peer, 0.99), 1e-6);
    const double tickPerPeer = std::max(plainTicks.Ratio(), sortedTicks.Ratio());
    const double tickWorstPair = std::max(plainTicks.WorstRatio(), sortedTicks.WorstRatio());
    const auto maxOf = [](const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); };
    auto aim = [&load](bool met) { return bench::Verdict(met, load); };
    std::printf(
        "rows=%d highlighting_rules=%zu bulk_pairs=%d bulk_us_per_row=%.2f peer_bulk_us_per_row=%.2f "
        "bulk_per_peer=%.2f bulk_per_peer_limit=%.1f jumps=%d page_paint_ms_p50=%.2f page_paint_ms_p99=%.2f "
        "peer_page_paint_ms_p50=%.2f peer_page_paint_ms_p99=%.2f paint_per_peer=%.2f paint_per_peer_limit=%.2f "
        "paint_per_peer_p99=%.2f paint_per_peer_p99_limit=%.0f intake_rate_tps=%.0f intake_rate_from=%s "
        "intake_rows_per_tick=%d ticks=%d pace_tick_ms_p50=%.2f pace_tick_ms_p99=%.2f pace_tick_ms_max=%.2f "
        "peer_pace_tick_ms_p50=%.2f peer_pace_tick_ms_p99=%.2f pace_tick_per_peer=%.2f "
        "sorted_filtered_pace_tick_ms_p50=%.2f sorted_filtered_pace_tick_ms_p99=%.2f "
        "sorted_filtered_pace_tick_ms_max=%.2f peer_sorted_filtered_pace_tick_ms_p50=%.2f "
        "peer_sorted_filtered_pace_tick_ms_p99=%.2f sorted_filtered_pace_tick_per_peer=%.2f "
        "pace_tick_per_peer_limit=%.1f pace_tick_worst_pair_per_peer=%.2f pace_tick_worst_pair_limit=%.0f "
        "results=%s aim_bulk=%s aim_paint=%s aim_pace=%s%s\n",
        rows, ruleCount, kBulkPairs, bulk.SubjectMedian(), bulk.PeerMedian(), bulk.Ratio(), kBulkPerPeerLimit,
        kJumps, Percentile(paints.Subject, 0.5), Percentile(paints.Subject, 0.99), Percentile(paints.Peer, 0.5),
        Percentile(paints.Peer, 0.99), paints.Ratio(), kPaintPerPeerLimit, paintP99PerPeer, kPaintP99PerPeerLimit,
        rate, rateMeasured ? "capture_road" : "option", perTick, kIntakeTicks, Percentile(plainTicks.Subject, 0.5),
        Percentile(plainTicks.Subject, 0.99), maxOf(plainTicks.Subject), Percentile(plainTicks.Peer, 0.5),
        Percentile(plainTicks.Peer, 0.99), plainTicks.Ratio(), Percentile(sortedTicks.Subject, 0.5),
        Percentile(sortedTicks.Subject, 0.99), maxOf(sortedTicks.Subject), Percentile(sortedTicks.Peer, 0.5),
        Percentile(sortedTicks.Peer, 0.99), sortedTicks.Ratio(), kTickPerPeerLimit, tickWorstPair,
        kTickWorstPairPerPeerLimit, ok ? "ok" : "WRONG", aim(bulk.Ratio() <= kBulkPerPeerLimit),
        aim(paints.Ratio() <= kPaintPerPeerLimit && paintP99PerPeer <= kPaintP99PerPeerLimit),
        aim(tickPerPeer <= kTickPerPeerLimit && tickWorstPair <= kTickWorstPairPerPeerLimit),
        bench::LoadFigures(load).c_str());
    frame->Destroy();
    gui::ProcessPendingEvents();
    return ok ? 0 : 1;
}
