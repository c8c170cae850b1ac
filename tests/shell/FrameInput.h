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
#include "ui/shell/ShellIcons.h"
#include "ui/shell/core/CommandTable.h"
#include "ui/shell/core/LeftActionPaneModel.h"
#include "ui/toolkit/AppTheme.h"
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

// The page whose group carries the command's button; null when none does.
inline const RibbonPageSpec* RibbonPageOf(int command, size_t* index = nullptr) {
    size_t at = 0;
    for (const RibbonPageSpec& page : RibbonPages()) {
        for (const RibbonGroupSpec& group : page.groups)
            for (const RibbonButtonSpec& button : group.buttons)
                if (button.command == command) {
                    if (index) *index = at;
                    return &page;
                }
        ++at;
    }
    return nullptr;
}

// How the ribbon draws a command's button now, read from the screen: not
// drawn (its page is not the one shown, or the button lies outside the
// bar), or drawn enabled or greyed. An enabled button's picture has pixels
// in the theme's icon colour itself; the greyed picture is a paler grey at
// part alpha, blended into the background, and has none.
enum class DrawnButton { NotDrawn, Enabled, Greyed };
inline const char* DrawnName(DrawnButton drawn) {
    switch (drawn) {
        case DrawnButton::NotDrawn: return "not drawn";
        case DrawnButton::Enabled: return "drawn enabled";
        case DrawnButton::Greyed: return "drawn greyed (or covered)";
    }
    return "?";
}

// The colour an enabled ribbon picture is drawn in under the theme shown
// now, from a picture drawn as the ribbon draws its own; invalid when the
// command has no picture.
inline wxColour RibbonIconColour(int command) {
    const wxBitmap picture = RenderIconBitmap(RibbonIconResource(command), RibbonIconStyle(GetAppTheme(), 32));
    if (!picture.IsOk()) return wxColour();
    const wxImage image = picture.ConvertToImage();
    if (!image.HasAlpha()) return wxColour();
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (image.GetAlpha(x, y) == 255) return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    return wxColour();
}

// `shot` is what the button's bar shows (CaptureClient), taken once for
// every button of a page.
inline DrawnButton DrawnRibbonButtonIn(const wxImage& shot, CNoContextRibbonBar& ribbon, int command) {
    wxRibbonButtonBar* bar = ribbon.ButtonBarOf(command);
    if (!bar || !bar->IsShownOnScreen() || !shot.IsOk()) return DrawnButton::NotDrawn;
    const wxRect rect = ribbon.ButtonRect(command).Intersect(wxRect(0, 0, shot.GetWidth(), shot.GetHeight()));
    if (rect.width < 8 || rect.height < 8) return DrawnButton::NotDrawn;
    const wxColour icon = RibbonIconColour(command);
    if (!icon.IsOk()) return DrawnButton::NotDrawn;
    // The picture sits above the caption; the caption's text may share the
    // icon's colour, so only the upper part is read.
    int seen = 0;
    for (int y = rect.y; y < rect.y + rect.height * 3 / 5; ++y)
        for (int x = rect.x; x <= rect.GetRight(); ++x)
            if (shot.GetRed(x, y) == icon.Red() && shot.GetGreen(x, y) == icon.Green() && shot.GetBlue(x, y) == icon.Blue())
                ++seen;
    return seen >= 3 ? DrawnButton::Enabled : DrawnButton::Greyed;
}

inline DrawnButton DrawnRibbonButton(CNoContextRibbonBar& ribbon, int command) {
    wxRibbonButtonBar* bar = ribbon.ButtonBarOf(command);
    if (!bar || !bar->IsShownOnScreen()) return DrawnButton::NotDrawn;
    BringToFront(bar);
    bar->Update();
    return DrawnRibbonButtonIn(CaptureClient(bar), ribbon, command);
}

// Opens the ribbon page with a click on its tab, as a user does; true once
// it is the page shown.
inline bool OpenRibbonPageByItsTab(CNoContextRibbonBar& ribbon, int pageId, size_t pageIndex) {
    if (ribbon.ActivePageId() == pageId) return true;
    BringToFront(&ribbon);
    const wxRect tab = ribbon.TabRect(pageIndex);
    if (tab.IsEmpty()) return false;
    ClickScreenPoint(ribbon.ClientToScreen(wxPoint(tab.x + tab.width / 2, tab.y + tab.height / 2)));
    return PumpUntil([&] { return ribbon.ActivePageId() == pageId; }, std::chrono::seconds(10));
}

