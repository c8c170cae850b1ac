#pragma once
// The few controls every pane of this library is made of, behind one-line
// factories so the toolkit's own editor and property grid can take their
// place without touching the panes: a read-only text view, a details grid of
// categories and lines, and the theme's background.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <wx/colour.h>

// Every pane turns captured bytes into its windows' text with this.
#include "platform/gui/WindowText.h"

class wxPanel;
class wxPropertyGrid;
class wxStyledTextCtrl;
class wxWindow;

namespace corvane::panes {

// One captioned group of name/value lines, with sub-groups after its lines.
struct DetailsGroup {
    std::string Caption;
    std::vector<std::pair<std::string, std::string>> Lines;
    std::vector<DetailsGroup> Children;
};

// A pane's own window, a child of the frame's docking pane, captioned with
// the pane's title; null when the toolkit refuses it.
wxPanel* CreatePaneWindow(wxWindow* parent, int id, const std::string& title);

// Calls `forget` when `window` is destroyed, by its pane or with its parent,
// so the pane drops its pointers to the window's children at once.
void OnWindowGone(wxWindow* window, std::function<void()> forget);

// A read-only text view; JSON gets its highlighting.
wxStyledTextCtrl* CreateTextView(wxWindow* parent, int id);
void SetTextViewText(wxStyledTextCtrl* view, const std::string& utf8, bool json);
std::string TextViewText(const wxStyledTextCtrl* view);

// A read-only property grid without a description area.
wxPropertyGrid* CreateDetailsGrid(wxWindow* parent, int id);
void FillDetailsGrid(wxPropertyGrid* grid, const std::vector<DetailsGroup>& groups);
// The grid's lines as "Category/Name=Value", in order, for tests and copies.
std::vector<std::string> DetailsGridLines(wxPropertyGrid* grid);

// The pane background of the current theme: 0x252525 dark, white light.
wxColour PaneBackground();
wxColour PaneText();
// The band of a list's column header row, and the lines between its cells.
wxColour PaneHeaderBackground();
wxColour PaneHeaderLine();
bool DarkTheme();
// Background and text of a window and its children in the theme.
void ApplyPaneTheme(wxWindow* window);
// A details grid's cells, margin, lines and category rows in the theme.
void ApplyDetailsGridTheme(wxPropertyGrid* grid);

}  // namespace corvane::panes
