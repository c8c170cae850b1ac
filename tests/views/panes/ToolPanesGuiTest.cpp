// The summary, structure, chart and timeline panes and the data converter as
// real windows over records built here: what each shows, what a double-click
// or a menu asks of the frame, and what a transaction freed meanwhile does.

#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/propgrid/propgrid.h>
#include <wx/sizer.h>
#include <wx/stc/stc.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "support/Compress.h"
#include "platform/gui/GuiApp.h"
#include "support/GtkDrawnPress.h"
#include "support/GtkMenuInput.h"
#include "support/GuiTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "ui/model/TransactionRecord.h"
#include "ui/views/panes/ChartPanes.h"
#include "ui/views/panes/DataConverterDialog.h"
#include "ui/views/panes/MessagesEventsPane.h"
#include "ui/views/panes/PaneWidgets.h"
#include "ui/views/panes/StructurePane.h"
#include "ui/views/panes/SummaryPane.h"
#include "views/ImageFixtures.h"
#include "views/panes/PaneTestSupport.h"

namespace corvane {
namespace {

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

// A frame hosting one pane window, and the records the "frame" knows by id.
class PaneHost : public ::testing::Test {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_DISPLAY();
        frame_ = new wxFrame(nullptr, wxID_ANY, "pane", wxDefaultPosition, wxSize(640, 480));
        frame_->SetSizer(new wxBoxSizer(wxVERTICAL));
    }
    void TearDown() override {
        panes_.clear();
        if (frame_) frame_->Destroy();
        gui::ProcessPendingEvents();
    }
    // Creates the pane's window in the frame and shows it.
    wxWindow* Host(CPaneBase& pane, int id) {
        EXPECT_TRUE(pane.CreatePane(frame_, "pane", id));
        wxWindow* window = frame_->FindWindow(id);
        frame_->GetSizer()->Add(window, 1, wxEXPAND);
        frame_->Show();
        frame_->Layout();
        gui::ProcessPendingEvents();
        return window;
    }
    TransactionRecord& Add(uint32_t id) {
        auto& r = store_[id];
        r = std::make_unique<TransactionRecord>();
        r->Id = id;
        return *r;
    }
    TransactionRecord* Find(uint32_t id) {
        auto it = store_.find(id);
        return it == store_.end() ? nullptr : it->second.get();
    }
    std::vector<RowEntry*> Rows(const std::vector<uint32_t>& ids) {
        entries_.clear();
        entries_.reserve(ids.size());
        for (uint32_t id : ids) entries_.push_back(RowEntry{id, Find(id), nullptr});
        std::vector<RowEntry*> rows;
        for (RowEntry& e : entries_) rows.push_back(&e);
        return rows;
    }
    ChartHost Charts() {
        ChartHost host;
        host.FindTransactionById = [this](uint32_t id) { return Find(id); };
        host.SelectTransaction = [this](uint32_t id) { selected.push_back(id); };
        host.Highlight = [this](int command, const ChartRowTargets& t) { highlighted.emplace_back(command, t.Domain); };
        return host;
    }

