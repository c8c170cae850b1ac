#include "ui/shell/LeftActionPane.h"

#include <wx/dcclient.h>
#include <wx/menu.h>

#include "platform/gui/WindowText.h"
#include "platform/gui/RibbonBar.h"
#include "platform/gui/WindowKit.h"
#include "ui/shell/core/CommandTable.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/gui/SvgIconButton.h"

namespace corvane {
namespace {

constexpr COLORREF kLightBack = 0xFFFFFF;
constexpr COLORREF kDarkBack = 0x252525;
constexpr COLORREF kLightLine = 0xDBD7D5;  // kept blue-green-red: #D5D7DB
constexpr COLORREF kDarkLine = 0x8D8D8D;
constexpr int kDividerInset = 6;
constexpr int kButtonPixels = 32;

wxColour PaneBack() { return gui::ToColour(GetAppTheme() == kThemeDark ? kDarkBack : kLightBack); }
wxColour LineColour() { return gui::ToColour(GetAppTheme() == kThemeDark ? kDarkLine : kLightLine); }

// A one-pixel line across the pane, inset on both sides.
class CLeftPaneGroupDivider final : public wxPanel {
public:
    explicit CLeftPaneGroupDivider(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
        SetName("LeftPaneGroupDivider");
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(this);
            dc.SetBackground(wxBrush(PaneBack()));
            dc.Clear();
            const wxSize size = GetClientSize();
            const int inset = FromDIP(kDividerInset);
            if (size.x > 2 * inset && size.y > 0) {
                dc.SetPen(wxPen(LineColour()));
                dc.DrawLine(inset, 0, size.x - inset, 0);
            }
        });
    }
};

}  // namespace

bool CLeftActionPane::Create(wxWindow* parent, int id) {
    if (!wxPanel::Create(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "LeftActionPane"))
        return false;
    const auto table = LeftPaneButtons();
    for (size_t i = 0; i < table.size(); ++i) {
        const LeftPaneButton& row = table[i];
        auto* button = new CSvgIconButton();
        if (!button->Create(this, row.controlId)) {
            delete button;
            return false;
        }
        const std::string tooltip = row.literalTooltip ? row.literalTooltip : BuildCommandTooltip(row.command);
        button->SetSvgResource(row.svgResource);
        button->SetToolTipText(tooltip);
        buttons_[i] = button;
    }
    for (auto& divider : dividers_) divider = new CLeftPaneGroupDivider(this);
    // The buttons tell the pane, their parent, of a click.
    Bind(wxEVT_BUTTON, &CLeftActionPane::OnButtonClick, this);
    Bind(wxEVT_SIZE, &CLeftActionPane::OnPaneSize, this);
    ApplyTheme();
    RecalcLayout();
    return true;
}

CSvgIconButton* CLeftActionPane::GetButton(int index) const {
    return index >= 0 && index < kLeftPaneButtonCount ? buttons_[static_cast<size_t>(index)] : nullptr;
}

int CLeftActionPane::GetMinimumHeight() const { return LeftPaneMinimumHeight(GetDPIScaleFactor()); }

void CLeftActionPane::RecalcLayout() {
    if (!buttons_.back()) return;
    const wxSize size = GetClientSize();
    const LeftPaneLayout layout = RecalcLeftPaneLayout(size.x, size.y, GetDPIScaleFactor());
    auto move = [](wxWindow* window, const PixelRect& r) {
        const wxRect rect(r.x, r.y, r.width, r.height);
        if (window->GetRect() != rect) window->SetSize(rect);
    };
    if (layout.topPlaced) {
        for (int i = 0; i <= 10; ++i) move(buttons_[static_cast<size_t>(i)], layout.buttons[static_cast<size_t>(i)]);
        for (size_t i = 0; i < dividers_.size(); ++i) move(dividers_[i], layout.dividers[i]);
    }
    if (layout.bottomPlaced)
        for (size_t i : {size_t{11}, size_t{12}}) move(buttons_[i], layout.buttons[i]);
}

void CLeftActionPane::ApplyTheme() {
    const wxColour back = PaneBack();
    SetBackgroundColour(back);
    for (CSvgIconButton* button : buttons_) {
        if (!button) continue;
        button->SetBackgroundColour(back);
        button->UpdateIcons();
        button->Refresh();
    }
    for (wxPanel* divider : dividers_)
        if (divider) divider->Refresh();
    Refresh();
}

void CLeftActionPane::OnPaneSize(wxSizeEvent& event) {
    event.Skip();
    RecalcLayout();
}

void FillCommandMenu(wxMenu& menu, std::span<const PopupItem> items, const CommandRouter& router,
                     const std::function<std::string(int command)>& captionOf) {
    for (const PopupItem& item : items) {
        if (item.beginsGroup && menu.GetMenuItemCount() != 0) menu.AppendSeparator();
        std::string caption = item.caption ? item.caption : std::string();
        if (caption.empty() && captionOf) caption = captionOf(item.command);
        if (caption.empty()) caption = CommandTitle(item.command);
        if (!item.submenu.empty()) {
            auto* submenu = new wxMenu();
            FillCommandMenu(*submenu, item.submenu, router, captionOf);
            menu.AppendSubMenu(submenu, gui::WindowText(caption));
            continue;
        }
        const std::string shortcut = FormatShortcutText(item.command);
        // A tab puts the shortcut text in the menu's key column.
        if (!shortcut.empty()) caption += "\t" + shortcut;
        const int id = gui::RibbonBar::MenuIdOf(item.command);
        const CommandState state = router.StateOf(item.command);
        const bool checkable = item.command == kCmdThemeLight || item.command == kCmdThemeDark ||
                               item.command == kCmdEnableMcp;
        wxMenuItem* added = menu.Append(id, gui::WindowText(caption), wxEmptyString,
                                        checkable ? wxITEM_CHECK : wxITEM_NORMAL);
        if (checkable) added->Check(state.checked);
        added->Enable(state.enabled);
    }
}

void CLeftActionPane::FillPopup(wxMenu& menu, std::span<const PopupItem> items) const {
    FillCommandMenu(menu, items, router_);
}

void CLeftActionPane::ClickButton(int index) {
    if (index < 0 || index >= kLeftPaneButtonCount) return;
    const LeftPaneButton& row = LeftPaneButtons()[static_cast<size_t>(index)];
    if (row.command != 0) {
        if (sink_) sink_(row.command);
        return;
    }
    wxMenu menu;
    FillPopup(menu, row.popup);
    // Beside the button, at the pane's right edge (the toolkit moves it up
    // where it would leave the screen): a bottom button's menu opening at
    // the pane's top would be far from the click. Escape or a click outside
    // chooses nothing.
    const CSvgIconButton* button = buttons_[static_cast<size_t>(index)];
    const int top = button ? button->GetPosition().y : 0;
    const int chosen = GetPopupMenuSelectionFromUser(menu, wxPoint(GetClientSize().x, top));
    // The pane goes with its frame, which may have begun to close while the
    // menu was up.
    const wxWindow* frame = wxGetTopLevelParent(this);
    if (IsBeingDeleted() || (frame && frame->IsBeingDeleted())) return;
    const int command = gui::RibbonBar::CommandOfMenuId(chosen);
    if (command != 0 && sink_) sink_(command);
}

void CLeftActionPane::OnButtonClick(wxCommandEvent& event) {
    const auto table = LeftPaneButtons();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].controlId == event.GetId()) {
            ClickButton(static_cast<int>(i));
            return;
        }
}

}  // namespace corvane
