// The traffic grid's windows on a display: a real grid control in a frame,
// driven through the events its widgets send, with records made here.

#include "ui/grids/TrafficGrid.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/gui/ToolTipContext.h"
#include "platform/gui/WindowKit.h"
#include "platform/registry/Registry.h"
#include "rules/RuleRecords.h"
#include "support/GuiTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "support/TestSupport.h"
#include "ui/grids/GridCells.h"
#include "ui/grids/gui/FieldPickerWindow.h"
#include "ui/grids/gui/ReportView.h"
#include "ui/grids/gui/FilterBar.h"
#include "ui/grids/gui/FindDialog.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/model/SessionTrafficWindow.h"
#include "ui/model/TransactionRecord.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/gui/EditWithIcon.h"
#include "ui/tools/core/RulesStore.h"
#include "views/streams/WebSocketFixtures.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

HighlightingRule Rule(GridField column, int expression, std::string value, int32_t color, int bold = 0) {
    HighlightingRule r;
    r.Column = static_cast<int32_t>(column);
    r.Expression = expression;
    r.Val1 = std::move(value);
    r.WhiteThemeColor = color;
    r.DarkThemeColor = color;
    r.Bold = bold;
    return r;
}

class GridWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_DISPLAY();
        // The pointer starts away from every window: one a test left over
        // the place where a picker opens would move it off the picker, which
        // closes it.
        wxUIActionSimulator().MouseMove(wxPoint(wxGetDisplaySize().x - 1, wxGetDisplaySize().y - 1));
        gui::ProcessPendingEvents();
        store.Catalog.Profiles = {RulesProfile{"a", "Active"}};
        store.Catalog.ActiveId = "a";
        frame = new wxFrame(nullptr, wxID_ANY, "grids", wxDefaultPosition, wxSize(1000, 420));
        grid = CreateOutgoingGrid(frame, kOutgoingGridId, prompts);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(grid, 1, wxEXPAND);
        frame->SetSizer(sizer);
        frame->Show();
        frame->Layout();
        gui::ProcessPendingEvents();
    }
    void TearDown() override {
        if (frame) frame->Destroy();
        gui::ProcessPendingEvents();
    }

    // `before` changes the record before the grid takes it.
    TransactionRecord& Add(const std::string& host, const std::string& path, const std::string& type,
                           const std::string& status = "200",
                           const std::function<void(TransactionRecord&)>& before = {}) {
        auto r = std::make_unique<TransactionRecord>();
        r->Id = static_cast<uint32_t>(records.size() + 1);
        r->ClientId = r->Id;
        r->IsClient = 1;
        r->Method = "GET";
        r->Url = "http://" + host + path;
        r->UrlPath = path;
        r->ServerName = host;
        r->App = "curl";
        r->StatusCode = status;
        r->ResponseContentType = type;
        r->Request.HeaderText = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
        r->Response.HeaderText = "HTTP/1.1 " + status + " OK\r\nContent-Type: " + type + "\r\n\r\n";
        r->Timings.sendStart = 1000 + r->Id;
        r->Timings.recvEnd = 1500 + r->Id;
        if (before) before(*r);
        records.push_back(std::move(r));
        TransactionRecord& record = *records.back();
        // Adding colours the row: no caller has to ask.
        grid->AddRecord(record, window);
        return record;
    }
    void AddMixed() {
        Add("api.test", "/a.json", "application/json");
        Add("www.test", "/index.html", "text/html");
        Add("img.test", "/logo.png", "image/png");
        Add("api.test", "/b.json", "application/json");
        Add("www.test", "/page.jsonp", "application/javascript");
    }
    void Commit() {
        grid->Commit();
        gui::ProcessPendingEvents();
    }
    std::vector<std::string> ShownPaths() const {
        std::vector<std::string> out;
        for (int row = 0; row < grid->ShownRowCount(); ++row) out.push_back(grid->RecordAt(row)->UrlPath);
        return out;
    }
    int Col(GridField field) const { return grid->View().ColumnOfItem(grid->Traffic().ColumnByField(field)); }
    const ReportRecord* RowOf(const TransactionRecord& record) const { return grid->Traffic().FindRecord(record.Id); }
    // `pump`: run the pending events after it; a key that must follow
    // another with no timer in between (a shortcut) is sent without.
    void Key(wxEventType type, int code, bool ctrl = false, bool pump = true) {
        wxKeyEvent event(type);
        event.m_keyCode = code;
        event.SetControlDown(ctrl);
        event.SetEventObject(&grid->View());
        grid->View().ProcessWindowEvent(event);
        if (pump) gui::ProcessPendingEvents();
    }
    // Ctrl+F's find dialog with `text` in its box; null when none opened.
    CFindGridContentDlg* OpenFindDialog(const char* text) {
        Key(wxEVT_KEY_DOWN, 'F', true);
        CFindGridContentDlg* dialog = grid->FindDialog();
        if (!dialog) return nullptr;
        dialog->TextBox()->SetValue(text);
        findPresses = 0;
        dialog->FindNextButton()->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
            ++findPresses;
            e.Skip();
        });
        return dialog;
    }
    // Find Next pressed on the display; each press counted as it reaches the
    // button, so a press that finds the row already focused is known to have
    // arrived. False when it never did.
    bool PressFindNext(CFindGridContentDlg& dialog) {
        const int before = findPresses;
        test::PressControl(*dialog.FindNextButton());
        return WaitFor([&] { return findPresses > before; });
    }
    // A point of a shown row's cell on the screen: `dx` pixels into the cell
    // from its left edge, or its middle for -1.
    wxPoint CellOnScreen(int row, int col, int dx = -1) {
        CReportView& view = grid->View();
        view.EnsureRowVisible(row);
        gui::ProcessPendingEvents();
        const wxRect cell = view.CellToRect(row, col);
        const wxPoint at = view.CalcScrolledPosition(cell.GetPosition());
        return view.GetGridWindow()->ClientToScreen(
            wxPoint(at.x + (dx < 0 ? cell.width / 2 : dx), at.y + cell.height / 2));
    }
    // A point `part` of the way across a column's caption, on the screen;
    // the column is scrolled into view first.
    wxPoint HeaderPoint(int col, double part) {
        CReportView& view = grid->View();
        view.MakeCellVisible(0, col);
        gui::ProcessPendingEvents();
        wxWindow* header = view.GetGridColLabelWindow();
        const wxRect column = view.CellToRect(0, col);
        const int left = view.CalcScrolledPosition(column.GetPosition()).x;
        return header->ClientToScreen(
            wxPoint(left + static_cast<int>(column.width * part), header->GetClientSize().y / 2));
    }
    // The mouse and the keys as the display delivers them.
    void ClickAt(wxPoint screen, bool twice = false) {
        test::BringToFront(frame);
        wxUIActionSimulator sim;
        sim.MouseMove(screen);
        gui::ProcessPendingEvents();
        if (twice)
            sim.MouseDblClick();
        else
            sim.MouseClick();
        gui::ProcessPendingEvents();
    }
    void Type(int key) {
        wxUIActionSimulator sim;
        sim.Char(key);
        gui::ProcessPendingEvents();
    }
    bool WaitFor(const std::function<bool()>& done) { return test::PumpUntil(done, std::chrono::seconds(10)); }

    RulesStore store;
    ScopedRulesStoreInjection useStore{store};
    test::ScriptedPrompts prompts;
    SessionTrafficWindow window;
    std::vector<std::unique_ptr<TransactionRecord>> records;
    int findPresses = 0;  // Find Next presses that reached the button
    wxFrame* frame = nullptr;
    CGridControl* grid = nullptr;
};

// Draws nothing but captions, counting the rows it is asked about.
class CountingCells final : public ReportCellSource {
public:
    CellStyle Look(const ReportRecord& record, int) const override {
        seen.push_back(&record);
        return {};
    }
    std::string Tooltip(const ReportRecord&, int) const override { return {}; }
    std::string Badge(const ReportRecord&, int) const override { return {}; }
    std::string ButtonLabel(const ReportRecord&, int) const override { return {}; }
    int Marker(const ReportRecord&, int) const override { return -1; }
    mutable std::vector<const ReportRecord*> seen;
};

// Columns "C0", "C1" and "C2" showing items 0 to 2.
void AddThreeColumns(ReportModel& model, int width) {
    for (int i = 0; i < 3; ++i) {
        ReportColumn column;
        column.ItemIndex = i;
        column.Caption = "C" + std::to_string(i);
        column.Width = width;
        model.AddColumn(column);
    }
}

TEST(ReportViewWindow, OnlyTheRowsOnScreenOfAHundredThousandAreDrawn) {
    CORVANE_REQUIRE_DISPLAY();
    ReportModel model;
    AddThreeColumns(model, ReportColumn{}.Width);
    std::vector<ReportRecord*> rows;
    for (int i = 0; i < 100000; ++i)
        rows.push_back(&model.AddRecord(std::make_unique<ValueRecord>(std::vector<std::string>{
            std::to_string(i), "x", "y"})));
    model.Populate();
    CountingCells cells;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "report", wxDefaultPosition, wxSize(600, 400));
    auto* view = new CReportView(frame, wxID_ANY, model, cells);
    frame->Show();
    gui::ProcessPendingEvents();
    view->SyncRows();
    EXPECT_EQ(view->GetNumberRows(), 100000);
    EXPECT_EQ(view->GetTable()->GetValue(99999, 0), "99999") << "values come from the model";
    cells.seen.clear();
    view->GetGridWindow()->Refresh();
    view->Update();
    gui::ProcessPendingEvents();
    // However often the window painted meanwhile, only the rows on screen were asked for.
    const size_t page = static_cast<size_t>(view->GetGridWindow()->GetClientSize().y / view->GetDefaultRowSize() + 2);
    const std::set<const ReportRecord*> drawn(cells.seen.begin(), cells.seen.end());
    EXPECT_GT(drawn.size(), 0u);
    EXPECT_LE(drawn.size(), page) << "a page of rows, not the whole table";

    view->ScrollRowToTop(50000);
    cells.seen.clear();
    view->GetGridWindow()->Refresh();
    view->Update();
    gui::ProcessPendingEvents();
    ASSERT_FALSE(cells.seen.empty());
    for (const ReportRecord* r : cells.seen)
        EXPECT_TRUE(r == rows[50000] || model.FindShownRow(r) > 49900) << "only rows near the scroll position";
    EXPECT_EQ(view->TopRow(), 50000);
    frame->Destroy();
    gui::ProcessPendingEvents();
}

// Draws the caption "changed" in red, and counts the rows it is asked about.
class MarkingCells final : public ReportCellSource {
public:
    CellStyle Look(const ReportRecord& record, int itemIndex) const override {
        seen.push_back(&record);
        return record.Caption(itemIndex) == "changed" ? CellStyle{0x0000FF, true} : CellStyle{};
    }
    std::string Tooltip(const ReportRecord&, int) const override { return {}; }
    std::string Badge(const ReportRecord&, int) const override { return {}; }
    std::string ButtonLabel(const ReportRecord&, int) const override { return {}; }
    int Marker(const ReportRecord&, int) const override { return -1; }
    mutable std::vector<const ReportRecord*> seen;
};

// Whether the row's band of the window shows the red of a "changed" caption.
bool RowShowsRed(CReportView& view, int row) {
    const wxRect cell = view.CellToRect(row, 0);
    int x = 0, top = 0;
    view.CalcScrolledPosition(0, cell.y, &x, &top);
    const wxImage image = test::CaptureClient(view.GetGridWindow());
    for (int y = std::max(0, top); y < top + cell.height && y < image.GetHeight(); ++y)
        for (int px = 0; px < std::min(120, image.GetWidth()); ++px)
            if (image.GetRed(px, y) == 255 && image.GetGreen(px, y) == 0 && image.GetBlue(px, y) == 0) return true;
    return false;
}

