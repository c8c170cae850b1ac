#pragma once
// Real input for the frame's window tests: mouse clicks on grid rows and
// list items, and keys, through the window kit's input simulator, so they
// reach the widgets the way a user's do (the X server delivers them). Each
// step waits on what it changes, never on a fixed pause.

#include <gtest/gtest.h>
#include <wx/grid.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/uiaction.h>

#include <chrono>
#include <functional>

#include "platform/gui/GuiApp.h"
#include "platform/gui/RibbonBar.h"
#include "support/GuiTestSupport.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/shell/LeftActionPane.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/MainRibbon.h"
#include "ui/shell/core/CommandTable.h"
#include "ui/shell/core/LeftActionPaneModel.h"
#include "ui/toolkit/gui/SvgIconButton.h"

namespace corvane::test {

// wxMOD_* flags held while `act` runs.
inline void WithModifiers(int modifiers, const std::function<void()>& act) {
    wxUIActionSimulator sim;
    if (modifiers & wxMOD_CONTROL) sim.KeyDown(WXK_CONTROL);
    if (modifiers & wxMOD_SHIFT) sim.KeyDown(WXK_SHIFT);
    act();
    if (modifiers & wxMOD_SHIFT) sim.KeyUp(WXK_SHIFT);
    if (modifiers & wxMOD_CONTROL) sim.KeyUp(WXK_CONTROL);
}

inline void ClickScreenPoint(wxPoint screen, int modifiers = 0) {
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    gui::ProcessPendingEvents();
    WithModifiers(modifiers, [&] { sim.MouseClick(); });
    gui::ProcessPendingEvents();
}

// The centre of a shown row's cell in the first visible column, on screen.
inline wxPoint GridRowPoint(CGridControl& list, int row) {
    CReportView& view = list.View();
    view.EnsureRowVisible(row);
    gui::ProcessPendingEvents();
    const int col = view.GetNumberCols() > 1 ? 1 : 0;
    wxRect cell = view.CellToRect(row, col);
    const wxPoint at = view.CalcScrolledPosition(cell.GetPosition());
    return view.GetGridWindow()->ClientToScreen(wxPoint(at.x + cell.width / 2, at.y + cell.height / 2));
}

// Clicks the row; true once the grid's focus is on it.
inline bool ClickGridRow(CGridControl& list, int row, int modifiers = 0,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    BringToFront(&list);
    ClickScreenPoint(GridRowPoint(list, row), modifiers);
    return PumpUntil([&] { return list.FocusedRow() == row; }, limit);
}

// Clicks the item of a list in report view; true once it is selected.
inline bool ClickListItem(wxListCtrl& list, long item) {
    BringToFront(&list);
    list.EnsureVisible(item);
    gui::ProcessPendingEvents();
    wxRect rect;
    if (!list.GetItemRect(item, rect)) return false;
    ClickScreenPoint(list.ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2)));
    return PumpUntil([&] { return list.GetItemState(item, wxLIST_STATE_SELECTED) != 0; }, std::chrono::seconds(10));
}

// A key typed into the window that has the keyboard focus.
inline void TypeKey(int key, int modifiers = 0) {
    wxUIActionSimulator sim;
    sim.Char(key, modifiers);
    gui::ProcessPendingEvents();
}

// Clicks the ribbon button of the command on its page, as a user does (the
// page opened by its tab, then the button).
inline void ClickRibbon(CMainFrame& frame, int command) {
    CNoContextRibbonBar& ribbon = *frame.Ribbon();
    for (const RibbonPageSpec& page : RibbonPages())
        for (const RibbonGroupSpec& group : page.groups)
            for (const RibbonButtonSpec& button : group.buttons)
                if (button.command == command) {
                    ASSERT_TRUE(ribbon.ShowPage(page.id));
                    ribbon.UpdateCommandStates();
                    ASSERT_TRUE(ribbon.IsCommandEnabled(command)) << command << " is greyed";
                    wxRibbonButtonBarEvent click(wxEVT_RIBBONBUTTONBAR_CLICKED, gui::RibbonBar::MenuIdOf(command));
                    click.SetEventObject(&ribbon);
                    ribbon.ProcessWindowEvent(click);
                    gui::ProcessPendingEvents();
                    return;
                }
    FAIL() << command << " has no ribbon button";
}

// The menu item of the command in a menu as it opens: present and enabled,
// else the test fails; null then.
inline wxMenuItem* EnabledMenuItem(wxMenu& menu, int command) {
    wxMenuItem* item = menu.FindItem(gui::RibbonBar::MenuIdOf(command));
    EXPECT_NE(item, nullptr) << command << " is not in the menu";
    if (item) {
        EXPECT_TRUE(item->IsEnabled()) << command << " is greyed in the menu";
    }
    return item && item->IsEnabled() ? item : nullptr;
}

// Picks an item of a ribbon button's drop-down as a user does: the page
// opened by its tab, the drop-down button enabled, the menu as it opens now
// with the item there and enabled; the pick then reaches the ribbon as the
// menu sends it.
inline void PickRibbonMenuItem(CMainFrame& frame, int button, int item) {
    CNoContextRibbonBar& ribbon = *frame.Ribbon();
    for (const RibbonPageSpec& page : RibbonPages())
        for (const RibbonGroupSpec& group : page.groups)
            for (const RibbonButtonSpec& spec : group.buttons)
                if (spec.command == button) {
                    ASSERT_TRUE(ribbon.ShowPage(page.id));
                    ribbon.UpdateCommandStates();
                    ASSERT_TRUE(ribbon.IsCommandEnabled(button)) << button << " is greyed";
                    wxMenu menu;
                    ribbon.FillDropDownMenu(button, menu);
                    if (!EnabledMenuItem(menu, item)) return;
                    wxCommandEvent pick(wxEVT_MENU, gui::RibbonBar::MenuIdOf(item));
                    pick.SetEventObject(&ribbon);
                    ribbon.ProcessWindowEvent(pick);
                    gui::ProcessPendingEvents();
                    return;
                }
    FAIL() << button << " has no ribbon button";
}

// Picks an item of the left pane's pop-up that holds it: the pop-up's button
// shown and enabled, the pop-up as it opens now with the item there and
// enabled; the pick then goes to the frame as the pane sends it.
inline void PickLeftPaneItem(CMainFrame& frame, int item) {
    CLeftActionPane* pane = frame.LeftPane();
    ASSERT_NE(pane, nullptr);
    const auto table = LeftPaneButtons();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].popup.empty()) continue;
        wxMenu menu;
        pane->FillPopup(menu, table[i].popup);
        if (!menu.FindItem(gui::RibbonBar::MenuIdOf(item))) continue;
        CSvgIconButton* control = pane->GetButton(static_cast<int>(i));
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(CanBePressed(*control)) << "the left pane's " << table[i].svgResource << " button";
        if (!EnabledMenuItem(menu, item)) return;
        wxCommandEvent pick(wxEVT_MENU, gui::RibbonBar::MenuIdOf(item));
        pick.SetEventObject(&frame);
        frame.GetEventHandler()->ProcessEvent(pick);
        gui::ProcessPendingEvents();
        return;
    }
    FAIL() << item << " is in no pop-up of the left pane";
}

}  // namespace corvane::test
