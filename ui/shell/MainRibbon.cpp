#include "ui/shell/MainRibbon.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/renderer.h>
#include <wx/ribbon/art.h>

#include "platform/gui/WindowText.h"
#include "platform/gui/WindowKit.h"
#include "ui/shell/ShellIcons.h"
#include "ui/shell/core/CommandTable.h"
#include "ui/toolkit/AppTheme.h"

namespace corvane {
namespace {

constexpr int kSelectorArrowInset = 8;
constexpr int kLargeIconSize = 32;
constexpr int kQuickControlGap = 4;

// The captions of the capture control.
constexpr char kStopCaptureCaption[] = "Stop Capture";
constexpr char kStartCaptureCaption[] = "Start Capture";

}  // namespace

// --- the selector ---------------------------------------------------------------------

CRulesProfileSelectorControl::CRulesProfileSelectorControl(wxWindow* parent, int id)
    : wxControl(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CRulesProfileSelectorControl::OnPaint, this);
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        e.Skip();
        if (!IsEnabled() || !GetClientRect().Contains(e.GetPosition())) return;
        wxCommandEvent click(wxEVT_BUTTON, GetId());
        click.SetEventObject(this);
        ProcessWindowEvent(click);
    });
}

void CRulesProfileSelectorControl::SetCaption(const std::string& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    SetLabel(wxString::FromUTF8(caption));
    Refresh();
}

void CRulesProfileSelectorControl::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxColour back = GetBackgroundColour();
    dc.SetBackground(wxBrush(back));
    dc.Clear();
    const wxSize size = GetClientSize();
    // The caption is kept with "&&" for every "&" (a mnemonic never shows
    // here): drawn, each pair is one character.
    wxString shown = wxString::FromUTF8(caption_);
    shown.Replace("&&", "&");
    dc.SetTextForeground(GetForegroundColour());
    dc.SetFont(GetFont());
    const wxSize text = dc.GetTextExtent(shown);
    dc.DrawText(shown, FromDIP(4), (size.y - text.y) / 2);
    const int arrow = FromDIP(kSelectorArrowInset);
    wxRendererNative::Get().DrawDropArrow(this, dc, wxRect(size.x - arrow - FromDIP(6), 0, FromDIP(12), size.y),
                                          wxCONTROL_CURRENT);
}

// --- the bar ------------------------------------------------------------------------------

CNoContextRibbonBar::CNoContextRibbonBar(wxWindow* parent, const CommandRouter& router, CommandSink sink)
    : gui::RibbonBar(parent, sink), router_(router), commandSink_(std::move(sink)) {
    SetMenuSource([this](int commandId, wxMenu& menu) { FillMenu(commandId, menu); });
    SetTabRowLayout([this] { LayoutTabRowCaption(); });
    SetStateSource([this](int command) {
        const CommandState state = router_.StateOf(command);
        return CommandStateNow{state.enabled, state.checked};
    });
    // A page's pictures are drawn as the user opens it.
    Bind(wxEVT_RIBBONBAR_PAGE_CHANGING, [this](wxRibbonBarEvent& event) {
        event.Skip();
        if (auto it = pageIds_.find(event.GetPage()); it != pageIds_.end()) DrawPagePictures(it->second);
    });
}

