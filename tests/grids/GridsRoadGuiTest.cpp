// The traffic grid of the real main frame with real traffic through the
// real service: TLS beside plain HTTP under two host names, the domain
// filter on them, and the freeze holding back rows that really arrive.

// The grids' field numbers come before anything that declares a plain Status.
#include "ui/grids/TrafficGrid.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "e2e/FrameRoad.h"
#include "shell/FrameInput.h"
#include "ui/grids/gui/FilterBar.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/grids/gui/ReportView.h"
#include "ui/shell/core/DockLayoutModel.h"

namespace corvane::e2e {
namespace {

constexpr char kPython[] = "/usr/bin/python3";

class GridsRoad : public CurlFrameRoad {
protected:

    // The frame on the service, capturing, with the service's root at hand
    // for curl.
    void OpenCapturingFrame() {
        OpenFrame();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Pump([&] { return !frame->IsCapturePaused(); }, 5s));
        rootPem = dir / "root.pem";
        ASSERT_EQ(RunProgram({"openssl", "x509", "-inform", "der", "-in",
                              GetRootCertificateFilePath(RunMode::Embedded), "-out", rootPem})
                      .code,
                  0);
    }

    // A program run to its end while the frame's loop keeps turning; its exit code.
    int RunPumping(const std::vector<std::string>& argv, std::chrono::seconds limit = 70s) {
        std::atomic<int> code{-2};
        std::thread t([&] { code = RunProgram(argv).code; });
        Pump([&] { return code.load() != -2; }, limit);
        t.join();
        return code.load();
    }
    // curl through the proxy, trusting the service's root.
    int Fetch(const std::string& url) {
        return RunPumping({"curl", "-sS", "--http1.1", "-o", "/dev/null", "-x", proxyUrl(), "--cacert", rootPem,
                           "--max-time", "60", url});
    }

    // The loopback origin over plain HTTP, TLS and HTTP/2 (0 for a port it
    // does not serve); all 0 when it never said where it listens.
    struct OriginPorts {
        unsigned http = 0, https = 0, h2 = 0;
    };
    OriginPorts StartOrigin() {
        Child origin = Keep(Spawn({kPython, CORVANE_ORIGIN_SERVER, "--cert", originCert, "--key", originKey}));
        OriginPorts p;
        if (std::sscanf(ReadLine(origin.out, 30s).c_str(), "ports %u %u %u", &p.http, &p.https, &p.h2) != 3) return {};
        return p;
    }

    std::string Cell(int row, GridField field) {
        CGridControl& grid = Outgoing();
        const int col = grid.View().ColumnOfItem(grid.Traffic().ColumnByField(field));
        return grid.View().GetTable()->GetValue(row, col).utf8_string();
    }
};

TEST_F(GridsRoad, TlsAndPlainRowsUnderTwoHostNamesFilterByDomainAndFreezeHoldsNewRows) {
    OpenCapturingFrame();
    if (HasFatalFailure()) return;
    const auto [http, https, h2] = StartOrigin();
    ASSERT_NE(http, 0u) << "the origin never listened";
    // Two host names: "localhost" over plain HTTP, the address over TLS.
    const std::string plainHost = "localhost:" + std::to_string(http);
    const std::string tlsHost = "127.0.0.1:" + std::to_string(https);
    const std::vector<std::string> urls = {"http://" + plainHost + "/page.html", "https://" + tlsHost + "/data.json",
                                           "http://" + plainHost + "/logo.png", "https://" + tlsHost + "/page.html"};
    for (const std::string& url : urls) ASSERT_EQ(Fetch(url), 0) << url;
    CGridControl& grid = Outgoing();
    ASSERT_TRUE(Pump([&] { return grid.ShownRowCount() == 4; }, 15s)) << grid.ShownRowCount();
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(urls[static_cast<size_t>(row)]);
        EXPECT_EQ(Cell(row, GridField::Url), urls[static_cast<size_t>(row)]) << "one row per request, in order";
        EXPECT_EQ(Cell(row, GridField::Status), "200");
        EXPECT_EQ(Cell(row, GridField::Domain), row % 2 == 0 ? plainHost : tlsHost);
        EXPECT_EQ(Cell(row, GridField::Application), "curl");
    }
    EXPECT_EQ(Cell(1, GridField::Type).substr(0, 16), "application/json") << "the TLS answer was read";

    // The domain filter keeps one host's rows; clearing brings every row back.
    const int domain = grid.Traffic().ColumnByField(GridField::Domain);
    grid.SetColumnFilter(domain, tlsHost);
    ASSERT_EQ(grid.ShownRowCount(), 2);
    EXPECT_EQ(Cell(0, GridField::Url), urls[1]);
    EXPECT_EQ(Cell(1, GridField::Url), urls[3]);
    grid.SetColumnFilter(domain, {});
    EXPECT_EQ(grid.ShownRowCount(), 4);

