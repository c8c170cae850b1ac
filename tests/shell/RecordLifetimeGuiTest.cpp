// The real main frame in this process beside the real service, driven with
// real clicks and keys: nothing a view, a pane or a grid keeps past a call
// reaches a transaction after the session let it go (the clear command, the
// Delete key), nor a grid row after the grid rebuilt its rows. Under the
// sanitizer build a stale read ends the program with its report, so these
// tests fail by the report as well as by what they check.

#include <gtest/gtest.h>
#include <wx/aui/auibook.h>

#include <memory>
#include <string>

#include "e2e/FrameRoad.h"
#include "shell/FrameInput.h"
#include "shell/HttpViewAccess.h"
#include "platform/gui/RibbonBar.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/core/DockLayoutModel.h"
#include "ui/views/panes/MessagesEventsPane.h"
#include "ui/views/gui/PaneHttpView.h"
#include "tests/views/streams/WebSocketFixtures.h"

namespace corvane::e2e {
namespace {

std::unique_ptr<HttpTransaction> Plain(uint32_t id, const std::string& path) {
    auto t = std::make_unique<HttpTransaction>();
    t->Id = id;
    t->ClientId = id;
    t->IsClient = 1;
    t->App = "curl";
    t->Url = "http://127.0.0.1:8080" + path;
    t->Request.HeaderText = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n";
    t->Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n";
    t->StatusCode = "200";
    t->Response.ContentSizeRaw = 2;
    t->Response.ContentSizeUnzip = 2;
    t->Response.AddBlockCopy(1, "ok", 2, 5);
    t->Timings.sendStart = 1000 + id;
    t->Timings.recvEnd = 1100 + id;
    return t;
}

// An exchange on an HTTP/2 connection: under its connection's row in the tree.
std::unique_ptr<HttpTransaction> OnHttp2(uint32_t id, const std::string& path, uint32_t connection) {
    auto t = Plain(id, path);
    t->Url = "https://127.0.0.1:8443" + path;
    t->Request.HeaderText = "GET " + path + " HTTP/2\r\nHost: 127.0.0.1:8443\r\n\r\n";
    t->Response.HeaderText = "HTTP/2 200\r\ncontent-length: 2\r\n\r\n";
    t->ConnectionId = connection;
    t->StreamId = 2 * id + 1;
    t->NegotiatedAlpn = "h2";
    t->ProtocolVersion = 20;
    return t;
}

// A WebSocket connection with text frames either way; a message's details
// are decoded from the record when its row is first selected.
std::unique_ptr<HttpTransaction> WebSocket(uint32_t id) {
    std::unique_ptr<TransactionRecord> record = test::MakeWebSocketRecord("");
    for (int i = 0; i < 6; ++i)
        test::AddFrame(*record, i % 2 == 0,
                       {.Payload = "{\"message\":" + std::to_string(i) + "}", .Timing = 2000 + i * 10});
    auto t = std::make_unique<HttpTransaction>(std::move(static_cast<HttpTransaction&>(*record)));
    t->Id = id;
    t->ClientId = id;
    t->IsClient = 1;
    t->App = "curl";
    t->Url = "http://127.0.0.1:8080/chat";
    t->StatusCode = "101";
    t->Timings.sendStart = 1000 + id;
    t->Timings.recvEnd = 1100 + id;
    return t;
}

class RecordLifetimeRoad : public FrameRoad {
protected:
    void OpenLoaded(TransactionList list) {
        OpenFrame();
        if (HasFatalFailure()) return;
        const size_t count = list.size();
        frame->ReplaceSession(list);
        ASSERT_TRUE(Pump([&] { return Outgoing().RowCount() == static_cast<int>(count); }, 10s));
    }


    // A command as the ribbon, the menus and the accelerators send it.
    void Send(int command) {
        wxCommandEvent event(wxEVT_MENU, gui::RibbonBar::MenuIdOf(command));
        frame->GetEventHandler()->ProcessEvent(event);
        gui::ProcessPendingEvents();
    }

