// The main window as a user meets it on a real screen: the frame fills the
// display the test runs on (the program runs twice, on a 1600x1000 and on a
// 1280x720 screen), and every step is a click or a key through the display
// (xdotool) on the place where the window drew what the user aims at.

// The grids' field numbers come before anything that declares a plain Status.
#include "ui/grids/GridCells.h"
#include "ui/grids/TrafficGrid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "FrameInput.h"
#include "e2e/FrameRoad.h"
#include "model/SessionFixtures.h"
#include "platform/gui/DockingManager.h"
#include "platform/gui/WindowKit.h"
#include "rules/RuleRecords.h"
#include "ui/grids/ReportTheme.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/model/SessionFile.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/MainRibbon.h"
#include "ui/shell/PaneHosts.h"
#include "ui/shell/core/CommandTable.h"
#include "ui/toolkit/AppHelpers.h"
#include "ui/tools/rules/gui/RuleListPanes.h"
#include "ui/shell/core/WindowPlacement.h"
#include "ui/toolkit/ProfileStore.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/shell/core/DockLayoutModel.h"
#include "ui/views/panes/ChartPanes.h"
#include "ui/views/panes/MessagesEventsPane.h"
#include "ui/views/panes/PaneWidgets.h"
#include "ui/views/panes/SummaryPane.h"
#include "ui/grids/PropertyGrid.h"
#include "ui/grids/gui/PropertyGridControl.h"
#include "ui/views/core/HttpViewLogic.h"
#include "ui/views/gui/PaneHttpView.h"
#include "ui/views/gui/PropertyTableView.h"
#include <wx/aui/auibook.h>
#include <wx/notebook.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/display.h>
#include <wx/propgrid/propgrid.h>
#include <wx/statusbr.h>
#include <wx/timer.h>

#include <gtk/gtk.h>

#include "ui/shell/LeftActionPane.h"
#include "ui/tools/composer/gui/HttpSubmitterDlg.h"
#include "ui/toolkit/gui/SvgIconButton.h"

namespace corvane::e2e {
namespace {

constexpr int kDarkThemeCommand = 32808;
constexpr int kLightThemeCommand = 32806;

// "1600x1000" or "1280x720": names the screenshots of this run.
std::string ScreenName() {
    const wxRect screen = wxDisplay(0u).GetGeometry();
    return std::to_string(screen.width) + "x" + std::to_string(screen.height);
}

class WindowRoad : public FrameRoad {
protected:
    void SetUp() override {
        FrameRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!ProgramExists("xdotool")) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
        // The feedback and survey bars come after some minutes of use and
        // push the grid down under a test that measured it: a loaded
        // machine's slow run would meet them.
        Registry user = Registry::ForHive(Hive::CurrentUser);
        ASSERT_TRUE(user.Set(kProfileKey, "AskMissedFeatures", RegistryValue::Dword(1)).ok());
        ASSERT_TRUE(user.Set(kProfileKey, "SurveyShown", RegistryValue::Dword(1)).ok());
    }

    // A session of `plain` ordinary rows followed by a row of every kind
    // (the WebSocket, server-sent-event and gRPC rows among them), loaded
    // as the user loads a saved session.
    // `edit`, when given, changes each row of every kind before the save.
    void LoadStreams(int plain, const std::function<void(HttpTransaction&)>& edit = {}) {
        TransactionList list;
        for (int i = 0; i < plain; ++i) {
            auto t = std::make_unique<HttpTransaction>();
            test::FillPlain(*t);
            t->Id = static_cast<uint32_t>(1000 + i);
            t->Url = "https://example.com/page/" + std::to_string(i);
            list.push_back(std::move(t));
        }
        for (auto& t : test::EveryKind()) {
            if (edit) edit(*t);
            list.push_back(std::move(t));
        }
        std::string error;
        ASSERT_TRUE(SaveSessionFile(list, dir / "streams.xml", &error)) << error;
        prompts.openAnswers.push_back(std::vector<std::string>{dir / "streams.xml"});
        frame->LoadSessions();
        ASSERT_TRUE(Pump([&] { return Outgoing().ShownRowCount() >= plain + 3; }, 10s)) << Outgoing().ShownRowCount();
    }


    int RowOf(const std::function<bool(const TransactionRecord&)>& is) {
        for (int row = 0; row < Outgoing().ShownRowCount(); ++row)
            if (is(*Outgoing().RecordAt(row))) return row;
        return -1;
    }

    int UrlColumn() { return Outgoing().View().ColumnOfItem(Outgoing().Traffic().ColumnByField(GridField::Url)); }

    // A click of the first mouse button at a point of `window`'s client area.
    void ClickAt(wxWindow* window, wxPoint point) {
        test::BringToFront(window);
        const wxPoint at = window->ClientToScreen(point);
        ASSERT_EQ(RunProgram({"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"}).code,
                  0);
    }

    // Where the chip of a row's URL cell is drawn, read from the grid's
    // pixels: the chip's outline is the only thing in the cell drawn in its
    // border colour along whole columns and lines. An empty rectangle when
    // no chip shows.
    wxRect DrawnChip(int row) {
        CReportView& view = Outgoing().View();
        wxWindow* body = view.GetGridWindow();
        const bool dark = GetAppTheme() == kThemeDark;
        const ReportColors& colors = ReportThemeColors(GetAppTheme());
        const ChipPalette palette{colors.controlBack, colors.windowText, colors.highlight};
        const wxColour border = gui::ToColour(ChipColorsFor(ChipState::Normal, true, dark, palette).border);
        // A pointer left on the chip by a click draws it hot.
        const wxColour hotBorder = gui::ToColour(ChipColorsFor(ChipState::Hot, true, dark, palette).border);
        wxRect cell = view.CellToRect(row, UrlColumn());
        cell.SetPosition(view.CalcScrolledPosition(cell.GetPosition()));
        cell.Intersect(wxRect(body->GetClientSize()));
        for (int attempt = 0; attempt < 50; ++attempt) {
            gui::ProcessPendingEvents();
            body->Update();
            const wxImage image = test::CaptureClient(body);
            auto is = [&](int x, int y) {
                const wxColour seen(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
                return seen == border || seen == hotBorder;
            };
            std::vector<int> columns;
            for (int x = cell.x; x <= cell.GetRight(); ++x) {
                int run = 0;
                for (int y = cell.y; y <= cell.GetBottom(); ++y) run += is(x, y);
                if (run >= cell.height / 3) columns.push_back(x);
            }
            std::vector<int> lines;
            if (columns.size() >= 2)
                for (int y = cell.y; y <= cell.GetBottom(); ++y) {
                    int run = 0;
                    for (int x = columns.front(); x <= columns.back(); ++x) run += is(x, y);
                    if (run >= (columns.back() - columns.front()) / 2) lines.push_back(y);
                }
            if (columns.size() >= 2 && lines.size() >= 2)
                return wxRect(wxPoint(columns.front(), lines.front()), wxPoint(columns.back(), lines.back()));
            wxMilliSleep(20);
        }
        return {};
    }

    CPaneMessagesEvents* MessagesPane() {
        return dynamic_cast<CPaneMessagesEvents*>(frame->GetPane(kMessagesPaneId));
    }
    bool PaneShows(const TransactionRecord* record) {
        CPaneMessagesEvents* pane = MessagesPane();
        return frame->Docking()->IsPaneShown(kMessagesPaneId) && pane && pane->GetShownRecord() == record &&
               pane->Grid() && pane->Grid()->GetItemCount() > 0;
    }
};

// An event stream that lost events, saved and loaded again: its row's chip
// counts the events kept and says how many were not, its tip says why, and a
// click on the chip opens the events pane, whose details say it too.
TEST_F(WindowRoad, AnEventStreamThatLostEventsSaysSoOnItsRowAndInItsPane) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenOnTheScreen();
    if (HasFatalFailure()) return;
    LoadStreams(5, [](HttpTransaction& t) {
        if (!t.IsSse) return;
        t.SseEventsTooLarge = 1;
        t.SseEventsGivenUpByService = 2;
    });
    if (HasFatalFailure()) return;
    frame->ApplyLayout(0, false);
    const int row = RowOf([](const TransactionRecord& r) { return r.IsSse != 0; });
    ASSERT_GE(row, 0);
    Outgoing().View().EnsureRowVisible(row);
    const TransactionRecord* record = Outgoing().RecordAt(row);
    ASSERT_EQ(record->SseEventsNotKept(), 3) << "the counts went through the file into the row";
    const int urlItem = Outgoing().Traffic().ColumnByField(GridField::Url);
    const ReportRecord& shownRow = *Outgoing().View().RecordAtRow(row);
    const std::string kept = std::to_string(record->SseEvents.size());
    EXPECT_EQ(Outgoing().ButtonLabel(shownRow, urlItem), kept + " evt, 3 not kept");
    const std::string tip = Outgoing().Tooltip(shownRow, urlItem);
    EXPECT_NE(tip.find("3 events not kept: 1 larger than the 262,144 bytes"), std::string::npos) << tip;
    EXPECT_NE(tip.find("2 with a line longer than the capture service's 1,540,096 bytes"), std::string::npos) << tip;
    const wxRect chip = DrawnChip(row);
    ASSERT_FALSE(chip.IsEmpty()) << "the longer chip is still drawn in the row's URL cell";
    ClickAt(Outgoing().View().GetGridWindow(), wxPoint(chip.x + 1, chip.y + chip.height / 2));
    ASSERT_TRUE(Pump([&] { return PaneShows(record); }, 10s)) << "the pane does not show the row's events";
    CPaneMessagesEvents* pane = MessagesPane();
    wxNotebook* tabs = pane->Tabs();
    for (size_t page = 0; page < tabs->GetPageCount(); ++page)
        if (tabs->GetPageText(page).utf8_string() == "Details") tabs->SetSelection(page);
    std::string details;
    ASSERT_TRUE(Pump([&] {
        details.clear();
        for (const std::string& line : panes::DetailsGridLines(pane->DetailsGrid())) details += line + "\n";
        return details.find("Events not kept") != std::string::npos;
    }, 10s)) << details;
    EXPECT_NE(details.find("3 events not kept"), std::string::npos) << details;
    test::KeepScreenshot(frame, "events-not-kept-" + ScreenName());
}

// A click on a stream row's chip, where the grid drew it, opens the
// messages pane on that row's messages: in an ordinary row, in a bold row
// (its text wider), with the list scrolled and with the URL column widened.
TEST_F(WindowRoad, AClickOnAStreamChipOpensTheMessagesPaneOnItsRow) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenOnTheScreen();
    if (HasFatalFailure()) return;
    LoadStreams(60);
    if (HasFatalFailure()) return;
    frame->ApplyLayout(0, false);
    ASSERT_FALSE(frame->Docking()->IsPaneShown(kMessagesPaneId)) << "the pane starts closed";