    // Frozen, the grid counts what arrives and shows it only when thawed,
    // with the focus kept on its row.
    grid.FocusRow(2);
    grid.SetFrozen(true);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Fetch("http://" + plainHost + "/page.html?held=" + std::to_string(i)), 0);
    ASSERT_TRUE(Pump([&] { return grid.NewRowsWhileFrozen() == 3; }, 15s)) << grid.NewRowsWhileFrozen();
    EXPECT_EQ(grid.ShownRowCount(), 4) << "held back while frozen";
    EXPECT_EQ(grid.FilteredOutCount(), 0) << "held rows are new, not filtered out";
    EXPECT_EQ(grid.FilterBar().FrozenIndicator()->GetLabel(), "Grid frozen - 3 new");
    EXPECT_TRUE(test::KeepScreenshot(frame, "grids-road-frozen"));
    grid.SetFrozen(false);
    ASSERT_TRUE(Pump([&] { return grid.ShownRowCount() == 7; }, 5s)) << grid.ShownRowCount();
    EXPECT_EQ(grid.FocusedRow(), 2) << "the focus stays on its row";
    EXPECT_EQ(Cell(6, GridField::Url), "http://" + plainHost + "/page.html?held=2");
}

// Whether the shown row's band of the grid draws pure red text.
bool RowShowsRed(CReportView& view, int row) {
    const wxRect cell = view.CellToRect(row, 0);
    int x = 0, top = 0;
    view.CalcScrolledPosition(0, cell.y, &x, &top);
    const wxImage image = test::CaptureClient(view.GetGridWindow());
    for (int y = std::max(0, top); y < top + cell.height && y < image.GetHeight(); ++y)
        for (int px = 0; px < image.GetWidth(); ++px)
            if (image.GetRed(px, y) == 255 && image.GetGreen(px, y) == 0 && image.GetBlue(px, y) == 0) return true;
    return false;
}

TEST_F(GridsRoad, RowsKeepTheirRuleColoursWhenRemovingHalfTheSessionRebuildsTheGrid) {
    OpenFrame();
    if (HasFatalFailure()) return;
    // The frame's rules are the program's, as in the program.
    ScopedRulesStoreInjection useRules(Rules());
    HighlightingRule red;
    red.Name = "red rows";
    red.Column = static_cast<int32_t>(GridField::Url);
    red.Expression = 3;  // contains
    red.Val1 = "/keep";
    red.WhiteThemeColor = 0x0000FF;
    red.DarkThemeColor = 0x0000FF;
    red.EntireRow = 1;
    ASSERT_NE(Rules().Catalog.ActiveProfile(), nullptr);
    Rules().Catalog.ActiveProfile()->HighlightingRules.push_back(red);
    TransactionList list;
    for (uint32_t id = 2; id <= 7; ++id) {
        auto t = std::make_unique<HttpTransaction>();
        t->Id = id;
        t->ClientId = id;
        t->IsClient = 1;
        t->App = "curl";
        t->Url = std::string("http://127.0.0.1:8080/") + (id <= 4 ? "drop" : "keep") + std::to_string(id);
        t->StatusCode = "200";
        t->Request.HeaderText = "GET / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n";
        list.push_back(std::move(t));
    }
    frame->ReplaceSession(list);
    CGridControl& grid = Outgoing();
    ASSERT_TRUE(Pump([&] { return grid.ShownRowCount() == 6; }, 10s)) << grid.ShownRowCount();
    ASSERT_TRUE(test::ClickGridRow(grid, 0)) << grid.FocusedRow();
    ASSERT_TRUE(test::PumpUntil([&] { return RowShowsRed(grid.View(), 5); }, 10s)) << "the rule colours its rows";

    // Half the session goes: the grids are refilled in one batch.
    ASSERT_TRUE(test::ClickGridRow(grid, 2, wxMOD_SHIFT));
    ASSERT_EQ(grid.SelectedRowCount(), 3);
    test::TypeKey(WXK_DELETE);
    ASSERT_TRUE(Pump([&] { return frame->store().size() == 3; }, 10s)) << frame->store().size();
    ASSERT_TRUE(Pump([&] { return grid.ShownRowCount() == 3; }, 10s));
    EXPECT_TRUE(test::KeepScreenshot(frame, "grids-road-rebuilt-colours"));
    int redRows = 0;
    for (int row = 0; row < 3; ++row)
        if (!grid.IsRowSelected(row) && test::PumpUntil([&] { return RowShowsRed(grid.View(), row); }, 5s)) ++redRows;
    EXPECT_EQ(redRows, 3 - grid.SelectedRowCount()) << "every unselected row is still red";
    EXPECT_GE(redRows, 2);
}

