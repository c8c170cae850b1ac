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

#include "e2e/FrameRoad.h"
#include "model/SessionFixtures.h"
#include "platform/gui/DockingManager.h"
#include "platform/gui/WindowKit.h"
#include "rules/RuleRecords.h"
#include "ui/grids/ReportTheme.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/model/SessionFile.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/core/WindowPlacement.h"
#include "ui/toolkit/ProfileStore.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/views/panes/MessagesEventsPane.h"
#include <wx/display.h>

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
    }

    // The frame with its rules, filling the screen as a maximised window does.
    void OpenOnTheScreen() {
        OpenFrameWithRules();
        if (HasFatalFailure()) return;
        const wxRect screen = wxDisplay(0u).GetGeometry();
        frame->SetSize(screen);
        ASSERT_TRUE(Pump([&] { return frame->GetSize() == screen.GetSize(); }, 10s))
            << "the frame is " << frame->GetSize().x << "x" << frame->GetSize().y << ", at least "
            << frame->GetMinSize().x << "x" << frame->GetMinSize().y;
    }

    // A session of `plain` ordinary rows followed by a row of every kind
    // (the WebSocket, server-sent-event and gRPC rows among them), loaded
    // as the user loads a saved session.
    void LoadStreams(int plain) {
        TransactionList list;
        for (int i = 0; i < plain; ++i) {
            auto t = std::make_unique<HttpTransaction>();
            test::FillPlain(*t);
            t->Id = static_cast<uint32_t>(1000 + i);
            t->Url = "https://example.com/page/" + std::to_string(i);
            list.push_back(std::move(t));
        }
        for (auto& t : test::EveryKind()) list.push_back(std::move(t));
        std::string error;
        ASSERT_TRUE(SaveSessionFile(list, dir / "streams.xml", &error)) << error;
        prompts.openAnswers.push_back(std::vector<std::string>{dir / "streams.xml"});
        frame->LoadSessions();
        ASSERT_TRUE(Pump([&] { return Outgoing().ShownRowCount() >= plain + 3; }, 10s)) << Outgoing().ShownRowCount();
    }

    CGridControl& Outgoing() { return *frame->Grid(kOutgoingGrid); }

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
        const ChipColors chip = ChipColorsFor(ChipState::Normal, true, dark,
                                              ChipPalette{colors.controlBack, colors.windowText, colors.highlight});
        const wxColour border = gui::ToColour(chip.border);
        wxRect cell = view.CellToRect(row, UrlColumn());
        cell.SetPosition(view.CalcScrolledPosition(cell.GetPosition()));
        cell.Intersect(wxRect(body->GetClientSize()));
        for (int attempt = 0; attempt < 50; ++attempt) {
            gui::ProcessPendingEvents();
            body->Update();
            const wxImage image = test::CaptureClient(body);
            auto is = [&](int x, int y) {
                return image.GetRed(x, y) == border.Red() && image.GetGreen(x, y) == border.Green() &&
                       image.GetBlue(x, y) == border.Blue();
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

}  // namespace
}  // namespace corvane::e2e
