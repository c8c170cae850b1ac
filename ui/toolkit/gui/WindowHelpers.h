#pragma once
// Small window helpers the toolkit's windows share: scroll bars of our own,
// showing and moving windows only when that changes something, the common
// tooltip look and the native widgets' colours for the application theme.

#include <wx/gdicmn.h>

class wxScrollBar;
class wxWindow;

namespace corvane {

namespace gui {
class ToolTipContext;
}

// 0 without a parent; 1 when `*bar` exists already; else creates it hidden
// and vertical, and answers 1.
int CreateVertScrollBar(wxScrollBar** bar, wxWindow* parent, int id);
// The scroll bar in the application theme's colours.
void ApplyScrollBarTheme(wxScrollBar* bar);
struct ScrollBarInfo {
    int min = 0;
    int max = 0;
    int page = 0;
    int pos = 0;
};
void SetScrollBarInfo(wxScrollBar* bar, const ScrollBarInfo& info);
void ShowWindowIfChanged(wxWindow* window, bool show);
bool IsWindowShown(const wxWindow* window);
// `rect` in the parent's client coordinates.
void MoveWindowIfChanged(wxWindow* window, const wxRect& rect);
// The thin bar width from the system's scroll bar width.
int GetThinScrollBarWidth();

// The common tooltip look: margins of 2, at most 420 pixels wide, the
// theme's colours and, when given, the window's font.
void ConfigureToolTipContext(gui::ToolTipContext& context, const wxWindow* window);

// The native widgets follow the application theme: the dark preference and
// our style sheet for scroll bars, combo lists, entries and tabs. False
// when the native theme could not take it (no display).
bool ApplyNativeTheme(int theme);

}  // namespace corvane