TEST_F(GridsRoad, Http2ExchangesHangUnderTheirConnectionAndTheWebSocketChipCountsItsFrames) {
    OpenCapturingFrame();
    if (HasFatalFailure()) return;
    const auto [http, https, h2] = StartOrigin();
    ASSERT_NE(http, 0u) << "the origin never listened";
    if (h2 == 0) GTEST_SKIP() << "python3-h2 is not installed (scripts/setup installs it)";
    CGridControl& grid = Outgoing();

    // Two exchanges over one HTTP/2 connection (one curl reuses it).
    const std::string base = "https://127.0.0.1:" + std::to_string(h2);
    ASSERT_EQ(RunPumping({"curl", "-sS", "--http2", "-o", "/dev/null", "-o", "/dev/null", "-x", proxyUrl(),
                          "--cacert", rootPem, "--max-time", "60", base + "/first", base + "/second"}),
              0);
    ASSERT_TRUE(Pump([&] { return grid.ShownRowCount() == 2; }, 15s)) << grid.ShownRowCount();
    ASSERT_NE(grid.RecordAt(0), nullptr);
    ASSERT_NE(grid.RecordAt(1), nullptr);
    EXPECT_EQ(grid.RecordAt(0)->ConnectionId, grid.RecordAt(1)->ConnectionId) << "one connection";
    EXPECT_EQ(Cell(0, GridField::Version), "HTTP/2");

    grid.SetConnectionTreeMode(true);
    gui::ProcessPendingEvents();
    ASSERT_EQ(grid.ShownRowCount(), 3) << "the connection and its two exchanges";
    const ReportRecord* parent = grid.View().RecordAtRow(0);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(grid.RecordAt(0), nullptr) << "the parent is no transaction";
    EXPECT_EQ(parent->Children().size(), 2u);
    EXPECT_TRUE(grid.Look(*parent, grid.Traffic().ColumnByField(GridField::Url)).bold);
    EXPECT_NE(Cell(0, GridField::Url).find("Connection"), std::string::npos) << Cell(0, GridField::Url);
    // The parent's duration spans its children's: from the first send to the last answer.
    const TransactionRecord& a = *grid.RecordAt(1);
    const TransactionRecord& b = *grid.RecordAt(2);
    const int64_t start = std::min(a.Timings.sendStart, b.Timings.sendStart);
    const int64_t end = std::max(a.Timings.recvEnd, b.Timings.recvEnd);
    EXPECT_NEAR(std::stod(Cell(0, GridField::Duration)), static_cast<double>(end - start) / 1000.0, 0.0011);
    EXPECT_GE(std::stod(Cell(0, GridField::Duration)), std::stod(Cell(1, GridField::Duration)));
    EXPECT_TRUE(test::KeepScreenshot(frame, "grids-road-connection-tree"));
    grid.SetConnectionTreeMode(false);
    ASSERT_EQ(grid.ShownRowCount(), 2);

    // A WebSocket chat: the Url cell's chip counts every frame of both
    // sides. Each side sends the opening exchange's 8 frames, a burst of
    // 1000 messages, a ping or its pong, and a close: 1010 each.
    if (RunProgram({kPython, "-c", "import websockets"}).code != 0)
        GTEST_SKIP() << "python3-websockets is not installed (scripts/setup installs it)";
    Child server = Keep(Spawn({kPython, CORVANE_STREAMING_PEERS, "ws-serve", "plain"}));
    unsigned wsPort = 0;
    ASSERT_EQ(std::sscanf(ReadLine(server.out, 30s).c_str(), "port %u", &wsPort), 1);
    ASSERT_EQ(RunPumping({kPython, CORVANE_STREAMING_PEERS, "ws-client", "plain", std::to_string(proxyPort),
                          std::to_string(wsPort)},
                         120s),
              0);
    const int url = grid.Traffic().ColumnByField(GridField::Url);
    ASSERT_TRUE(Pump([&] { return grid.ShownRowCount() == 3; }, 15s)) << grid.ShownRowCount();
    const ReportRecord* row = grid.View().RecordAtRow(2);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(Pump([&] { return grid.ButtonLabel(*row, url) == "2020 msg"; }, 15s)) << grid.ButtonLabel(*row, url);

    // A click on the chip, as the mouse gives it, selects its row and opens
    // the messages pane on it.
    const auto messagesShown = [&] {
        wxWindow* pane = frame->GetPaneWindow(kMessagesPaneId);
        return pane && pane->IsShownOnScreen();
    };
    ASSERT_FALSE(messagesShown()) << "the messages pane waits behind its group's first pane";
    CReportView& view = grid.View();
    const int column = view.ColumnOfItem(url);
    ASSERT_GE(column, 0);
    const wxRect cell = view.CellToRect(2, column);
    const wxPoint onChip = view.CalcScrolledPosition(wxPoint(cell.GetRight() - 8, cell.GetTop() + cell.GetHeight() / 2));
    if (!ProgramExists("xdotool")) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    frame->Raise();
    gui::ProcessPendingEvents();
    const wxPoint atScreen = view.GetGridWindow()->ClientToScreen(onChip);
    ASSERT_EQ(RunProgram({"xdotool", "mousemove", std::to_string(atScreen.x), std::to_string(atScreen.y), "click", "1"})
                  .code,
              0);
    ASSERT_TRUE(Pump(messagesShown, 10s)) << "the chip opens the messages pane";
    EXPECT_EQ(grid.RecordAt(grid.FocusedRow()), grid.RecordAt(2)) << "the chip's row is the selection";
}