TEST(ReportViewWindow, ATickRepaintsOnlyTheRowsOnScreenThatChanged) {
    CORVANE_REQUIRE_DISPLAY();
    ReportModel model;
    AddThreeColumns(model, 120);
    std::vector<ValueRecord*> rows;
    auto add = [&](const std::string& name) {
        auto record = std::make_unique<ValueRecord>(std::vector<std::string>{name, "x", "y"});
        rows.push_back(record.get());
        model.AddRecord(std::move(record));
    };
    for (int i = 0; i < 200; ++i) add("r" + std::to_string(1000 + i));
    model.SetSortOrder({ReportSortKey{0, true}});
    model.Populate();
    MarkingCells cells;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "report", wxDefaultPosition, wxSize(600, 400));
    auto* view = new CReportView(frame, wxID_ANY, model, cells);
    frame->Show();
    view->SyncRows();
    wxWindow* window = view->GetGridWindow();
    int paints = 0;
    int widestPaint = 0;  // the widest area any paint covered
    window->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        ++paints;
        widestPaint = std::max(widestPaint, window->GetUpdateRegion().GetBox().width);
        event.Skip();
    });
    // Settled: the paints asked for so far are done before anything is counted.
    auto settle = [&] {
        for (int i = 0; i < 10; ++i) {
            gui::ProcessPendingEvents();
            window->Update();
            wxMilliSleep(10);
        }
    };
    settle();
    const int page = window->GetClientSize().y / view->GetDefaultRowSize();
    ASSERT_GT(page, 5);
    ASSERT_LT(page, 150) << "the rows below the page are off screen";
    // One refresh tick: the model populates, the view syncs, the window paints what it was told to.
    auto tick = [&] {
        paints = 0;
        cells.seen.clear();
        // As the grid's owner does: the page's top row is where the user left it.
        model.SetTopRowIndex(view->TopRow());
        model.Populate();
        view->SyncChangedRows();
        gui::ProcessPendingEvents();
        window->Update();
        gui::ProcessPendingEvents();
    };

    tick();
    EXPECT_EQ(paints, 0) << "nothing changed: the page is not repainted";
    EXPECT_TRUE(cells.seen.empty());

    rows[150]->SetText(0, "r1150 changed");
    model.MarkRecordChanged(rows[150]);
    tick();
    EXPECT_TRUE(cells.seen.empty()) << "a changed row off screen repaints nothing";

    // Before the tick files it, the change asks for its row on screen at once.
    rows[2]->SetText(0, "changed");
    model.MarkRecordChanged(rows[2]);
    paints = 0;
    cells.seen.clear();
    view->RefreshChangedRows();
    window->Update();
    ASSERT_FALSE(cells.seen.empty()) << "the changed row on screen repaints now";
    for (const ReportRecord* r : cells.seen) EXPECT_EQ(r, rows[2]) << "and no other row";
    EXPECT_TRUE(RowShowsRed(*view, 2)) << "the changed caption is drawn in its row";

    // The tick sorts the row to its new place above the page ("changed"
    // before every "r…"); the page follows its top record, and the rows
    // below the one that left show the next records and repaint.
    tick();
    ASSERT_EQ(model.ShownRowAt(0).Record, rows[2]);
    EXPECT_EQ(view->TopRow(), 1) << "the page follows its top record";
    std::set<const ReportRecord*> drawn(cells.seen.begin(), cells.seen.end());
    EXPECT_EQ(drawn.count(rows[3]), 1u);
    EXPECT_EQ(drawn.count(rows[2]), 0u) << "it is above the page now";
    EXPECT_EQ(view->GetTable()->GetValue(3, 0), "r1003");

    // New rows among the old: the table takes them and the page shows them.
    add("r1000a");
    add("r1200");
    tick();
    EXPECT_EQ(view->GetNumberRows(), 202);
    EXPECT_EQ(view->GetTable()->GetValue(2, 0), "r1000a");
    drawn = {cells.seen.begin(), cells.seen.end()};
    EXPECT_EQ(drawn.count(rows[200]), 1u) << "the new row on screen is drawn";
    // The last row scrolls into view: the scroll range took the new rows.
    view->EnsureRowVisible(201);
    settle();
    EXPECT_EQ(view->TopRow(), 202 - page);
    EXPECT_EQ(view->GetTable()->GetValue(201, 0), "r1200");
    view->ScrollRowToTop(0);
    settle();
    EXPECT_TRUE(RowShowsRed(*view, 0)) << "the moved row is drawn at its new place";

    // Rows that land below the page only move the scroll range: the window
    // is not repainted at all, and the new rows are there to scroll to.
    tick();
    add("r1300");
    add("r1301");
    widestPaint = 0;
    tick();
    EXPECT_EQ(view->GetNumberRows(), 204);
    // GTK's overlay scroll bar lies over the window's right edge, and its
    // new thumb may repaint that strip; no row is repainted across.
    EXPECT_LT(widestPaint, window->GetClientSize().x / 4) << "appended rows off screen repaint no row";
    view->EnsureRowVisible(203);
    settle();
    EXPECT_EQ(view->TopRow(), 204 - page);
    EXPECT_EQ(view->GetTable()->GetValue(203, 0), "r1301");

    // At the end of the list, a row leaving above the page pulls the scroll
    // position back with the list: what the window shows is what a full
    // repaint draws.
    tick();
    model.SetFilterText("r");
    tick();
    settle();
    ASSERT_EQ(view->GetNumberRows(), 203);
    EXPECT_EQ(view->TopRow(), 203 - page);
    // Left of the overlay scroll bar, which fades on its own.
    const wxRect band(0, 0, window->GetClientSize().x - 20, window->GetClientSize().y);
    const wxImage shown = test::CaptureClient(window).GetSubImage(band);
    window->Refresh();
    settle();
    const wxImage full = test::CaptureClient(window).GetSubImage(band);
    ASSERT_EQ(full.GetSize(), shown.GetSize());
    const size_t bytes = static_cast<size_t>(band.width) * static_cast<size_t>(band.height) * 3;
    EXPECT_EQ(std::memcmp(full.GetData(), shown.GetData(), bytes), 0) << "the rows on screen show their records";
    frame->Destroy();
    gui::ProcessPendingEvents();
}

TEST(ReportViewWindow, PinnedRowsLieInStripsAboveAndBelowTheGridInItsColumns) {
    CORVANE_REQUIRE_DISPLAY();
    ReportModel model;
    AddThreeColumns(model, 120);
    std::vector<ReportRecord*> body;
    for (int i = 0; i < 200; ++i)
        body.push_back(&model.AddRecord(
            std::make_unique<ValueRecord>(std::vector<std::string>{"r" + std::to_string(i), "x", "y"})));
    model.AddHeaderRecord(std::make_unique<ValueRecord>(std::vector<std::string>{"H0", "first", "pinned"}));
    model.AddHeaderRecord(std::make_unique<ValueRecord>(std::vector<std::string>{"H1", "second", "pinned"}));
    model.AddFooterRecord(std::make_unique<ValueRecord>(std::vector<std::string>{"Total", "200", "rows"}));
    model.Populate();
    CountingCells cells;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "report", wxDefaultPosition, wxSize(600, 400));
    auto* view = new CReportView(frame, wxID_ANY, model, cells);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(view, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Show();
    gui::ProcessPendingEvents();
    view->SyncRows();
    frame->Layout();
    gui::ProcessPendingEvents();

    // The pinned rows are no table rows: every row number still counts body rows.
    EXPECT_EQ(view->GetNumberRows(), 200);
    EXPECT_EQ(view->GetTable()->GetValue(0, 0), "r0");
    view->ClickRow(3, false, false);
    EXPECT_EQ(model.FocusedRecord(), body[3]);
    view->ScrollRowToTop(100);
    gui::ProcessPendingEvents();
    EXPECT_EQ(view->TopRow(), 100);

    // The header strip lies above the grid, two rows tall, and stays there
    // while the body scrolls.
    wxWindow* above = view->HeaderStrip();
    ASSERT_NE(above, nullptr);
    EXPECT_TRUE(above->IsShown());
    EXPECT_EQ(above->GetClientSize().y, 2 * view->GetDefaultRowSize());
    EXPECT_LE(above->GetPosition().y + above->GetSize().y, view->GetPosition().y);

    // The footer strip lies under the grid, one row tall.
    wxWindow* strip = view->FooterStrip();
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->IsShown());
    EXPECT_EQ(strip->GetClientSize().y, view->GetDefaultRowSize());
    EXPECT_GE(strip->GetPosition().y, view->GetPosition().y + view->GetSize().y);
    const wxColour band = gui::ToColour(view->Colors().groupBoxBack);
    const wxColour text = gui::ToColour(view->Colors().windowText);
    EXPECT_EQ(test::WaitForPixel(strip, [](wxSize size) { return wxPoint(size.x - 3, size.y / 2); }, band), band)
        << "the strip's background is the band's colour";
    EXPECT_TRUE(test::ShowsColour(strip, text)) << "the footer's captions are drawn";
    EXPECT_EQ(test::WaitForPixel(above, [](wxSize size) { return wxPoint(size.x - 3, 2); }, band), band)
        << "the header rows sit on the band's colour too";
    EXPECT_TRUE(test::ShowsColour(above, text)) << "the header rows' captions are drawn";
    EXPECT_TRUE(test::KeepScreenshot(frame, "report-pinned-rows"));

    // Without pinned rows the strips go, and the grid takes their room.
    const int gridHeight = view->GetSize().y;
    model.ClearPinnedRecords();
    view->SyncRows();
    gui::ProcessPendingEvents();
    EXPECT_FALSE(above->IsShown());
    EXPECT_FALSE(strip->IsShown());
    EXPECT_EQ(view->GetSize().y, gridHeight + 3 * view->GetDefaultRowSize());
    frame->Destroy();
    gui::ProcessPendingEvents();
}

TEST_F(GridWindowTest, RowsShowTheirCellsAndABrokenTransactionsStatusIsRedAndBold) {
    AddMixed();
    TransactionRecord& broken = Add("down.test", "/broken", "", "");
    broken.IsError = 1;
    broken.ProblemKind = kProblemNoResponse;
    grid->ApplyHighlighting(broken);
    EXPECT_EQ(grid->ShownRowCount(), 0) << "rows reach the table at the commit";
    Commit();
    ASSERT_EQ(grid->ShownRowCount(), 6);
    EXPECT_EQ(grid->View().GetNumberRows(), 6);
    EXPECT_EQ(ShownPaths(), (std::vector<std::string>{"/a.json", "/index.html", "/logo.png", "/b.json", "/page.jsonp",
                                                      "/broken"}));
    wxGridTableBase* table = grid->View().GetTable();
    EXPECT_EQ(table->GetValue(0, Col(GridField::Number)), "1");
    EXPECT_EQ(table->GetValue(1, Col(GridField::Url)), "http://www.test/index.html");
    EXPECT_EQ(table->GetValue(2, Col(GridField::Domain)), "img.test");
    EXPECT_EQ(table->GetColLabelValue(Col(GridField::Url)), "Url");

    const int statusItem = grid->Traffic().ColumnByField(GridField::Status);
    const CellStyle look = grid->Look(*RowOf(broken), statusItem);
    EXPECT_EQ(look, (CellStyle{kErrorTextColor, true}));
    EXPECT_FALSE(grid->Tooltip(*RowOf(broken), statusItem).empty()) << "the problem tooltip";
    EXPECT_EQ(grid->Look(*RowOf(*records[0]), statusItem), CellStyle{});

    // The red reaches the screen as red (red is the low byte of the value).
    grid->View().GetGridWindow()->SetFocus();
    grid->SelectRow(0, false);
    broken.StatusCode = "502";
    grid->Traffic().UpdateTransactionRow(broken);
    grid->RedrawRows();
    EXPECT_TRUE(test::ShowsColour(grid->View().GetGridWindow(), wxColour(0xC6, 0x20, 0x20)))
        << "the status text is drawn red";
    EXPECT_TRUE(test::KeepScreenshot(frame, "grids-main"));
}

