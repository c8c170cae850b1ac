#include "platform/gui/RibbonBar.h"

#include <wx/menu.h>
#include <wx/ribbon/art.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>

namespace corvane::gui {
namespace {

// The toolkit keeps window and menu ids below 0x7FFF; the program's command
// ids go above it, so each travels as this base plus its command id's place
// in the table of ids seen so far.
constexpr int kMenuIdBase = 10000;
constexpr int kMaxMenuIds = 20000;

std::vector<int>& CommandIds() {
    // One numbering for the process: the ribbon, the popups and the
    // accelerators must agree on it.
    static std::vector<int> ids;
    return ids;
}

}  // namespace

int RibbonBar::MenuIdOf(int commandId) {
    std::vector<int>& ids = CommandIds();
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == commandId) return kMenuIdBase + static_cast<int>(i);
    if (ids.size() >= kMaxMenuIds) return wxID_NONE;
    ids.push_back(commandId);
    return kMenuIdBase + static_cast<int>(ids.size() - 1);
}

int RibbonBar::CommandOfMenuId(int menuId) {
    const std::vector<int>& ids = CommandIds();
    const int index = menuId - kMenuIdBase;
    return index >= 0 && index < static_cast<int>(ids.size()) ? ids[static_cast<size_t>(index)] : 0;
}

RibbonBar::RibbonBar(wxWindow* parent, CommandSink sink)
    : wxRibbonBar(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                  wxRIBBON_BAR_SHOW_PAGE_LABELS | wxRIBBON_BAR_FLOW_HORIZONTAL),
      sink_(std::move(sink)) {
    // The toolkit's default font, set on the bar itself: its pages, groups
    // and button rows inherit it, and their drawing contexts (one per button
    // added, per layout and per paint) then stop asking the native theme for
    // it each time.
    SetFont(GetFont());
    Bind(wxEVT_RIBBONBUTTONBAR_CLICKED, &RibbonBar::OnButton, this);
    Bind(wxEVT_RIBBONBUTTONBAR_DROPDOWN_CLICKED, &RibbonBar::OnDropDown, this);
    Bind(wxEVT_SIZE, &RibbonBar::OnBarSize, this);
    Bind(wxEVT_RIBBONBAR_PAGE_CHANGING, &RibbonBar::OnPageChanging, this);
    // Items of the drop-down menus.
    Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
        const int command = CommandOfMenuId(event.GetId());
        if (command == 0 || !sink_) {
            event.Skip();
            return;
        }
        sink_(command);
    });
}

wxRibbonPage* RibbonBar::AddPage(int pageId, const std::string& caption) {
    auto* page = new wxRibbonPage(this, wxID_ANY, wxString::FromUTF8(caption));
    pages_[pageId] = page;
    return page;
}

wxRibbonPage* RibbonBar::AddLazyPage(int pageId, const std::string& caption, PageBuilder build) {
    wxRibbonPage* page = AddPage(pageId, caption);
    if (build) pendingPages_[pageId] = std::move(build);
    return page;
}

bool RibbonBar::BuildPage(int pageId) {
    auto page = pages_.find(pageId);
    if (page == pages_.end()) return false;
    auto pending = pendingPages_.find(pageId);
    if (pending == pendingPages_.end()) return true;
    const PageBuilder build = std::move(pending->second);
    pendingPages_.erase(pending);
    build(*page->second);
    // A page made after the bar was realised lays its panels out itself.
    page->second->Realize();
    return true;
}

bool RibbonBar::IsPageBuilt(int pageId) const {
    return pages_.count(pageId) != 0 && pendingPages_.count(pageId) == 0;
}

void RibbonBar::DeclareButton(int commandId, bool dropDown) {
    if (buttons_.count(commandId)) return;
    // The id is taken now, so the numbering does not depend on which page
    // the user opens first.
    buttons_[commandId] = Button{nullptr, MenuIdOf(commandId), dropDown, false, true, false};
}

wxRibbonButtonBar* RibbonBar::AddGroup(wxRibbonPage* page, const std::string& caption) {
    auto* panel = new wxRibbonPanel(page, wxID_ANY, wxString::FromUTF8(caption), wxNullBitmap, wxDefaultPosition,
                                    wxDefaultSize, wxRIBBON_PANEL_NO_AUTO_MINIMISE);
    return new wxRibbonButtonBar(panel);
}

void RibbonBar::AddButton(wxRibbonButtonBar* group, int commandId, const std::string& caption,
                          const wxBitmap& picture, const wxBitmap& disabledPicture, const std::string& tooltip,
                          bool dropDown, bool toggle) {
    const int id = MenuIdOf(commandId);
    const wxRibbonButtonKind kind = dropDown ? wxRIBBON_BUTTON_DROPDOWN
                                    : toggle ? wxRIBBON_BUTTON_TOGGLE
                                             : wxRIBBON_BUTTON_NORMAL;
    group->AddButton(id, wxString::FromUTF8(caption), picture, wxNullBitmap, disabledPicture, wxNullBitmap, kind,
                     wxString::FromUTF8(tooltip));
    auto declared = buttons_.find(commandId);
    if (declared == buttons_.end() || declared->second.bar) {
        buttons_[commandId] = Button{group, id, dropDown, toggle, true, false};
        return;
    }
    // The state set while the page waited goes to the new button.
    Button& button = declared->second;
    button.bar = group;
    button.buttonId = id;
    button.dropDown = dropDown;
    button.toggle = toggle;
    if (!button.enabled) group->EnableButton(id, false);
    if (button.checked) group->ToggleButton(id, true);
}

