#include "platform/gui/GuiApp.h"

#include <gtk/gtk.h>

#include <wx/clipbrd.h>
#include <wx/debug.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <cstdio>
#include <utility>

namespace corvane::gui {
namespace {

AssertionReporter& Reporter() {
    static AssertionReporter reporter;
    return reporter;
}

void ReportAssertion(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    std::string text = file.ToStdString() + ":" + std::to_string(line) + " " + func.ToStdString() +
                       ": assertion \"" + cond.ToStdString() + "\" failed";
    if (!msg.empty()) text += ": " + msg.ToStdString();
    if (Reporter())
        Reporter()(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

void QuietLog() {
    // The GUI log target would show messages in a dialog.
    delete wxLog::SetActiveTarget(new wxLogStderr());
    // The toolkit's own debug and trace lines (hundreds a run: focus moves,
    // size hints) drown what the program says; its errors and warnings stay.
    wxLog::SetLogLevel(wxLOG_Info);
}

// Giving the selection up makes the clipboard free the copy it offered.
void ReleasePrimarySelection() {
    // The owner is known only when it is a window of this program; asking
    // the clipboard otherwise would make one just to end it.
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !gdk_selection_owner_get_for_display(display, GDK_SELECTION_PRIMARY)) return;
    wxClipboard* clipboard = wxTheClipboard;
    clipboard->UsePrimarySelection(true);
    clipboard->Clear();
    clipboard->UsePrimarySelection(false);
}

}  // namespace

AssertionReporter SetAssertionReporter(AssertionReporter report) {
    AssertionReporter previous = std::exchange(Reporter(), std::move(report));
    wxSetAssertHandler(ReportAssertion);
    return previous;
}

App::App() { wxSetAssertHandler(ReportAssertion); }

bool App::OnInit() {
    QuietLog();
    return wxApp::OnInit();
}

void App::CleanUp() {
    ReleasePrimarySelection();
    wxApp::CleanUp();
}

ToolkitSession::ToolkitSession() {
    wxSetAssertHandler(ReportAssertion);
    wxApp::SetInstance(new App());
    int argc = 1;
    static char name[] = "CorvaneUI";
    char* argv[] = {name, nullptr};
    started_ = wxEntryStart(argc, argv);
    if (started_) QuietLog();
}

ToolkitSession::~ToolkitSession() {
    if (started_) {
        ProcessPendingEvents();
        wxEntryCleanup();
    }
}

void ProcessPendingEvents(int limit) {
    if (!wxTheApp) return;
    for (int i = 0; i < limit && wxTheApp->HasPendingEvents(); ++i) wxTheApp->ProcessPendingEvents();
    wxYield();
}

void SyncWithDisplay() {
    if (!wxTheApp) return;
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
    for (int i = 0; i < 1000 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
    ProcessPendingEvents();
}

}  // namespace corvane::gui
