// The frame's panes and bars follow what the user does, each step a click
// through the display (xdotool) or the ribbon's own click: the structure
// pane follows the main tab, the layout commands put the grids' columns
// back, the quick-filter bar's filtered-out indicator counts what the
// HTTP filter rules took out of the session, and a quick filter that hides
// every row says so and empties the detail views; Escape closes the find
// dialog and the expression tester.

// The grids' field numbers come before anything that declares a plain Status.
#include "ui/grids/GridCells.h"
#include "ui/grids/TrafficGrid.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/FrameRoad.h"
#include "shell/FrameInput.h"
#include "support/GtkDrawnPress.h"
#include "shell/HttpViewAccess.h"
#include "model/SessionFixtures.h"
#include "platform/gui/DockingManager.h"
#include "platform/gui/RibbonBar.h"
#include "platform/gui/WindowKit.h"
#include "rules/RuleRecords.h"
#include "ui/grids/ReportTheme.h"
#include "ui/grids/gui/FilterBar.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/model/SessionFile.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/MainRibbon.h"
#include "ui/shell/core/CommandTable.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/shell/PaneHosts.h"
#include "ui/grids/gui/FindDialog.h"
#include "ui/shell/commands/CopyCommands.h"
#include "ui/shell/commands/QuickRuleFactory.h"
#include "ui/tools/rules/gui/RegexTesterDlg.h"
#include "ui/tools/rules/gui/RuleEditorDlgs.h"
#include "ui/tools/rules/gui/RuleListPanes.h"
#include "ui/tools/rules/gui/RulesGrid.h"
#include "ui/views/panes/StructurePane.h"
#include <wx/display.h>
#include <wx/notebook.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/timer.h>
#include <wx/weakref.h>

namespace corvane::e2e {
namespace {

class PanesRoad : public FrameRoad {
protected:
    void SetUp() override {
        FrameRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!ProgramExists("xdotool")) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    }



    int UrlColumn() { return Outgoing().View().ColumnOfItem(Outgoing().Traffic().ColumnByField(GridField::Url)); }

    // A click of the first mouse button at a point of `window`'s client area.
    void ClickAt(wxWindow* window, wxPoint point) {
        test::BringToFront(window);
        const wxPoint at = window->ClientToScreen(point);
        ASSERT_EQ(RunProgram({"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"}).code,
                  0);
    }

    // A session of `outgoing` rows to example.com and `incoming` rows that
    // a local server on 127.0.0.1 received, loaded as the user loads one.
    void LoadBothDirections(int outgoing, int incoming) {
        TransactionList list;
        for (int i = 0; i < outgoing + incoming; ++i) {
            auto t = std::make_unique<HttpTransaction>();
            test::FillPlain(*t);
            t->Id = static_cast<uint32_t>(2000 + i);
            const std::string path = (i < outgoing ? "/page/" : "/local/") + std::to_string(i);
            const std::string host = i < outgoing ? "example.com" : "127.0.0.1:8080";
            t->Url = (i < outgoing ? "https://" : "http://") + host + path;
            t->Request.HeaderText = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
            if (i >= outgoing) {
                t->IsClient = 0;
                t->IpAddr = host;
            }
            list.push_back(std::move(t));
        }
        std::string error;
        ASSERT_TRUE(SaveSessionFile(list, dir / "both.xml", &error)) << error;
        prompts.openAnswers.push_back(std::vector<std::string>{dir / "both.xml"});
        frame->LoadSessions();
        ASSERT_TRUE(Pump([&] { return Outgoing().ShownRowCount() == outgoing; }, 10s)) << Outgoing().ShownRowCount();
    }

    void ClickRibbon(int command) { test::ClickRibbon(*frame, command); }