TEST_F(GridWindowTest, AProfileRuleColoursItsCellsAndARuleChangeRecoloursEveryRow) {
    store.Catalog.Profiles[0].HighlightingRules = {Rule(GridField::Domain, 0, "api.test", 0x123456, 1)};
    AddMixed();
    Commit();
    const int domain = grid->Traffic().ColumnByField(GridField::Domain);
    const int url = grid->Traffic().ColumnByField(GridField::Url);
    EXPECT_EQ(grid->Look(*RowOf(*records[0]), domain), (CellStyle{0x123456, true}));
    EXPECT_EQ(grid->Look(*RowOf(*records[3]), domain), (CellStyle{0x123456, true}));
    EXPECT_EQ(grid->Look(*RowOf(*records[1]), domain), CellStyle{});
    EXPECT_EQ(grid->Look(*RowOf(*records[0]), url), CellStyle{}) << "only the named cell";

    store.Catalog.Profiles[0].HighlightingRules = {Rule(GridField::Domain, 0, "www.test", 0x00AA00)};
    grid->ReapplyHighlighting();
    for (int i : {0, 3}) EXPECT_EQ(grid->Look(*RowOf(*records[static_cast<size_t>(i)]), domain), CellStyle{});
    for (int i : {1, 4})
        EXPECT_EQ(grid->Look(*RowOf(*records[static_cast<size_t>(i)]), domain), (CellStyle{0x00AA00, false}));
}

// The picker lights the row under the pointer, is at least as wide as its
// button and as tall as the rows it offers (a longer list, a taller picker).
TEST_F(GridWindowTest, TheFieldPickerLightsTheRowUnderThePointerAndFitsItsRows) {
    AddMixed();
    Commit();
    CFiltersDlg& bar = grid->FilterBar();
    bar.OpenPicker(2);
    CFilterFieldsDlg* picker = bar.Picker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(WaitFor([&] { return picker->IsShownOnScreen(); }));
    CFilterPickerListBox* list = picker->ListBox();
    ASSERT_EQ(list->List().rows.size(), 3u);
    EXPECT_GE(picker->GetSize().x, bar.FieldButton(2)->GetSize().x) << "narrower than its button";
    const int h = list->RowHeight();
    EXPECT_LT(list->GetClientSize().y, 6 * h) << "rows of nothing under three domains";
    EXPECT_GE(list->GetClientSize().y, 3 * h) << "the rows do not fit";

    const ReportColors& colors = ReportThemeColors(GetAppTheme());
    const wxColour hot = gui::ToColour(PickRowColorsFor(kPickRowSelectable, false, true, colors).back);
    const wxColour plain = gui::ToColour(PickRowColorsFor(kPickRowSelectable, false, false, colors).back);
    ASSERT_NE(hot, plain);
    wxUIActionSimulator sim;
    sim.MouseMove(list->ClientToScreen(wxPoint(list->GetClientSize().x / 2, h + h / 2)));
    ASSERT_TRUE(WaitFor([&] { return list->HotRow() == 1; })) << "the pointer's row is not hot";
    EXPECT_EQ(test::WaitForPixel(list, [&](wxSize) { return wxPoint(4, h + h / 2); }, hot), hot);
    EXPECT_EQ(test::WaitForPixel(list, [&](wxSize) { return wxPoint(4, h / 2); }, plain), plain);
    EXPECT_TRUE(test::KeepScreenshot(picker, "grids-domain-picker-hot-row"));
    sim.MouseMove(list->ClientToScreen(wxPoint(list->GetClientSize().x / 2, h / 2)));
    ASSERT_TRUE(WaitFor([&] { return list->HotRow() == 0; })) << "the light follows the pointer";
    EXPECT_EQ(test::WaitForPixel(list, [&](wxSize) { return wxPoint(4, h + h / 2); }, plain), plain);
    const int fewHeight = picker->GetClientSize().y;
    picker->Dismiss();
    gui::ProcessPendingEvents();

    for (int i = 0; i < 20; ++i) Add("host" + std::to_string(i) + ".test", "/", "text/plain");
    Commit();
    bar.OpenPicker(2);
    ASSERT_NE(bar.Picker(), nullptr);
    EXPECT_GT(bar.Picker()->GetClientSize().y, fewHeight) << "23 domains in a picker made for 3";
}

// The type picker's chips are drawn in the bar's colours: a faint fill, a
// stronger one under the pointer, the accent once checked.
TEST_F(GridWindowTest, TheTypeChipsAreDrawnInTheBarsColours) {
    AddMixed();
    Commit();
    CFiltersDlg& bar = grid->FilterBar();
    const ReportColors& colors = ReportThemeColors(GetAppTheme());
    const bool dark = GetAppTheme() == kThemeDark;
    const auto chipNamed = [&](const char* title) -> CFilterChipButton* {
        for (CFilterChipButton* chip : bar.Picker()->ChipButtons())
            if (chip->GetLabel() == title) return chip;
        return nullptr;
    };
    // Inside the frame, left of the text.
    const auto fill = [](wxSize size) { return wxPoint(4, size.y / 2); };
    bar.OpenPicker(3);
    ASSERT_NE(bar.Picker(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return bar.Picker()->IsShownOnScreen(); }));
    CFilterChipButton* xml = chipNamed("XML");
    ASSERT_NE(xml, nullptr);
    const wxColour normal = gui::ToColour(FilterChipColorsFor(false, false, dark, colors).back);
    const wxColour hot = gui::ToColour(FilterChipColorsFor(false, true, dark, colors).back);
    const wxColour checked = gui::ToColour(FilterChipColorsFor(true, false, dark, colors).back);
    EXPECT_EQ(test::WaitForPixel(xml, fill, normal), normal);
    wxUIActionSimulator sim;
    const wxPoint middle = xml->ClientToScreen(wxPoint(xml->GetClientSize().x / 2, xml->GetClientSize().y / 2));
    sim.MouseMove(wxPoint(bar.Picker()->ClientToScreen(wxPoint(2, 0)).x, middle.y));
    gui::ProcessPendingEvents();
    sim.MouseMove(middle);
    ASSERT_TRUE(WaitFor([&] { return xml->IsHot(); })) << "the chip never saw the pointer";
    EXPECT_EQ(test::WaitForPixel(xml, fill, hot), hot);
    EXPECT_TRUE(test::KeepScreenshot(bar.Picker(), "grids-type-picker-hot-chip"));
    bar.Picker()->Dismiss();
    gui::ProcessPendingEvents();

    grid->SetColumnFilter(grid->Traffic().ColumnByField(GridField::TypeCategory), "xml");
    bar.OpenPicker(3);
    ASSERT_NE(bar.Picker(), nullptr);
    CFilterChipButton* chosen = chipNamed("XML");
    ASSERT_NE(chosen, nullptr);
    ASSERT_TRUE(chosen->GetValue());
    EXPECT_EQ(test::WaitForPixel(chosen, fill, checked), checked);
}

// Delete on the focused button of an active filter clears the filter, as
// its clear glyph does, and the grid's owner hears of the change.
TEST_F(GridWindowTest, DeleteOnTheFocusedFilterButtonClearsItsFilter) {
    AddMixed();
    Commit();
    int changes = 0;
    grid->SetColumnFiltersChanged([&] { ++changes; });
    grid->SetColumnFilter(grid->Traffic().ColumnByField(GridField::Domain), "www.test");
    ASSERT_EQ(grid->ShownRowCount(), 2);
    ASSERT_EQ(changes, 1);
    CMyButton* domain = grid->FilterBar().FieldButton(2);
    ASSERT_TRUE(domain->IsActive());
    test::BringToFront(frame);
    wxUIActionSimulator sim;
    sim.MouseMove(domain->ClientToScreen(wxPoint(4, domain->GetClientSize().y / 2)));
    domain->SetFocus();
    ASSERT_TRUE(WaitFor([&] { return wxWindow::FindFocus() == domain; })) << "the button takes no focus";
    sim.Char(WXK_DELETE);
    EXPECT_TRUE(WaitFor([&] { return grid->ShownRowCount() == 5; })) << "Delete left the filter";
    EXPECT_FALSE(domain->IsActive());
    EXPECT_EQ(grid->ColumnFilter(grid->Traffic().ColumnByField(GridField::Domain)), "");
    EXPECT_EQ(changes, 2);
    // On an inactive button Delete does nothing.
    sim.Char(WXK_DELETE);
    gui::ProcessPendingEvents();
    EXPECT_EQ(changes, 2);
}

TEST_F(GridWindowTest, TheTypeChipTheDomainPickerAndTheSearchBoxEachLeaveTheirRows) {
    AddMixed();
    Commit();
    CFiltersDlg& bar = grid->FilterBar();

    // Type chips: "JSON" keeps the two JSON rows, not the jsonp script.
    bar.OpenPicker(3);
    ASSERT_NE(bar.Picker(), nullptr);
    ASSERT_TRUE(bar.Picker()->IsChipFace());
    EXPECT_TRUE(test::KeepScreenshot(bar.Picker(), "grids-type-picker"));
    EXPECT_GE(bar.Picker()->ChipButtons().size(), 10u) << "every type chip";
    CFilterChipButton* json = nullptr;
    for (CFilterChipButton* chip : bar.Picker()->ChipButtons())
        if (chip->GetLabel() == "JSON") json = chip;
    ASSERT_NE(json, nullptr);
    wxCommandEvent toggle(wxEVT_TOGGLEBUTTON, json->GetId());
    toggle.SetEventObject(json);
    json->ProcessWindowEvent(toggle);
    gui::ProcessPendingEvents();
    EXPECT_EQ(bar.Picker(), nullptr) << "a choice closes the picker";
    EXPECT_EQ(ShownPaths(), (std::vector<std::string>{"/a.json", "/b.json"}));
    EXPECT_EQ(bar.FieldButton(3)->Caption(), "JSON");
    EXPECT_FALSE(bar.FilteredOutIndicator()->IsShown()) << "rows the grid's own filters hide are not filtered out";
    // The clear zone brings every row back.
    CMyButton* typeButton = bar.FieldButton(3);
    typeButton->ClickAt(typeButton->ClearZone().GetPosition() + wxPoint(2, 2));
    gui::ProcessPendingEvents();
    EXPECT_EQ(grid->ShownRowCount(), 5);
    EXPECT_EQ(bar.FieldButton(3)->Caption(), "All types");

    // Domains: typed into the picker's search box, chosen with Enter.
    bar.OpenPicker(2);
    CFilterFieldsDlg* picker = bar.Picker();
    ASSERT_NE(picker, nullptr);
    ASSERT_NE(picker->SearchBox(), nullptr);
    EXPECT_EQ(picker->ListBox()->List().rows.size(), 3u) << "each domain once";
    EXPECT_TRUE(test::KeepScreenshot(picker, "grids-domain-picker"));
    picker->SetSearchText("www");
    gui::ProcessPendingEvents();
    ASSERT_EQ(picker->ListBox()->List().rows.size(), 1u);
    if (picker->ListBox()->List().selected < 0) picker->ListBox()->MoveSelection(1);
    wxKeyEvent enter(wxEVT_KEY_DOWN);
    enter.m_keyCode = WXK_RETURN;
    enter.SetEventObject(picker->SearchBox());
    picker->SearchBox()->ProcessWindowEvent(enter);
    gui::ProcessPendingEvents();
    EXPECT_EQ(ShownPaths(), (std::vector<std::string>{"/index.html", "/page.jsonp"}));
    grid->SetColumnFilter(grid->Traffic().ColumnByField(GridField::Domain), {});
    EXPECT_EQ(grid->ShownRowCount(), 5);

    // The search box: any visible cell, ignoring case.
    bar.SearchBox()->SetValue("LOGO");
    gui::ProcessPendingEvents();
    EXPECT_EQ(ShownPaths(), (std::vector<std::string>{"/logo.png"}));
    bar.SearchBox()->SetValue("");
    gui::ProcessPendingEvents();
    EXPECT_EQ(grid->ShownRowCount(), 5);
}

