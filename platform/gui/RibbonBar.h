#pragma once
// The ribbon of the window kit on wxRibbonBar: pages of groups of large
// buttons, each carrying a command id; drop-down buttons that open a menu
// of commands; child windows placed in the row of page tabs, with room kept
// for them on both sides. A click on a button or a menu item reaches the
// owner as a command event with the command's id. What is enabled or
// checked is set from outside; the bar keeps no state of its own about it.
// A page may be made when it is first shown: its tab is there from the
// start, its buttons are known by their commands (state set on them is
// kept and given to the buttons once they exist).

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/buttonbar.h>

class wxMenu;

namespace corvane::gui {

class RibbonBar : public wxRibbonBar {
public:
    // Command ids above the toolkit's own id range travel as this base plus
    // their place in the table of every command the bar knows.
    using CommandSink = std::function<void(int commandId)>;
    // Fills a drop-down menu for a command; items carry command ids.
    using MenuSource = std::function<void(int commandId, wxMenu& menu)>;

    RibbonBar(wxWindow* parent, CommandSink sink);

    // Makes a page's groups and buttons; runs once, when the page is first shown.
    using PageBuilder = std::function<void(wxRibbonPage& page)>;

    wxRibbonPage* AddPage(int pageId, const std::string& caption);
    // A page whose tab shows now and whose content `build` makes the first
    // time it is shown (by the program or by a click on its tab).
    wxRibbonPage* AddLazyPage(int pageId, const std::string& caption, PageBuilder build);
    // Makes the page's content now if it waits to be made; false when there
    // is no such page.
    bool BuildPage(int pageId);
    bool IsPageBuilt(int pageId) const;
    // A command whose button a page not yet made will carry.
    void DeclareButton(int commandId, bool dropDown);
    wxRibbonButtonBar* AddGroup(wxRibbonPage* page, const std::string& caption);
    // A toggle button shows the command's checked state as pressed.
    void AddButton(wxRibbonButtonBar* group, int commandId, const std::string& caption, const wxBitmap& picture,
                   const wxBitmap& disabledPicture, const std::string& tooltip, bool dropDown, bool toggle = false);
    // The state a command has now: a toggle button shows it as soon as its
    // command has run, not only at the owner's next update.
    struct CommandStateNow {
        bool enabled = true;
        bool checked = false;
    };
    void SetStateSource(std::function<CommandStateNow(int commandId)> source) { stateSource_ = std::move(source); }
    void SetMenuSource(MenuSource source) { menuSource_ = std::move(source); }
    // The menu a drop-down button opens, as it would open now.
    void FillDropDownMenu(int commandId, wxMenu& menu) const {
        if (menuSource_) menuSource_(commandId, menu);
    }
    // Selects the page with that id; false when there is none.
    bool ShowPage(int pageId);
    int ActivePageId() const;

    // Sets a command's state on every button that carries it.
    void SetCommandState(int commandId, bool enabled, bool checked);
    bool IsCommandEnabled(int commandId) const;
    bool IsCommandChecked(int commandId) const;
    void SetButtonPictures(int commandId, const wxBitmap& picture, const wxBitmap& disabledPicture);
    std::vector<int> Commands() const;
    // The button bar that carries the command's button and the button's
    // place in it (client coordinates); null and empty before its page is made.
    wxRibbonButtonBar* ButtonBarOf(int commandId) const;
    wxRect ButtonRect(int commandId) const;

    // The row of page tabs, in the bar's client coordinates.
    wxRect TabRow() const;
    // One page's tab there, in the order the pages were added; empty when
    // there is no such page or its tab is not shown.
    wxRect TabRect(size_t pageIndex) const;
    // Room kept left and right of the tabs for child windows.
    void SetTabRowMargins(int left, int right) { SetTabCtrlMargins(left, right); }
    // Runs after every size change, once the bar has laid itself out.
    void SetTabRowLayout(std::function<void()> layout) { tabRowLayout_ = std::move(layout); }

    // What a click on the button does (tests drive the bar through it).
    void ClickCommand(int commandId);

    // Menu ids for commands; the owner's menus use the same numbering.
    static int MenuIdOf(int commandId);
    static int CommandOfMenuId(int menuId);

private:
    struct Button {
        // None while its page waits to be made.
        wxRibbonButtonBar* bar = nullptr;
        int buttonId = 0;
        bool dropDown = false;
        bool toggle = false;
        bool enabled = true;
        bool checked = false;
    };
    void OnButton(wxRibbonButtonBarEvent& event);
    void OnDropDown(wxRibbonButtonBarEvent& event);
    void OnBarSize(wxSizeEvent& event);
    void OnPageChanging(wxRibbonBarEvent& event);

    CommandSink sink_;
    MenuSource menuSource_;
    std::function<CommandStateNow(int)> stateSource_;
    std::function<void()> tabRowLayout_;
    std::map<int, Button> buttons_;  // by command id
    std::map<int, wxRibbonPage*> pages_;
    std::map<int, PageBuilder> pendingPages_;  // by page id, until made
};

}  // namespace corvane::gui