    struct Case {
        const char* name;
        const char* kind;  // the pane's caption for the row
        std::function<bool(const TransactionRecord&)> is;
        std::function<void(int row)> prepare;
    };
    const Case cases[] = {
        {"an ordinary row", "WebSocket Messages", [](const TransactionRecord& r) { return r.IsWebsocket != 0; },
         [](int) {}},
        {"a bold row", "Server-Sent Events", [](const TransactionRecord& r) { return r.IsSse != 0; },
         [&](int row) {
             HighlightingRule bold;
             bold.Name = "bold streams";
             bold.Column = 9;  // the URL
             bold.Expression = 3;  // contains
             bold.Val1 = "/events";
             bold.Bold = 1;
             bold.EntireRow = 1;
             // Last, so no earlier rule's look overrides it.
             Rules().Catalog.ActiveProfile()->HighlightingRules.push_back(bold);
             frame->ReapplyHighlighting();
             const int item = Outgoing().Traffic().ColumnByField(GridField::Url);
             ASSERT_TRUE(Outgoing().Look(*Outgoing().View().RecordAtRow(row), item).bold) << "the row is not bold";
         }},
        {"a scrolled list", "gRPC Messages", [](const TransactionRecord& r) { return r.IsGrpc != 0; },
         [&](int row) {
             Outgoing().View().EnsureRowVisible(row);
             int x = 0, y = 0;
             Outgoing().View().GetViewStart(&x, &y);
             ASSERT_GT(y, 0) << "the list is not scrolled";
         }},
        {"a wider URL column", "WebSocket Messages", [](const TransactionRecord& r) { return r.IsWebsocket != 0; },
         [&](int) {
             Outgoing().View().SetColSize(UrlColumn(), Outgoing().View().GetColSize(UrlColumn()) + 180);
             Outgoing().View().ForceRefresh();
         }},
    };
    ASSERT_NE(Rules().Catalog.ActiveProfile(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Another row selected and the pane closed, as before each try.
        Outgoing().FocusRow(0);
        frame->ApplyLayout(0, false);
        ASSERT_TRUE(Pump([&] { return !frame->Docking()->IsPaneShown(kMessagesPaneId); }, 10s));
        const int row = RowOf(c.is);
        ASSERT_GE(row, 0);
        c.prepare(row);
        if (HasFatalFailure()) return;
        Outgoing().View().EnsureRowVisible(row);
        const TransactionRecord* record = Outgoing().RecordAt(row);
        const wxRect chip = DrawnChip(row);
        ASSERT_FALSE(chip.IsEmpty()) << "no chip drawn in the row's URL cell";
        // Just inside its left edge: all of the drawn chip is the chip.
        ClickAt(Outgoing().View().GetGridWindow(), wxPoint(chip.x + 1, chip.y + chip.height / 2));
        EXPECT_TRUE(Pump([&] { return PaneShows(record); }, 10s)) << "the pane does not show the row's messages";
        EXPECT_EQ(Outgoing().FocusedRow(), row) << "the chip's row is the selection";
        EXPECT_EQ(frame->GetMessagesPaneTitle(), c.kind);
        test::KeepScreenshot(frame, "messages-chip-" + std::string(c.name) + "-" + ScreenName());
    }

    // With the pane open, a click on a row of another kind renames the pane:
    // its group's caption follows, as its tab does.
    const int sse = RowOf([](const TransactionRecord& r) { return r.IsSse != 0; });
    ASSERT_GE(sse, 0);
    ASSERT_TRUE(frame->Docking()->IsPaneShown(kMessagesPaneId));
    ASSERT_NE(frame->GetMessagesPaneTitle(), "Server-Sent Events");
    test::BringToFront(frame);
    const wxPoint at = test::GridRowPoint(Outgoing(), sse);
    ASSERT_EQ(RunProgram({"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"}).code, 0);
    ASSERT_TRUE(Pump([&] { return Outgoing().FocusedRow() == sse; }, 10s)) << "the click did not select the row";
    ASSERT_TRUE(Pump([&] { return frame->GetMessagesPaneTitle() == "Server-Sent Events"; }, 10s))
        << frame->GetMessagesPaneTitle();
    auto* group = dynamic_cast<wxAuiNotebook*>(frame->GetPaneWindow(kMessagesPaneId)->GetParent());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(frame->Docking()->Manager().GetPane(group).caption.utf8_string(), "Server-Sent Events");
}

// Both themes, with the messages pane open on a stream: what a user sees,
// kept for a person to look at.
TEST_F(WindowRoad, TheWindowInBothThemesWithTheMessagesPaneOpen) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenOnTheScreen();
    if (HasFatalFailure()) return;
    LoadStreams(10);
    if (HasFatalFailure()) return;
    const int row = RowOf([](const TransactionRecord& r) { return r.IsWebsocket != 0; });
    ASSERT_GE(row, 0);
    for (const auto& [command, name] : {std::pair{kDarkThemeCommand, "dark"}, std::pair{kLightThemeCommand, "light"}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(frame->RunCommand(command));
        Outgoing().FocusRow(row);
        const wxRect chip = DrawnChip(row);
        ASSERT_FALSE(chip.IsEmpty());
        ClickAt(Outgoing().View().GetGridWindow(), wxPoint(chip.x + chip.width / 2, chip.y + chip.height / 2));
        ASSERT_TRUE(Pump([&] { return PaneShows(Outgoing().RecordAt(row)); }, 10s));
        EXPECT_TRUE(test::KeepScreenshot(frame, std::string("window-") + name + "-" + ScreenName()));
    }
}

// The device rectangle of a grid cell, less the grid lines at its right and
// bottom, and what the grid window shows now.
wxRect CellOnScreen(CReportView& view, int row, int col) {
    wxRect cell = view.CellToRect(row, col);
    cell.SetPosition(view.CalcScrolledPosition(cell.GetPosition()));
    cell.width -= 1;
    cell.height -= 1;
    return cell;
}

// The leftmost column of `cell` holding a pixel other than `back`; -1 for none.
int FirstInk(const wxImage& image, const wxRect& cell, const wxColour& back, int from = -1, int to = -1) {
    for (int x = from < 0 ? cell.x : from; x <= (to < 0 ? cell.GetRight() : to); ++x)
        for (int y = cell.y; y <= cell.GetBottom(); ++y)
            if (wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)) != back) return x;
    return -1;
}

