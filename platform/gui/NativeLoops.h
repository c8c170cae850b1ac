#pragma once
// The toolkit's own loops that a program's stop has to end besides its modal
// dialogs: a pop-up menu, which the toolkit runs in a loop of its own until
// the menu goes, and the toolkit's own questions over a dialog (a save
// picker's "replace the existing file?"), which run theirs inside the
// picker's. Neither is a dialog the program knows. UI thread only.

#include <functional>
#include <vector>

class wxWindow;

namespace corvane::gui {

// Takes down every pop-up menu this program shows, as Escape does: the code
// that popped it up gets "nothing chosen" once its loop has returned. True
// when a menu was shown.
bool CancelShownMenus();

// Answers Cancel to every modal window this program shows that is none of
// `known` (the program's own dialogs): the question its maker runs goes on
// as if the user had refused it. True when there was one.
bool CancelForeignModalWindows(const std::vector<const wxWindow*>& known);

// Calls `onClose` from the main loop for every close request the window
// manager sends the shown top-level `window`. GTK drops such a request
// without a trace while a window of another top level holds a grab (a
// pop-up menu, a box, a drop-down, also in the moment one is going down),
// and the toolkit while it counts a box open: this sees the request as it
// arrives, whatever they then do with it. A request to close one of its
// pop-ups (a tooltip drawn over it), which no window manager sends but a
// tool looking for the program's window can, is taken as the window's own
// and the pop-up left to its owner. The watch ends with the window; one
// window at a time.
void WatchCloseRequests(wxWindow& window, std::function<void()> onClose);

}  // namespace corvane::gui