void CNoContextRibbonBar::Build(int theme) {
    // Every button starts with an empty picture of its size; the theme's
    // pictures follow.
    const wxSize iconSize = FromDIP(wxSize(kLargeIconSize, kLargeIconSize));
    wxImage empty(iconSize);
    empty.InitAlpha();
    std::fill_n(empty.GetAlpha(), static_cast<size_t>(iconSize.x) * static_cast<size_t>(iconSize.y), 0);
    const wxBitmap blank(empty);
    // Only the page shown at the start is made now; every other page's tab
    // is there, and its buttons are made when it is first opened (they cost
    // most of the bar's start-up time). Their commands are known from the
    // start, so the states set on them wait for them.
    for (const RibbonPageSpec& page : RibbonPages()) {
        for (const RibbonGroupSpec& group : page.groups)
            for (const RibbonButtonSpec& button : group.buttons)
                DeclareButton(button.command, !button.popupItems.empty());
        const auto build = [this, &page, blank](wxRibbonPage& ribbonPage) {
            for (const RibbonGroupSpec& group : page.groups) {
                wxRibbonButtonBar* bar = AddGroup(&ribbonPage, group.caption);
                for (const RibbonButtonSpec& button : group.buttons)
                    AddButton(bar, button.command, CommandTitle(button.command), blank, blank,
                              BuildCommandTooltip(button.command), !button.popupItems.empty(), button.toggles);
            }
        };
        wxRibbonPage* ribbonPage = AddLazyPage(page.id, page.caption, build);
        pageIds_[ribbonPage] = page.id;
    }
    BuildPage(kRibbonHomePageId);
    // The two quick controls left of the tabs, the selector right of them.
    captureControl_ = new wxButton(this, wxID_ANY, kStopCaptureCaption, wxDefaultPosition,
                                   FromDIP(wxSize(kCaptureControlWidth, -1)), wxBU_EXACTFIT);
    captureControl_->SetToolTip(wxString::FromUTF8(BuildCommandTooltip(kCmdCaptureControl)));
    captureControl_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (commandSink_) commandSink_(kCmdCaptureControl);
    });
    clearControl_ = new wxButton(this, wxID_ANY, wxString::FromUTF8(CommandTitle(kCmdClearControl)),
                                 wxDefaultPosition, FromDIP(wxSize(kClearControlWidth, -1)), wxBU_EXACTFIT);
    clearControl_->SetToolTip(wxString::FromUTF8(BuildCommandTooltip(kCmdClearControl)));
    clearControl_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (commandSink_) commandSink_(kCmdClearControl);
    });
    selector_ = new CRulesProfileSelectorControl(this, wxID_ANY);
    selector_->SetName("ProfileSelector");
    selector_->Bind(wxEVT_BUTTON, &CNoContextRibbonBar::OnSelectorClick, this);
    selectorText_ = kRulesSelectorInitialText;
    const int left = FromDIP(kCaptureControlWidth + kClearControlWidth + 3 * kQuickControlGap);
    const int right = FromDIP(RibbonSelectorMetrics{}.maxWidth + RibbonSelectorMetrics{}.rightMargin +
                              RibbonSelectorMetrics{}.gapToTabs);
    SetTabRowMargins(left, right);
    LoadRibbonIcons(theme);
    Realize();
    ShowPage(kRibbonHomePageId);
    LayoutTabRowCaption();
}

