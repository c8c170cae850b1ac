#pragma once
// Small window facts and conversions the themed controls need from the kit.

#include <cstdint>
#include <functional>
#include <vector>

#include <wx/colour.h>
#include <wx/image.h>

class wxWindow;

namespace corvane::gui {

// A colour kept with red in the low byte.
wxColour ToColour(uint32_t colorref);
uint32_t FromColour(const wxColour& colour);

// Gives the keyboard to a top-level window that has no control of its own
// to take it (a window that draws its buttons itself): its client area is
// made able to hold the focus, the window is raised and the focus put
// there, so typed keys reach its key handlers. Without a window manager
// nothing else would give such a window the keys.
void TakeKeyboard(wxWindow& topLevel);

// Whether the window manager has mapped a shown top-level window: before
// that, the window's place and size are only what the program asked for,
// which the window manager may not give it.
bool IsMappedByWindowManager(const wxWindow& topLevel);

// Runs `then` once, when the window manager maps the shown top-level window
// (at once when it already has). A maximize asked for before that is taken
// by the window manager with no normal place to restore to.
void WhenMappedByWindowManager(wxWindow& topLevel, std::function<void()> then);

// Whether a window is a child inside another window (a docked pane's
// dialog) rather than a top-level one; false for no window.
bool IsChild(const wxWindow* window);

// wx takes menu ids below 0x7FFF only; the program's command ids run above
// that. Inside one menu a command travels as its low 15 bits and comes back
// through the menu's own command list (0 when it is not in it).
int MenuIdOfCommand(int command);
int CommandOfMenuId(int menuId, const std::vector<int>& commands);

// A picture from straight-alpha RGBA rows; an invalid image when the sizes
// do not match.
wxImage ImageFromRgba(const std::vector<uint8_t>& rgba, int width, int height);

}  // namespace corvane::gui
