#include "ui/tools/rules/gui/RuleListPanes.h"

#include <gtest/gtest.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <memory>

#include "tools/rules/RulePaneFixtures.h"
#include "tools/rules/gui/RulePaneGuiSupport.h"
#include "toolkit/MemoryProfile.h"
#include "ui/toolkit/AppTheme.h"

namespace corvane {
namespace {

constexpr RuleKind kListedKinds[] = {RuleKind::HttpFilter, RuleKind::AutoResponder, RuleKind::Highlighting,
                                     RuleKind::HttpModifier, RuleKind::TcpRedirector};

const char* KindName(RuleKind kind) {
    switch (kind) {
        case RuleKind::HttpFilter: return "http-filter";
        case RuleKind::AutoResponder: return "auto-responder";
        case RuleKind::Highlighting: return "highlighting";
        case RuleKind::HttpModifier: return "http-modifier";
        default: return "tcp-redirector";
    }
}

// Runs the toolkit's own loop, as the program's window runs it, until `done`
// holds or `limit` (times the wait scale) has passed. Unlike the tests' pumps,
// which hand the queued calls over between their rounds, calls queued for
// "after this event" wait here for the loop to idle, as they do in the program.
bool RunLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit * test::WaitScale();
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    wxTimer look;
    look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (done() || std::chrono::steady_clock::now() > until) loop.Exit();
    });
    look.Start(5);
    loop.Run();
    return done();
}