// A number too wide for its column keeps its first digits (its end is cut)
// also in a bold row, a URL never runs under the row's chip, and a cut text
// offers its whole value as the cell's tooltip.
TEST_F(WindowRoad, CutCellsKeepTheirBeginningStayClearOfTheChipAndOfferTheirWholeText) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenOnTheScreen();
    if (HasFatalFailure()) return;
    LoadStreams(3);
    if (HasFatalFailure()) return;
    CReportView& view = Outgoing().View();
    const int ws = RowOf([](const TransactionRecord& r) { return r.IsWebsocket != 0; });
    ASSERT_GE(ws, 0);
    // Every row bold, as the default status rules make the status cells.
    HighlightingRule bold;
    bold.Name = "bold rows";
    bold.Column = 9;
    bold.Expression = 3;
    bold.Val1 = "example.com";
    bold.Bold = 1;
    bold.EntireRow = 1;
    Rules().Catalog.ActiveProfile()->HighlightingRules.push_back(bold);
    frame->ReapplyHighlighting();
    const int speed = view.ColumnOfItem(Outgoing().Traffic().ColumnByField(GridField::Speed));
    ASSERT_GE(speed, 0);
    view.SetColSize(speed, view.FromDIP(24));
    view.SetColSize(UrlColumn(), view.FromDIP(170));
    view.ForceRefresh();
    Outgoing().FocusRow(ws);  // another row than the one looked at below
    const wxColour back = gui::ToColour(ReportThemeColors(GetAppTheme()).windowBack);
    test::BringToFront(frame);
    gui::ProcessPendingEvents();
    view.GetGridWindow()->Update();
    const wxImage image = test::CaptureClient(view.GetGridWindow());

    const wxRect number = CellOnScreen(view, 0, speed);
    const std::string shown = Outgoing().RecordAt(0) ? view.GetTable()->GetValue(0, speed).utf8_string() : "";
    ASSERT_FALSE(shown.empty());
    const int ink = FirstInk(image, number, back);
    ASSERT_GE(ink, 0) << "nothing drawn in the speed cell";
    EXPECT_GE(ink, number.x + view.FromDIP(3)) << "the number's beginning is cut off at the cell's left edge";
    EXPECT_EQ(view.CellTooltip(0, speed), shown) << "the cut number's tooltip is its whole value";

    const wxRect chip = DrawnChip(ws);
    ASSERT_FALSE(chip.IsEmpty());
    // The chip is drawn unfilled: left of its label the row's own
    // background shows, not the URL's letters.
    const wxRect url = CellOnScreen(view, ws, UrlColumn());
    const wxColour selectedBack = wxColour(image.GetRed(url.x + 1, url.y + 1), image.GetGreen(url.x + 1, url.y + 1),
                                           image.GetBlue(url.x + 1, url.y + 1));
    const wxRect inside(chip.x + 2, chip.y + 2, 3, std::max(1, chip.height - 4));
    EXPECT_EQ(FirstInk(image, inside, selectedBack), -1) << "the URL's text runs under the chip";
    test::KeepScreenshot(frame, "cut-cells-" + ScreenName());
}

const wxPGProperty* FirstCategory(wxPropertyGrid* grid) {
    return grid ? static_cast<wxPropertyGridInterface*>(grid)->GetFirst(wxPG_ITERATE_CATEGORIES) : nullptr;
}

// The header table's name column shows its names whole (up to a share of
// the table).
TEST_F(WindowRoad, TheHeaderTablesNameColumnFitsItsNames) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenOnTheScreen();
    if (HasFatalFailure()) return;
    LoadStreams(1);
    if (HasFatalFailure()) return;
    Outgoing().FocusRow(0);  // its answer has Content-Length and Content-Type
    auto* response = dynamic_cast<CPaneHttpView*>(frame->GetPane(kResponsePaneId));
    ASSERT_NE(response, nullptr);
    CReportView* table = nullptr;
    ASSERT_TRUE(Pump(
        [&] {
            CPropertyTableView* headers = response->Table(kTabHeaders);
            table = headers ? headers->Control().GetGrid() : nullptr;
            return table && table->GetNumberRows() >= 2;
        },
        10s))
        << "the response headers never showed";
    const int name = table->ColumnOfItem(kPropertyNameItem);
    ASSERT_GE(name, 0);
    test::BringToFront(table);
    gui::ProcessPendingEvents();
    wxClientDC dc(table->GetGridWindow());
    dc.SetFont(table->GetDefaultCellFont());
    const int needed = dc.GetTextExtent("Content-Length").x;
    EXPECT_GT(table->GetColSize(name), needed) << "the name column cuts Content-Length";
    test::KeepScreenshot(frame, "header-names-" + ScreenName());

    // An answer of short header names only (a WebSocket's 101: Upgrade): the
    // section above the rows still names its side whole, in bold, in the
    // same column.
    const int upgrade = RowOf([](const TransactionRecord& r) { return r.IsWebsocket != 0; });
    ASSERT_GE(upgrade, 0);
    Outgoing().FocusRow(upgrade);
    ASSERT_TRUE(Pump(
        [&] {
            CPropertyTableView* headers = response->Table(kTabHeaders);
            if (!headers) return false;
            for (const auto& shown : headers->ShownRows())
                if (shown.Name == "Upgrade") return true;
            return false;
        },
        10s))
        << "the 101's headers never showed";
    gui::ProcessPendingEvents();
    dc.SetFont(table->GetDefaultCellFont().Bold());
    EXPECT_GT(table->GetColSize(name), dc.GetTextExtent("[Response]").x) << "the name column cuts [Response]";
    test::KeepScreenshot(frame, "header-names-websocket-" + ScreenName());
}