// The type picker, opened by a click on its button, goes on Escape wherever
// the pointer is and on a click outside it, choosing nothing: the display
// has no window manager, so the picker is never activated and its chips
// take no keys of their own.
TEST_F(GridWindowTest, TheTypePickerClosesOnEscapeOrAClickOutsideWithoutChoosing) {
    AddMixed();
    Commit();
    CFiltersDlg& bar = grid->FilterBar();
    enum class Way { EscapeOverTheGrid, EscapeOverThePicker, ClickOnTheGrid };
    const struct {
        const char* name;
        Way way;
    } kWays[] = {{"Escape over the grid", Way::EscapeOverTheGrid},
                 {"Escape over the picker", Way::EscapeOverThePicker},
                 {"a click on the grid", Way::ClickOnTheGrid}};
    wxUIActionSimulator sim;
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        test::PressControl(*bar.FieldButton(3));
        ASSERT_TRUE(WaitFor([&] { return bar.Picker() && bar.Picker()->IsShownOnScreen(); })) << "it never opened";
        ASSERT_TRUE(bar.Picker()->IsChipFace());
        CFilterFieldsDlg* picker = bar.Picker();
        const wxPoint inGrid = CellOnScreen(1, Col(GridField::Method));
        const wxPoint inPicker = picker->GetScreenRect().GetBottomRight() - wxPoint(3, 3);
        sim.MouseMove(way.way == Way::EscapeOverThePicker ? inPicker : inGrid);
        gui::ProcessPendingEvents();
        if (way.way == Way::ClickOnTheGrid)
            sim.MouseClick();
        else
            sim.Char(WXK_ESCAPE);
        EXPECT_TRUE(WaitFor([&] { return bar.Picker() == nullptr; })) << "the picker stays open";
        EXPECT_EQ(grid->ShownRowCount(), 5) << "no type was chosen";
        EXPECT_EQ(bar.FieldButton(3)->Caption(), "All types");
        if (bar.Picker()) bar.Picker()->Dismiss();
        gui::ProcessPendingEvents();
    }
}

TEST_F(GridWindowTest, ClickingTheCheckedTypeChipKeepsThePickerOpenAndTheFilterAsItIs) {
    AddMixed();
    Commit();
    CFiltersDlg& bar = grid->FilterBar();
    const auto chipNamed = [&](const char* title) -> CFilterChipButton* {
        for (CFilterChipButton* chip : bar.Picker()->ChipButtons())
            if (chip->GetLabel() == title) return chip;
        return nullptr;
    };
    // A chip clicked as the mouse does it; true once its click went through:
    // the chip told of it, or the picker closed.
    const auto clickChip = [&](const char* title) {
        CFilterChipButton* chip = chipNamed(title);
        if (!chip) return false;
        auto clicks = std::make_shared<int>(0);
        auto entered = std::make_shared<bool>(false);
        chip->Bind(wxEVT_TOGGLEBUTTON, [clicks](wxCommandEvent& e) {
            ++*clicks;
            e.Skip();
        });
        chip->Bind(wxEVT_ENTER_WINDOW, [entered](wxMouseEvent& e) {
            *entered = true;
            e.Skip();
        });
        const wxPoint middle = chip->ClientToScreen(wxPoint(chip->GetClientSize().x / 2, chip->GetClientSize().y / 2));
        // The picker's margin beside the chip: the display's focus follows
        // the pointer, and a pointer off the picker closes it.
        const wxPoint outside(bar.Picker()->ClientToScreen(wxPoint(2, 0)).x, middle.y);
        wxUIActionSimulator sim;
        // From outside the chip, so that it sees the pointer come in; a
        // crossing the display did not report is made again.
        bool in = false;
        for (int attempt = 0; attempt < 3 && !in; ++attempt) {
            sim.MouseMove(outside);
            gui::ProcessPendingEvents();
            sim.MouseMove(middle);
            in = WaitFor([&] { return *entered || bar.Picker() == nullptr; });
        }
        if (!in) return false;
        // A press the display never delivered to the chip (the picker's grab
        // was still being set up) is made again; a press the chip got and did
        // not turn into a click is the chip's fault and is not retried.
        auto pressed = std::make_shared<bool>(false);
        chip->Bind(wxEVT_LEFT_DOWN, [pressed](wxMouseEvent& e) {
            *pressed = true;
            e.Skip();
        });
        for (int attempt = 0; attempt < 3 && !*pressed && bar.Picker() != nullptr; ++attempt) {
            sim.MouseClick();
            test::PumpUntil([&] { return *pressed || bar.Picker() == nullptr; }, std::chrono::seconds(3));
        }
        const bool clicked = WaitFor([&] { return *clicks > 0 || bar.Picker() == nullptr; });
        // What the click posted is handled before anyone looks.
        for (int i = 0; i < 3; ++i) gui::ProcessPendingEvents();
        return clicked;
    };

    bar.OpenPicker(3);
    ASSERT_NE(bar.Picker(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return bar.Picker()->IsShownOnScreen(); }));
    ASSERT_TRUE(clickChip("JSON"));
    ASSERT_TRUE(WaitFor([&] { return bar.Picker() == nullptr; })) << "a new choice closes the picker";
    ASSERT_EQ(ShownPaths(), (std::vector<std::string>{"/a.json", "/b.json"}));

    // Opened again, JSON is the checked chip; clicking it changes nothing.
    bar.OpenPicker(3);
    ASSERT_NE(bar.Picker(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return bar.Picker()->IsShownOnScreen(); }));
    ASSERT_NE(chipNamed("JSON"), nullptr);
    ASSERT_TRUE(chipNamed("JSON")->GetValue());
    ASSERT_TRUE(clickChip("JSON"));
    ASSERT_NE(bar.Picker(), nullptr) << "the picker stays open";
    EXPECT_TRUE(bar.Picker()->IsShownOnScreen());
    EXPECT_TRUE(chipNamed("JSON")->GetValue()) << "its chip stays checked";
    EXPECT_TRUE(test::KeepScreenshot(bar.Picker(), "grids-type-picker-checked-chip"));
    EXPECT_EQ(ShownPaths(), (std::vector<std::string>{"/a.json", "/b.json"}));
    EXPECT_EQ(bar.FieldButton(3)->Caption(), "JSON");

    // Another chip still chooses and closes.
    ASSERT_TRUE(clickChip("XML"));
    ASSERT_TRUE(WaitFor([&] { return bar.Picker() == nullptr; }));
    EXPECT_EQ(grid->ShownRowCount(), 0) << "no XML row";
    EXPECT_EQ(bar.FieldButton(3)->Caption(), "XML");
}

TEST_F(GridWindowTest, CtrlFFindsTheRowsWithAHeaderTextAndWraps) {
    AddMixed();
    // Two rows hold the text: the wrap is seen as a move back to the first.
    records[1]->Response.HeaderText = "HTTP/1.1 200 OK\r\nX-Only-Here: needle\r\n\r\n";
    records[3]->Response.HeaderText = "HTTP/1.1 200 OK\r\nX-Only-Here: needle\r\n\r\n";
    Commit();
    grid->FocusRow(0);
    CFindGridContentDlg* dialog = OpenFindDialog("x-only-here");
    ASSERT_NE(dialog, nullptr) << "Ctrl+F opens the find dialog";
    const auto pressFindNext = [&] { return PressFindNext(*dialog); };
    ASSERT_TRUE(pressFindNext()) << "the press never reached Find Next";
    EXPECT_TRUE(WaitFor([&] { return grid->FocusedRow() == 1; })) << grid->FocusedRow();
    EXPECT_EQ(grid->SelectedRecords(), (std::vector<TransactionRecord*>{records[1].get()}));
    EXPECT_TRUE(test::KeepScreenshot(dialog, "grids-find-dialog"));
    ASSERT_TRUE(pressFindNext());
    EXPECT_TRUE(WaitFor([&] { return grid->FocusedRow() == 3; })) << grid->FocusedRow();
    EXPECT_EQ(grid->SelectedRecords(), (std::vector<TransactionRecord*>{records[3].get()}));
    // Again: nothing below the second, so the search wraps to the top and
    // finds the first again, with no box on the way.
    ASSERT_TRUE(pressFindNext());
    EXPECT_TRUE(WaitFor([&] { return grid->FocusedRow() == 1; })) << grid->FocusedRow();
    EXPECT_EQ(grid->SelectedRecords(), (std::vector<TransactionRecord*>{records[1].get()}));
    EXPECT_TRUE(prompts.boxes.empty());
    // F3 repeats; a text no row has is reported once, from the top.
    grid->FocusRow(0);
    dialog->TextBox()->SetValue("absent-text");
    ASSERT_TRUE(pressFindNext());
    ASSERT_TRUE(WaitFor([&] { return !prompts.boxes.empty(); })) << "the missing text was not reported";
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_NE(prompts.boxes[0].text.find("absent-text"), std::string::npos);
    EXPECT_EQ(grid->FocusedRow(), 0);
}

