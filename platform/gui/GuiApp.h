#pragma once
// The application base of the desktop program: a wxApp whose log never opens
// a window, and whose toolkit assertions are reported through one hook (the
// program logs them; tests turn them into failures). UI thread only.

#include <functional>
#include <string>

#include <wx/app.h>

namespace corvane::gui {

using AssertionReporter = std::function<void(const std::string& message)>;

// Routes every wx assertion to `report` (null: standard error). Returns the
// reporter that was installed before.
AssertionReporter SetAssertionReporter(AssertionReporter report);

class App : public wxApp {
public:
    App();
    bool OnInit() override;
    // Gives up the display's primary selection when this program holds it,
    // then ends the toolkit as usual. The text editor offers every selection
    // made in it as that selection (select, then middle-click elsewhere to
    // paste) through the toolkit's clipboard, which keeps its copy until
    // another program selects something; at its end it frees only the Ctrl+C
    // copy, so a selection still offered then would never be freed.
    void CleanUp() override;
};

// Starts the toolkit without running an event loop, for programs and tests
// that drive windows themselves; Stop undoes it. Start fails without a display.
class ToolkitSession {
public:
    ToolkitSession();
    ~ToolkitSession();
    ToolkitSession(const ToolkitSession&) = delete;
    ToolkitSession& operator=(const ToolkitSession&) = delete;

    bool started() const { return started_; }

private:
    bool started_ = false;
};

// Runs pending events until none are left or `limit` rounds have passed.
void ProcessPendingEvents(int limit = 50);

// Waits for the display server to answer a round trip, so every request sent
// before (synthesized input too, once its sender has flushed it) has been
// handled there and the events it produced have reached this program; then
// handles those events and what they posted.
void SyncWithDisplay();

}  // namespace corvane::gui
