#pragma once
// The native widgets' side of a theme switch: the toolkit's dark preference,
// and the colours of the parts wx cannot recolour itself (scroll bars, combo
// lists, entry frames, notebook tabs) through one style sheet of our own.
// UI thread only, after the toolkit has started.

#include <string>

#include <wx/colour.h>

class wxWindow;

namespace corvane::gui {

// Asks the native theme for its dark or light variant; false when there is
// no native settings object (no display).
bool SetDarkPreference(bool dark);
bool DarkPreference();

// Gives a native widget a name the style sheet can address (#name).
void SetNativeStyleName(wxWindow* window, const char* name);
// The name of the search box's borderless text: our style sheet keeps it
// free of the native entry's frame and focus line.
inline constexpr char kFramelessTextStyleName[] = "corvane-frameless-text";

// Colours one native widget and the parts GTK builds inside it (a combo's
// entry and drop-down button) through a style sheet of its own: the
// toolkit's colour calls reach only some of those parts, and the native
// theme paints the others light. A later call replaces the earlier one.
// False when the window has no native widget or the sheet does not parse.
bool SetNativeWidgetColours(wxWindow* window, const wxColour& text, const wxColour& back);

// The colours of our style sheet.
struct NativeThemeColours {
    wxColour text;
    wxColour back;
    wxColour border;
    wxColour thumb;
    wxColour thumbHot;
};
// The style sheet text for those colours (colours written as #rrggbb).
std::string NativeThemeCss(const NativeThemeColours& colours);
// Replaces the program's style sheet for the whole screen; false when it
// does not parse or there is no screen.
bool InstallNativeThemeCss(const std::string& css);

}  // namespace corvane::gui