// A word only a WebSocket message capture kept compressed holds is found as
// the messages pane shows it, decoded; the row whose compressed bytes are
// the same message on a connection that agreed on no compression is passed.
TEST_F(GridWindowTest, FindNextReachesAWebSocketMessageCaptureKeptCompressed) {
    const std::string message = "{\"event\":\"hotUpdateMarker\",\"modules\":[\"./src/app.js\"]}";
    const auto webSocket = [&](const std::string& extensions) {
        return [&message, extensions](TransactionRecord& r) {
            r.IsWebsocket = 1;
            r.StatusCode = "101";
            r.Response.HeaderText = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n" +
                                    (extensions.empty() ? "" : "Sec-WebSocket-Extensions: " + extensions + "\r\n") +
                                    "\r\n";
            test::MessageDeflater deflater;
            test::AddFrame(r, false, {.OpCode = 1, .Compress = true, .Payload = deflater.Compress(message)});
            r.Response.KeptCompressedMessages = 1;
        };
    };
    AddMixed();
    Add("ws.test", "/plain", "", "101", webSocket(""));
    Add("ws.test", "/live", "", "101", webSocket("permessage-deflate"));
    Commit();
    grid->FocusRow(0);
    CFindGridContentDlg* dialog = OpenFindDialog("hotupdatemarker");
    ASSERT_NE(dialog, nullptr) << "Ctrl+F opens the find dialog";
    ASSERT_TRUE(PressFindNext(*dialog)) << "the press never reached Find Next";
    EXPECT_TRUE(WaitFor([&] { return grid->FocusedRow() == 6; })) << grid->FocusedRow();
    EXPECT_EQ(grid->SelectedRecords(), (std::vector<TransactionRecord*>{records[6].get()}));
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(GridWindowTest, HoldingCtrlFreezesTheGridAndReleasingItAddsTheHeldRows) {
    for (int i = 0; i < 30; ++i) Add("api.test", "/r" + std::to_string(i), "application/json");
    Commit();
    grid->FocusRow(12);
    const auto held = std::chrono::steady_clock::now();
    Key(wxEVT_KEY_DOWN, WXK_CONTROL, true);
    EXPECT_FALSE(grid->IsFrozen()) << "not at the press";
    ASSERT_TRUE(WaitFor([&] { return grid->IsFrozen(); }));
    // However slow the machine, the freeze never comes before the hold time.
    EXPECT_GE(std::chrono::steady_clock::now() - held, std::chrono::milliseconds(kFreezeHoldMs))
        << "not before the hold time";
    for (int i = 0; i < 10; ++i) Add("api.test", "/late" + std::to_string(i), "application/json");
    Commit();
    EXPECT_EQ(grid->ShownRowCount(), 30) << "held back while frozen";
    EXPECT_TRUE(grid->FilterBar().FrozenIndicator()->IsShown());
    EXPECT_EQ(grid->FilterBar().FrozenIndicator()->GetLabel(), "Grid frozen - 10 new");
    EXPECT_TRUE(test::KeepScreenshot(frame, "grids-frozen"));
    Key(wxEVT_KEY_UP, WXK_CONTROL);
    EXPECT_FALSE(grid->IsFrozen());
    EXPECT_EQ(grid->ShownRowCount(), 40);
    EXPECT_FALSE(grid->FilterBar().FrozenIndicator()->IsShown());
    EXPECT_EQ(grid->FocusedRow(), 12);
    EXPECT_EQ(grid->View().TopRow(), 12) << "the focused row stays at the top";

    // A grid that loses the focus while frozen does not wait for a release it never gets.
    Key(wxEVT_KEY_DOWN, WXK_CONTROL, true);
    ASSERT_TRUE(WaitFor([&] { return grid->IsFrozen(); }));
    wxFocusEvent lost(wxEVT_KILL_FOCUS, grid->View().GetGridWindow()->GetId());
    lost.SetEventObject(grid->View().GetGridWindow());
    grid->View().GetGridWindow()->ProcessWindowEvent(lost);
    EXPECT_FALSE(grid->IsFrozen());
    EXPECT_FALSE(grid->FilterBar().FrozenIndicator()->IsShown());

    // Ctrl as part of a shortcut does not freeze. The A follows at once: on
    // a loaded machine a pump between the two could outlast the hold time.
    // Once the A has stopped the hold's timer no freeze can follow, however
    // long the machine takes.
    Key(wxEVT_KEY_DOWN, WXK_CONTROL, true, false);
    Key(wxEVT_KEY_DOWN, 'A', true);
    EXPECT_FALSE(grid->FreezePending()) << "the shortcut left the hold waiting to freeze the grid";
    EXPECT_FALSE(grid->IsFrozen());
    EXPECT_EQ(grid->SelectedRowCount(), 40) << "Ctrl+A selected every row";
    Key(wxEVT_KEY_UP, WXK_CONTROL);
}

TEST_F(GridWindowTest, DeleteAsksTheOwnerToRemoveAndCtrlCCopiesTheRows) {
    AddMixed();
    Commit();
    std::vector<int> commands;
    frame->Bind(EVT_GRID_COMMAND, [&](wxCommandEvent& e) { commands.push_back(e.GetInt()); });
    grid->FocusRow(1);
    Key(wxEVT_KEY_DOWN, WXK_DELETE);
    EXPECT_EQ(commands, (std::vector<int>{kGridDeleteCommand}));
    Key(wxEVT_KEY_DOWN, 'C', true);
    ASSERT_EQ(prompts.clipboard.size(), 1u);
    EXPECT_NE(prompts.clipboard[0].find("http://www.test/index.html"), std::string::npos);
    EXPECT_EQ(prompts.clipboard[0].find("a.json"), std::string::npos) << "only the selected row";
}

TEST_F(GridWindowTest, AMovedAndResizedColumnComesBackInANewGrid) {
    test::TempDir dir;
    Registry registry(dir.path());
    AddMixed();
    Commit();
    CReportView& view = grid->View();
    const int domainCol = Col(GridField::Domain);
    // The user drags "Domain" to the front and widens it.
    view.SetColPos(domainCol, 0);
    wxGridEvent move(view.GetId(), wxEVT_GRID_COL_MOVE, &view, -1, domainCol);
    view.ProcessWindowEvent(move);
    gui::ProcessPendingEvents();
    EXPECT_EQ(Col(GridField::Domain), 0);
    view.SetColSize(0, view.FromDIP(333));
    wxGridSizeEvent size(view.GetId(), wxEVT_GRID_COL_SIZE, &view, 0);
    view.ProcessWindowEvent(size);
    EXPECT_EQ(grid->Traffic().Grid().Model().FindColumn(grid->Traffic().ColumnByField(GridField::Domain))->Width, 333);
    ASSERT_TRUE(grid->SaveLayout(registry));

    auto* again = CreateOutgoingGrid(frame, wxID_ANY, prompts);
    ASSERT_TRUE(again->RestoreLayout(registry));
    EXPECT_EQ(again->View().ColumnOfItem(again->Traffic().ColumnByField(GridField::Domain)), 0);
    EXPECT_EQ(again->View().GetColSize(0), view.FromDIP(333));
    EXPECT_EQ(again->View().GetColLabelValue(0), "Domain");
    again->Destroy();
}

TEST_F(GridWindowTest, ResetColumnsBringsBackTheDefaultsAndAutoSizingFillsTheWidth) {
    AddMixed();
    Commit();
    CReportView& view = grid->View();
    ReportModel& model = grid->Traffic().Grid().Model();
    const int domainItem = grid->Traffic().ColumnByField(GridField::Domain);
    const int domainWidth = model.FindColumn(domainItem)->Width;
    const int domainPos = model.ColumnPosition(domainItem);
    // The user moves and widens "Domain" and sorts by it.
    view.SetColPos(Col(GridField::Domain), 0);
    wxGridEvent move(view.GetId(), wxEVT_GRID_COL_MOVE, &view, -1, Col(GridField::Domain));
    view.ProcessWindowEvent(move);
    gui::ProcessPendingEvents();
    model.FindColumn(domainItem)->Width = domainWidth + 150;
    view.SortByColumn(domainItem);
    gui::ProcessPendingEvents();
    ASSERT_EQ(Col(GridField::Domain), 0);
    ASSERT_FALSE(model.SortOrder().empty());

    grid->ResetColumns();
    gui::ProcessPendingEvents();
    EXPECT_EQ(model.ColumnPosition(domainItem), domainPos);
    EXPECT_EQ(model.FindColumn(domainItem)->Width, domainWidth);
    EXPECT_TRUE(model.SortOrder().empty()) << "no sort after a reset";
    const int markerItem = grid->Traffic().ColumnByField(GridField::Marker);
    EXPECT_EQ(model.ColumnPosition(markerItem), 0);
    EXPECT_TRUE(model.FindColumn(markerItem)->Visible);
    EXPECT_EQ(model.FindColumn(markerItem)->Width, 15);
    EXPECT_EQ(Col(GridField::Marker), 0) << "the window shows the marker first";
    EXPECT_EQ(ShownPaths(), (std::vector<std::string>{"/a.json", "/index.html", "/logo.png", "/b.json", "/page.jsonp"}))
        << "arrival order again";

    // Automatic sizing: the shown columns fill the grid window, and keep
    // filling it when the frame changes its width.
    const auto shownWidth = [&] {
        int sum = 0;
        for (int col = 0; col < view.GetNumberCols(); ++col) sum += view.GetColSize(col);
        return sum;
    };
    grid->SetAutoColumnSizing(true);
    gui::ProcessPendingEvents();
    EXPECT_TRUE(grid->IsAutoColumnSizing());
    EXPECT_NEAR(shownWidth(), view.GetGridWindow()->GetClientSize().x, view.GetNumberCols());
    frame->SetSize(wxSize(700, 420));
    frame->Layout();
    EXPECT_TRUE(test::PumpUntil([&] { return view.GetGridWindow()->GetClientSize().x <= 700; }, 2s));
    EXPECT_NEAR(shownWidth(), view.GetGridWindow()->GetClientSize().x, view.GetNumberCols());
    EXPECT_EQ(view.GetScrollRange(wxHORIZONTAL) > view.GetScrollThumb(wxHORIZONTAL), false) << "no sideways scrolling";
    grid->ResetColumns();
    EXPECT_FALSE(grid->IsAutoColumnSizing()) << "the default layout switches automatic sizing off";
}

TEST_F(GridWindowTest, ConnectionTreeModeHangsHttp2ExchangesUnderOneBoldParent) {
    for (int i = 0; i < 3; ++i) {
        TransactionRecord& r = Add("h2.test", "/h2/" + std::to_string(i), "application/json");
        r.ConnectionId = 77;
        r.ProtocolVersion = 20;
        r.Timings.sendStart = 2000 + i * 100;
        r.Timings.recvEnd = 2500 + i * 100;
    }
    Add("api.test", "/h1", "application/json");
    Commit();
    grid->SetConnectionTreeMode(true);
    gui::ProcessPendingEvents();
    ASSERT_EQ(grid->ShownRowCount(), 5) << "one parent, three children, the HTTP/1 row";
    const ReportRecord* parent = grid->View().RecordAtRow(0);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->Children().size(), 3u);
    EXPECT_EQ(grid->RecordAt(0), nullptr) << "the parent is no transaction";
    const int url = grid->Traffic().ColumnByField(GridField::Url);
    EXPECT_TRUE(grid->Look(*parent, url).bold);
    EXPECT_EQ(grid->View().GetTable()->GetValue(0, Col(GridField::Duration)), "0.700") << "2000 to 2700 ms";
    EXPECT_NE(grid->View().GetTable()->GetValue(0, Col(GridField::Url)).Find("Connection"), wxNOT_FOUND);
    grid->SetConnectionTreeMode(false);
    EXPECT_EQ(grid->ShownRowCount(), 4);
}