    wxFrame* frame_ = nullptr;
    std::map<uint32_t, std::unique_ptr<TransactionRecord>> store_;
    std::vector<RowEntry> entries_;
    std::vector<std::unique_ptr<CPaneBase>> panes_;
    std::vector<uint32_t> selected;
    std::vector<std::pair<int, std::string>> highlighted;
};

TEST_F(PaneHost, SummaryShowsCompressionPictureFactsAndSelectionTotals) {
    TransactionRecord& gzip = Add(1);
    gzip.Method = "GET";
    gzip.Url = "http://example.test/data";
    gzip.StatusCode = "200";
    gzip.Request.HeaderText = "GET /data HTTP/1.1\r\nHost: example.test\r\n\r\n";
    gzip.Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: gzip\r\n\r\n";
    gzip.Response.ContentSizeRaw = 1000;
    gzip.Response.ContentSizeUnzip = 4000;
    TransactionRecord& gif = Add(2);
    gif.Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\n\r\n";
    const std::string picture = viewtest::Gif(20, 10, {{20, 10, 7}, {20, 10, 7}, {10, 5, 9}});
    gif.Response.AddBlockCopy(1, picture.data(), static_cast<int>(picture.size()), 0);
    gif.Response.ContentSizeRaw = gif.Response.ContentSizeUnzip = static_cast<int>(picture.size());

    auto pane = std::make_unique<CPaneSummary>();
    Host(*pane, 1013);
    std::vector<RowEntry*> rows = Rows({1, 2});
    pane->ShowTransaction(rows[0], 1);
    std::vector<std::string> lines = panes::DetailsGridLines(pane->Grid());
    EXPECT_TRUE(Contains(lines, "Compression/Compression Ratio=75.0 %")) << Joined(lines);
    EXPECT_TRUE(Contains(lines, "Response Details/Status=200")) << Joined(lines);
    EXPECT_TRUE(test::KeepScreenshot(pane->Grid(), "views-summary"));

    pane->ShowTransaction(rows[1], 1);
    lines = panes::DetailsGridLines(pane->Grid());
    EXPECT_TRUE(Contains(lines, "Image/Image Type=GIF")) << Joined(lines);
    EXPECT_TRUE(Contains(lines, "Image/Image Size=20 x 10")) << Joined(lines);
    EXPECT_TRUE(Contains(lines, "Image Animation/Frame Count=3")) << Joined(lines);

    pane->ShowTransactions(&rows, 0);
    lines = panes::DetailsGridLines(pane->Grid());
    EXPECT_TRUE(Contains(lines, "Main/Request=2")) << Joined(lines);
    EXPECT_EQ(pane->m_bOutgoing, 0);
    std::vector<RowEntry*> none;
    pane->ShowTransactions(&none, 1);
    EXPECT_TRUE(panes::DetailsGridLines(pane->Grid()).empty());
}

TransactionRecord& Page(TransactionRecord& r, const char* host, const char* path, const char* extra, int body) {
    r.IsClient = 1;
    r.ServerName = host;
    r.UrlPath = path;
    r.ExtraInfo = extra;
    r.Response.ContentSizeRaw = body;
    return r;
}

// A click on a column's header sorts the tree by it, ascending, and a second
// click turns it round; the header shows which way.
TEST_F(PaneHost, StructureColumnsSortByAClickOnTheirHeader) {
    Page(Add(1), "small.test", "/a", "", 512);
    Page(Add(2), "big.test", "/b", "", 8192);
    Page(Add(3), "mid.test", "/c", "", 2048);
    auto pane = CreateStructurePane(nullptr, [this](uint32_t id) -> const TransactionRecord* { return Find(id); });
    Host(*pane, 1005);
    pane->RebuildTree({Find(1), Find(2), Find(3)}, true);
    CGridStructure* grid = pane->Grid();
    const auto hosts = [&] {
        std::vector<std::string> out;
        const std::string open = "\xE2\x96\xBE ";
        for (long i = 0; i < grid->GetItemCount(); ++i) {
            const std::string name = grid->CellText(i, CGridStructure::kName);
            if (name.rfind(open, 0) == 0) out.push_back(name.substr(open.size()));  // hosts are not indented
        }
        return out;
    };
    ASSERT_EQ(hosts(), (std::vector<std::string>{"small.test", "big.test", "mid.test"})) << "arrival order";
    // The header is the list's child at its top; the Size column is its third.
    wxWindow* header = nullptr;
    for (wxWindow* child : grid->GetChildren())
        if (child->GetPosition().y == 0 && child->GetSize().y < grid->GetSize().y / 2) header = child;
    ASSERT_NE(header, nullptr) << "the list shows no header";
    const int sizeX = grid->GetColumnWidth(CGridStructure::kName) + grid->GetColumnWidth(CGridStructure::kCount) +
                      grid->GetColumnWidth(CGridStructure::kSize) / 2;
    // Each click a little apart from the last, so the two are not one
    // double click.
    int shift = -8;
    const auto clickSize = [&](const std::vector<std::string>& expected) {
        test::BringToFront(frame_);
        wxUIActionSimulator sim;
        sim.MouseMove(header->ClientToScreen(wxPoint(sizeX + shift, header->GetSize().y / 2)));
        shift = -shift;
        gui::ProcessPendingEvents();
        sim.MouseClick();
        return test::PumpUntil([&] { return hosts() == expected; }, std::chrono::seconds(10));
    };
    EXPECT_TRUE(clickSize({"small.test", "mid.test", "big.test"})) << "ascending by size";
    EXPECT_EQ(pane->Sort().column, StructureSort::kSize);
    EXPECT_TRUE(pane->Sort().ascending);
    EXPECT_TRUE(clickSize({"big.test", "mid.test", "small.test"})) << "the second click turns it round";
    EXPECT_FALSE(pane->Sort().ascending);
    EXPECT_EQ(grid->GetSortIndicator(), CGridStructure::kSize);
    EXPECT_TRUE(test::KeepScreenshot(pane->Window(), "views-structure-sorted"));
}

// The structure grid's column widths, left to right, and their sum.
std::vector<int> StructureWidths(wxListCtrl* list) {
    std::vector<int> out;
    for (int c = 0; c < CGridStructure::kColumnCount; ++c) out.push_back(list->GetColumnWidth(c));
    return out;
}
int WidthSum(const std::vector<int>& w) { return w[0] + w[1] + w[2]; }

// The columns share the grid's width in the proportions 300:80:120, so the
// Size column is in view in a narrow pane, its numbers whole, and the columns
// fill a wide one; the total row below keeps the grid's columns. A column
// dragged wider keeps its new share, and the others give way.
TEST_F(PaneHost, StructureColumnsFitThePanesWidth) {
    Page(Add(1), "www.example.test", "/index.html", "", 1234567);
    auto pane = CreateStructurePane(nullptr, [this](uint32_t id) -> const TransactionRecord* { return Find(id); });
    Host(*pane, 1005);
    pane->RebuildTree({Find(1)}, true);
    CGridStructure* grid = pane->Grid();
    for (const int frameWidth : {300, 323, 420, 1000}) {
        SCOPED_TRACE(frameWidth);
        frame_->SetSize(frameWidth, 400);
        frame_->Layout();
        // The display answers an earlier size on its own time: the width is
        // read once the frame has the one asked for and the columns follow.
        gui::SyncWithDisplay();
        ASSERT_TRUE(test::PumpUntil(
            [&] {
                const int gridWidth = grid->GetClientSize().x;
                return frame_->GetSize().x == frameWidth && gridWidth > frameWidth / 2 &&
                       WidthSum(StructureWidths(grid)) == gridWidth;
            },
            std::chrono::seconds(10)))
            << "columns of " << WidthSum(StructureWidths(grid)) << " px in a grid " << grid->GetClientSize().x
            << " px wide, the frame " << frame_->GetSize().x << " px wide";
        const int span = grid->GetClientSize().x;
        const std::vector<int> w = StructureWidths(grid);
        // The shares, within a pixel of rounding.
        EXPECT_NEAR(w[0], span * 300 / 500, 2);
        EXPECT_NEAR(w[1], span * 80 / 500, 2);
        EXPECT_NEAR(w[2], span * 120 / 500, 2);
        EXPECT_EQ(StructureWidths(pane->TotalRow()), w) << "the total row keeps the grid's columns";
        // The size's number with room for the cell's padding on either side.
        const std::string size = grid->CellText(0, CGridStructure::kSize);
        EXPECT_LE(grid->GetTextExtent(wxString::FromUTF8(size)).x + grid->FromDIP(12), w[2]) << size << " is cut";
        if (frameWidth == 300) {
            EXPECT_TRUE(test::KeepScreenshot(pane->Window(), "views-structure-narrow"));
        }
    }
    // The name column dragged wider (its drag ends as the header's does):
    // the columns still fill the width, the name column with more of it.
    const int before = grid->GetColumnWidth(CGridStructure::kName);
    grid->SetColumnWidth(CGridStructure::kName, before + 120);
    wxListEvent dragged(wxEVT_LIST_COL_END_DRAG, grid->GetId());
    dragged.SetEventObject(grid);
    dragged.SetColumn(CGridStructure::kName);
    grid->ProcessWindowEvent(dragged);
    ASSERT_TRUE(test::PumpUntil([&] { return WidthSum(StructureWidths(grid)) == grid->GetClientSize().x; },
                                std::chrono::seconds(10)));
    EXPECT_GT(grid->GetColumnWidth(CGridStructure::kName), before);
    EXPECT_EQ(StructureWidths(pane->TotalRow()), StructureWidths(grid));
}

// A divider of the header dragged with the mouse, as a user does: the
// dragged column ends where the pointer let go and the columns after it give
// way, so the columns still fill the grid with no strip right of the last;
// a column dragged almost to the grid's edge leaves the ones after it their
// least width. A later pane resize keeps the shares the user left.
TEST_F(PaneHost, StructureColumnDraggedByItsDividerKeepsTheGridFilled) {
    Page(Add(1), "www.example.test", "/index.html", "", 4096);
    auto pane = CreateStructurePane(nullptr, [this](uint32_t id) -> const TransactionRecord* { return Find(id); });
    Host(*pane, 1005);
    pane->RebuildTree({Find(1)}, true);
    CGridStructure* grid = pane->Grid();
    const auto sizeFrame = [&](int frameWidth) {
        frame_->SetSize(frameWidth, 400);
        frame_->Layout();
        gui::SyncWithDisplay();
        return test::PumpUntil(
            [&] {
                const int gridWidth = grid->GetClientSize().x;
                return frame_->GetSize().x == frameWidth && gridWidth > frameWidth / 2 &&
                       WidthSum(StructureWidths(grid)) == gridWidth;
            },
            std::chrono::seconds(10));
    };
    ASSERT_TRUE(sizeFrame(600)) << "columns of " << WidthSum(StructureWidths(grid)) << " px in a grid " << grid->GetClientSize().x;
    // The header is the list's child at its top.
    wxWindow* header = nullptr;
    for (wxWindow* child : grid->GetChildren())
        if (child->GetPosition().y == 0 && child->GetSize().y < grid->GetSize().y / 2) header = child;
    ASSERT_NE(header, nullptr) << "the list shows no header";
    // Pressed on the divider right of `column`, moved in steps and let go
    // `by` pixels away.
    const auto dragDivider = [&](int column, int by) {
        int edge = 0;
        for (int c = 0; c <= column; ++c) edge += grid->GetColumnWidth(c);
        test::BringToFront(frame_);
        const int y = header->GetSize().y / 2;
        wxUIActionSimulator sim;
        sim.MouseMove(header->ClientToScreen(wxPoint(edge, y)));
        gui::ProcessPendingEvents();
        sim.MouseDown();
        gui::ProcessPendingEvents();
        for (int step = 1; step <= 6; ++step) {
            sim.MouseMove(header->ClientToScreen(wxPoint(edge + by * step / 6, y)));
            gui::ProcessPendingEvents();
        }
        sim.MouseUp();
        gui::ProcessPendingEvents();
        return edge;
    };
    const int span = grid->GetClientSize().x;
    const std::vector<int> start = StructureWidths(grid);
    const int edge = dragDivider(CGridStructure::kName, -120);
    const int dropped = edge - 120;
    // What the list draws once the drag is over: the name column where the
    // pointer let go and the columns filling the grid.
    const auto filledWithName = [&](int name) {
        return test::PumpUntil(
            [&] {
                const std::vector<int> w = StructureWidths(grid);
                return w[0] == name && WidthSum(w) == span && StructureWidths(pane->TotalRow()) == w;
            },
            std::chrono::seconds(10));
    };
    ASSERT_TRUE(filledWithName(dropped)) << "columns " << StructureWidths(grid)[0] << " " << StructureWidths(grid)[1] << " "
                                         << StructureWidths(grid)[2] << " in a grid " << span << " px wide, the name "
                                         << "column let go at " << dropped;
    // Count and Size shared what the name column gave, in their proportions.
    const std::vector<int> dragged = StructureWidths(grid);
    EXPECT_NEAR(dragged[1] * start[2], dragged[2] * start[1], start[1] + start[2]);
    EXPECT_TRUE(test::KeepScreenshot(pane->Window(), "views-structure-dragged"));

    // A wider pane gives each column the share the user left it.
    ASSERT_TRUE(sizeFrame(800));
    const int wide = grid->GetClientSize().x;
    EXPECT_NEAR(grid->GetColumnWidth(CGridStructure::kName), dragged[0] * wide / span, 2);
    EXPECT_NEAR(grid->GetColumnWidth(CGridStructure::kCount), dragged[1] * wide / span, 2);
    ASSERT_TRUE(sizeFrame(600));

    // The Count divider let go just inside the grid's right edge, closer
    // than Size's least width: Size keeps that width inside the grid and
    // nothing goes past the edge.
    const std::vector<int> before = StructureWidths(grid);
    dragDivider(CGridStructure::kCount, before[2] - 10);
    const int least = grid->FromDIP(20);
    EXPECT_TRUE(test::PumpUntil(
        [&] {
            const std::vector<int> w = StructureWidths(grid);
            return w[0] == before[0] && w[2] == least && WidthSum(w) == grid->GetClientSize().x &&
                   StructureWidths(pane->TotalRow()) == w;
        },
        std::chrono::seconds(10)))
        << "columns " << StructureWidths(grid)[0] << " " << StructureWidths(grid)[1] << " " << StructureWidths(grid)[2] << " in a grid "
        << grid->GetClientSize().x << " px wide";
    // The pointer leaves the window for the next test's.
    wxUIActionSimulator().MouseMove(wxPoint(wxGetDisplaySize().x - 1, wxGetDisplaySize().y - 1));
    gui::ProcessPendingEvents();
}

TEST_F(PaneHost, StructureTreeTotalsAndDoubleClicks) {
    Page(Add(1), "h", "/a/b/c.js", "?x=1", 2048);
    Page(Add(2), "h", "/a/d", "", 1024);
    Page(Add(3), "h", "/x.js", "", 1024);
    Page(Add(4), "other", "/", "", 512).IsClient = 0;  // incoming: not in the outgoing tree
    auto pane = CreateStructurePane([this](uint32_t id) { selected.push_back(id); },
                                    [this](uint32_t id) -> const TransactionRecord* { return Find(id); });
    Host(*pane, 1005);
    pane->RebuildTree({Find(1), Find(2), Find(3), Find(4)}, true);
    CGridStructure* grid = pane->Grid();
    std::vector<std::string> names;
    for (long i = 0; i < grid->GetItemCount(); ++i) names.push_back(grid->CellText(i, CGridStructure::kName));
    const std::string open = "\xE2\x96\xBE ";
    EXPECT_EQ(names, (std::vector<std::string>{open + "h", "    " + open + "a", "        " + open + "b",
                                               "            c.js?x=1", "        d", "    x.js"}));
    ASSERT_EQ(pane->TotalRow()->GetItemCount(), 1);
    EXPECT_EQ(pane->TotalRow()->GetItemText(0, 0), "Total");
    EXPECT_EQ(pane->TotalRow()->GetItemText(0, 1), "3");
    EXPECT_EQ(pane->TotalRow()->GetItemText(0, 2), "4.000");
    EXPECT_EQ(grid->CellText(0, CGridStructure::kSize), "4.000") << "the host sums its leaves";
    EXPECT_TRUE(test::KeepScreenshot(pane->Window(), "views-structure"));
    EXPECT_EQ(pane->TooltipAt(3, CGridStructure::kName), kSelectTransactionTip);
    EXPECT_NE(pane->TooltipAt(3, CGridStructure::kSize).find("2.000 kb"), std::string::npos)
        << pane->TooltipAt(3, CGridStructure::kSize);
    EXPECT_EQ(pane->TooltipAt(1, CGridStructure::kSize), "") << "a folder has none";

    // A leaf selects its transaction (a user's double click on it); a folder
    // closes and opens.
    {
        wxRect leaf;
        ASSERT_TRUE(grid->GetItemRect(3, leaf));
        test::DoubleClickAt(*grid, leaf.GetPosition() + wxPoint(leaf.width / 4, leaf.height / 2));
        EXPECT_TRUE(test::PumpUntil([&] { return !selected.empty(); }, std::chrono::seconds(10)))
            << "the double click selected nothing";
    }
    EXPECT_EQ(selected, (std::vector<uint32_t>{1}));
    pane->OnRowActivated(1);
    EXPECT_EQ(grid->GetItemCount(), 3) << "a closed hides b, c.js and d";
    EXPECT_EQ(selected.size(), 1u);
    pane->OnRowActivated(1);
    EXPECT_EQ(grid->GetItemCount(), 6);

    // Growth and removal keep every total equal to the sum of its leaves.
    Find(1)->Response.ContentSizeRaw = 10240;
    pane->UpdateRow(*Find(1));
    pane->RemoveTransactionRow(2);
    pane->RepopulateKeepTop();
    EXPECT_EQ(pane->TotalRow()->GetItemText(0, 1), "2");
    EXPECT_EQ(pane->TotalRow()->GetItemText(0, 2), "11.000");
    EXPECT_EQ(grid->CellText(0, CGridStructure::kSize), "11.000");
    pane->RemoveTransactionRow(1);
    pane->RemoveTransactionRow(3);
    pane->RepopulateKeepTop();
    EXPECT_EQ(grid->GetItemCount(), 0) << "empty folders and hosts go";
    EXPECT_EQ(pane->TotalRow()->GetItemText(0, 1), "0");
}

TransactionRecord& Timed(TransactionRecord& r, const char* url, const char* host, const char* type,
                         TransactionTimings t, int body) {
    r.IsClient = 1;
    r.Url = url;
    r.Scheme = "https";
    r.ServerName = host;
    r.ResponseContentType = type;
    r.Timings = t;
    r.Response.ContentSizeRaw = body;
    return r;
}

TEST_F(PaneHost, ChartsDrawBarsSelectAndForgetFreedTransactions) {
    Timed(Add(1), "https://a.test/big", "a.test", "image/png", {1000, 1010, 1010, 1020, 1100, 1400, 0, 0}, 40960);
    Timed(Add(2), "https://b.test/small", "b.test", "text/html", {1000, 1000, 1200, 1210, 1300, 1350, 0, 0}, 1024);
    Timed(Add(3), "https://a.test/mid", "a.test", "image/png", {1000, 1000, 1100, 1110, 1150, 1500, 0, 0}, 8192);
    auto sizes = CreateChartPane(ChartKind::Sizes, Charts());
    wxWindow* window = Host(*sizes, 1015);
    std::vector<RowEntry*> rows = Rows({1, 2, 3});
    ASSERT_TRUE(sizes->NeedsRefresh(&rows, 1));
    sizes->ShowTransactions(&rows, 1);
    const auto& drawn = sizes->Report()->Rows();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].Label, "https://a.test/big") << "largest first";
    EXPECT_EQ(drawn[2].Label, "https://b.test/small");
    EXPECT_NE(sizes->Report()->TooltipAt(0, window->GetClientSize().x - 10).find("kb"), std::string::npos);
    ASSERT_EQ(sizes->SummaryRows()->GetItemCount(), 3);
    EXPECT_EQ(sizes->SummaryRows()->GetItemText(0, 1), "3");
    EXPECT_EQ(sizes->SummaryRows()->GetItemText(1, 1), "0.490") << "the earliest send start 1010 to 1500 ms";
    window->Refresh();
    gui::ProcessPendingEvents();
    EXPECT_TRUE(test::ImageHasColour(test::KeepAndReadScreenshot(window, "views-chart-sizes"), wxColour(0x7D, 0x9E, 0xBE)))
        << "the bars are painted in the bar colour";

    sizes->OnRowActivated(1);
    EXPECT_EQ(selected, (std::vector<uint32_t>{3}));

    // Rows hidden and as many new ones: the count is the same, so the chart
    // keeps its rows, but their transactions are gone.
    store_.clear();
    Timed(Add(11), "https://c.test/1", "c.test", "text/plain", {1, 1, 1, 2, 3, 4, 0, 0}, 10);
    Timed(Add(12), "https://c.test/2", "c.test", "text/plain", {1, 1, 1, 2, 3, 4, 0, 0}, 10);
    Timed(Add(13), "https://c.test/3", "c.test", "text/plain", {1, 1, 1, 2, 3, 4, 0, 0}, 10);
    std::vector<RowEntry*> fresh = Rows({11, 12, 13});
    EXPECT_FALSE(sizes->NeedsRefresh(&fresh, 1));
    sizes->OnRowActivated(0);
    sizes->OnRowActivated(1);
    EXPECT_EQ(selected.size(), 1u) << "a bar of a freed transaction selects nothing";
    EXPECT_EQ(sizes->Report()->TooltipAt(0, 500), "");
    ChartRowTargets targets;
    EXPECT_EQ(sizes->BuildContextMenu(0, &targets), nullptr);
    sizes->Report()->Refresh();
    gui::ProcessPendingEvents();  // drawing the gone rows draws nothing and fails nothing
    sizes->OnRefreshButton();
    sizes->ShowTransactions(&fresh, 1);
    EXPECT_EQ(sizes->Report()->Rows().size(), 3u);
}