wxRibbonButtonBar* RibbonBar::ButtonBarOf(int commandId) const {
    auto it = buttons_.find(commandId);
    return it == buttons_.end() ? nullptr : it->second.bar;
}

wxRect RibbonBar::ButtonRect(int commandId) const {
    auto it = buttons_.find(commandId);
    if (it == buttons_.end() || !it->second.bar) return {};
    return it->second.bar->GetItemRect(it->second.buttonId);
}

bool RibbonBar::ShowPage(int pageId) {
    auto it = pages_.find(pageId);
    return it != pages_.end() && BuildPage(pageId) && SetActivePage(it->second);
}

int RibbonBar::ActivePageId() const {
    const int active = GetActivePage();
    for (const auto& [id, page] : pages_)
        if (GetPageNumber(page) == active) return id;
    return 0;
}

void RibbonBar::SetCommandState(int commandId, bool enabled, bool checked) {
    auto it = buttons_.find(commandId);
    if (it == buttons_.end()) return;
    Button& button = it->second;
    if (button.enabled != enabled) {
        if (button.bar) button.bar->EnableButton(button.buttonId, enabled);
        button.enabled = enabled;
    }
    if (button.checked != checked) {
        if (button.bar) button.bar->ToggleButton(button.buttonId, checked);
        button.checked = checked;
    }
}

bool RibbonBar::IsCommandEnabled(int commandId) const {
    auto it = buttons_.find(commandId);
    return it != buttons_.end() && it->second.enabled;
}

bool RibbonBar::IsCommandChecked(int commandId) const {
    auto it = buttons_.find(commandId);
    return it != buttons_.end() && it->second.checked;
}

void RibbonBar::SetButtonPictures(int commandId, const wxBitmap& picture, const wxBitmap& disabledPicture) {
    auto it = buttons_.find(commandId);
    if (it == buttons_.end() || !it->second.bar) return;
    it->second.bar->SetButtonIcon(it->second.buttonId, picture, wxNullBitmap, disabledPicture, wxNullBitmap);
}

std::vector<int> RibbonBar::Commands() const {
    std::vector<int> commands;
    for (const auto& [command, button] : buttons_) commands.push_back(command);
    return commands;
}

wxRect RibbonBar::TabRow() const {
    return wxRect(0, 0, GetClientSize().x, m_tab_height > 0 ? m_tab_height : FromDIP(24));
}

wxRect RibbonBar::TabRect(size_t pageIndex) const {
    if (pageIndex >= m_pages.GetCount() || !m_pages.Item(pageIndex).shown) return wxRect();
    return m_pages.Item(pageIndex).rect;
}

void RibbonBar::ClickCommand(int commandId) {
    auto it = buttons_.find(commandId);
    // A drop-down button's own click only opens its menu.
    if (it == buttons_.end() || !it->second.enabled || it->second.dropDown) return;
    if (sink_) sink_(commandId);
    // The toolkit flips a toggle button's look on the click itself; the
    // look follows the command's state instead, which the command may have
    // left as it was.
    it = buttons_.find(commandId);
    if (it == buttons_.end() || !it->second.toggle) return;
    Button& button = it->second;
    if (stateSource_) button.checked = stateSource_(commandId).checked;
    if (button.bar) button.bar->ToggleButton(button.buttonId, button.checked);
}

void RibbonBar::OnButton(wxRibbonButtonBarEvent& event) {
    const int command = CommandOfMenuId(event.GetId());
    auto it = buttons_.find(command);
    if (it == buttons_.end()) return;
    // A drop-down button clicked on its face opens its menu too.
    if (it->second.dropDown) {
        OnDropDown(event);
        return;
    }
    ClickCommand(command);
}

void RibbonBar::OnDropDown(wxRibbonButtonBarEvent& event) {
    const int command = CommandOfMenuId(event.GetId());
    if (command == 0 || !menuSource_) return;
    wxMenu menu;
    menuSource_(command, menu);
    if (menu.GetMenuItemCount() == 0) return;
    event.PopupMenu(&menu);
}

void RibbonBar::OnPageChanging(wxRibbonBarEvent& event) {
    event.Skip();
    // A click on a tab: the page is made before the bar shows it.
    for (const auto& [id, page] : pages_)
        if (page == event.GetPage()) BuildPage(id);
}

void RibbonBar::OnBarSize(wxSizeEvent& event) {
    event.Skip();
    // The bar lays out its tabs in its own handler; the tab-row windows
    // follow once it has.
    if (tabRowLayout_) CallAfter([this] {
            if (tabRowLayout_) tabRowLayout_();
        });
}

}  // namespace corvane::gui