    // A click on the main tab that shows `page`, where the tab row drew it.
    void ClickMainTab(size_t page) {
        wxNotebook* tabs = nullptr;
        for (wxWindow* w = &Outgoing(); w && !tabs; w = w->GetParent()) tabs = dynamic_cast<wxNotebook*>(w);
        ASSERT_NE(tabs, nullptr);
        const int pageTop = tabs->GetPage(0)->GetPosition().y;
        for (int y = 1; y < std::max(pageTop, 2); y += 2)
            for (int x = 1; x < tabs->GetClientSize().x; x += 4) {
                long flags = 0;
                if (tabs->HitTest(wxPoint(x, y), &flags) != static_cast<int>(page)) continue;
                // Well inside the tab, clear of its edges.
                ClickAt(tabs, wxPoint(x + 12, y + 2));
                ASSERT_TRUE(Pump([&] { return tabs->GetSelection() == static_cast<int>(page); }, 10s))
                    << "the click did not open tab " << page;
                return;
            }
        FAIL() << "tab " << page << " is not drawn";
    }
};

// The hosts of the structure pane's first level, as it lists them.
std::vector<std::string> StructureHosts(const CStructureDlg& structure) {
    std::vector<std::string> hosts;
    for (const StructureRow& row : structure.Tree().Rows())
        if (row.Depth == 0) hosts.push_back(row.Name);
    return hosts;
}

// The structure pane lists the hosts of the main tab shown: a click on the
// incoming tab lists the local server, a click back the outgoing hosts.
TEST_F(PanesRoad, TheStructurePaneFollowsTheMainTab) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenOnTheScreen();
    if (HasFatalFailure()) return;
    LoadBothDirections(3, 2);
    if (HasFatalFailure()) return;
    ClickRibbon(59395);
    if (HasFatalFailure()) return;
    auto* structure = dynamic_cast<CStructureDlg*>(frame->GetPane(kStructurePaneId));
    ASSERT_NE(structure, nullptr);
    ASSERT_TRUE(Pump([&] { return structure->Tree().TotalCount() == 3; }, 10s)) << structure->Tree().TotalCount();
    EXPECT_EQ(StructureHosts(*structure), std::vector<std::string>{"example.com"});

    ClickMainTab(1);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(Pump([&] { return structure->Tree().TotalCount() == 2; }, 10s))
        << "the incoming tab's structure holds " << structure->Tree().TotalCount() << " requests";
    EXPECT_EQ(StructureHosts(*structure), std::vector<std::string>{"127.0.0.1:8080"});
    test::KeepScreenshot(frame, "structure-incoming");

    ClickMainTab(0);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(Pump([&] { return structure->Tree().TotalCount() == 3; }, 10s));
    EXPECT_EQ(StructureHosts(*structure), std::vector<std::string>{"example.com"});
}

// The layout commands start the grids from their default columns: a sort by
// a header click and a widened column are gone after each of them.
TEST_F(PanesRoad, TheLayoutCommandsPutTheGridsColumnsBack) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenOnTheScreen();
    if (HasFatalFailure()) return;
    LoadBothDirections(4, 0);
    if (HasFatalFailure()) return;
    CReportView& view = Outgoing().View();
    ReportModel& model = Outgoing().Traffic().Grid().Model();
    const int urlItem = Outgoing().Traffic().ColumnByField(GridField::Url);
    const int urlWidth = model.FindColumn(urlItem)->Width;
    for (int command : {kCmdSideLayout, kCmdBottomLayout, kCmdResetInterface}) {
        SCOPED_TRACE(command);
        // The user sorts by the URL (a click on its header) and widens it.
        wxWindow* header = view.GetGridColLabelWindow();
        const int col = UrlColumn();
        const wxRect cell = view.CellToRect(0, col);
        int x = 0, y = 0;
        view.CalcScrolledPosition(cell.x + cell.width / 2, 0, &x, &y);
        ClickAt(header, wxPoint(x, header->GetClientSize().y / 2));
        ASSERT_TRUE(Pump([&] { return !model.SortOrder().empty(); }, 10s)) << "the header click did not sort";
        view.SetColSize(col, view.GetColSize(col) + view.FromDIP(150));
        wxGridSizeEvent sized(view.GetId(), wxEVT_GRID_COL_SIZE, &view, col);
        view.ProcessWindowEvent(sized);
        ASSERT_NE(model.FindColumn(urlItem)->Width, urlWidth);

        ClickRibbon(command);
        if (HasFatalFailure()) return;
        gui::ProcessPendingEvents();
        EXPECT_TRUE(model.SortOrder().empty()) << "the sort stays";
        EXPECT_EQ(model.FindColumn(urlItem)->Width, urlWidth) << "the widened column stays";
        EXPECT_EQ(view.GetColSize(UrlColumn()), view.FromDIP(urlWidth)) << "the grid draws the old width";
        test::KeepScreenshot(frame, "layout-columns-" + std::to_string(command));
    }
}