// A drag of the name column's edge in the header widens the column, and
// the width the user gave it stays when the table is filled again.
TEST_F(WindowRoad, TheHeaderTablesNameColumnWidensByADragOfItsEdge) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenOnTheScreen();
    if (HasFatalFailure()) return;
    LoadStreams(2);
    if (HasFatalFailure()) return;
    Outgoing().FocusRow(0);
    auto* response = dynamic_cast<CPaneHttpView*>(frame->GetPane(kResponsePaneId));
    ASSERT_NE(response, nullptr);
    CReportView* table = nullptr;
    ASSERT_TRUE(Pump(
        [&] {
            CPropertyTableView* headers = response->Table(kTabHeaders);
            table = headers ? headers->Control().GetGrid() : nullptr;
            return table && table->GetNumberRows() >= 2 && table->IsShownOnScreen();
        },
        10s))
        << "the response headers never showed";
    const int name = table->ColumnOfItem(kPropertyNameItem);
    ASSERT_GE(name, 0);
    test::BringToFront(table);
    gui::ProcessPendingEvents();
    const int before = table->GetColSize(name);
    const int step = table->FromDIP(70);
    ASSERT_GT(table->GetGridWindow()->GetClientSize().x, before + 2 * step) << "no room to widen the column";

    // The frame lays its panes out again when a move or size of the window
    // ends: the edge is measured once that has happened, or the press lands
    // where the header was.
    ASSERT_TRUE(Pump([&] { return !frame->IsSizingMove(); }, 10s)) << "the frame is still being sized";
    // The edge as the header draws it: the name column's last pixel.
    wxWindow* header = table->GetGridColLabelWindow();
    const int edge = table->CalcScrolledPosition(wxPoint(table->CellToRect(0, name).GetRight(), 0)).x;
    const wxPoint from = header->ClientToScreen(wxPoint(edge, header->GetClientSize().y / 2));
    const auto xdo = [](std::vector<std::string> words, wxPoint at) {
        words.insert(words.begin(), {"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y)});
        return RunProgram(words).code;
    };
    const auto near = [&](int width) { return std::abs(table->GetColSize(name) - width) <= table->FromDIP(4); };
    // The press on the edge, then the column follows the held mouse, and
    // keeps where the release leaves it.
    ASSERT_EQ(xdo({"mousedown", "1"}, from), 0);
    ASSERT_TRUE(Pump([&] { return header->HasCapture(); }, 10s))
        << "the press did not start a drag of the edge (captured by "
        << (wxWindow::GetCapture() ? wxWindow::GetCapture()->GetClassInfo()->GetClassName() : L"nothing") << ")";
    ASSERT_EQ(xdo({}, from + wxPoint(step / 2, 0)), 0);
    EXPECT_TRUE(Pump([&] { return near(before + step / 2); }, 10s))
        << "the column did not follow the mouse: " << table->GetColSize(name) << " pixels, " << before << " before";
    // The table is filled anew while the mouse is held (as when the
    // selected exchange's answer arrives): the column stays where the user
    // holds it.
    const int held = table->GetColSize(name);
    // Shows another row's headers in the table.
    const auto showHeadersOf = [&](int row) {
        const auto shown = response->Table(kTabHeaders)->ShownRows();
        Outgoing().FocusRow(row);
        return Pump([&] { return response->Table(kTabHeaders)->ShownRows() != shown; }, 10s);
    };
    ASSERT_TRUE(showHeadersOf(Outgoing().ShownRowCount() - 2)) << "the other row's headers never showed";
    EXPECT_EQ(table->GetColSize(name), held) << "a fill during the drag undid the held width";
    ASSERT_EQ(xdo({"mouseup", "1"}, from + wxPoint(step, 0)), 0);
    EXPECT_TRUE(Pump([&] { return near(before + step) && wxWindow::GetCapture() == nullptr; }, 10s))
        << "the name column is " << table->GetColSize(name) << " pixels after the drag, " << before << " before";
    const int dragged = table->GetColSize(name);

    // Another row fills the table again: the user's width stays.
    ASSERT_TRUE(showHeadersOf(Outgoing().ShownRowCount() - 1)) << "the last row's headers never showed";
    EXPECT_EQ(table->GetColSize(name), dragged) << "a new fill undid the user's width";
    test::KeepScreenshot(frame, "header-name-dragged-" + ScreenName());
}

// Each timeline row names its own transaction: a URL too long for the label
// column keeps its host and the end of its path, so rows of one site differ.
TEST_F(WindowRoad, TheTimelineLabelsNameEachRowsOwnAddress) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenOnTheScreen();
    if (HasFatalFailure()) return;
    std::string deep;
    for (int i = 0; i < 12; ++i) deep += "/assets-folder-" + std::to_string(i);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"static.example.com", "https://static.example.com" + deep + "/bundle-one.js"},
        {"static.example.com", "https://static.example.com" + deep + "/bundle-two.js"},
        {"static.example.com", "https://static.example.com" + deep + "/styles.css"},
        {"media.example.com", "https://media.example.com" + deep + "/bundle-one.js"},
    };
    TransactionList list;
    for (size_t i = 0; i < rows.size(); ++i) {
        auto t = std::make_unique<HttpTransaction>();
        test::FillPlain(*t);
        t->Id = static_cast<uint32_t>(2000 + i);
        t->Url = rows[i].second;
        list.push_back(std::move(t));
    }
    std::string error;
    ASSERT_TRUE(SaveSessionFile(list, dir / "timeline.xml", &error)) << error;
    prompts.openAnswers.push_back(std::vector<std::string>{dir / "timeline.xml"});
    frame->LoadSessions();
    ASSERT_TRUE(Pump([&] { return Outgoing().ShownRowCount() == static_cast<int>(rows.size()); }, 10s));

    constexpr int kTimelineCommand = 32851;
    // The command, run once, shows the pane, or brings it to the front of
    // its group (the layout of a large screen may have it open behind another).
    const auto onScreen = [&] {
        wxWindow* window = frame->GetPaneWindow(kTimelinePaneId);
        return window && window->IsShownOnScreen();
    };
    ASSERT_TRUE(frame->RunCommand(kTimelineCommand));
    gui::ProcessPendingEvents();
    ASSERT_TRUE(Pump(onScreen, 10s)) << "the timeline is not on the screen after its command";
    auto* timeline = dynamic_cast<CChartsBaseDlg*>(frame->GetPane(kTimelinePaneId));
    ASSERT_NE(timeline, nullptr);
    for (int row = 0; row < Outgoing().ShownRowCount(); ++row) Outgoing().SelectRow(row, row > 0);
    ASSERT_TRUE(Pump([&] { return timeline->Report() && timeline->Report()->Rows().size() == rows.size(); }, 10s))
        << "the timeline draws " << (timeline->Report() ? timeline->Report()->Rows().size() : 0) << " rows";
    CChartsReportControl& report = *timeline->Report();
    test::BringToFront(&report);
    ASSERT_TRUE(Pump([&] { return report.IsShownOnScreen() && report.GetClientSize().y > 20 * 5; }, 10s));

    wxClientDC dc(&report);
    dc.SetFont(report.GetFont());
    const int room = report.LabelColumnWidth() - 8;
    ASSERT_GT(dc.GetTextExtent(rows[0].second).x, room) << "the URLs fit whole: nothing to show";
    std::set<std::string> shown;
    for (size_t i = 0; i < report.Rows().size(); ++i) {
        const std::string label = report.ShownLabel(i);
        SCOPED_TRACE(report.Rows()[i].Label);
        EXPECT_LE(dc.GetTextExtent(wxString::FromUTF8(label)).x, room) << label;
        std::string host;
        for (const auto& [h, url] : rows)
            if (url == report.Rows()[i].Label) host = h;
        // The host, or as much of it as leaves room for the end of the path.
        const std::string url = report.Rows()[i].Label.substr(std::string("https://").size());
        const size_t cut = label.find("\xE2\x80\xA6");
        shown.insert(label);
        EXPECT_NE(cut, std::string::npos) << label << " is not cut";
        if (cut == std::string::npos) continue;
        const std::string head = label.substr(0, cut), tail = label.substr(cut + 3);
        EXPECT_EQ(url.rfind(head, 0), 0u) << label;
        EXPECT_GE(head.size(), std::min<size_t>(host.size(), 8)) << label << ": too little of the host";
        EXPECT_TRUE(tail.size() >= 6 && url.size() >= tail.size() &&
                    url.compare(url.size() - tail.size(), tail.size(), tail) == 0)
            << label << ": the end of the path is missing";
    }
    EXPECT_EQ(shown.size(), rows.size()) << "two rows read the same";

    // What the user sees: the label cells of the rows differ pixel for pixel.
    gui::ProcessPendingEvents();
    report.Update();
    const wxImage image = test::CaptureClient(&report);
    std::set<std::vector<unsigned char>> drawn;
    for (size_t i = 0; i < rows.size(); ++i) {
        const wxImage cell = image.GetSubImage(wxRect(0, static_cast<int>(i) * 20, report.LabelColumnWidth(), 20));
        drawn.insert(std::vector<unsigned char>(cell.GetData(), cell.GetData() + cell.GetWidth() * cell.GetHeight() * 3));
    }
    EXPECT_EQ(drawn.size(), rows.size()) << "two rows' labels are drawn alike";
    test::KeepScreenshot(frame, "timeline-labels-" + ScreenName());
}

// In the dark theme the summary pane's category rows are dark as the rest
// of the pane, and light again in the light theme.
TEST_F(WindowRoad, TheSummaryPanesCategoryRowsFollowTheTheme) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenOnTheScreen();
    if (HasFatalFailure()) return;
    LoadStreams(3);
    if (HasFatalFailure()) return;
    constexpr int kSummaryCommand = 59396;
    ASSERT_TRUE(frame->RunCommand(kSummaryCommand));
    auto* summary = dynamic_cast<CPaneSummary*>(frame->GetPane(kSummaryPaneId));
    ASSERT_NE(summary, nullptr);
    Outgoing().FocusRow(0);
    ASSERT_TRUE(Pump([&] { return FirstCategory(summary->Grid()) != nullptr; }, 10s))
        << "the summary shows no categories";
    struct Case {
        int command;
        const char* name;
        wxColour band;
    };
    const Case cases[] = {{kDarkThemeCommand, "dark", wxColour(0x33, 0x33, 0x33)},
                          {kLightThemeCommand, "light", wxColour(0xF3, 0xF3, 0xF3)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(frame->RunCommand(c.command));
        wxPropertyGrid* grid = summary->Grid();
        ASSERT_NE(grid, nullptr);
        test::BringToFront(grid);
        const wxPGProperty* category = FirstCategory(grid);
        ASSERT_NE(category, nullptr);
        const int y = category->GetY() + grid->GetRowHeight() / 2;
        const int width = grid->GetClientSize().x;
        EXPECT_EQ(test::MostCommonOnLine(grid, y, width / 4, width - 8, c.band), c.band)
            << "the category row's band";
        test::KeepScreenshot(frame, std::string("summary-") + c.name + "-" + ScreenName());
    }
}