TEST_F(PaneHost, AggregateChartsGroupAndOfferTheirHighlightCommands) {
    Timed(Add(1), "https://a.test/1", "a.test", "image/png", {0, 0, 10, 20, 30, 40, 0, 0}, 2048);
    Timed(Add(2), "https://b.test/1", "b.test", "", {0, 0, 10, 20, 30, 50, 0, 0}, 1024);
    Timed(Add(3), "https://a.test/2", "a.test", "Image/PNG", {0, 0, 10, 20, 30, 60, 0, 0}, 1024);
    Timed(Add(4), "https://a.test/3", "a.test", "image/png", {0, 0, 10, 0, 0, 0, 0, 0}, 1024);  // no response
    std::vector<RowEntry*> rows = Rows({1, 2, 3, 4});
    struct Case {
        ChartKind kind;
        std::vector<std::string> labels;
        std::vector<int> menu;  // of the first row
    };
    const Case cases[] = {
        {ChartKind::Domains, {"a.test", "b.test"}, {kChartHighlightDomain, 0, kChartNewHighlightRule, kChartHighlightingRules}},
        {ChartKind::Types, {"image/png", "[empty]", "Image/PNG"},
         {kChartHighlightContentType, 0, kChartNewHighlightRule, kChartHighlightingRules}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        auto chart = CreateChartPane(c.kind, Charts());
        Host(*chart, 1017);
        chart->ShowTransactions(&rows, 1);
        std::vector<std::string> labels;
        for (const ChartDrawRow& row : chart->Report()->Rows()) labels.push_back(row.Label);
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(chart->SummaryRows()->GetItemText(0, 1), "4") << "every given row counts";
        ChartRowTargets targets;
        std::unique_ptr<wxMenu> menu = chart->BuildContextMenu(0, &targets);
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->GetMenuItemCount(), 1u);
        wxMenu* highlight = menu->FindItemByPosition(0)->GetSubMenu();
        ASSERT_NE(highlight, nullptr);
        EXPECT_EQ(menu->GetLabelText(menu->FindItemByPosition(0)->GetId()), "Highlight");
        std::vector<int> ids;
        for (wxMenuItem* item : highlight->GetMenuItems())
            ids.push_back(item->IsSeparator() ? 0 : ChartCommandOfMenuItem(item->GetId()));
        EXPECT_EQ(ids, c.menu);
        // Choosing the first command hands it to the frame with the row's texts.
        chart->RouteHighlightCommands(*menu, targets);
        wxCommandEvent chosen(wxEVT_MENU, highlight->FindItemByPosition(0)->GetId());
        chosen.SetEventObject(highlight);
        highlight->ProcessEvent(chosen);
        ASSERT_EQ(highlighted.size(), 1u);
        EXPECT_EQ(highlighted.back().first, c.menu.front());
        EXPECT_EQ(highlighted.back().second, c.kind == ChartKind::Domains ? "a.test" : "");
        highlighted.clear();
        if (c.kind == ChartKind::Types) {
            EXPECT_EQ(chart->BuildContextMenu(1, &targets), nullptr) << "an [empty] row offers nothing";
        }
        chart->DestroyPane();
        frame_->GetSizer()->Clear();
    }
}