class RuleListPaneGuiTest : public test::RuleWindowTest {
protected:
    // The pane in a frame, as the docking pane hosts it.
    CPaneBaseGridDlg* Open(RuleKind kind) {
        wxPanel* paneHost = NewPaneHost("rules", wxSize(420, 320));
        CPaneBaseGridDlg* pane = CreateRuleListPane(kind, paneHost, 1144, store_, host_);
        ShowInPane(pane);
        return pane;
    }
    wxPoint CentreOfCell(CPaneBaseGridDlg* pane, int row, int col) {
        const wxRect r = pane->Grid()->CellToRect(row, col);
        return pane->Grid()->CalcScrolledPosition(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
    }
    wxPoint CentreOfButton(CPaneBaseGridDlg* pane, int row, RuleRowCommand command) {
        const wxRect r = pane->Grid()->ButtonRect(row, command);
        return pane->Grid()->CalcScrolledPosition(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
    }
    // A count of the Down keys that reach `grid`'s window from now on (taken
    // before the list's own handling).
    std::shared_ptr<int> CountDownKeys(CRulesGrid* grid) {
        auto count = std::make_shared<int>(0);
        grid->GetGridWindow()->Bind(wxEVT_KEY_DOWN, [count](wxKeyEvent& e) {
            if (e.GetKeyCode() == WXK_DOWN) ++*count;
            e.Skip();
        });
        return count;
    }
};

TEST_F(RuleListPaneGuiTest, AnEmptyProfileShowsOnlyTheAddRow) {
    store_.Catalog.ActiveId = store_.Catalog.Profiles[1].Id;  // "Other" holds no rules
    for (RuleKind kind : kListedKinds) {
        SCOPED_TRACE(KindName(kind));
        CPaneBaseGridDlg* pane = Open(kind);
        CRulesGrid* grid = pane->Grid();
        ASSERT_EQ(grid->GetNumberRows(), 1);
        test::ClickAt(grid->GetGridWindow(), CentreOfCell(pane, 0, CRulesGrid::kCheckColumn));
        const int cursorRow = grid->GetGridCursorRow();
        const wxWindow* focus = wxWindow::FindFocus();
        // The key counted as it reaches the list, so "nothing moved" is known
        // to follow a Down the list got.
        const std::shared_ptr<int> downs = CountDownKeys(grid);
        wxUIActionSimulator sim;
        sim.Char(WXK_DOWN);
        test::Settle();
        ASSERT_EQ(*downs, 1) << "the Down key never reached the list";
        EXPECT_EQ(grid->GetGridCursorRow(), cursorRow);
        EXPECT_EQ(wxWindow::FindFocus(), focus);
        EXPECT_EQ(grid->SelectedRuleId(), 0);
        EXPECT_TRUE(host_.sentRevisions.empty());
        EXPECT_TRUE(prompts_.boxes.empty());
        // The add button does what the kind's add does.
        test::ClickAt(grid->GetGridWindow(), CentreOfButton(pane, 0, RuleRowCommand::Add));
        ASSERT_FALSE(host_.commands.empty());
        EXPECT_EQ(host_.commands.back(), RuleListKind(kind).NewRuleCommand);
    }
}

// From the add row the Down key moves onto the first rule and selects it, and
// on down the list; the add row's click before it chose nothing.
TEST_F(RuleListPaneGuiTest, DownFromTheAddRowSelectsTheRulesInTurn) {
    for (RuleKind kind : kListedKinds) {
        SCOPED_TRACE(KindName(kind));
        CPaneBaseGridDlg* pane = Open(kind);
        CRulesGrid* grid = pane->Grid();
        ASSERT_GE(grid->GetNumberRows(), 3) << "two rules at least";
        test::ClickAt(grid->GetGridWindow(), CentreOfCell(pane, 0, CRulesGrid::kCheckColumn));
        ASSERT_EQ(grid->SelectedRuleId(), 0);
        const wxWindow* focus = wxWindow::FindFocus();
        wxUIActionSimulator sim;
        for (int row = 1; row <= 2; ++row) {
            sim.Char(WXK_DOWN);
            test::Settle();
            EXPECT_EQ(grid->GetGridCursorRow(), row);
            EXPECT_NE(grid->RuleIdAtRow(row), 0);
            EXPECT_EQ(grid->SelectedRuleId(), grid->RuleIdAtRow(row));
            EXPECT_TRUE(grid->ButtonsShownOn(row));
            EXPECT_EQ(wxWindow::FindFocus(), focus);
        }
        EXPECT_TRUE(host_.sentRevisions.empty());
        EXPECT_TRUE(host_.commands.empty());
        EXPECT_TRUE(prompts_.boxes.empty());
    }
}

TEST_F(RuleListPaneGuiTest, RowButtonsShowUnderTheMouseOrOnTheSelectedRow) {
    CPaneBaseGridDlg* pane = Open(RuleKind::AutoResponder);
    CRulesGrid* grid = pane->Grid();
    ASSERT_EQ(grid->GetNumberRows(), 4);
    const wxRect deleteArea(grid->CalcScrolledPosition(grid->ButtonRect(2, RuleRowCommand::Delete).GetPosition()),
                            grid->ButtonRect(2, RuleRowCommand::Delete).GetSize());
    const std::string bare = test::Pixels(grid->GetGridWindow(), deleteArea);
    test::MoveMouseTo(grid->GetGridWindow(), CentreOfCell(pane, 2, CRulesGrid::kNameColumn));
    EXPECT_EQ(grid->HoverRow(), 2);
    EXPECT_TRUE(grid->ButtonsShownOn(2));
    EXPECT_FALSE(grid->ButtonsShownOn(1));
    EXPECT_FALSE(grid->ButtonsShownOn(3));
    EXPECT_NE(test::Pixels(grid->GetGridWindow(), deleteArea), bare);
    // Selected by a click, the row keeps its buttons when the mouse leaves.
    test::ClickAt(grid->GetGridWindow(), CentreOfCell(pane, 2, CRulesGrid::kNameColumn));
    test::MoveMouseTo(frame_, wxPoint(5, 5));
    test::MoveMouseTo(grid->GetGridWindow(), CentreOfCell(pane, 3, CRulesGrid::kNameColumn));
    EXPECT_EQ(grid->SelectedRuleId(), 2);
    EXPECT_TRUE(grid->ButtonsShownOn(2));
    EXPECT_TRUE(grid->ButtonsShownOn(3));
    EXPECT_FALSE(grid->ButtonsShownOn(1));
    // Up from the first rule row never rests on the add row.
    test::ClickAt(grid->GetGridWindow(), CentreOfCell(pane, 1, CRulesGrid::kNameColumn));
    wxUIActionSimulator sim;
    sim.Char(WXK_UP);
    test::Settle();
    EXPECT_EQ(grid->GetGridCursorRow(), 1);
    EXPECT_EQ(grid->SelectedRuleId(), 1);
}

TEST_F(RuleListPaneGuiTest, DeleteAfterASearchRemovesTheRuleOfTheRowClicked) {
    AutoResponderRule delta;
    delta.Name = "delta", delta.Id = 4, delta.Url = "/d";
    test::ActiveOf(store_).AutoResponderRules.push_back(delta);
    store_.Catalog.RecomputeNextRuleIds();
    CPaneBaseGridDlg* pane = Open(RuleKind::AutoResponder);
    test::TypeText(pane->SearchBox()->GetTextControl(), "l");  // alpha and delta stay
    CRulesGrid* grid = pane->Grid();
    ASSERT_EQ(grid->GetNumberRows(), 3);
    EXPECT_EQ(grid->GetCellValue(2, CRulesGrid::kNameColumn), "delta");
    test::MoveMouseTo(grid->GetGridWindow(), CentreOfCell(pane, 2, CRulesGrid::kNameColumn));
    test::ClickAt(grid->GetGridWindow(), CentreOfButton(pane, 2, RuleRowCommand::Delete));
    std::vector<std::string> names;
    for (const AutoResponderRule& rule : test::ActiveOf(store_).AutoResponderRules) names.push_back(rule.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(host_.sentRevisions.size(), 1u);
    EXPECT_EQ(grid->GetNumberRows(), 2);  // the search still applies
    EXPECT_EQ(host_.timerRestarts, 1);
}

TEST_F(RuleListPaneGuiTest, TheCheckBoxSwitchesTheRuleOfItsRow) {
    CPaneBaseGridDlg* pane = Open(RuleKind::TcpRedirector);
    test::ClickAt(pane->Grid()->GetGridWindow(), CentreOfCell(pane, 3, CRulesGrid::kCheckColumn));
    EXPECT_EQ(test::ActiveOf(store_).TcpRedirectorRules[2].Enabled, 0);
    EXPECT_EQ(pane->Grid()->GetCellValue(3, CRulesGrid::kCheckColumn), "0");
    EXPECT_EQ(host_.resets, 1);
}

TEST_F(RuleListPaneGuiTest, HitCountsLackingARuleShowZero) {
    CPaneBaseGridDlg* pane = Open(RuleKind::HttpModifier);
    pane->SetRuleHitCounts({{1, 42}, {3, 7}});
    CRulesGrid* grid = pane->Grid();
    EXPECT_EQ(grid->GetCellValue(1, grid->HitColumn()), "42");
    EXPECT_EQ(grid->GetCellValue(2, grid->HitColumn()), "0");
    EXPECT_EQ(grid->GetCellValue(3, grid->HitColumn()), "7");
}

TEST_F(RuleListPaneGuiTest, TwoPanesOnOneProfileReloadAfterTheOthersChange) {
    CPaneBaseGridDlg* responder = Open(RuleKind::AutoResponder);
    auto* second = new wxFrame(nullptr, wxID_ANY, "second", wxPoint(460, 20), wxSize(420, 320));
    auto* paneHost = new wxPanel(second);
    CPaneBaseGridDlg* highlighting = CreateRuleListPane(RuleKind::Highlighting, paneHost, 1144, store_, host_);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(highlighting, 1, wxEXPAND);
    paneHost->SetSizer(sizer);
    second->Show();
    test::Settle(20);
    test::MoveMouseTo(responder->Grid()->GetGridWindow(), CentreOfCell(responder, 1, CRulesGrid::kNameColumn));
    test::ClickAt(responder->Grid()->GetGridWindow(), CentreOfButton(responder, 1, RuleRowCommand::Delete));
    ASSERT_EQ(test::ActiveOf(store_).AutoResponderRules.size(), 2u);
    test::ClickAt(highlighting->Grid()->GetGridWindow(), CentreOfCell(highlighting, 1, CRulesGrid::kCheckColumn));
    ASSERT_FALSE(prompts_.boxes.empty());
    EXPECT_EQ(prompts_.boxes.back().text, "The rules changed while this list was open. The list will be reloaded.");
    EXPECT_EQ(test::ActiveOf(store_).HighlightingRules[0].Enabled, 1);
    EXPECT_EQ(highlighting->Presenter().CatalogRevision(), store_.Catalog.CatalogRevision);
    second->Destroy();
}

// The name column takes what the other columns leave on every paint, so the
// add and row buttons are drawn, and pressed, at the list's right edge as soon
// as the list has a size, not after the program next has nothing to do.
TEST_F(RuleListPaneGuiTest, EveryPaintDrawsTheColumnsFillingTheList) {
    CPaneBaseGridDlg* pane = Open(RuleKind::AutoResponder);
    CRulesGrid* grid = pane->Grid();
    wxWindow* cells = grid->GetGridWindow();
    struct Paint {
        int cellsWidth;
        int columnsWidth;
    };
    std::vector<Paint> paints;
    cells->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        int columns = 0;
        for (int col = 0; col < grid->GetNumberCols(); ++col) columns += grid->GetColSize(col);
        paints.push_back({cells->GetClientSize().x, columns});
        event.Skip();
    });
    for (int width : {640, 380, 560}) {
        SCOPED_TRACE(width);
        const int before = cells->GetClientSize().x;
        paints.clear();
        frame_->SetSize(wxSize(width, 320));
        ASSERT_TRUE(RunLoopUntil([&] { return !paints.empty() && paints.back().cellsWidth != before; },
                                 std::chrono::seconds(10)))
            << "the list was not drawn at its new width";
        for (const Paint& paint : paints) EXPECT_EQ(paint.columnsWidth, paint.cellsWidth);
        const wxRect add = grid->ButtonRect(0, RuleRowCommand::Add);
        EXPECT_GT(add.GetRight(), cells->GetClientSize().x - grid->GetColSize(grid->ControlsColumn()));
    }
}

TEST_F(RuleListPaneGuiTest, EveryPaneDrawsInBothThemes) {
    for (RuleKind kind : kListedKinds) {
        SCOPED_TRACE(KindName(kind));
        ASSERT_TRUE(theme_.SetTheme(kThemeLight).ok());
        CPaneBaseGridDlg* pane = Open(kind);
        test::MoveMouseTo(pane->Grid()->GetGridWindow(), CentreOfCell(pane, 1, CRulesGrid::kNameColumn));
        EXPECT_GT(test::DistinctColours(frame_), 4u);
        const wxRect area(wxPoint(0, 0), frame_->GetClientSize());
        const std::string light = test::Pixels(frame_, area);
        EXPECT_TRUE(test::KeepScreenshot(frame_, std::string("rule-list-") + KindName(kind) + "-light"));
        ASSERT_TRUE(theme_.SetTheme(kThemeDark).ok());
        pane->ApplyTheme();
        test::Settle(10);
        EXPECT_GT(test::DistinctColours(frame_), 4u);
        EXPECT_NE(test::Pixels(frame_, area), light);
        EXPECT_TRUE(test::KeepScreenshot(frame_, std::string("rule-list-") + KindName(kind) + "-dark"));
    }
}

}  // namespace
}  // namespace corvane