TEST_F(GridWindowTest, AConnectionRowFoldsByItsGlyphByTheTreeKeysAndByADoubleClick) {
    for (int i = 0; i < 3; ++i) {
        TransactionRecord& r = Add("h2.test", "/h2/" + std::to_string(i), "application/json");
        r.ConnectionId = 77;
        r.ProtocolVersion = 20;
    }
    Add("api.test", "/h1", "application/json");
    Commit();
    grid->SetConnectionTreeMode(true);
    gui::ProcessPendingEvents();
    CReportView& view = grid->View();
    ASSERT_EQ(view.GetNumberRows(), 5);
    const int url = Col(GridField::Url);
    const auto rowsShown = [&](int n) { return WaitFor([&] { return view.GetNumberRows() == n; }); };

    // The glyph, at the left of the parent's Url cell: closed, the HTTP/1
    // row moves up under the parent; open again, the children come back.
    ClickAt(CellOnScreen(0, url, 12));
    ASSERT_TRUE(rowsShown(2)) << view.GetNumberRows();
    EXPECT_EQ(view.GetTable()->GetValue(1, url), "http://api.test/h1");
    EXPECT_EQ(grid->FilteredOutCount(), 0) << "closed away, not filtered out";
    EXPECT_TRUE(test::KeepScreenshot(frame, "grids-connection-collapsed"));
    ClickAt(CellOnScreen(0, url, 12));
    ASSERT_TRUE(rowsShown(5)) << view.GetNumberRows();
    EXPECT_EQ(view.GetTable()->GetValue(1, url), "GET /h2/0  ->  200");

    // The keys on the focused parent row: Left and minus close it, Right
    // and plus open it.
    ClickAt(CellOnScreen(0, Col(GridField::Method)));
    ASSERT_TRUE(WaitFor([&] { return grid->FocusedRow() == 0; }));
    ASSERT_EQ(view.GetNumberRows(), 5) << "a click beside the glyph only selects";
    const struct {
        int key;
        int rows;
    } keys[] = {{WXK_LEFT, 2}, {WXK_RIGHT, 5}, {WXK_NUMPAD_SUBTRACT, 2}, {WXK_NUMPAD_ADD, 5}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        Type(k.key);
        EXPECT_TRUE(rowsShown(k.rows)) << view.GetNumberRows();
    }
    // On a row without children the arrows leave the rows as they are.
    ClickAt(CellOnScreen(4, Col(GridField::Method)));
    ASSERT_TRUE(WaitFor([&] { return grid->FocusedRow() == 4; }));
    Type(WXK_LEFT);
    EXPECT_EQ(view.GetNumberRows(), 5);

    // A double click anywhere on the parent row closes it, another opens it.
    ClickAt(CellOnScreen(0, Col(GridField::Method)), true);
    ASSERT_TRUE(rowsShown(2)) << view.GetNumberRows();
    // A click elsewhere first, so that the display does not take the next
    // press for a third one of the same click.
    ClickAt(CellOnScreen(1, Col(GridField::Method)));
    ASSERT_TRUE(WaitFor([&] { return grid->FocusedRow() == 1; }));
    ClickAt(CellOnScreen(0, Col(GridField::Method)), true);
    ASSERT_TRUE(rowsShown(5)) << view.GetNumberRows();
}

TEST_F(GridWindowTest, APressSelectsWhereItBeganAndTheFirstCtrlClickOfAFreezeStartsAFreshSelection) {
    AddMixed();
    Commit();
    const int method = Col(GridField::Method);
    wxUIActionSimulator sim;
    test::BringToFront(frame);

    // Pressed on the second row and let go on the fourth: the second row is
    // the selection, as the press chose it.
    sim.MouseMove(CellOnScreen(1, method));
    gui::ProcessPendingEvents();
    sim.MouseDown();
    ASSERT_TRUE(WaitFor([&] { return grid->FocusedRow() == 1; }));
    for (int step = 1; step <= 4; ++step) {
        const wxPoint from = CellOnScreen(1, method), to = CellOnScreen(3, method);
        sim.MouseMove(from + (to - from) * step / 4);
        gui::ProcessPendingEvents();
    }
    sim.MouseUp();
    // The release is in once a later click is: the rows a user sees then.
    ClickAt(CellOnScreen(4, Col(GridField::Url)) + wxPoint(0, 60));
    EXPECT_EQ(grid->SelectedRecords(), (std::vector<TransactionRecord*>{records[1].get()}));
    EXPECT_EQ(grid->FocusedRow(), 1);

    // Holding Ctrl freezes the grid; the first Ctrl+click then selects its
    // row alone, the next ones add to it.
    ClickAt(CellOnScreen(0, method));
    ASSERT_TRUE(WaitFor([&] { return grid->FocusedRow() == 0; }));
    sim.KeyDown(WXK_CONTROL);
    ASSERT_TRUE(WaitFor([&] { return grid->IsFrozen(); })) << "Ctrl held freezes the grid";
    ClickAt(CellOnScreen(2, method));
    ASSERT_TRUE(WaitFor([&] { return grid->FocusedRow() == 2; }));
    EXPECT_EQ(grid->SelectedRecords(), (std::vector<TransactionRecord*>{records[2].get()})) << "a fresh selection";
    ClickAt(CellOnScreen(4, method));
    ASSERT_TRUE(WaitFor([&] { return grid->FocusedRow() == 4; }));
    EXPECT_EQ(grid->SelectedRecords(), (std::vector<TransactionRecord*>{records[2].get(), records[4].get()}));
    sim.KeyUp(WXK_CONTROL);
    ASSERT_TRUE(WaitFor([&] { return !grid->IsFrozen(); }));
    // Outside a freeze Ctrl+click adds to the selection from the first click.
    // Holding Ctrl for the hold time freezes the grid, so the click follows
    // the Ctrl press at once, the pointer already on its row; a machine that
    // delivered it later than that froze the grid first, and the step is
    // made again.
    bool added = false;
    for (int attempt = 0; attempt < 5 && !added; ++attempt) {
        ClickAt(CellOnScreen(0, method));
        ASSERT_TRUE(WaitFor([&] { return grid->FocusedRow() == 0; }));
        sim.MouseMove(CellOnScreen(3, method));
        gui::ProcessPendingEvents();
        sim.KeyDown(WXK_CONTROL);
        sim.MouseClick();
        bool frozenAtClick = false;
        ASSERT_TRUE(WaitFor([&] {
            if (grid->FocusedRow() != 3) return false;
            frozenAtClick = grid->IsFrozen();
            return true;
        }));
        const int selected = grid->SelectedRowCount();
        sim.KeyUp(WXK_CONTROL);
        ASSERT_TRUE(WaitFor([&] { return !grid->IsFrozen(); }));
        if (frozenAtClick) continue;
        EXPECT_EQ(selected, 2);
        added = true;
    }
    EXPECT_TRUE(added) << "each Ctrl+click came in after the hold time had frozen the grid";
}

TEST_F(GridWindowTest, HeaderClicksSortAndAHiddenColumnNeitherShowsNorFilters) {
    AddMixed();
    const int sizes[] = {300, 100, 500, 200, 400};
    for (size_t i = 0; i < records.size(); ++i) {
        records[i]->Response.ContentSizeRaw = sizes[i] * 1024;
        grid->UpdateRecord(*records[i]);
    }
    Commit();
    CReportView& view = grid->View();
    const int sizeCol = Col(GridField::Size);
    // The Size caption clicked on the display, the two clicks apart so that
    // they are not taken for a double click.
    ClickAt(HeaderPoint(sizeCol, 0.3));
    ASSERT_TRUE(WaitFor([&] { return view.IsSortingBy(sizeCol); })) << "the header click did not sort";
    EXPECT_EQ(ShownPaths(), (std::vector<std::string>{"/index.html", "/b.json", "/a.json", "/page.jsonp", "/logo.png"}));
    EXPECT_TRUE(view.IsSortOrderAscending());
    ClickAt(HeaderPoint(sizeCol, 0.7));
    ASSERT_TRUE(WaitFor([&] { return !view.IsSortOrderAscending(); })) << "a second click did not reverse the sort";
    EXPECT_EQ(ShownPaths(), (std::vector<std::string>{"/logo.png", "/page.jsonp", "/a.json", "/b.json", "/index.html"}));

    // A changed row moves to its place at the next refresh tick.
    records[1]->Response.ContentSizeRaw = 900 * 1024;
    grid->UpdateRecord(*records[1]);
    grid->RequestRefresh(20);
    EXPECT_TRUE(WaitFor([&] { return ShownPaths().front() == "/index.html"; })) << ShownPaths().front();

    grid->FilterBar().SearchBox()->SetValue("IMAGE/");
    gui::ProcessPendingEvents();
    EXPECT_EQ(ShownPaths(), (std::vector<std::string>{"/logo.png"}));
    const int columns = view.GetNumberCols();
    view.SetColumnShown(grid->Traffic().ColumnByField(GridField::Type), false);
    EXPECT_EQ(view.GetNumberCols(), columns - 1);
    EXPECT_EQ(Col(GridField::Type), -1);
    EXPECT_EQ(grid->ShownRowCount(), 0) << "the hidden column's text no longer matches";
}

// One host's URLs share long beginnings: they differ only past eight or
// more common bytes, one only in case, some are the beginnings of others,
// and "_" sorts before the letters only once they are folded to lower case.
// Clicks on the URL header must show them in the order of the whole folded
// texts, equal ones in the order they came, both ways.
TEST_F(GridWindowTest, ClicksOnTheUrlHeaderSortUrlsSharingLongBeginningsByTheirWholeTextBothWays) {
    for (const char* path : {"/catalog/items/alphabet-soup", "/catalog/itemz", "/catalog/items/Beta",
                             "/catalog/items/alphabet", "/catalog/items/Alphabet-Soup", "/catalog/items",
                             "/catalog/items/alphabet-soup/2", "/catalog/items/_drafts",
                             "/catalog/items/alphabet-song", "/catalog/items/alphabet-soup"})
        Add("shop.example.test", path, "text/html");
    Commit();
    auto sortedPaths = [&](bool ascending) {
        std::vector<const TransactionRecord*> order;
        for (const auto& r : records) order.push_back(r.get());
        auto folded = [](std::string t) {
            for (char& c : t) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            return t;
        };
        std::stable_sort(order.begin(), order.end(), [&](const TransactionRecord* a, const TransactionRecord* b) {
            const int c = folded(a->Url).compare(folded(b->Url));
            return ascending ? c < 0 : c > 0;
        });
        std::vector<std::string> paths;
        for (const TransactionRecord* r : order) paths.push_back(r->UrlPath);
        return paths;
    };
    ASSERT_NE(ShownPaths(), sortedPaths(true)) << "the rows come in an order the sort changes";

    CReportView& view = grid->View();
    const int url = Col(GridField::Url);
    ASSERT_GE(url, 0);
    // The two clicks land apart so that the display does not pair them into
    // a double click.
    ClickAt(HeaderPoint(url, 0.3));
    ASSERT_TRUE(WaitFor([&] { return view.IsSortingBy(url); })) << "the click sorts by the URL column";
    EXPECT_TRUE(view.IsSortOrderAscending());
    EXPECT_EQ(ShownPaths(), sortedPaths(true));
    EXPECT_EQ(view.GetTable()->GetValue(0, url).ToStdString(), "http://shop.example.test/catalog/items")
        << "the table shows the rows in the sorted order";
    EXPECT_TRUE(test::KeepScreenshot(frame, "grids-url-sorted"));

    ClickAt(HeaderPoint(url, 0.7));
    ASSERT_TRUE(WaitFor([&] { return !view.IsSortOrderAscending(); })) << "a second click reverses the sort";
    EXPECT_TRUE(view.IsSortingBy(url));
    EXPECT_EQ(ShownPaths(), sortedPaths(false));
    EXPECT_EQ(view.GetTable()->GetValue(0, url).ToStdString(), "http://shop.example.test/catalog/itemz");
    EXPECT_TRUE(test::KeepScreenshot(frame, "grids-url-sorted-descending"));
}

TEST_F(GridWindowTest, ARedrawRequestWithinADelayPaintsThePageOnceAtItsTickAndZeroPaintsAtOnce) {
    AddMixed();
    Commit();
    wxWindow* page = grid->View().GetGridWindow();
    int paints = 0;
    // Paints made while no tick has come since `ticks` was read: on a loaded
    // machine the settle below may outlast the delay, and the tick's own
    // paint is no fault.
    uint64_t ticks = grid->RefreshTicks();
    int paintsBeforeTick = 0;
    page->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        ++paints;
        if (grid->RefreshTicks() == ticks) ++paintsBeforeTick;
        event.Skip();
    });
    auto settle = [&] {
        gui::ProcessPendingEvents();
        page->Update();
        gui::ProcessPendingEvents();
    };
    // The commit's own tick first, so that only the requests below are owed.
    ASSERT_TRUE(WaitFor([&] { return !grid->RefreshPending(); }));
    settle();
    paints = 0;
    // Capture asks with every body part; the page waits for the tick.
    ticks = grid->RefreshTicks();
    paintsBeforeTick = 0;
    for (int i = 0; i < 50; ++i) grid->RequestRefresh(150);
    settle();
    EXPECT_EQ(paintsBeforeTick, 0) << "a request within 150 ms does not repaint before its tick";
    ASSERT_TRUE(WaitFor([&] { return grid->RefreshTicks() > ticks; }));
    settle();
    EXPECT_GE(paints, 1) << "the tick repaints the page it owed";
    EXPECT_EQ(grid->RefreshTicks(), ticks + 1) << "fifty requests, one tick";
    // With no tick left owed, nothing repaints the page again.
    paints = 0;
    EXPECT_FALSE(grid->RefreshPending()) << "one tick pays the requests before it";
    settle();
    EXPECT_EQ(paints, 0) << "one tick pays the requests before it";
    grid->RequestRefresh(0);
    settle();
    EXPECT_GE(paints, 1) << "no delay repaints at once";
}