// The filtered-out indicator counts what the active profile's HTTP filter
// rules took out of the session (not what the grid's own filters hide),
// shows only while such a rule is enabled, names its count in its tooltip,
// opens the rules' pane when clicked, and goes with a clear, as does the
// grid's note about filtered requests.
TEST_F(PanesRoad, TheFilteredOutIndicatorCountsWhatTheFilterRulesTookOut) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenOnTheScreen();
    if (HasFatalFailure()) return;
    LoadBothDirections(4, 2);
    if (HasFatalFailure()) return;
    CFiltersDlg& bar = Outgoing().FilterBar();
    CMyButton* indicator = bar.FilteredOutIndicator();
    const std::string emptyNote = Outgoing().View().EmptyText();
    EXPECT_FALSE(emptyNote.empty()) << "an empty grid says how to fill it";

    // The grid's own search hides rows: nothing was filtered out.
    Outgoing().SetSearchText("/page/1");
    gui::ProcessPendingEvents();
    ASSERT_EQ(Outgoing().ShownRowCount(), 1);
    frame->UpdateStatusBar();
    EXPECT_FALSE(indicator->IsShown()) << "the quick filter's hidden rows counted as filtered out";
    Outgoing().SetSearchText("");

    RulesProfile* profile = Rules().Catalog.ActiveProfile();
    ASSERT_NE(profile, nullptr);
    for (HttpFilterRule& existing : profile->HttpFilterRules) existing.Enabled = 0;
    // Two enabled filter-out rules, one for each direction, as the rules'
    // pane applies them to the session when they are switched on.
    for (const auto& [id, url] : {std::pair{9041, "/page/2"}, std::pair{9042, "/local/5"}}) {
        HttpFilterRule rule;
        rule.Id = id;
        rule.Name = url;
        rule.Enabled = 1;
        rule.UrlMatch = 1;  // contains
        rule.Url = url;
        profile->HttpFilterRules.push_back(rule);
        frame->ApplyFilterRuleToSession(rule);
    }
    ASSERT_EQ(Outgoing().ShownRowCount(), 3);
    ASSERT_TRUE(Pump([&] { return indicator->IsShown(); }, 10s)) << "no indicator with an enabled filter rule";
    EXPECT_EQ(indicator->Caption(), "2") << "both directions count";
    EXPECT_EQ(indicator->GetToolTipText().utf8_string(), "2 requests were filtered out by your filter rules");
    test::BringToFront(frame);
    EXPECT_TRUE(test::ShowsColour(indicator, gui::ToColour(ReportThemeColors(GetAppTheme()).windowText)))
        << "the indicator draws no count";
    test::KeepScreenshot(frame, "filtered-out-indicator");

    ASSERT_FALSE(frame->Docking()->IsPaneShown(1021));
    gui::ProcessPendingEvents();
    ClickAt(indicator, wxPoint(indicator->GetClientSize().x / 2, indicator->GetClientSize().y / 2));
    ASSERT_TRUE(Pump([&] { return frame->Docking()->IsPaneShown(1021); }, 10s))
        << "a click on the indicator does not open the filter rules' pane";

    // Both rules switched off by their check boxes in that pane: the
    // indicator goes; one switched on again brings it back.
    auto* host = dynamic_cast<CPaneToolsHost*>(frame->GetPane(1021));
    auto* list = host ? dynamic_cast<CPaneBaseGridDlg*>(host->Dialog()) : nullptr;
    ASSERT_NE(list, nullptr);
    auto clickCheckBox = [&](int32_t id) {
        CRulesGrid* grid = list->Grid();
        const int row = grid->RowOfRule(id);
        ASSERT_GT(row, 0) << "rule " << id << " is not listed";
        grid->MakeCellVisible(row, CRulesGrid::kCheckColumn);
        gui::ProcessPendingEvents();
        const wxRect box = grid->CellToRect(row, CRulesGrid::kCheckColumn);
        ClickAt(grid->GetGridWindow(),
                grid->CalcScrolledPosition(wxPoint(box.x + box.width / 2, box.y + box.height / 2)));
    };
    auto enabled = [&](int32_t id) {
        for (const HttpFilterRule& r : Rules().Catalog.ActiveProfile()->HttpFilterRules)
            if (r.Id == id) return r.Enabled != 0;
        return false;
    };
    for (int32_t id : {9041, 9042}) {
        clickCheckBox(id);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Pump([&] { return !enabled(id); }, 10s)) << "rule " << id << " is still on";
    }
    EXPECT_TRUE(Pump([&] { return !indicator->IsShown(); }, 5s)) << "the indicator stays without an enabled rule";
    clickCheckBox(9041);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Pump([&] { return enabled(9041); }, 10s));
    EXPECT_TRUE(Pump([&] { return indicator->IsShown(); }, 5s)) << "an enabled rule brings the indicator back";
    EXPECT_EQ(indicator->Caption(), "2");

    // The capture intake's note about filtered requests, then a clear.
    frame->SetEmptyNote(kOutgoingGrid, "2 items were filtered out by the HTTP filter rules");
    ClickRibbon(kCmdClearSession);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(indicator->IsShown()) << "the count outlives the session";
    EXPECT_EQ(Outgoing().View().EmptyText(), emptyNote) << "the filtered note outlives the session";
    test::KeepScreenshot(frame, "filtered-out-cleared");
}