TEST_F(GridsRoad, AProfileRuleColoursLiveRowsAndItsChangeRecoloursThemAll) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenCapturingFrame();
    if (HasFatalFailure()) return;
    const auto [http, https, h2] = StartOrigin();
    ASSERT_NE(http, 0u) << "the origin never listened";
    const auto rule = [](const char* value, int32_t colour, int bold) {
        HighlightingRule r;
        r.Column = static_cast<int32_t>(GridField::Url);
        r.Expression = 3;  // contains, ignoring case
        r.Val1 = value;
        r.WhiteThemeColor = r.DarkThemeColor = colour;
        r.Bold = bold;
        return r;
    };
    RulesProfile active{"grids-road", "Grids road"};
    active.HighlightingRules = {rule(".json", 0x123456, 1)};
    Rules().Catalog.Profiles.push_back(active);
    Rules().Catalog.ActiveId = active.Id;

    const std::string base = "http://127.0.0.1:" + std::to_string(http);
    for (const char* path : {"/data.json", "/page.html", "/data.json?again"}) ASSERT_EQ(Fetch(base + path), 0);
    CGridControl& grid = Outgoing();
    ASSERT_TRUE(Pump([&] { return grid.ShownRowCount() == 3; }, 15s)) << grid.ShownRowCount();
    const int url = grid.Traffic().ColumnByField(GridField::Url);
    const int method = grid.Traffic().ColumnByField(GridField::Method);
    const auto look = [&](int row, int item) { return grid.Look(*grid.View().RecordAtRow(row), item); };
    EXPECT_EQ(look(0, url), (CellStyle{0x123456, true}));
    EXPECT_EQ(look(2, url), (CellStyle{0x123456, true}));
    EXPECT_EQ(look(1, url), CellStyle{});
    EXPECT_EQ(look(0, method), CellStyle{}) << "only the named cell";

    // The rule changes: every row is judged again.
    Rules().Catalog.Profiles.back().HighlightingRules = {rule(".html", 0x00AA00, 0)};
    grid.ReapplyHighlighting();
    EXPECT_EQ(look(0, url), CellStyle{});
    EXPECT_EQ(look(2, url), CellStyle{});
    EXPECT_EQ(look(1, url), (CellStyle{0x00AA00, false}));
}

TEST_F(GridsRoad, AMovedAndResizedColumnComesBackWhenTheFrameOpensAgain) {
    OpenFrame();
    if (HasFatalFailure()) return;
    CGridControl* grid = &Outgoing();
    CReportView& view = grid->View();
    const int domain = grid->Traffic().ColumnByField(GridField::Domain);
    // The user drags "Domain" to the front and widens it.
    view.SetColPos(view.ColumnOfItem(domain), 0);
    wxGridEvent move(view.GetId(), wxEVT_GRID_COL_MOVE, &view, -1, view.ColumnOfItem(domain));
    view.ProcessWindowEvent(move);
    gui::ProcessPendingEvents();
    ASSERT_EQ(view.ColumnOfItem(domain), 0);
    view.SetColSize(0, view.FromDIP(321));
    wxGridSizeEvent size(view.GetId(), wxEVT_GRID_COL_SIZE, &view, 0);
    view.ProcessWindowEvent(size);
    gui::ProcessPendingEvents();

    CloseFrame();
    ConnectFrame();
    if (HasFatalFailure()) return;
    grid = &Outgoing();
    EXPECT_EQ(grid->View().ColumnOfItem(domain), 0);
    EXPECT_EQ(grid->View().GetColLabelValue(0), "Domain");
    EXPECT_EQ(grid->View().GetColSize(0), grid->View().FromDIP(321));
}

}  // namespace
}  // namespace corvane::e2e