TEST_F(PaneHost, TimelinePhasesAndOffsets) {
    // A reused connection: sending, waiting, receiving; the wait is negative.
    Timed(Add(1), "https://a.test/1", "a.test", "", {0, 0, 1000, 1100, 1050, 1300, 0, 0}, 10);
    Timed(Add(2), "https://a.test/2", "a.test", "", {1150, 1180, 1200, 1210, 1260, 1500, 0, 0}, 10);
    auto timeline = CreateTimelinePane(Charts());
    wxWindow* window = Host(*timeline, 1014);
    std::vector<RowEntry*> one = Rows({1});
    timeline->ShowTransaction(one[0], 1);
    std::vector<std::string> labels;
    for (const ChartDrawRow& row : timeline->Report()->Rows()) labels.push_back(row.Label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Sending", "Waiting", "Receiving"}));
    EXPECT_EQ(DescribeTimelineRow(timeline->Report()->Rows()[1].Phase).Label, "no wait");

    std::vector<RowEntry*> both = Rows({2, 1});
    timeline->ShowTransactions(&both, 1);
    const auto& rows = timeline->Report()->Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].TransactionId, 1u) << "sorted by send start";
    EXPECT_NE(rows[1].Phase.Tooltip.find("200 ms"), std::string::npos) << rows[1].Phase.Tooltip;
    window->Refresh();
    gui::ProcessPendingEvents();
    EXPECT_TRUE(test::ImageHasColour(test::KeepAndReadScreenshot(window, "views-timeline"), wxColour(0x55, 0xC7, 0x3D)))
        << "the receiving phase's colour";
    // A user's double click on the second row selects its transaction.
    CChartsReportControl& report = *timeline->Report();
    const wxRect second = report.GetItemRect(1);
    ASSERT_FALSE(second.IsEmpty());
    test::DoubleClickAt(report, second.GetPosition() + wxPoint(second.width / 4, second.height / 2));
    EXPECT_TRUE(test::PumpUntil([&] { return !selected.empty(); }, std::chrono::seconds(10)))
        << "the double click selected nothing";
    EXPECT_EQ(selected, (std::vector<uint32_t>{2}));
}