// A search typed into the quick filter that hides every row: the empty grid
// says that the filters hide its rows (not how to capture some), and the
// request view lets go of the row it showed, which is hidden now; the search
// cleared brings back the rows and the usual note once the list is empty.
TEST_F(PanesRoad, AQuickFilterThatHidesEveryRowSaysSoAndTheDetailViewsLetGo) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenOnTheScreen();
    if (HasFatalFailure()) return;
    LoadBothDirections(3, 1);
    if (HasFatalFailure()) return;
    const std::string emptyNote = Outgoing().View().EmptyText();
    auto* request = dynamic_cast<CPaneHttpView*>(frame->GetPane(kRequestPaneId));
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(frame->Docking()->IsPaneShown(kRequestPaneId));

    // A click on the first row shows it in the request view.
    CReportView& view = Outgoing().View();
    const wxRect cell = view.CellToRect(0, UrlColumn());
    ClickAt(view.GetGridWindow(), view.CalcScrolledPosition(wxPoint(cell.x + cell.width / 2, cell.y + cell.height / 2)));
    if (HasFatalFailure()) return;
    const TransactionRecord* row = Outgoing().RecordAt(0);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(Pump([&] { return test::ShownRawText(*request) == row->Request.HeaderText; }, 10s))
        << "the click did not show the row: " << test::ShownRawText(*request);

    // A search that no row holds, typed into the box.
    wxTextCtrl* search = Outgoing().FilterBar().SearchBox();
    ASSERT_NE(search, nullptr);
    ClickAt(search, wxPoint(search->GetClientSize().x / 2, search->GetClientSize().y / 2));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Pump([&] { return wxWindow::FindFocus() == search; }, 10s)) << "the search box never took the focus";
    // The box holds what was typed before the rows are looked at; typed
    // again over what the box holds only when it counted fewer keys than
    // were sent (the display dropped some): a box that got every key and
    // holds other text fails.
    const std::string typed = "nowhere-at-all";
    const auto holdsTyped = [&] { return search->GetValue().utf8_string() == typed; };
    for (int attempt = 0; attempt < 3 && !holdsTyped(); ++attempt) {
        test::KeysDown keys(*search);
        int sent = static_cast<int>(typed.size());
        if (attempt > 0) {
            ASSERT_EQ(RunProgram({"xdotool", "key", "ctrl+a"}).code, 0);
            ++sent;
        }
        ASSERT_EQ(RunProgram({"xdotool", "type", "--delay", "15", typed}).code, 0);
        if (Pump(holdsTyped, 10s)) break;
        ASSERT_LT(keys.count, sent) << "the box got " << keys.count << " keys for '" << typed << "' and holds '"
                                    << search->GetValue().utf8_string() << "'";
    }
    ASSERT_TRUE(holdsTyped()) << "the box holds '" << search->GetValue().utf8_string() << "'";
    ASSERT_TRUE(Pump([&] { return Outgoing().ShownRowCount() == 0; }, 10s)) << Outgoing().ShownRowCount();
    EXPECT_EQ(view.ShownEmptyText(), "No rows match the filters: 3 rows are hidden.");
    EXPECT_TRUE(Pump([&] { return test::ShownRawText(*request).empty(); }, 10s))
        << "the request view still shows the hidden row";
    test::KeepScreenshot(frame, "quick-filter-hides-every-row");

    // The search cleared: the rows come back; a clear leaves the usual note.
    search->SelectAll();
    ASSERT_EQ(RunProgram({"xdotool", "key", "BackSpace"}).code, 0);
    ASSERT_TRUE(Pump([&] { return Outgoing().ShownRowCount() == 3; }, 10s)) << Outgoing().ShownRowCount();
    ClickRibbon(kCmdClearSession);
    if (HasFatalFailure()) return;
    EXPECT_EQ(view.ShownEmptyText(), emptyNote);
}