// What the tab group holding `pane` shows: the selected tab's caption, and
// whether the pane's own window is the one on the screen there (every other
// page of the group hidden).
struct GroupView {
    std::string caption;
    bool paneShown = false;
    std::vector<std::string> othersShown;
};
GroupView ShownInGroupOf(wxWindow* pane) {
    GroupView view;
    auto* notebook = pane ? dynamic_cast<wxAuiNotebook*>(pane->GetParent()) : nullptr;
    if (!notebook || notebook->GetSelection() == wxNOT_FOUND) return view;
    view.caption = notebook->GetPageText(static_cast<size_t>(notebook->GetSelection())).utf8_string();
    for (size_t page = 0; page < notebook->GetPageCount(); ++page) {
        wxWindow* window = notebook->GetPage(page);
        if (window == pane)
            view.paneShown = window->IsShownOnScreen();
        else if (window->IsShownOnScreen())
            view.othersShown.push_back(notebook->GetPageText(page).utf8_string());
    }
    return view;
}

// The right-hand group shows the pane its selected tab names: after the
// converter was open there, the composer (and Edit and Resend) show the
// composer, also after a restart that brings the saved layout back.
TEST_F(WindowRoad, TheRightHandGroupShowsThePaneItsTabNames) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenOnTheScreen();
    if (HasFatalFailure()) return;
    LoadStreams(3);
    if (HasFatalFailure()) return;
    constexpr int kConverterCommand = 33354, kComposerCommand = 32829, kEditAndResendCommand = 32893;
    constexpr int kConverterPane = 1024, kComposerPane = 1023;
    auto expectComposer = [&](const char* step) {
        SCOPED_TRACE(step);
        gui::ProcessPendingEvents();
        wxWindow* composer = frame->GetPaneWindow(kComposerPane);
        ASSERT_NE(composer, nullptr);
        GroupView view;
        EXPECT_TRUE(Pump(
            [&] {
                view = ShownInGroupOf(composer);
                return view.paneShown && view.othersShown.empty();
            },
            10s));
        EXPECT_EQ(view.caption, "Submitter");
        EXPECT_TRUE(view.paneShown) << "the composer is not on the screen";
        EXPECT_EQ(view.othersShown, std::vector<std::string>{}) << "other panes show in its place";
    };
    ASSERT_TRUE(frame->RunCommand(kConverterCommand));
    gui::ProcessPendingEvents();
    ASSERT_TRUE(frame->GetPaneWindow(kConverterPane) && frame->GetPaneWindow(kConverterPane)->IsShownOnScreen());
    ASSERT_TRUE(frame->RunCommand(kComposerCommand));
    expectComposer("the composer command");
    test::KeepScreenshot(frame, "pane-group-composer-" + ScreenName());
    // The converter's tab clicked as a user does, then the composer again
    // (each showing of the layout makes the group's tab row anew).
    auto clickConverterTab = [&] {
        auto* group = dynamic_cast<wxAuiNotebook*>(frame->GetPaneWindow(kComposerPane)->GetParent());
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->GetPageText(0), "Convert");
        ClickAt(group, wxPoint(group->FromDIP(24), group->GetTabCtrlHeight() / 2));
        ASSERT_TRUE(Pump([&] { return group->GetSelection() == 0; }, 10s)) << "the click did not select the converter";
    };
    clickConverterTab();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(frame->RunCommand(kComposerCommand));
    expectComposer("the composer command after the converter's tab");
    clickConverterTab();
    if (HasFatalFailure()) return;
    Outgoing().FocusRow(0);
    ASSERT_TRUE(frame->RunCommand(kEditAndResendCommand));
    expectComposer("edit and resend");

    // The next start brings the saved layout back, the converter in front.
    ASSERT_TRUE(frame->RunCommand(kConverterCommand));
    gui::ProcessPendingEvents();
    CloseFrame();
    ConnectFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->RunCommand(kComposerCommand));
    expectComposer("the composer command after a restart");
    test::KeepScreenshot(frame, "pane-group-after-restart-" + ScreenName());
}

// --- the right-hand group through the ribbon ---------------------------------------------

// The tab group a pane's window sits in, and that group's tab row.
wxAuiNotebook* GroupNotebookOf(wxWindow* pane) {
    return pane ? dynamic_cast<wxAuiNotebook*>(pane->GetParent()) : nullptr;
}
wxAuiTabCtrl* TabRowOf(wxAuiNotebook* notebook, wxWindow* pane, int* index = nullptr) {
    wxAuiTabCtrl* row = nullptr;
    int at = -1;
    if (!notebook || !notebook->FindTab(pane, &row, &at)) return nullptr;
    if (index) *index = at;
    return row;
}

// Share of the pixels of two images of one size that differ.
double DifferingShare(const wxImage& a, const wxImage& b) {
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize()) return 1.0;
    const size_t pixels = static_cast<size_t>(a.GetWidth()) * a.GetHeight();
    size_t differ = 0;
    const unsigned char* pa = a.GetData();
    const unsigned char* pb = b.GetData();
    for (size_t i = 0; i < pixels; ++i, pa += 3, pb += 3)
        differ += pa[0] != pb[0] || pa[1] != pb[1] || pa[2] != pb[2];
    return pixels ? static_cast<double>(differ) / static_cast<double>(pixels) : 1.0;
}