// Live capture ticks while the user reads further down: the page stays where
// the scroll took it, not where the last population left it.
TEST_F(GridWindowTest, ARefreshTickKeepsThePageTheUserScrolledTo) {
    for (int i = 0; i < 300; ++i) Add("api.test", "/r" + std::to_string(i), "application/json");
    Commit();
    ASSERT_TRUE(WaitFor([&] { return !grid->RefreshPending(); }));
    ASSERT_EQ(grid->View().TopRow(), 0);
    // Scrolled as the scroll bar or the wheel does: the grid's own scroll,
    // no row focused, nothing told to the rows' model.
    grid->View().ScrollRowToTop(150);
    gui::ProcessPendingEvents();
    ASSERT_EQ(grid->View().TopRow(), 150);
    const int scrolled = grid->View().TopRow();

    // Capture adds rows at the end and asks for the tick, as it does with each one.
    const uint64_t ticks = grid->RefreshTicks();
    for (int i = 0; i < 5; ++i) Add("api.test", "/late" + std::to_string(i), "application/json");
    grid->RequestRefresh(50);
    ASSERT_TRUE(WaitFor([&] { return grid->RefreshTicks() > ticks && grid->ShownRowCount() == 305; }));
    gui::ProcessPendingEvents();
    EXPECT_EQ(grid->View().TopRow(), scrolled) << "the tick scrolled the page away from where the user read";
}

TEST_F(GridWindowTest, CellTooltipsOfferTheFreezeHintWhereTheyHaveNothingElse) {
    AddMixed();
    Commit();
    EXPECT_EQ(grid->View().CellTooltip(0, Col(GridField::Method)), kFreezeHintText);
    EXPECT_EQ(grid->View().CellTooltip(0, Col(GridField::Url)), "http://api.test/a.json") << "the URL cell's own tip";
}

// A row whose body was not captured whole, or kept as received because it
// was not decoded, says so in the tooltip of its cells, the bold Size cell
// first among them; a whole body's row keeps the freeze hint.
TEST_F(GridWindowTest, CellTooltipsOfARowNotCapturedWholeSaySo) {
    Add("api.test", "/whole.json", "application/json");
    Add("dl.test", "/cut.bin", "application/octet-stream", "200", [](TransactionRecord& r) {
        r.Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Length: 5242880\r\n\r\n";
        r.Response.ContentSizeRaw = 1048576;
        r.ProblemKind = kProblemTruncated;
        r.IsError = 1;
    });
    Add("dl.test", "/packed.txt", "text/plain", "200", [](TransactionRecord& r) {
        r.Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n";
        r.ResponseDecodingFailed = 1;
    });
    Commit();
    ASSERT_EQ(grid->ShownRowCount(), 3);
    const std::string cut = "The response body was not captured whole: 1048576 of its 5242880 bytes were captured.";
    const std::string packed =
        "The response body was not decoded when captured: it is kept as received (gzip), as capture keeps a body "
        "that inflates more than 32 times its size as received, past what it decodes as it goes, or one that "
        "comes while it holds as much decoded content as it keeps at once. It opens "
        "decoded when you look, up to its first 16 MiB decoded.";
    for (GridField field : {GridField::Size, GridField::Method, GridField::Domain}) {
        SCOPED_TRACE(static_cast<int>(field));
        EXPECT_EQ(grid->View().CellTooltip(0, Col(field)), kFreezeHintText);
        EXPECT_EQ(grid->View().CellTooltip(1, Col(field)), cut);
        EXPECT_EQ(grid->View().CellTooltip(2, Col(field)), packed);
    }
    EXPECT_EQ(grid->View().CellTooltip(1, Col(GridField::Url)), "http://dl.test/cut.bin") << "the URL cell's own tip";
}

TEST_F(GridWindowTest, ARightClickOnAUrlCellAsksForTheRowMenuOnReleaseWithNoTipLeftShowing) {
    AddMixed();
    Commit();
    struct Ask {
        int row;
        bool tipShown;
        bool buttonDown;
    };
    std::vector<Ask> asks;
    grid->View().Bind(EVT_REPORT_RIGHT_CLICK, [&](wxCommandEvent& e) {
        asks.push_back({e.GetInt(), grid->View().ToolTips().IsShown(), wxGetMouseState().RightIsDown()});
    });
    // The pointer rests on the URL until the cell's tip shows.
    test::BringToFront(frame);
    wxUIActionSimulator sim;
    sim.MouseMove(CellOnScreen(2, Col(GridField::Url)) + wxPoint(0, 2));
    gui::ProcessPendingEvents();
    sim.MouseMove(CellOnScreen(2, Col(GridField::Url)));
    ASSERT_TRUE(WaitFor([&] { return grid->View().ToolTips().IsShown(); })) << "the URL cell's tip";

    // The press selects the row and takes the tip away; the menu waits for
    // the release, as a menu opened on the press takes the release for a choice.
    sim.MouseDown(wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(WaitFor([&] { return grid->FocusedRow() == 2; }));
    EXPECT_FALSE(grid->View().ToolTips().IsShown()) << "no tip over the coming menu";
    EXPECT_TRUE(asks.empty()) << "no menu while the button is down";
    sim.MouseUp(wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(WaitFor([&] { return !asks.empty(); })) << "the release asks for the menu";
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].row, 2);
    EXPECT_FALSE(asks[0].tipShown);
    EXPECT_FALSE(asks[0].buttonDown);
    EXPECT_EQ(grid->SelectedRecords(), (std::vector<TransactionRecord*>{records[2].get()}));
}

// The tip opens over the next row down; a press there is the user's press
// on that row, not a press on the tip.
TEST_F(GridWindowTest, APressOnTheRowUnderACellsTipSelectsThatRow) {
    AddMixed();
    Commit();
    test::BringToFront(frame);
    wxUIActionSimulator sim;
    sim.MouseMove(CellOnScreen(1, Col(GridField::Url)) + wxPoint(0, 2));
    gui::ProcessPendingEvents();
    sim.MouseMove(CellOnScreen(1, Col(GridField::Url)));
    ASSERT_TRUE(WaitFor([&] { return grid->View().ToolTips().IsShown(); })) << "the URL cell's tip";
    wxWindow* tip = grid->View().ToolTips().TipWindow();
    ASSERT_NE(tip, nullptr);
    const wxRect tipRect = tip->GetScreenRect();
    const wxPoint below = CellOnScreen(2, Col(GridField::Url));
    ASSERT_TRUE(tipRect.Contains(below)) << "the tip lies over the next row";

    sim.MouseMove(below);
    sim.MouseClick();
    ASSERT_TRUE(WaitFor([&] { return grid->FocusedRow() == 2; })) << "the press went to the tip, not the row";
    EXPECT_EQ(grid->SelectedRecords(), (std::vector<TransactionRecord*>{records[2].get()}));
}

TEST_F(GridWindowTest, TheWebSocketChipCountsTheFramesAsTheyArrive) {
    TransactionRecord& ws = Add("ws.test", "/chat", "");
    ws.IsWebsocket = 1;
    Commit();
    const int url = grid->Traffic().ColumnByField(GridField::Url);
    EXPECT_EQ(grid->ButtonLabel(*RowOf(ws), url), "0 msg") << "a WebSocket row always has its chip";
    const int method = grid->Traffic().ColumnByField(GridField::Method);
    EXPECT_EQ(grid->ButtonLabel(*RowOf(ws), method), "") << "only the Url cell carries it";
    ws.Response.AddBlockCopy(1, "hello", 5, 0);
    EXPECT_EQ(grid->ButtonLabel(*RowOf(ws), url), "1 msg");
    ws.Request.AddBlockCopy(2, "hi", 2, 0);
    ws.Response.AddBlockCopy(3, "bye", 3, 0);
    EXPECT_EQ(grid->ButtonLabel(*RowOf(ws), url), "3 msg");
    // The chip sits at the cell's right end; clicks there are the chip's.
    const wxRect cell = grid->View().CellToRect(0, Col(GridField::Url));
    wxPoint inside(cell.GetRight() - 6, cell.y + cell.height / 2);
    int x = 0, y = 0;
    grid->View().CalcScrolledPosition(inside.x, inside.y, &x, &y);
    EXPECT_TRUE(grid->View().ButtonHit(0, Col(GridField::Url), wxPoint(x, y)));
    EXPECT_FALSE(grid->View().ButtonHit(0, Col(GridField::Url), wxPoint(cell.x + 4, y)));
}

// The chip lights up under the pointer and darkens while the button is held
// on it, in the report's colours; away from it, it is a frame only.
TEST_F(GridWindowTest, TheStreamChipDrawsItsHotAndPressedFills) {
    Add("www.test", "/index.html", "text/html");
    TransactionRecord& ws = Add("ws.test", "/chat", "");
    ws.IsWebsocket = 1;
    Commit();
    CReportView& view = grid->View();
    const int col = Col(GridField::Url);
    int row = -1;
    for (int r = 0; r < grid->ShownRowCount(); ++r)
        if (grid->RecordAt(r) == &ws) row = r;
    ASSERT_GE(row, 0);
    // The chip's left edge on its row's middle line, found as the mouse finds it.
    const wxRect cell = view.CellToRect(row, col);
    const int middle = cell.y + cell.height / 2;
    int chipLeft = -1;
    for (int x = cell.GetRight(); x > cell.x; --x) {
        const wxPoint at = view.CalcScrolledPosition(wxPoint(x, middle));
        if (view.ButtonHit(row, col, at)) chipLeft = x;
        else if (chipLeft >= 0) break;
    }
    ASSERT_GE(chipLeft, 0) << "no chip in the Url cell";
    const wxPoint inside = view.CalcScrolledPosition(wxPoint(chipLeft + 3, middle));
    const auto pixel = [&](wxSize) { return inside; };
    const ReportColors& colors = view.Colors();
    const ChipPalette palette{colors.controlBack, colors.windowText, colors.highlight};
    const bool dark = GetAppTheme() == kThemeDark;
    const wxColour hot = gui::ToColour(ChipColorsFor(ChipState::Hot, true, dark, palette).fill);
    const wxColour pressed = gui::ToColour(ChipColorsFor(ChipState::Pressed, true, dark, palette).fill);
    const wxColour plain = gui::ToColour(colors.windowBack);
    const wxColour selected = gui::ToColour(colors.highlight);
    ASSERT_NE(hot, plain);
    ASSERT_NE(pressed, hot);
    ASSERT_NE(selected, hot);
    ASSERT_NE(gui::ToColour(colors.selectedRow), hot);

    test::BringToFront(frame);
    wxUIActionSimulator sim;
    sim.MouseMove(view.GetGridWindow()->ClientToScreen(view.CalcScrolledPosition(wxPoint(cell.x + 4, middle))));
    EXPECT_EQ(test::WaitForPixel(view.GetGridWindow(), pixel, plain), plain) << "away from the pointer: no fill";
    sim.MouseMove(view.GetGridWindow()->ClientToScreen(inside));
    EXPECT_EQ(test::WaitForPixel(view.GetGridWindow(), pixel, hot), hot) << "under the pointer: the hot fill";
    EXPECT_TRUE(test::KeepScreenshot(frame, "grids-chip-hot"));
    sim.MouseDown();
    EXPECT_EQ(test::WaitForPixel(view.GetGridWindow(), pixel, pressed), pressed) << "held: the pressed fill";
    sim.MouseUp();
    EXPECT_EQ(test::WaitForPixel(view.GetGridWindow(), pixel, hot), hot) << "let go: hot again";
    sim.MouseMove(view.GetGridWindow()->ClientToScreen(view.CalcScrolledPosition(wxPoint(cell.x + 4, middle))));
    // The press selected the row: its colour shows through, whichever window
    // has the focus.
    const wxColour unfocused = gui::ToColour(colors.selectedRow);
    wxColour seen;
    EXPECT_TRUE(test::PumpUntil(
        [&] {
            view.GetGridWindow()->Update();
            const wxImage image = test::CaptureClient(view.GetGridWindow());
            seen = wxColour(image.GetRed(inside.x, inside.y), image.GetGreen(inside.x, inside.y),
                            image.GetBlue(inside.x, inside.y));
            return seen == selected || seen == unfocused;
        },
        std::chrono::seconds(5)))
        << "the pointer gone, the fill stays: " << seen.GetAsString(wxC2S_HTML_SYNTAX);
    // The pointer leaves the window for the next test's.
    sim.MouseMove(wxPoint(wxGetDisplaySize().x - 1, wxGetDisplaySize().y - 1));
    gui::ProcessPendingEvents();
}