    int RowOf(const std::string& urlEnd) {
        for (int row = 0; row < Outgoing().ShownRowCount(); ++row)
            if (const TransactionRecord* r = Outgoing().RecordAt(row); r && r->Url.ends_with(urlEnd)) return row;
        return -1;
    }

    CPaneHttpView& RequestView() { return *dynamic_cast<CPaneHttpView*>(frame->GetPane(kRequestPaneId)); }
};

TEST_F(RecordLifetimeRoad, ClearingTheSessionEmptiesTheMessagesPaneBeforeItsRecordGoes) {
    TransactionList list;
    list.push_back(Plain(2, "/before"));
    list.push_back(WebSocket(3));
    OpenLoaded(std::move(list));
    if (HasFatalFailure()) return;
    frame->RevealPane(kMessagesPaneId);
    auto* pane = dynamic_cast<CPaneMessagesEvents*>(frame->GetPane(kMessagesPaneId));
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(Pump([&] { return pane->Grid() != nullptr && pane->Grid()->IsShownOnScreen(); }, 10s));

    ASSERT_TRUE(test::ClickGridRow(Outgoing(), RowOf("/chat")));
    ASSERT_TRUE(Pump([&] { return pane->Grid()->GetItemCount() == 6; }, 10s)) << pane->Grid()->GetItemCount();
    // The shown record changed (as a growing stream does): the pane shows it
    // again once its refresh delay has passed. The delay is held long here,
    // so its timer is surely armed when the clear comes, however slowly the
    // machine delivers the keys.
    pane->SetRefreshDelayMs(600000);
    frame->ScheduleRefresh(true);
    ASSERT_TRUE(Pump([&] { return pane->RefreshTimerArmed(); }, 10s));
    wxRect lastRow;
    ASSERT_TRUE(pane->Grid()->GetItemRect(5, lastRow));
    const wxPoint lastRowOnScreen =
        pane->Grid()->ClientToScreen(wxPoint(lastRow.x + lastRow.width / 2, lastRow.y + lastRow.height / 2));
    test::TypeKey('L', wxMOD_CONTROL);
    ASSERT_TRUE(Pump([&] { return frame->store().size() == 0; }, 10s)) << "Ctrl+L clears the session";
    EXPECT_EQ(pane->GetShownRecord(), nullptr) << "the pane let go of the record before it was freed";
    EXPECT_EQ(pane->Grid()->GetItemCount(), 0) << "and lists no message of it";
    EXPECT_FALSE(pane->RefreshTimerArmed()) << "a refresh still waits to show the freed record";
    // A click where the last message row was touches nothing of the freed
    // record; the list's own answer to the click shows that it arrived.
    wxWindow* under = wxFindWindowAtPoint(lastRowOnScreen);
    ASSERT_NE(under, nullptr);
    auto clicked = std::make_shared<bool>(false);
    under->Bind(wxEVT_LEFT_UP, [clicked](wxMouseEvent& event) {
        *clicked = true;
        event.Skip();
    });
    test::ClickScreenPoint(lastRowOnScreen);
    ASSERT_TRUE(Pump([&] { return *clicked; }, 10s)) << "the click never reached the list";
    EXPECT_EQ(pane->GetShownRecord(), nullptr);
}

TEST_F(RecordLifetimeRoad, DeletingTheShownStreamEmptiesTheMessagesPane) {
    TransactionList list;
    list.push_back(Plain(2, "/before"));
    list.push_back(WebSocket(3));
    list.push_back(Plain(4, "/after"));
    OpenLoaded(std::move(list));
    if (HasFatalFailure()) return;
    frame->RevealPane(kMessagesPaneId);
    auto* pane = dynamic_cast<CPaneMessagesEvents*>(frame->GetPane(kMessagesPaneId));
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(Pump([&] { return pane->Grid() != nullptr && pane->Grid()->IsShownOnScreen(); }, 10s));
    ASSERT_TRUE(test::ClickGridRow(Outgoing(), RowOf("/chat")));
    ASSERT_TRUE(Pump([&] { return pane->Grid()->GetItemCount() == 6; }, 10s));
    test::TypeKey(WXK_DELETE);
    ASSERT_TRUE(Pump([&] { return frame->store().size() == 2; }, 10s)) << "Delete removes the selected row";
    EXPECT_EQ(pane->GetShownRecord(), nullptr);
    EXPECT_EQ(pane->Grid()->GetItemCount(), 0);
}

TEST_F(RecordLifetimeRoad, ARequestViewTabClickAfterTheTreeRebuiltTheRowsShowsTheSameTransaction) {
    TransactionList list;
    list.push_back(OnHttp2(2, "/one", 7));
    list.push_back(OnHttp2(3, "/two", 7));
    list.push_back(Plain(4, "/three"));
    OpenLoaded(std::move(list));
    if (HasFatalFailure()) return;
    CPaneHttpView& view = RequestView();
    ASSERT_TRUE(test::ClickGridRow(Outgoing(), RowOf("/two")));
    const std::string head = "GET /two HTTP/2\r\nHost: 127.0.0.1:8443\r\n\r\n";
    ASSERT_TRUE(Pump([&] { return test::ShowsTab(view, kTabRaw); }, 10s));
    ASSERT_TRUE(Pump([&] { return test::ShownRawText(view) == head; }, 10s));

    // The tree toggled both ways rebuilds every row; the view's row entry
    // went with them, the record did not.
    Send(kCmdConnectionTree);
    ASSERT_TRUE(Outgoing().ConnectionTreeMode());
    Send(kCmdConnectionTree);
    ASSERT_FALSE(Outgoing().ConnectionTreeMode());
    ASSERT_TRUE(view.SelectTab(kTabHeaders));
    ASSERT_TRUE(view.SelectTab(kTabRaw));
    ASSERT_TRUE(Pump([&] { return !view.IsRefillPending(); }, 10s));
    wxCharBuffer raw = view.Editor(kTabRaw)->GetEditor()->GetTextRaw();
    EXPECT_EQ(std::string(raw.data(), raw.length()), head);
}

TEST_F(RecordLifetimeRoad, ShiftClickAfterADeleteExtendsFromTheRowThatTookTheFocus) {
    TransactionList list;
    for (uint32_t id = 2; id <= 6; ++id) list.push_back(Plain(id, "/row" + std::to_string(id)));
    OpenLoaded(std::move(list));
    if (HasFatalFailure()) return;
    CGridControl& grid = Outgoing();
    ASSERT_TRUE(test::ClickGridRow(grid, 1));
    test::TypeKey(WXK_DELETE);
    ASSERT_TRUE(Pump([&] { return frame->store().size() == 4; }, 10s)) << "Delete removes the anchor's row";
    ASSERT_EQ(grid.FocusedRow(), RowOf("/row2")) << "the row above the deleted one holds the focus";
    ASSERT_TRUE(test::ClickGridRow(grid, 3, wxMOD_SHIFT));
    EXPECT_EQ(grid.SelectedRowCount(), 4) << "the click extends from the focused row to its own";
    for (int row = 0; row <= 3; ++row) EXPECT_TRUE(grid.IsRowSelected(row)) << row;
    // The anchor stays where the focus put it.
    ASSERT_TRUE(test::ClickGridRow(grid, 1, wxMOD_SHIFT));
    EXPECT_EQ(grid.SelectedRowCount(), 2);
    EXPECT_TRUE(grid.IsRowSelected(0));
}

// The focused row that the user deselected with Ctrl+click is what Delete
// removes; the focus then goes to the row next to it, never to the record
// that went (which used to be read after it was freed) nor to the top row.
TEST_F(RecordLifetimeRoad, DeletingAFocusedDeselectedRowRemovesItAndFocusesItsNeighbour) {
    struct Case {
        const char* name;
        int clicked;
        const char* gone;
        const char* focusedAfter;
    };
    const Case cases[] = {
        {"first row: the one below takes the focus", 0, "/row2", "/row3"},
        {"middle row: the one above takes the focus", 2, "/row4", "/row3"},
        {"last row: the one above takes the focus", 4, "/row6", "/row5"},
    };
    OpenFrame();
    if (HasFatalFailure()) return;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransactionList list;
        for (uint32_t id = 2; id <= 6; ++id) list.push_back(Plain(id, "/row" + std::to_string(id)));
        frame->ReplaceSession(list);
        CGridControl& grid = Outgoing();
        ASSERT_TRUE(Pump([&] { return grid.RowCount() == 5; }, 10s));
        ASSERT_TRUE(frame->IsCapturePaused()) << "capture is stopped, as in the user's steps";
        ASSERT_TRUE(test::ClickGridRow(grid, c.clicked));
        // Each Ctrl+click lands in another column of the row than the click
        // before it, so that two never make a double click however quickly
        // they follow.
        CReportView& view = grid.View();
        ASSERT_GT(view.GetNumberCols(), 3);
        auto cellCentre = [&](int col) {
            const wxRect cell = view.CellToRect(c.clicked, col);
            const wxPoint at = view.CalcScrolledPosition(cell.GetPosition());
            return view.GetGridWindow()->ClientToScreen(wxPoint(at.x + cell.width / 2, at.y + cell.height / 2));
        };
        // Ctrl held on its own for the hold time freezes the grid, and a
        // click then means "this row": on a loaded display the press can
        // reach the window that late. Such a press is a hold, not the
        // user's quick Ctrl+click, and is made again; every press that
        // reached an unfrozen grid must deselect.
        int presses = 0, frozenPresses = 0;
        auto seePress = [&](wxMouseEvent& event) {
            ++presses;
            if (grid.IsFrozen()) ++frozenPresses;
            event.Skip();
        };
        view.GetGridWindow()->Bind(wxEVT_LEFT_DOWN, seePress);
        struct Unbind {
            wxWindow* rows;
            decltype(seePress)& handler;
            ~Unbind() { rows->Unbind(wxEVT_LEFT_DOWN, handler); }
        } unbind{view.GetGridWindow(), seePress};
        for (int round = 0; round < 3; ++round) {
            const int before = presses;
            test::ClickScreenPoint(cellCentre(round == 1 ? 2 : 3), wxMOD_CONTROL);
            ASSERT_TRUE(Pump([&] { return presses > before; }, 10s)) << "the Ctrl+click reached the rows";
            if (frozenPresses == 0) break;
            if (round < 2) frozenPresses = 0;
        }
        ASSERT_EQ(frozenPresses, 0) << "every Ctrl+click came after the hold time froze the grid";
        ASSERT_TRUE(Pump([&] { return grid.SelectedRowCount() == 0; }, 10s))
            << "Ctrl+click deselected the row; selected " << grid.SelectedRowCount() << ", focused "
            << grid.FocusedRow();
        ASSERT_EQ(grid.FocusedRow(), c.clicked) << "and it keeps the focus";
        test::TypeKey(WXK_DELETE);
        ASSERT_TRUE(Pump([&] { return frame->store().size() == 4; }, 10s)) << "Delete removes the focused row";
        EXPECT_EQ(RowOf(c.gone), -1);
        EXPECT_EQ(grid.FocusedRow(), RowOf(c.focusedAfter));
        EXPECT_EQ(grid.ShownRowCount(), 4);
    }
}

TEST_F(RecordLifetimeRoad, NextBookmarkInTheHttp2ConnectionTreeSkipsTheConnectionRows) {
    TransactionList list;
    list.push_back(OnHttp2(2, "/one", 7));
    list.push_back(OnHttp2(3, "/two", 7));
    list.push_back(OnHttp2(4, "/three", 9));
    list.back()->IsBookmarked = 1;
    OpenLoaded(std::move(list));
    if (HasFatalFailure()) return;
    Send(kCmdConnectionTree);
    ASSERT_TRUE(Outgoing().ConnectionTreeMode());
    ASSERT_EQ(Outgoing().ShownRowCount(), 5) << "two connection rows and their three exchanges";
    ASSERT_TRUE(test::ClickGridRow(Outgoing(), RowOf("/one")));
    test::TypeKey(WXK_F2);
    ASSERT_TRUE(Pump([&] { return Outgoing().FocusedRow() == RowOf("/three"); }, 10s))
        << "F2 moved to the bookmarked exchange; focused row " << Outgoing().FocusedRow();
}

}  // namespace
}  // namespace corvane::e2e