class PaneGroupRoad : public WindowRoad {
protected:
    int Xdo(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv).code;
    }
    void XClick(wxWindow* window, wxPoint client, int button = 1) {
        test::BringToFront(window);
        const wxPoint at = window->ClientToScreen(client);
        ASSERT_EQ(Xdo({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", std::to_string(button)}), 0);
        gui::ProcessPendingEvents();
    }

    // The command's ribbon button clicked through the display: its page's
    // tab first, then the button's face where the bar drew it.
    void ClickRibbonButton(int command) {
        CNoContextRibbonBar& ribbon = *frame->Ribbon();
        size_t pageIndex = 0;
        int pageId = -1;
        for (const RibbonPageSpec& page : RibbonPages()) {
            for (const RibbonGroupSpec& group : page.groups)
                for (const RibbonButtonSpec& button : group.buttons)
                    if (button.command == command) pageId = page.id;
            if (pageId >= 0) break;
            ++pageIndex;
        }
        ASSERT_GE(pageId, 0) << command << " has no ribbon button";
        if (ribbon.ActivePageId() != pageId) {
            const wxRect tab = ribbon.TabRect(pageIndex);
            ASSERT_FALSE(tab.IsEmpty());
            XClick(&ribbon, wxPoint(tab.x + tab.width / 2, tab.y + tab.height / 2));
            ASSERT_TRUE(Pump([&] { return ribbon.ActivePageId() == pageId && ribbon.IsPageBuilt(pageId); }, 10s))
                << "the click on the page's tab did not open it";
        }
        const int buttonId = gui::RibbonBar::MenuIdOf(command);
        wxRibbonButtonBar* bar = nullptr;
        std::function<void(wxWindow*)> find = [&](wxWindow* window) {
            if (auto* buttons = dynamic_cast<wxRibbonButtonBar*>(window);
                buttons && buttons->GetItemById(buttonId) && buttons->IsShownOnScreen())
                bar = buttons;
            for (wxWindow* child : window->GetChildren()) find(child);
        };
        ASSERT_TRUE(Pump(
            [&] {
                find(&ribbon);
                return bar && !bar->GetItemRect(buttonId).IsEmpty();
            },
            10s))
            << command << "'s button is not on the screen";
        const wxRect face = bar->GetItemRect(buttonId);
        ribbon.UpdateCommandStates();
        ASSERT_TRUE(ribbon.IsCommandEnabled(command)) << command << " is greyed";
        XClick(bar, wxPoint(face.x + face.width / 2, face.y + face.height / 3));
    }

    // The accent colour the selected tab is marked with.
    wxColour Accent() { return gui::ToColour(GetTabPalette(GetAppTheme())->accent); }

    // Where the tab row drew its selected tab's mark, in the row's client
    // coordinates; empty when no tab shows as selected.
    wxRect DrawnSelectedTab(wxAuiTabCtrl* row) {
        gui::ProcessPendingEvents();
        row->Refresh();
        row->Update();
        const wxImage image = test::CaptureClient(row);
        const wxColour accent = Accent();
        int left = -1, right = -1, top = -1, bottom = -1;
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                if (image.GetRed(x, y) == accent.Red() && image.GetGreen(x, y) == accent.Green() &&
                    image.GetBlue(x, y) == accent.Blue()) {
                    left = left < 0 ? x : std::min(left, x);
                    right = std::max(right, x);
                    top = top < 0 ? y : std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return left < 0 ? wxRect() : wxRect(wxPoint(left, top), wxPoint(right, bottom));
    }

    // True once the group holding the pane kept its notebook and the places
    // of both for 15 looks in a row.
    bool GroupSettled(int paneId) {
        struct Place {
            wxWindow* notebook = nullptr;
            wxRect group, pane;
            bool operator==(const Place&) const = default;
        };
        auto place = [&] {
            wxWindow* pane = frame->GetPaneWindow(paneId);
            wxWindow* notebook = GroupNotebookOf(pane);
            return notebook ? Place{notebook, notebook->GetScreenRect(), pane->GetScreenRect()} : Place{};
        };
        Place last = place();
        int same = 0;
        return Pump(
            [&] {
                wxMilliSleep(20);
                const Place now = place();
                same = now == last && now.notebook ? same + 1 : 0;
                last = now;
                return same >= 15;
            },
            20s);
    }

    // What the group's body shows now against what the pane shows when it
    // is the only pane window on the screen: the share of pixels that differ
    // (1 when the group moved between the two looks).
    double BodyAgainstPaneAlone(wxAuiNotebook* notebook, wxWindow* pane) {
        const wxRect body(notebook->ScreenToClient(pane->GetScreenPosition()), pane->GetSize());
        auto capture = [&] {
            for (int i = 0; i < 3; ++i) {
                gui::ProcessPendingEvents();
                notebook->Update();
                wxMilliSleep(20);
            }
            const wxImage whole = test::CaptureClient(notebook);
            wxRect inside = body;
            inside.Intersect(wxRect(whole.GetSize()));
            return inside.IsEmpty() ? wxImage() : whole.GetSubImage(inside);
        };
        const wxImage shown = capture();
        // The truth to hold it against: every other pane window hidden.
        std::vector<wxWindow*> hidden;
        for (const DockPaneSpec& spec : DockPaneTable()) {
            wxWindow* other = frame->GetPaneWindow(spec.id);
            if (other && other != pane && other->IsShown()) {
                other->Hide();
                hidden.push_back(other);
            }
        }
        const bool paneWasShown = pane->IsShown();
        pane->Show();
        pane->Refresh();
        const wxImage alone = capture();
        pane->Show(paneWasShown);
        for (wxWindow* other : hidden) other->Show();
        gui::ProcessPendingEvents();
        return DifferingShare(shown, alone);
    }

    // What the user sees of the group holding `paneId`, held against the
    // pane being its selected tab: that tab is marked on the screen over
    // the pane's own tab, the caption names it, the body shows it.
    void ExpectGroupShows(int paneId, const std::string& step) {
        SCOPED_TRACE(step);
        wxWindow* pane = nullptr;
        wxAuiNotebook* notebook = nullptr;
        ASSERT_TRUE(Pump(
            [&] {
                pane = frame->GetPaneWindow(paneId);
                notebook = GroupNotebookOf(pane);
                return notebook && notebook->GetSelection() != wxNOT_FOUND &&
                       notebook->GetPage(static_cast<size_t>(notebook->GetSelection())) == pane;
            },
            10s))
            << "the pane's tab is not the selected one";
        // The frame may lay its panes out once more after the command (a
        // pane's first show, the left pane put back): the group is looked at
        // once its place has stayed the same for a while.
        ASSERT_TRUE(GroupSettled(paneId)) << "the group never stopped moving";
        pane = frame->GetPaneWindow(paneId);
        notebook = GroupNotebookOf(pane);
        ASSERT_NE(notebook, nullptr);
        const std::string title = notebook->GetPageText(static_cast<size_t>(notebook->GetSelection())).utf8_string();
        test::BringToFront(frame);
        int index = -1;
        wxAuiTabCtrl* row = TabRowOf(notebook, pane, &index);
        ASSERT_NE(row, nullptr);
        wxRect mark;
        wxWindow* marked = nullptr;
        EXPECT_TRUE(Pump(
            [&] {
                mark = DrawnSelectedTab(row);
                marked = nullptr;
                return !mark.IsEmpty() && row->TabHitTest(mark.x + mark.width / 2, mark.y + mark.height / 2, &marked) &&
                       marked == pane;
            },
            10s))
            << "the selected tab " << title << " is not drawn where its tab is"
            << (mark.IsEmpty() ? " (no tab drawn selected: scrolled out of the row)" : "");
        const wxAuiPaneInfo& info = frame->Docking()->Manager().GetPane(notebook);
        ASSERT_TRUE(info.IsOk());
        EXPECT_EQ(info.caption.utf8_string(), title) << "the group's caption";
        double differ = BodyAgainstPaneAlone(notebook, pane);
        // A group that moved between the two looks, or a look taken before
        // the toolkit's paint clock drew the body, is looked at again.
        const auto lookUntil = std::chrono::steady_clock::now() + 30s;
        while (differ >= 0.02 && std::chrono::steady_clock::now() < lookUntil) {
            ASSERT_TRUE(GroupSettled(paneId)) << "the group never stopped moving";
            pane = frame->GetPaneWindow(paneId);
            notebook = GroupNotebookOf(pane);
            ASSERT_NE(notebook, nullptr);
            differ = BodyAgainstPaneAlone(notebook, pane);
        }
        EXPECT_LT(differ, 0.02) << "the group's body is not " << title << "'s page (" << differ * 100
                                << "% of its pixels differ)";
        test::KeepScreenshot(frame, "pane-group-" + step + "-" + ScreenName());
    }

    int PaneIdOf(wxWindow* window) {
        for (const DockPaneSpec& spec : DockPaneTable())
            if (window && frame->GetPaneWindow(spec.id) == window) return spec.id;
        return 0;
    }

    // The tab row holding the pane: how far it is scrolled and whether a tab
    // at `index` lies whole in the row.
    bool TabWhole(wxAuiTabCtrl* row, int index) {
        wxClientDC dc(row);
        return row->IsTabVisible(index, static_cast<int>(row->GetTabOffset()), &dc, row);
    }
};

// The click order of the report: with a row selected and the interface
// reset (Ctrl+Y), each button of the Rules page opens its pane in the
// right-hand group; after each click the group's selected tab is in view,
// its caption names it and its body shows it.
TEST_F(PaneGroupRoad, EachRulesButtonShowsItsPaneUnderItsTabAndCaption) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenOnTheScreen();
    if (HasFatalFailure()) return;
    LoadStreams(3);
    if (HasFatalFailure()) return;
    test::BringToFront(frame);
    const wxPoint rowOne = test::GridRowPoint(Outgoing(), 1);
    ASSERT_EQ(Xdo({"mousemove", std::to_string(rowOne.x), std::to_string(rowOne.y), "click", "1"}), 0);
    ASSERT_TRUE(Pump([&] { return Outgoing().FocusedRow() == 1; }, 10s));
    ASSERT_EQ(Xdo({"key", "ctrl+y"}), 0);
    ASSERT_TRUE(Pump([&] { return !frame->Docking()->IsPaneShown(kComposerPaneId); }, 10s));
    gui::ProcessPendingEvents();

    struct Click {
        int command;
        int pane;
        const char* name;
    };
    const Click clicks[] = {
        {33460, 1021, "filter"},         {33375, 1019, "highlighting"}, {32845, 1025, "auto-responder"},
        {32830, 1027, "modify-headers"}, {32841, 1029, "redirect"},     {32829, 1023, "composer"},
        {32893, 1023, "edit-and-resend"}, {33354, 1024, "converter"},   {32829, 1023, "composer-again"},
    };
    for (const Click& click : clicks) {
        ClickRibbonButton(click.command);
        if (HasFatalFailure()) return;
        ExpectGroupShows(click.pane, click.name);
        if (HasFatalFailure()) return;
    }

    // The "+" of the filter list opens the new rule's editor as one more
    // tab, which the row scrolls to.
    ClickRibbonButton(33460);
    if (HasFatalFailure()) return;
    ExpectGroupShows(1021, "filter-before-add");
    auto* host = dynamic_cast<CPaneToolsHost*>(frame->GetPane(1021));
    auto* list = host ? dynamic_cast<CPaneBaseGridDlg*>(host->Dialog()) : nullptr;
    ASSERT_NE(list, nullptr);
    const wxRect add = list->Grid()->ButtonRect(0, RuleRowCommand::Add);
    ASSERT_FALSE(add.IsEmpty());
    list->Grid()->MakeCellVisible(0, 0);
    XClick(list->Grid()->GetGridWindow(),
           list->Grid()->CalcScrolledPosition(wxPoint(add.x + add.width / 2, add.y + add.height / 2)));
    ExpectGroupShows(kHttpFilterEditorPaneId, "new-filter-rule");
    if (HasFatalFailure()) return;

    // The row overflows: it scrolls back to its first tab and forth to its
    // last, by its arrows and by the wheel.
    wxWindow* editor = frame->GetPaneWindow(kHttpFilterEditorPaneId);
    wxAuiNotebook* notebook = GroupNotebookOf(editor);
    int last = -1;
    wxAuiTabCtrl* row = TabRowOf(notebook, editor, &last);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(last, static_cast<int>(row->GetPageCount()) - 1) << "the new editor's tab is the last";
    if (TabWhole(row, 0)) GTEST_SKIP() << "every tab fits the row on this screen";
    const int arrow = row->FromDIP(16);
    const int middle = row->GetClientSize().y / 2;
    // The left arrow opens the row, the right one ends it.
    const wxPoint leftArrow(arrow / 2, middle);
    const wxPoint rightArrow(row->GetClientSize().x - arrow / 2, middle);
    for (int i = 0; i < 20 && !TabWhole(row, 0); ++i) XClick(row, leftArrow);
    EXPECT_TRUE(Pump([&] { return TabWhole(row, 0); }, 5s)) << "the left arrow never reaches the first tab";
    for (int i = 0; i < 20 && !TabWhole(row, last); ++i) XClick(row, rightArrow);
    EXPECT_TRUE(Pump([&] { return TabWhole(row, last); }, 5s)) << "the right arrow never reaches the last tab";
    test::KeepScreenshot(frame, "pane-group-scrolled-right-" + ScreenName());
    const wxPoint onTabs(row->GetClientSize().x / 2, middle);
    for (int i = 0; i < 20 && !TabWhole(row, 0); ++i) XClick(row, onTabs, 4);
    EXPECT_TRUE(Pump([&] { return TabWhole(row, 0); }, 5s)) << "the wheel never reaches the first tab";
    // A click on the first tab: the group shows its page and its name.
    wxWindow* first = row->GetWindowFromIdx(0);
    int firstAt = -1;
    for (int x = 0; x < row->GetClientSize().x && firstAt < 0; ++x) {
        wxWindow* hit = nullptr;
        if (row->TabHitTest(x, middle, &hit) && hit == first) firstAt = x + row->FromDIP(10);
    }
    ASSERT_GE(firstAt, 0) << "the first tab is not in the row";
    XClick(row, wxPoint(firstAt, middle));
    ExpectGroupShows(PaneIdOf(first), "first-tab-clicked");
    if (HasFatalFailure()) return;
    for (int i = 0; i < 20 && !TabWhole(row, last); ++i) XClick(row, onTabs, 5);
    EXPECT_TRUE(Pump([&] { return TabWhole(row, last); }, 5s)) << "the wheel never reaches the last tab";

    // The next start brings the group back: its selected tab's page under
    // its caption.
    CloseFrame();
    ConnectFrame();
    ASSERT_NE(frame, nullptr);
    const wxRect screen = wxDisplay(0u).GetGeometry();
    frame->SetSize(screen);
    ASSERT_TRUE(Pump([&] { return frame->GetSize() == screen.GetSize(); }, 10s));
    wxAuiNotebook* restored = GroupNotebookOf(frame->GetPaneWindow(1021));
    ASSERT_NE(restored, nullptr) << "the filter list's group is not back";
    ASSERT_NE(restored->GetSelection(), wxNOT_FOUND);
    const int selectedId = PaneIdOf(restored->GetPage(static_cast<size_t>(restored->GetSelection())));
    ASSERT_NE(selectedId, 0);
    ExpectGroupShows(selectedId, "after-restart");
}

// A place saved on a larger screen (2560x1440) opens fitted into this one:
// the whole window, its status bar included, lies on the screen, and the
// window may be made as small as the screen.
TEST_F(WindowRoad, APlaceSavedOnALargerScreenIsFittedAndTheStatusBarShows) {
    SavedWindowPlacement large;
    large.left = 200;
    large.top = 100;
    large.right = 200 + 2560;
    large.bottom = 100 + 1440;
    {
        Registry user = Registry::ForHive(Hive::CurrentUser);
        ASSERT_TRUE(user.Set(std::string(kProfileKey) + "\\Layout\\CMainFrame", "WindowPlacement",
                             RegistryValue::Binary(EncodeWindowPlacement(large))).ok());
    }
    ScopedRulesStoreInjection useRules(Rules());
    OpenFrameWithRules();
    if (HasFatalFailure()) return;
    const wxRect area = wxDisplay(0u).GetClientArea();
    EXPECT_LE(frame->GetMinSize().y, area.height) << "the window cannot be made as small as the screen";
    EXPECT_TRUE(Pump([&] { return area.Contains(frame->GetScreenRect()); }, 10s))
        << "the window lies at " << frame->GetScreenRect().x << "," << frame->GetScreenRect().y << " "
        << frame->GetScreenRect().width << "x" << frame->GetScreenRect().height;
    wxStatusBar* status = frame->GetStatusBar();
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(Pump([&] { return status->IsShownOnScreen() && area.Contains(status->GetScreenRect()); }, 10s))
        << "the status bar is off the screen";
    test::KeepScreenshot(frame, "fitted-placement-" + ScreenName());
}

// Every shown field of the status bar holds its whole text, the session's
// time the longest of them, in both themes.
TEST_F(WindowRoad, TheStatusBarFieldsHoldTheirWholeTexts) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenOnTheScreen();
    if (HasFatalFailure()) return;
    TransactionList list;
    for (int i = 0; i < 12; ++i) {
        auto t = std::make_unique<HttpTransaction>();
        test::FillPlain(*t);
        t->Id = static_cast<uint32_t>(3000 + i);
        t->Url = "https://example.com/long/" + std::to_string(i);
        // A session of a good half hour: its time is the widest text.
        t->Timings = {1, 2, 1000 + i * 180000, 1100 + i * 180000, 1200 + i * 180000, 3500 + i * 180000, 9, 9};
        list.push_back(std::move(t));
    }
    std::string error;
    ASSERT_TRUE(SaveSessionFile(list, dir / "long.xml", &error)) << error;
    prompts.openAnswers.push_back(std::vector<std::string>{dir / "long.xml"});
    frame->LoadSessions();
    ASSERT_TRUE(Pump([&] { return Outgoing().ShownRowCount() == 12; }, 10s));
    frame->UpdateStatusBar();
    ASSERT_FALSE(frame->StatusTexts().duration.empty());
    wxStatusBar* bar = frame->GetStatusBar();
    ASSERT_NE(bar, nullptr);
    for (int theme : {kDarkThemeCommand, kLightThemeCommand}) {
        SCOPED_TRACE(theme);
        ASSERT_TRUE(frame->RunCommand(theme));
        frame->UpdateStatusBar();
        test::BringToFront(frame);
        gui::ProcessPendingEvents();
        bar->Refresh();
        bar->Update();
        gui::ProcessPendingEvents();
        ASSERT_GE(bar->GetFieldsCount(), 4) << "requests, size and time";
        for (int field = 1; field < bar->GetFieldsCount(); ++field) {
            const wxString text = bar->GetStatusText(field);
            EXPECT_FALSE(bar->GetField(field).IsEllipsized()) << "cut: " << text.utf8_string();
            wxRect rect;
            ASSERT_TRUE(bar->GetFieldRect(field, rect));
            EXPECT_GE(rect.width, bar->GetTextExtent(text).x + 2 * bar->FromDIP(4)) << text.utf8_string();
        }
        test::KeepScreenshot(bar, std::string("status-bar-") + (theme == kDarkThemeCommand ? "dark-" : "light-") +
                                      ScreenName());
    }
}

// The left strip on this screen: no two of its buttons overlap and each lies
// inside it (the small screen's strip is shorter than its natural height),
// and a click on its Settings and Help buttons, near its bottom, opens the
// menu beside the button, not at the strip's top.
TEST_F(WindowRoad, TheLeftStripsButtonsStayApartAndItsBottomMenusOpenBesideThem) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenOnTheScreen();
    if (HasFatalFailure()) return;
    CLeftActionPane* strip = frame->LeftPane();
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(Pump([&] { return strip->IsShownOnScreen(); }, 10s));
    const wxRect inside(wxPoint(0, 0), strip->GetClientSize());
    for (int i = 0; i < kLeftPaneButtonCount; ++i) {
        const wxRect a = strip->GetButton(i)->GetRect();
        EXPECT_TRUE(inside.Contains(a)) << "button " << i << " leaves the strip";
        for (int j = i + 1; j < kLeftPaneButtonCount; ++j)
            EXPECT_FALSE(a.Intersects(strip->GetButton(j)->GetRect())) << "buttons " << i << " and " << j << " overlap";
    }
    test::KeepScreenshot(strip, "left-strip-" + ScreenName());

    for (const int index : {11, 12}) {
        SCOPED_TRACE(index);
        CSvgIconButton* button = strip->GetButton(index);
        const wxRect shown = button->GetScreenRect();
        // Read inside the menu's own loop: where the menu's window is, then
        // Escape, which closes it choosing nothing.
        wxRect menu;
        int looks = 0;
        wxTimer reader;
        reader.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            GList* tops = gtk_window_list_toplevels();
            for (GList* t = tops; t; t = t->next) {
                GtkWidget* window = GTK_WIDGET(t->data);
                if (!gtk_widget_get_mapped(window) || !GTK_IS_MENU(gtk_bin_get_child(GTK_BIN(window)))) continue;
                int x = 0, y = 0;
                gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
                menu = wxRect(x, y, gtk_widget_get_allocated_width(window), gtk_widget_get_allocated_height(window));
            }
            g_list_free(tops);
            if (menu.IsEmpty() && ++looks < 500) return;
            reader.Stop();
            RunProgram({"xdotool", "key", "Escape"});
        });
        reader.Start(20);
        ClickAt(button, wxPoint(button->GetClientSize().x / 2, button->GetClientSize().y / 2));
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Pump([&] { return !reader.IsRunning(); }, 15s));
        ASSERT_FALSE(menu.IsEmpty()) << "no menu opened";
        EXPECT_TRUE(menu.y <= shown.GetBottom() && menu.GetBottom() >= shown.y)
            << "the menu spans " << menu.y << " to " << menu.GetBottom() << ", the button " << shown.y << " to "
            << shown.GetBottom();
        EXPECT_GE(menu.x, shown.GetRight()) << "the menu covers the strip";
    }
}

