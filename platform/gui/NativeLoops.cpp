#include "platform/gui/NativeLoops.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/window.h>

#include <algorithm>

namespace corvane::gui {

namespace {

// Every window GTK lists for this program, each held while the caller
// works: cancelling one may destroy another (a submenu with its menu).
class Toplevels {
public:
    Toplevels() : list_(gtk_window_list_toplevels()) {
        for (GList* t = list_; t; t = t->next) g_object_ref(t->data);
    }
    ~Toplevels() {
        for (GList* t = list_; t; t = t->next) g_object_unref(t->data);
        g_list_free(list_);
    }
    Toplevels(const Toplevels&) = delete;
    Toplevels& operator=(const Toplevels&) = delete;

    template <typename F>
    void ForEach(F&& f) const {
        for (GList* t = list_; t; t = t->next) f(GTK_WINDOW(t->data));
    }

private:
    GList* list_;
};

}  // namespace

bool CancelShownMenus() {
    bool cancelled = false;
    Toplevels tops;
    tops.ForEach([&](GtkWindow* top) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(top));
        if (!child || !GTK_IS_MENU(child) || !gtk_widget_get_mapped(GTK_WIDGET(top))) return;
        // A menu shell's cancel pops it down with its open submenus; the
        // toolkit's loop for a pop-up ends as the menu hides.
        gtk_menu_shell_cancel(GTK_MENU_SHELL(child));
        cancelled = true;
    });
    return cancelled;
}

bool CancelForeignModalWindows(const std::vector<const wxWindow*>& known) {
    std::vector<GtkWidget*> ours;
    for (const wxWindow* window : known)
        if (window) ours.push_back(window->GetHandle());
    bool cancelled = false;
    Toplevels tops;
    tops.ForEach([&](GtkWindow* top) {
        GtkWidget* widget = GTK_WIDGET(top);
        if (!gtk_window_get_modal(top) || !gtk_widget_get_visible(widget)) return;
        if (std::find(ours.begin(), ours.end(), widget) != ours.end()) return;
        // A dialog run by its maker returns from its run on any answer; a
        // plain window closes as its close button would.
        if (GTK_IS_DIALOG(top))
            gtk_dialog_response(GTK_DIALOG(top), GTK_RESPONSE_CANCEL);
        else
            gtk_window_close(top);
        cancelled = true;
    });
    return cancelled;
}

namespace {

struct CloseWatch {
    GdkWindow* window = nullptr;
    GtkWindow* top = nullptr;
    std::function<void()> onClose;
};

// A pop-up of the watched window: one no window manager frames (a tooltip,
// a menu), standing for the watched window or for a window over it.
bool IsPopupOf(GdkWindow* window, const CloseWatch& watch) {
    if (!window) return false;
    gpointer owner = nullptr;
    gdk_window_get_user_data(window, &owner);
    if (!owner || !GTK_IS_WINDOW(owner)) return false;
    GtkWindow* popup = GTK_WINDOW(owner);
    if (gtk_window_get_window_type(popup) != GTK_WINDOW_POPUP) return false;
    for (GtkWindow* up = gtk_window_get_transient_for(popup); up; up = gtk_window_get_transient_for(up))
        if (up == watch.top) return true;
    return false;
}

// Every event of the display before GTK's own handling, which drops a
// window's delete request while a window of another top level holds a grab.
void OnGdkEvent(GdkEvent* event, gpointer data) {
    const auto* watch = static_cast<const CloseWatch*>(data);
    if (event->type == GDK_DELETE && wxTheApp) {
        // Never inside GTK's handling: from the loop, once this event is done.
        if (event->any.window == watch->window) {
            wxTheApp->CallAfter(watch->onClose);
        } else if (IsPopupOf(event->any.window, *watch)) {
            // A pop-up has no close of its own: a request to close one comes
            // from a tool that took it for the program's window (a tooltip is
            // listed with the program's class and process). GTK would destroy
            // it under the code that shows it and leave the window running.
            wxTheApp->CallAfter(watch->onClose);
            return;
        }
    }
    gtk_main_do_event(event);
}

// GTK's own handling alone, as before the watch.
void GtkHandling(GdkEvent* event, gpointer) { gtk_main_do_event(event); }

}  // namespace

void WatchCloseRequests(wxWindow& window, std::function<void()> onClose) {
    GdkWindow* native = window.GetHandle() ? gtk_widget_get_window(window.GetHandle()) : nullptr;
    if (!native) return;
    auto* watch = new CloseWatch{native, GTK_WINDOW(window.GetHandle()), std::move(onClose)};
    const auto install = [watch] { gdk_event_handler_set(OnGdkEvent, watch, nullptr); };
    install();
    // The toolkit puts GTK's own handler back after each of its yields (a
    // clipboard read waits in one): taken again once the loop is idle.
    window.Bind(wxEVT_IDLE, [install](wxIdleEvent& event) {
        event.Skip();
        const wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        if (!loop || !loop->IsYielding()) install();
    });
    window.Bind(wxEVT_DESTROY, [&window, watch](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() != &window) return;
        gdk_event_handler_set(GtkHandling, nullptr, nullptr);
        delete watch;
    });
}

}  // namespace corvane::gui
