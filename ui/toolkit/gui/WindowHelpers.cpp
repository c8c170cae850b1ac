#include "ui/toolkit/gui/WindowHelpers.h"

#include <wx/scrolbar.h>
#include <wx/settings.h>
#include <wx/window.h>

#include "platform/gui/ThemeHooks.h"
#include "platform/gui/ToolTipContext.h"
#include "platform/gui/WindowKit.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/TextHelpers.h"

namespace corvane {
namespace {

constexpr int kToolTipMargin = 2;
constexpr int kToolTipMaxWidth = 420;

}  // namespace

int CreateVertScrollBar(wxScrollBar** bar, wxWindow* parent, int id) {
    if (!parent || !bar) return 0;
    if (*bar) return 1;
    *bar = new wxScrollBar(parent, id, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL);
    (*bar)->Hide();
    return 1;
}

void ApplyScrollBarTheme(wxScrollBar* bar) {
    if (!bar) return;
    // The trough and thumb follow the style sheet; the window's own colour
    // shows around them.
    bar->SetBackgroundColour(gui::ToColour(GetAppBackColor()));
    bar->Refresh();
}

void SetScrollBarInfo(wxScrollBar* bar, const ScrollBarInfo& info) {
    if (!bar) return;
    const int range = info.max - info.min + 1;
    bar->SetScrollbar(info.pos - info.min, info.page, range > 0 ? range : 0, info.page, true);
}

void ShowWindowIfChanged(wxWindow* window, bool show) {
    if (window && window->IsShown() != show) window->Show(show);
}

bool IsWindowShown(const wxWindow* window) { return window && window->IsShown(); }

void MoveWindowIfChanged(wxWindow* window, const wxRect& rect) {
    if (window && window->GetRect() != rect) window->SetSize(rect);
}

int GetThinScrollBarWidth() {
    return corvane::GetThinScrollBarWidth(wxSystemSettings::GetMetric(wxSYS_VSCROLL_X));
}

void ConfigureToolTipContext(gui::ToolTipContext& context, const wxWindow* window) {
    context.SetStyle(8);
    context.SetMargins(kToolTipMargin, kToolTipMargin, kToolTipMargin, kToolTipMargin);
    context.SetMaxTipWidth(kToolTipMaxWidth);
    if (window) context.SetFont(window->GetFont());
    const bool dark = GetAppTheme() == kThemeDark;
    context.SetColours(gui::ToColour(GetAppTextColor()), gui::ToColour(dark ? HtmlColor(0x333333) : HtmlColor(0xFFFFFF)),
                       gui::ToColour(dark ? HtmlColor(0x555555) : HtmlColor(0xA0A0A0)));
}

bool ApplyNativeTheme(int theme) {
    const bool dark = theme == kThemeDark;
    const bool preferred = gui::SetDarkPreference(dark);
    gui::NativeThemeColours colours;
    colours.text = gui::ToColour(AppTextColorFor(theme));
    colours.back = gui::ToColour(AppBackColorFor(theme));
    colours.border = gui::ToColour(dark ? HtmlColor(0x555555) : HtmlColor(0xA0A0A0));
    colours.thumb = gui::ToColour(dark ? HtmlColor(0x4B4B4B) : HtmlColor(0xC2C3C9));
    colours.thumbHot = gui::ToColour(dark ? HtmlColor(0x6E6E6E) : HtmlColor(0x868999));
    return gui::InstallNativeThemeCss(gui::NativeThemeCss(colours)) && preferred;
}

}  // namespace corvane