// The composer opened by its command at its default width on this screen:
// every button lies inside the pane, and the address field takes the width
// its row leaves (it reaches the protocol beside it, or the pane's edge);
// the pane made wide, the field grows with it.
TEST_F(WindowRoad, TheComposersButtonsLieInsideItsPaneAndItsAddressTakesTheRoom) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenOnTheScreen();
    if (HasFatalFailure()) return;
    constexpr int kComposerPane = 1023;
    ASSERT_TRUE(frame->RunCommand(32829));
    ASSERT_TRUE(Pump([&] { return frame->Docking()->IsPaneShown(kComposerPane); }, 10s));
    wxWindow* pane = frame->GetPaneWindow(kComposerPane);
    ASSERT_NE(pane, nullptr);
    auto find = [&](int id) { return pane->FindWindow(id); };
    wxWindow* url = find(kComposerUrlId);
    wxWindow* protocol = find(kComposerProtocolId);
    ASSERT_TRUE(url && protocol);
    ASSERT_TRUE(Pump([&] { return url->IsShownOnScreen(); }, 10s));
    gui::ProcessPendingEvents();
    wxWindow* dialog = url->GetParent();
    auto check = [&](const std::string& where) {
        SCOPED_TRACE(where);
        const wxRect inside = dialog->GetScreenRect();
        for (int id : {kComposerSendId, kComposerClearId, kComposerTemplatesId, kComposerUserAgentId,
                       kComposerContentTypeId, kComposerSaveId, kComposerLoadId, kComposerOptionsId}) {
            wxWindow* button = find(id);
            ASSERT_NE(button, nullptr) << id;
            EXPECT_TRUE(button->IsShownOnScreen() && inside.Contains(button->GetScreenRect()))
                << "button " << id << " at " << button->GetScreenRect().x << "+" << button->GetScreenRect().width
                << " leaves the pane " << inside.x << "+" << inside.width;
        }
        const wxRect field = url->GetScreenRect();
        const wxRect beside = protocol->GetScreenRect();
        const bool sameRow = beside.y < field.GetBottom() && beside.GetBottom() > field.y;
        const int room = (sameRow ? beside.x : inside.GetRight()) - field.GetRight();
        EXPECT_LE(room, dialog->FromDIP(16)) << "the address is " << field.width << " wide and leaves " << room;
    };
    check("at the default width");
    test::KeepScreenshot(frame, "composer-default-" + ScreenName());

    // Widened as a drag of the pane's edge leaves it.
    const int before = url->GetSize().x;
    dialog->SetSize(wxSize(std::max(dialog->GetSize().x * 2, dialog->FromDIP(1000)), dialog->GetSize().y));
    dialog->Layout();
    gui::ProcessPendingEvents();
    EXPECT_GT(url->GetSize().x, before + dialog->FromDIP(200)) << "the address field did not grow";
    const wxRect field = url->GetRect();
    const wxRect beside = protocol->GetRect();
    if (beside.y < field.GetBottom() && beside.GetBottom() > field.y) {
        EXPECT_LE(beside.x - field.GetRight(), dialog->FromDIP(16));
    }
}