// Clicks the ribbon button of the command where the bar draws it, through
// the display as a user does: its page opened by its tab, the button drawn
// and drawn enabled, and the click seen reaching the button. A button that
// is not drawn, is drawn greyed, or does not hear the click fails here.
inline void ClickRibbon(CMainFrame& frame, int command) {
    CNoContextRibbonBar& ribbon = *frame.Ribbon();
    size_t index = 0;
    const RibbonPageSpec* page = RibbonPageOf(command, &index);
    ASSERT_NE(page, nullptr) << command << " has no ribbon button";
    ASSERT_TRUE(OpenRibbonPageByItsTab(ribbon, page->id, index)) << "the click on the tab of " << page->caption
                                                                  << " did not open its page";
    DrawnButton drawn = DrawnButton::NotDrawn;
    PumpUntil([&] { return (drawn = DrawnRibbonButton(ribbon, command)) == DrawnButton::Enabled; },
              std::chrono::seconds(10));
    ASSERT_EQ(drawn, DrawnButton::Enabled) << "the ribbon button " << command << " is " << DrawnName(drawn);
    wxRibbonButtonBar* bar = ribbon.ButtonBarOf(command);
    // Each click the button hears is counted on its way to the ribbon.
    int heard = 0;
    wxEvtHandler counter;
    counter.Bind(wxEVT_RIBBONBUTTONBAR_CLICKED, [&](wxRibbonButtonBarEvent& event) {
        if (event.GetId() == gui::RibbonBar::MenuIdOf(command)) ++heard;
        event.Skip();
    });
    bar->PushEventHandler(&counter);
    const wxRect rect = ribbon.ButtonRect(command);
    ClickScreenPoint(bar->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 3)));
    const bool arrived = PumpUntil([&] { return heard > 0; }, std::chrono::seconds(10));
    bar->PopEventHandler(false);
    ASSERT_TRUE(arrived) << "the click on the ribbon button " << command << " never reached it";
    gui::ProcessPendingEvents();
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

// The left pane's pop-up that holds `item`: its button (null when no
// pop-up holds it, or the pane is missing) and the name of its picture, and
// the entry's label and state as the pop-up opens now.
struct LeftPaneEntry {
    CSvgIconButton* button = nullptr;
    std::string picture;
    std::string label;
    bool enabled = false;
};
inline LeftPaneEntry FindLeftPaneEntry(CMainFrame& frame, int item) {
    CLeftActionPane* pane = frame.LeftPane();
    if (!pane) return {};
    const auto table = LeftPaneButtons();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].popup.empty()) continue;
        wxMenu menu;
        pane->FillPopup(menu, table[i].popup);
        if (const wxMenuItem* entry = menu.FindItem(gui::RibbonBar::MenuIdOf(item)))
            return LeftPaneEntry{pane->GetButton(static_cast<int>(i)), table[i].svgResource,
                                 entry->GetItemLabel().utf8_string(), entry->IsEnabled()};
    }
    return {};
}

// Picks an item of the left pane's pop-up that holds it: the pop-up's button
// shown and enabled, the pop-up as it opens now with the item there and
// enabled; the pick then goes to the frame as the pane sends it.
inline void PickLeftPaneItem(CMainFrame& frame, int item) {
    const LeftPaneEntry entry = FindLeftPaneEntry(frame, item);
    ASSERT_NE(entry.button, nullptr) << item << " is in no pop-up of the left pane";
    ASSERT_TRUE(CanBePressed(*entry.button)) << "the left pane's " << entry.picture << " button";
    ASSERT_TRUE(entry.enabled) << item << " is greyed in the menu";
    wxCommandEvent pick(wxEVT_MENU, gui::RibbonBar::MenuIdOf(item));
    pick.SetEventObject(&frame);
    frame.GetEventHandler()->ProcessEvent(pick);
    gui::ProcessPendingEvents();
}

}  // namespace corvane::test
