// The outgoing grid's window at a million rows with the 19 default
// highlighting rules: one bulk load (as loading a session does), then the
// paint time of a page after each of 200 jumps to random rows, beside a
// virtual wxListCtrl (report, virtual) that shows the same rows and columns
// in the same run. Prints one line of name=value figures, each beside its
// limit or its peer figure.
//   grid_bench [--rows N]

#include <unistd.h>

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

#include "grids/BenchRecords.h"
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
using Clock = std::chrono::steady_clock;

constexpr double kBulkLimitUs = 5;
constexpr double kPaintLimitMs = 16;
constexpr double kPeerFactorLimit = 2;
constexpr int kJumps = 200;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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
        const auto start = Clock::now();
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
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rows") == 0) rows = std::max(1000, std::atoi(argv[i + 1]));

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
    auto start = Clock::now();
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

    const bool ok = view.GetNumberRows() == rows && peer->GetItemCount() == rows;
    const double p50 = bench::Percentile(paints, 0.5), p99 = bench::Percentile(paints, 0.99);
    const double peerP50 = bench::Percentile(peerPaints, 0.5), peerP99 = bench::Percentile(peerPaints, 0.99);
    auto aim = [](bool met) { return met ? "met" : "missed"; };
    std::printf(
        "rows=%d highlighting_rules=%zu bulk_us_per_row=%.2f bulk_limit_us=%.0f page_paint_ms_p50=%.2f "
        "page_paint_ms_p99=%.2f peer_page_paint_ms_p50=%.2f peer_page_paint_ms_p99=%.2f paint_limit_ms=%.0f "
        "peer_factor_limit=%.0f jumps=%d results=%s aim_bulk=%s aim_paint=%s\n",
        rows, ruleCount, bulkUsPerRow, kBulkLimitUs, p50, p99, peerP50, peerP99, kPaintLimitMs, kPeerFactorLimit,
        kJumps, ok ? "ok" : "WRONG", aim(bulkUsPerRow <= kBulkLimitUs),
        aim(p99 <= kPaintLimitMs && p99 <= kPeerFactorLimit * std::max(peerP99, 1.0)));
    frame->Destroy();
    gui::ProcessPendingEvents();
    return ok ? 0 : 1;
}