// The messages pane showing a WebSocket row keeps its caption when Ctrl+L,
// typed into the grid, clears the session.
TEST_F(WindowRoad, TheMessagesPaneKeepsItsStreamCaptionAfterTheSessionIsCleared) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenOnTheScreen();
    if (HasFatalFailure()) return;
    LoadStreams(3);
    if (HasFatalFailure()) return;
    const int row = RowOf([](const TransactionRecord& r) { return r.IsWebsocket != 0; });
    ASSERT_GE(row, 0);
    frame->ActivatePane(kMessagesPaneId);
    Outgoing().FocusRow(row);
    ASSERT_TRUE(Pump([&] { return frame->GetMessagesPaneTitle() == "WebSocket Messages"; }, 10s))
        << frame->GetMessagesPaneTitle();
    wxWindow* grid = Outgoing().View().GetGridWindow();
    ClickAt(grid, Outgoing().View().CalcScrolledPosition(
                      Outgoing().View().CellToRect(row, UrlColumn()).GetPosition() + wxPoint(4, 4)));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Pump(
        [&] {
            for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
                if (w == &Outgoing()) return true;
            return false;
        },
        10s))
        << "the grid never took the focus";
    ASSERT_EQ(RunProgram({"xdotool", "key", "ctrl+l"}).code, 0);
    ASSERT_TRUE(Pump([&] { return Outgoing().ShownRowCount() == 0; }, 10s)) << "Ctrl+L did not clear the session";
    // What the detail timers do after a clear, done now.
    frame->RefreshDetailPanes();
    gui::ProcessPendingEvents();
    EXPECT_EQ(frame->GetMessagesPaneTitle(), "WebSocket Messages");
    test::KeepScreenshot(frame, "messages-caption-after-clear-" + ScreenName());
}

}  // namespace
}  // namespace corvane::e2e