// Numbers too wide for their cells at the default widths, in both themes and
// in bold rows: every cell shows its whole caption, or the beginning of it
// ending with the cut mark with the whole caption as its tooltip; never a
// shorter text without the mark, which would read as another number.
TEST_F(GridWindowTest, ANumberTooWideForItsCellShowsTheCutMarkAndItsWholeValueAsTooltip) {
    AppTheme theme(nullptr);
    AppTheme::ScopedOverride useTheme(theme);
    HighlightingRule boldRow = Rule(GridField::Method, 0, "POST", 0x3366CC, 1);
    boldRow.EntireRow = 1;
    store.Catalog.Profiles[0].HighlightingRules = {boldRow};
    Add("short.test", "/s", "text/plain");
    for (const char* method : {"GET", "POST"})
        Add("wide.test", "/w", "application/grpc", "200", [&](TransactionRecord& r) {
            r.Method = method;
            r.Timings.sendStart = 259200001;  // three days after the session began
            r.Timings.recvEnd = r.Timings.sendStart + 23;
            r.Response.ContentSizeRaw = 300000 * 1024 + 987;
            r.IsGrpc = 1;
            r.GrpcStatus = "0";
        });
    grid->ResetColumns();  // the default widths
    const std::vector<GridField> numbers = {GridField::Offset, GridField::Size, GridField::Speed};
    for (int themeId : {0, kThemeDark}) {
        SCOPED_TRACE(themeId);
        (void)theme.SetTheme(themeId);
        grid->ApplyTheme();
        Commit();
        ASSERT_EQ(grid->ShownRowCount(), 3);
        CReportView& view = grid->View();
        int cut = 0;
        for (int row = 0; row < grid->ShownRowCount(); ++row) {
            for (int col = 0; col < view.GetNumberCols(); ++col) {
                if (view.GetColSize(col) <= 0) continue;
                const std::string whole = view.GetTable()->GetValue(row, col).utf8_string();
                const std::string shown = view.ShownCaption(row, col);
                SCOPED_TRACE(whole);
                if (shown == whole) continue;
                ++cut;
                ASSERT_GE(shown.size(), kCutMark.size());
                EXPECT_EQ(shown.substr(shown.size() - kCutMark.size()), kCutMark) << "cut without its mark: " << shown;
                EXPECT_EQ(whole.rfind(shown.substr(0, shown.size() - kCutMark.size()), 0), 0u) << shown;
                EXPECT_EQ(view.CellTooltip(row, col), whole);
            }
            // The wide rows' numbers are all too wide at the default widths.
            if (grid->RecordAt(row)->ServerName != "wide.test") continue;
            for (GridField field : numbers) {
                const std::string shown = view.ShownCaption(row, Col(field));
                EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), kCutMark.size())), kCutMark)
                    << static_cast<int>(field) << " " << shown;
            }
        }
        EXPECT_GE(cut, 6);
        EXPECT_TRUE(test::KeepScreenshot(frame, themeId == 0 ? "grids-cut-numbers-light" : "grids-cut-numbers-dark"));
    }
}

TEST_F(GridWindowTest, TheBarsPicturesAndTheCellTipsFollowTheTheme) {
    AppTheme theme(nullptr);
    AppTheme::ScopedOverride useTheme(theme);
    struct Case {
        int theme;
        int arrow, clear, funnel;
        wxColour tipBack;
    };
    const Case cases[] = {
        {0, 2016, 2018, 2033, wxColour(0xFF, 0xFF, 0xFF)},
        {kThemeDark, 2017, 2019, 2034, wxColour(0x33, 0x33, 0x33)},
    };
    AddMixed();
    Commit();
    CFiltersDlg& bar = grid->FilterBar();
    ASSERT_NE(bar.SearchEdit(), nullptr);
    EXPECT_EQ(bar.SearchEdit()->CueBanner(), "Filter requests");
    grid->SetColumnFilter(grid->Traffic().ColumnByField(GridField::Domain), "api.test");
    gui::ProcessPendingEvents();
    bar.SetFilteredOutCount(true, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme);
        (void)theme.SetTheme(c.theme);
        grid->ApplyTheme();
        gui::ProcessPendingEvents();
        for (int number : {1, 2, 3}) {
            EXPECT_EQ(bar.FieldButton(number)->LoadedPictures().arrow, c.arrow);
            EXPECT_EQ(bar.FieldButton(number)->LoadedPictures().clear, c.clear);
            EXPECT_EQ(bar.FieldButton(number)->LoadedPictures().icon, 0) << "the field buttons have no icon";
        }
        CMyButton* indicator = bar.FilteredOutIndicator();
        EXPECT_EQ(indicator->LoadedPictures().icon, c.funnel);
        EXPECT_EQ(indicator->LoadedPictures().arrow, 0) << "the indicator opens no list";
        EXPECT_TRUE(indicator->IsShown());
        EXPECT_EQ(indicator->Caption(), "3");
        // The active domain button draws its clear glyph in the theme's ink.
        CMyButton* domain = bar.FieldButton(2);
        ASSERT_TRUE(domain->IsActive());
        const wxRect zone = domain->ClearZone();
        const wxImage shot = test::CaptureClient(domain);
        int ink = 0;
        const ReportColors& colors = ReportThemeColors(c.theme);
        const wxColour fill = gui::ToColour(colors.selectedRow);
        for (int y = zone.y; y < zone.GetBottom() && y < shot.GetHeight(); ++y)
            for (int x = zone.x; x < zone.GetRight() && x < shot.GetWidth(); ++x)
                if (std::abs(shot.GetRed(x, y) - fill.Red()) + std::abs(shot.GetGreen(x, y) - fill.Green()) +
                        std::abs(shot.GetBlue(x, y) - fill.Blue()) > 60)
                    ++ink;
        EXPECT_GT(ink, 6) << "the clear glyph shows in its zone";
        // The picture waits for the indicator the layout showed to be drawn.
        EXPECT_TRUE(WaitFor([&] { return indicator->IsShownOnScreen(); }));
        gui::SyncWithDisplay();
        EXPECT_TRUE(test::KeepScreenshot(&bar, c.theme == kThemeDark ? "grids-bar-dark" : "grids-bar-light"));

        // Resting on the URL cell shows its tip in the toolkit's common look.
        gui::ToolTipContext& tips = grid->View().ToolTips();
        tips.SetDelay(1);
        tips.Hide();
        const wxRect cell = grid->View().CellToRect(0, Col(GridField::Url));
        int x = 0, y = 0;
        grid->View().CalcScrolledPosition(cell.x + 4, cell.y + cell.height / 2, &x, &y);
        test::SendMouse(grid->View().GetGridWindow(), wxEVT_MOTION, wxPoint(x, y));
        EXPECT_TRUE(test::PumpUntil([&] { return tips.IsShown(); }, 2s));
        EXPECT_EQ(tips.Current().title, "http://api.test/a.json");
        EXPECT_EQ(tips.BackColour(), c.tipBack);
        tips.Hide();
    }
}

TEST_F(GridWindowTest, MarkerCellsDrawTheThemesRowIcons) {
    AppTheme theme(nullptr);
    AppTheme::ScopedOverride useTheme(theme);
    TransactionRecord& marked = Add("api.test", "/a.json", "application/json");
    marked.IsBookmarked = 1;
    TransactionRecord& modified = Add("www.test", "/index.html", "text/html");
    modified.IsModified = 1;
    Add("img.test", "/logo.png", "image/png");
    Commit();
    grid->ResetColumns();  // the marker column shows first
    gui::ProcessPendingEvents();
    // How many pixels of the row's marker cell show the colour, give or take
    // a little for smoothing.
    const auto inkIn = [&](int row, const wxColour& colour) {
        CReportView& view = grid->View();
        view.GetGridWindow()->Refresh();
        gui::ProcessPendingEvents();
        view.GetGridWindow()->Update();
        const wxImage shot = test::CaptureClient(view.GetGridWindow());
        const wxRect cell = view.CellToRect(row, Col(GridField::Marker));
        int x0 = 0, y0 = 0;
        view.CalcScrolledPosition(cell.x, cell.y, &x0, &y0);
        int count = 0;
        for (int y = std::max(0, y0); y < y0 + cell.height && y < shot.GetHeight(); ++y)
            for (int x = std::max(0, x0); x < x0 + cell.width && x < shot.GetWidth(); ++x)
                if (std::abs(shot.GetRed(x, y) - colour.Red()) + std::abs(shot.GetGreen(x, y) - colour.Green()) +
                        std::abs(shot.GetBlue(x, y) - colour.Blue()) < 24)
                    ++count;
        return count;
    };
    struct Case {
        int theme;
        int strip;
        wxColour bookmark;
    };
    const wxColour orange(0xE0, 0x8A, 0x00);
    for (const Case& c : {Case{0, 142, wxColour(0x00, 0x63, 0xB1)}, Case{kThemeDark, 311, wxColour(0x4F, 0xA3, 0xF7)}}) {
        SCOPED_TRACE(c.theme);
        (void)theme.SetTheme(c.theme);
        grid->ApplyTheme();
        EXPECT_EQ(grid->View().RowIconStrip(), c.strip);
        ASSERT_EQ(grid->View().RowIcons().size(), 16u);
        EXPECT_EQ(grid->View().RowIcons()[0].GetLogicalWidth(), grid->View().FromDIP(12));
        EXPECT_GT(inkIn(0, c.bookmark), 10) << "the bookmark";
        EXPECT_EQ(inkIn(0, orange), 0);
        EXPECT_GT(inkIn(1, orange), 10) << "the modified mark";
        EXPECT_EQ(inkIn(2, c.bookmark) + inkIn(2, orange), 0) << "a plain row has no icon";
    }
    EXPECT_TRUE(test::KeepScreenshot(&grid->View(), "grids-row-icons-dark"));
}

}  // namespace
}  // namespace corvane