TEST_F(PaneHost, ConverterPastesEncodesDecodesAndKeepsAFileOnFailure) {
    test::ScriptedPrompts prompts;
    auto converter = CreateDataConverterPane(prompts, [] { return std::optional<std::string>("a b%"); });
    Host(*converter, 1024);
    EXPECT_EQ(panes::TextViewText(converter->Input()), "a b%") << "the clipboard's text is pasted at start";
    // A button pressed on the display; true once the output shows `shown`.
    const auto pressFor = [&](wxButton* button, const std::string& shown) {
        test::PressControl(*button);
        return test::PumpUntil([&] { return panes::TextViewText(converter->Output()) == shown; },
                               std::chrono::seconds(10));
    };
    EXPECT_TRUE(pressFor(converter->EncodeButton(), "a%20b%"))
        << "Encode showed '" << panes::TextViewText(converter->Output()) << "'";
    // An entry of a button's menu, chosen as a user does: the arrow beside
    // the button pressed where it is drawn, the entry clicked where GTK
    // draws it in the menu that opens. What was found of the entry.
    const auto choose = [&](bool encode, const std::string& label) {
        wxButton* arrow = encode ? converter->EncodeMenuButton() : converter->DecodeMenuButton();
        return test::PickFromMenuOpenedBy([&] { test::PressDrawn(*arrow); }, label);
    };
    const auto output = [&] { return panes::TextViewText(converter->Output()); };
    ASSERT_EQ(choose(true, "Base64"), "picked") << "Base64 of the encode menu";
    EXPECT_TRUE(test::PumpUntil([&] { return output() == "YSBiJQ=="; }, std::chrono::seconds(10)))
        << "Base64 showed '" << output() << "'";

    converter->Input()->SetText("6869%4");
    EXPECT_TRUE(pressFor(converter->DecodeButton(), "Cannot decode provided string."))
        << "Decode showed '" << output() << "'";
    converter->Input()->SetText("680069");
    ASSERT_EQ(choose(false, "Hex"), "picked") << "Hex of the decode menu";
    EXPECT_TRUE(test::PumpUntil([&] { return output() == "h"; }, std::chrono::seconds(10)))
        << "shown up to the zero byte, not '" << output() << "'";

    // Both menus offer the text and the file conversions.
    for (bool encode : {true, false}) {
        std::unique_ptr<wxMenu> menu = CURLConvertDlg::BuildMenu(encode);
        std::vector<int> ids;
        for (wxMenuItem* item : menu->GetMenuItems()) ids.push_back(item->IsSeparator() ? 0 : item->GetId());
        EXPECT_EQ(ids, encode ? (std::vector<int>{1010, 1014, 0, 1012, 1015}) : (std::vector<int>{1011, 1016, 0, 1013, 1017}));
    }

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("converter-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string target = (dir / "out.bin").string();
    { std::ofstream(target) << "keep me"; }
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The file entries, each chosen from its menu; the pickers are answered
    // by the script.
    converter->Input()->SetText("41G");
    prompts.saveAnswers.push_back(target);
    ASSERT_EQ(choose(false, "Hex to file..."), "picked");
    EXPECT_TRUE(test::PumpUntil([&] { return output() == "Cannot decode provided file."; }, std::chrono::seconds(10)))
        << "Hex to file showed '" << output() << "'";
    EXPECT_EQ(read(target), "keep me") << "a failed decode leaves the file as it was";
    converter->Input()->SetText("680069");
    prompts.saveAnswers.push_back(target);
    ASSERT_EQ(choose(false, "Hex to file..."), "picked");
    EXPECT_TRUE(test::PumpUntil([&] { return read(target) == std::string("h\0i", 3); }, std::chrono::seconds(10)))
        << "the file gets every byte";
    EXPECT_EQ(output(), "");
    ASSERT_EQ(choose(true, "Base64 from file..."), "picked");  // the open picker is cancelled
    EXPECT_TRUE(test::PumpUntil([&] { return output() == "Cannot encode provided file."; }, std::chrono::seconds(10)))
        << "Base64 from file showed '" << output() << "'";
    EXPECT_TRUE(test::KeepScreenshot(converter->Window(), "views-converter"));
    std::filesystem::remove_all(dir);
}

// The frame's docking pane may go, with the pane's window in it, before the
// frame drops the pane object: every later call does nothing and nothing is
// left pointing at the freed windows.
TEST_F(PaneHost, EveryPaneOutlivesItsWindowsParent) {
    TransactionRecord& r = Timed(Add(1), "https://a.test/1", "a.test", "text/plain", {0, 0, 10, 20, 30, 40, 0, 0}, 100);
    r.IsWebsocket = 1;
    r.Response.HeaderText = "HTTP/1.1 101 Switching Protocols\r\n\r\n";
    test::ScriptedPrompts prompts;
    struct Case {
        const char* name;
        std::unique_ptr<CPaneBase> pane;
    };
    std::vector<Case> cases;
    cases.push_back({"messages", CreateMessagesPane()});
    cases.push_back({"summary", CreateSummaryPane()});
    cases.push_back({"structure", CreateStructurePane(nullptr)});
    cases.push_back({"sizes", CreateChartPane(ChartKind::Sizes, Charts())});
    cases.push_back({"timeline", CreateTimelinePane(Charts())});
    cases.push_back({"converter", CreateDataConverterPane(prompts, nullptr)});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* parent = new wxFrame(nullptr, wxID_ANY, "parent");
        ASSERT_TRUE(c.pane->CreatePane(parent, "pane", 1032));
        parent->Show();
        std::vector<RowEntry*> rows = Rows({1});
        c.pane->ShowTransaction(rows[0], 1);
        c.pane->ShowTransaction(rows[0], 1);  // the messages pane arms its refresh timer
        if (auto* structure = dynamic_cast<CStructureDlg*>(c.pane.get())) structure->AddRow(r);  // a listing asked for
        delete parent;
        wxMilliSleep(kPaneRefreshDelayMs + 50);
        gui::ProcessPendingEvents();
        c.pane->ShowTransaction(rows[0], 0);
        c.pane->ShowTransactions(&rows, 0);
        if (auto* chart = dynamic_cast<CChartsBaseDlg*>(c.pane.get())) {
            chart->RebuildChart();
            chart->OnRowActivated(0);
            chart->ApplyTheme();
        }
        if (auto* structure = dynamic_cast<CStructureDlg*>(c.pane.get())) {
            structure->RepopulateKeepTop();
            structure->OnRowActivated(0);
            structure->ApplyTheme();
        }
        if (auto* messages = dynamic_cast<CPaneMessagesEvents*>(c.pane.get())) {
            EXPECT_FALSE(messages->RefreshTimerArmed());
            messages->ApplyTheme();
            messages->OnFilterChanged();
            messages->OnGridLayoutChanged();
        }
        if (auto* converter = dynamic_cast<CURLConvertDlg*>(c.pane.get())) {
            converter->ApplyTheme();
            converter->OnCommand(kCmdEncodeButton);
        }
        c.pane->DestroyPane();
        // And a window of its own again.
        ASSERT_TRUE(c.pane->CreatePane(frame_, "pane", 1032));
        c.pane->ShowTransaction(rows[0], 1);
        c.pane->DestroyPane();
    }
}

}  // namespace
}  // namespace corvane