void CNoContextRibbonBar::LoadRibbonIcons(int theme) {
    // The start draws them with the bar and applies the same theme again
    // right after; drawing them a second time, or drawing pages nobody has
    // opened, was wasted work at every start.
    const int size = FromDIP(kLargeIconSize);
    if (theme != picturesTheme_ || size != picturesSize_) {
        picturesTheme_ = theme;
        picturesSize_ = size;
        drawnPages_.clear();
    }
    DrawPagePictures(ActivePageId() ? ActivePageId() : kRibbonHomePageId);
    // The bar's own colours follow the theme's background and text.
    const wxColour back = gui::ToColour(GetAppBackColor());
    const wxColour text = gui::ToColour(GetAppTextColor());
    if (wxRibbonArtProvider* art = GetArtProvider()) {
        const bool dark = theme == kThemeDark;
        art->SetColourScheme(dark ? wxColour(0x3A, 0x3A, 0x3A) : wxColour(0xE8, 0xEA, 0xEE),
                             dark ? wxColour(0x2B, 0x57, 0x9A) : wxColour(0x2B, 0x57, 0x9A), text);
        // The scheme darkens the labels it derives; they keep the text colour.
        for (int id : {wxRIBBON_ART_TAB_LABEL_COLOUR, wxRIBBON_ART_TAB_ACTIVE_LABEL_COLOUR,
                       wxRIBBON_ART_TAB_HOVER_LABEL_COLOUR, wxRIBBON_ART_BUTTON_BAR_LABEL_COLOUR,
                       wxRIBBON_ART_PANEL_LABEL_COLOUR})
            art->SetColour(id, text);
        // Its tabs are glossy gradients with light tops, made for a light
        // window: under the dark theme's light labels they left inactive tabs
        // hard to read. The row and the inactive tabs are the bar's flat
        // background, a hovered tab a shade off it, and the active tab has
        // the page's colour, so every label sits on one even colour.
        const wxColour page = art->GetColour(wxRIBBON_ART_PAGE_BACKGROUND_TOP_COLOUR);
        const wxColour hover = back.ChangeLightness(dark ? 125 : 94);
        for (int id : {wxRIBBON_ART_TAB_CTRL_BACKGROUND_COLOUR, wxRIBBON_ART_TAB_CTRL_BACKGROUND_GRADIENT_COLOUR})
            art->SetColour(id, back);
        for (int id : {wxRIBBON_ART_TAB_HOVER_BACKGROUND_TOP_COLOUR, wxRIBBON_ART_TAB_HOVER_BACKGROUND_TOP_GRADIENT_COLOUR,
                       wxRIBBON_ART_TAB_HOVER_BACKGROUND_COLOUR, wxRIBBON_ART_TAB_HOVER_BACKGROUND_GRADIENT_COLOUR})
            art->SetColour(id, hover);
        for (int id : {wxRIBBON_ART_TAB_ACTIVE_BACKGROUND_TOP_COLOUR,
                       wxRIBBON_ART_TAB_ACTIVE_BACKGROUND_TOP_GRADIENT_COLOUR,
                       wxRIBBON_ART_TAB_ACTIVE_BACKGROUND_COLOUR, wxRIBBON_ART_TAB_ACTIVE_BACKGROUND_GRADIENT_COLOUR})
            art->SetColour(id, page);
    }
    for (wxWindow* control : {static_cast<wxWindow*>(captureControl_), static_cast<wxWindow*>(clearControl_),
                              static_cast<wxWindow*>(selector_)}) {
        if (!control) continue;
        control->SetForegroundColour(text);
        control->SetBackgroundColour(back);
        control->Refresh();
    }
    Refresh();
}

void CNoContextRibbonBar::DrawPagePictures(int pageId) {
    if (picturesTheme_ < 0 || drawnPages_.count(pageId)) return;
    // The buttons the pictures go on exist once the page is made.
    BuildPage(pageId);
    const SvgIconStyle style = RibbonIconStyle(picturesTheme_, picturesSize_);
    for (const RibbonPageSpec& page : RibbonPages()) {
        if (page.id != pageId) continue;
        for (const RibbonGroupSpec& group : page.groups)
            for (const RibbonButtonSpec& button : group.buttons) {
                const wxBitmap picture = RenderIconBitmap(RibbonIconResource(button.command), style);
                if (!picture.IsOk()) continue;
                const CommandPictures pictures = LoadPngIcon(picture.ConvertToImage());
                SetButtonPictures(button.command, pictures.normal, pictures.disabled);
            }
    }
    drawnPages_.insert(pageId);
}

bool CNoContextRibbonBar::ShowPage(int pageId) {
    DrawPagePictures(pageId);
    return gui::RibbonBar::ShowPage(pageId);
}

void CNoContextRibbonBar::UpdateCommandStates() {
    for (int command : Commands()) {
        const CommandState state = router_.StateOf(command);
        SetCommandState(command, state.enabled, state.checked);
    }
    if (clearControl_) clearControl_->Enable(router_.StateOf(kCmdClearControl).enabled);
    if (captureControl_) captureControl_->Enable(router_.StateOf(kCmdCaptureControl).enabled);
}