// Escape typed into the find dialog hides it; typed into the expression
// tester (modal, opened by the highlighting editor's Test button) it ends
// the tester as Cancel does, the pattern left as it was.
TEST_F(PanesRoad, EscapeClosesTheFindDialogAndTheExpressionTester) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenOnTheScreen();
    if (HasFatalFailure()) return;
    LoadBothDirections(2, 0);
    if (HasFatalFailure()) return;
    // A key typed where `window` is, once it is on the screen.
    auto typeAt = [&](wxWindow* window, std::vector<std::string> keys) {
        const wxRect rect = window->GetScreenRect();
        std::vector<std::string> argv = {"xdotool", "mousemove", std::to_string(rect.x + rect.width / 2),
                                         std::to_string(rect.y + rect.height / 2)};
        argv.insert(argv.end(), keys.begin(), keys.end());
        return RunProgram(argv).code;
    };

    ASSERT_TRUE(frame->RunCommand(kCmdFindInGrid));
    CFindGridContentDlg* find = Outgoing().FindDialog();
    ASSERT_NE(find, nullptr);
    wxDialog* findHost = find->GetHostDialog();
    ASSERT_NE(findHost, nullptr);
    ASSERT_TRUE(Pump([&] { return findHost->IsShownOnScreen() && wxWindow::FindFocus() == find->TextBox(); }, 10s));
    ASSERT_EQ(typeAt(find->TextBox(), {"type", "--delay", "15", "page"}), 0);
    ASSERT_TRUE(Pump([&] { return find->TextBox()->GetValue() == "page"; }, 10s))
        << "the keys never reached the dialog: " << find->TextBox()->GetValue();
    ASSERT_EQ(typeAt(find->TextBox(), {"key", "Escape"}), 0);
    EXPECT_TRUE(Pump([&] { return !findHost->IsShown(); }, 10s)) << "Escape left the find dialog open";
    // Find opens it again with what it held.
    ASSERT_TRUE(frame->RunCommand(kCmdFindInGrid));
    EXPECT_TRUE(Pump([&] { return findHost->IsShown(); }, 10s));
    EXPECT_EQ(find->TextBox()->GetValue(), "page");
    ASSERT_EQ(typeAt(find->TextBox(), {"key", "Escape"}), 0);
    EXPECT_TRUE(Pump([&] { return !findHost->IsShown(); }, 10s));

    ASSERT_TRUE(frame->RunCommand(kCmdNewHighlightRule));
    auto* paneHost = dynamic_cast<CPaneToolsHost*>(frame->GetPane(kPaneHighlightingEditor));
    auto* editor = paneHost ? dynamic_cast<CHighlightingRuleDlg*>(paneHost->Dialog()) : nullptr;
    ASSERT_NE(editor, nullptr);
    editor->Value1()->ChangeValue("kept");
    bool typed = false, stuck = false;
    // A tester Escape did not close is ended after a bound, as a failure.
    wxTimer guard;
    wxWeakRef<wxDialog> tester;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (tester && tester->IsModal()) {
            stuck = true;
            tester->EndModal(wxID_CANCEL);
        }
    });
    // The tester is modal: Escape is typed from inside its own loop.
    test::WhenShown<wxDialog>([&](wxDialog& dialog) {
        wxWindow* panel = dialog.GetChildren().empty() ? nullptr : dialog.GetChildren().front();
        if (!dynamic_cast<CRegexTesterDlg*>(panel)) return;
        tester = &dialog;
        guard.StartOnce(15000);
        // Typed from a call of its own: the finder is let go meanwhile.
        wxTheApp->CallAfter([&] {
            if (!tester) return;
            Pump([&] { return tester && tester->IsShownOnScreen(); }, 10s);
            if (tester) typed = typeAt(tester.get(), {"key", "Escape"}) == 0;
        });
    });
    // Test... is offered by the regular-expression form: its box ticked
    // where it is drawn, as a user ticks it.
    test::PressDrawn(*editor->RegexBox());
    ASSERT_TRUE(Pump([&] { return editor->TestButton()->IsShown(); }, 10s)) << "the tick did not offer Test...";
    ASSERT_TRUE(editor->TestButton()->IsEnabled());
    // The button pressed where it is drawn: the tester's loop runs inside
    // its click, and the key is typed from there.
    ASSERT_TRUE(test::PressHeard(*editor->TestButton()));
    ASSERT_TRUE(typed) << "the tester never showed";
    EXPECT_FALSE(stuck) << "Escape left the tester open";
    EXPECT_EQ(editor->Value1()->GetValue(), "kept");
}

}  // namespace
}  // namespace corvane::e2e