void CNoContextRibbonBar::SetSelectorText(const std::string& text) {
    selectorText_ = text;
    LayoutTabRowCaption();
}

void CNoContextRibbonBar::SetProfileMenu(RulesProfileMenu menu) {
    profileMenu_ = std::move(menu);
    if (profileMenu_.valid) SetSelectorText(profileMenu_.selectorText);
}

void CNoContextRibbonBar::SetCapturePaused(bool paused) {
    if (captureControl_) captureControl_->SetLabel(paused ? kStartCaptureCaption : kStopCaptureCaption);
}

void CNoContextRibbonBar::LayoutTabRowCaption() {
    if (!selector_) return;
    selector_->Show();
    wxClientDC dc(this);
    dc.SetFont(selector_->GetFont());
    const CaptionMeasure measure = [&dc](std::string_view text) {
        return dc.GetTextExtent(wxString::FromUTF8(std::string(text))).x;
    };
    const wxRect row = TabRow();
    const RibbonSelectorPlacement placement =
        corvane::LayoutTabRowCaption(selectorText_, row.x, row.GetRight() + 1, GetDPIScaleFactor(), measure);
    selector_->SetCaption(placement.caption);
    const int height = std::max(1, row.height - FromDIP(4));
    const int top = row.y + (row.height - height) / 2;
    selector_->SetSize(placement.layout.selectorLeft, top, placement.layout.selectorRight - placement.layout.selectorLeft,
                       height);
    // The quick controls sit in the room kept left of the tabs.
    int x = FromDIP(kQuickControlGap);
    for (wxButton* control : {captureControl_, clearControl_}) {
        if (!control) continue;
        const int width = FromDIP(control == captureControl_ ? kCaptureControlWidth : kClearControlWidth);
        control->SetSize(x, top, width, height);
        x += width + FromDIP(kQuickControlGap);
    }
    // The tabs end a gap short of the selector.
    const int rightMargin = std::max(0, GetClientSize().x - placement.layout.tabsRight);
    SetTabRowMargins(x, rightMargin);
}

void CNoContextRibbonBar::FillMenu(int commandId, wxMenu& menu) {
    for (const RibbonPageSpec& page : RibbonPages())
        for (const RibbonGroupSpec& group : page.groups)
            for (const RibbonButtonSpec& button : group.buttons) {
                if (button.command != commandId) continue;
                for (int item : button.popupItems) {
                    std::string caption = CommandTitle(item);
                    const std::string shortcut = FormatShortcutText(item);
                    if (!shortcut.empty()) caption += "\t" + shortcut;
                    wxMenuItem* added = menu.Append(MenuIdOf(item), gui::WindowText(caption));
                    added->Enable(router_.StateOf(item).enabled);
                }
                return;
            }
}

void CNoContextRibbonBar::OnSelectorClick(wxCommandEvent&) {
    if (!profileMenu_.valid) return;
    wxMenu menu;
    for (const ProfileMenuItem& item : profileMenu_.items) {
        if (item.beginsGroup) menu.AppendSeparator();
        const int id = item.command == kCmdProfileItem ? MenuIdOf(kCmdProfileItem * 100 + item.parameter)
                                                        : MenuIdOf(item.command);
        wxMenuItem* added =
            menu.Append(id, gui::WindowText(item.caption), wxEmptyString, item.checked ? wxITEM_CHECK : wxITEM_NORMAL);
        if (item.checked) added->Check(true);
        added->Enable(router_.StateOf(item.command).enabled);
    }
    const int chosen = selector_->GetPopupMenuSelectionFromUser(menu, wxPoint(0, selector_->GetSize().y));
    const int command = CommandOfMenuId(chosen);
    if (command == 0 || !commandSink_) return;
    if (command >= kCmdProfileItem * 100) {
        chosenProfileParameter_ = command - kCmdProfileItem * 100;
        commandSink_(kCmdProfileItem);
        return;
    }
    commandSink_(command);
}

}  // namespace corvane
