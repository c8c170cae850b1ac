#pragma once
// Presses at a control's drawn place, once GTK has drawn it. wx places a
// control before GTK draws it, and a click the display delivers before its
// page is drawn is lost; a press made only after a draw of the control as it
// is laid out now reaches it, so a press that changes nothing is the
// product's fault. A test that includes this links GTK (a draw is only seen
// there).

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/eventfilter.h>
#include <wx/uiaction.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <string>

#include "support/GuiTestSupport.h"

namespace corvane::test {

// Where GTK has the window now, on the screen (empty while it has no place).
inline wxRect GtkScreenRect(wxWindow& window) {
    GtkWidget* widget = window.GetHandle();
    if (!widget || !gtk_widget_get_mapped(widget)) return wxRect();
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    GdkWindow* topWindow = top ? gtk_widget_get_window(top) : nullptr;
    int x = 0, y = 0, ox = 0, oy = 0;
    if (!topWindow || !gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y)) return wxRect();
    gdk_window_get_origin(topWindow, &ox, &oy);
    return wxRect(ox + x, oy + y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
}

// Whether GTK drew the window, within the limit (times the wait scale),
// after this call asked it to, at the place and size it has when the wait
// ends: a layout still settling moves it and is waited out.
inline bool WaitUntilDrawn(wxWindow& window, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    GtkWidget* widget = window.GetHandle();
    if (!widget) return false;
    struct Seen {
        bool drawn = false;
        wxRect at;
        wxWindow* window;
    } seen{false, wxRect(), &window};
    g_object_ref(widget);
    const gulong handler = g_signal_connect(widget, "draw",
                                            G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
                                                auto* s = static_cast<Seen*>(data);
                                                s->drawn = true;
                                                s->at = GtkScreenRect(*s->window);
                                                return FALSE;
                                            }),
                                            &seen);
    gtk_widget_queue_draw(widget);
    const bool drawn = PumpUntil(
        [&] {
            if (!seen.drawn) return false;
            const wxRect now = GtkScreenRect(window);
            if (!now.IsEmpty() && now == seen.at) return true;
            // Moved or resized since: its next draw is the one to wait for.
            seen.drawn = false;
            gtk_widget_queue_draw(widget);
            return false;
        },
        limit);
    g_signal_handler_disconnect(widget, handler);
    g_object_unref(widget);
    return drawn;
}

// Clicks a point of the window's client area through the display, as a
// user does, once the window is drawn where it is now. A window that cannot take a click or is never
// drawn fails here.
inline void ClickDrawn(wxWindow& window, wxPoint client) {
    PumpUntil([&] { return bool(CanBePressed(window)); }, std::chrono::seconds(10));
    ASSERT_TRUE(CanBePressed(window)) << "'" << window.GetLabel().utf8_string() << "' cannot be pressed";
    BringToFront(&window);
    ASSERT_TRUE(WaitUntilDrawn(window)) << "'" << window.GetLabel().utf8_string() << "' was never drawn";
    const wxRect drawn = GtkScreenRect(window);
    const wxPoint offset = window.GetClientAreaOrigin();
    wxUIActionSimulator sim;
    sim.MouseMove(drawn.GetPosition() + offset + client);
    gui::ProcessPendingEvents();
    sim.MouseClick();
    gui::ProcessPendingEvents();
}

// Presses a control in the middle of where GTK drew it.
inline void PressDrawn(wxWindow& control) {
    // A window just shown is mapped a little later.
    PumpUntil([&] { return bool(CanBePressed(control)); }, std::chrono::seconds(10));
    ASSERT_TRUE(CanBePressed(control)) << "the control '" << control.GetLabel().utf8_string()
                                       << "' cannot be pressed";
    BringToFront(&control);
    ASSERT_TRUE(WaitUntilDrawn(control)) << "the control '" << control.GetLabel().utf8_string()
                                         << "' was never drawn";
    const wxRect drawn = GtkScreenRect(control);
    wxUIActionSimulator sim;
    sim.MouseMove(wxPoint(drawn.x + drawn.width / 2, drawn.y + drawn.height / 2));
    gui::ProcessPendingEvents();
    sim.MouseClick();
    gui::ProcessPendingEvents();
}

// Counts the events of one type a window gets while it lives, seen before
// any handler of the program's: one a handler then swallows or ignores is
// still counted.
class WindowEvents : public wxEventFilter {
public:
    WindowEvents(wxWindow& window, wxEventType type) : window_(&window), type_(type) { wxEvtHandler::AddFilter(this); }
    ~WindowEvents() override { wxEvtHandler::RemoveFilter(this); }
    WindowEvents(const WindowEvents&) = delete;
    WindowEvents& operator=(const WindowEvents&) = delete;
    int FilterEvent(wxEvent& event) override {
        if (event.GetEventType() == type_ && event.GetEventObject() == window_) ++count;
        return Event_Skip;
    }
    int count = 0;

private:
    const wxObject* window_;
    const wxEventType type_;
};

// The clicks (wxEVT_BUTTON) a button sends: a count above zero proves the
// press reached the button and its handlers ran.
class ButtonClicks : public WindowEvents {
public:
    explicit ButtonClicks(wxWindow& button) : WindowEvents(button, wxEVT_BUTTON) {}
};

// The keys (wxEVT_KEY_DOWN) a window gets: keys typed at it that it counted
// fewer of than were sent were dropped on the way, and only those are typed
// again.
class KeysDown : public WindowEvents {
public:
    explicit KeysDown(wxWindow& window) : WindowEvents(window, wxEVT_KEY_DOWN) {}
};

// Counts the mouse button presses and releases GTK delivers to a window's
// widget while it lives, seen before any handler of the widget's (an
// emission hook), so a handler that stops the event still leaves it counted.
class GtkButtonEvents {
public:
    explicit GtkButtonEvents(wxWindow& window) : widget_(window.GetHandle()) {
        if (!widget_) return;
        press_ = Hook("button-press-event", &presses);
        release_ = Hook("button-release-event", &releases);
    }
    ~GtkButtonEvents() {
        if (press_) g_signal_remove_emission_hook(g_signal_lookup("button-press-event", GTK_TYPE_WIDGET), press_);
        if (release_)
            g_signal_remove_emission_hook(g_signal_lookup("button-release-event", GTK_TYPE_WIDGET), release_);
    }
    GtkButtonEvents(const GtkButtonEvents&) = delete;
    GtkButtonEvents& operator=(const GtkButtonEvents&) = delete;
    int presses = 0, releases = 0;

private:
    struct Watch {
        GtkWidget* widget;
        int* count;
    };
    gulong Hook(const char* signal, int* count) {
        watches_.push_back(Watch{widget_, count});
        return g_signal_add_emission_hook(
            g_signal_lookup(signal, GTK_TYPE_WIDGET), 0,
            +[](GSignalInvocationHint*, guint n, const GValue* values, gpointer data) -> gboolean {
                const auto* watch = static_cast<const Watch*>(data);
                if (n > 0 && g_value_get_object(&values[0]) == watch->widget) ++*watch->count;
                return TRUE;
            },
            &watches_.back(), nullptr);
    }
    GtkWidget* widget_;
    std::deque<Watch> watches_;
    gulong press_ = 0, release_ = 0;
};

// Presses a button where it is drawn and returns once its click has been
// handled (a handler that runs a modal loop has returned from it). A press
// that never became the button's click fails here; what the click should
// have done is for the test to check. Pressed again only when GTK never
// delivered the press to the button: the display's press landed where the
// button no longer was (a layout still settling as the press came). A press
// and release GTK delivered to the button that made no click is the
// button's fault, and fails at once.
inline ::testing::AssertionResult PressHeard(wxWindow& button) {
    constexpr int kTries = 3;
    ButtonClicks clicks(button);
    const std::string label = button.GetLabel().utf8_string();
    std::string lost;
    for (int press = 0; press < kTries; ++press) {
        GtkButtonEvents events(button);
        const wxRect at = GtkScreenRect(button);
        PressDrawn(button);
        if (::testing::Test::HasFatalFailure())
            return ::testing::AssertionFailure() << "'" << label << "' was not pressed";
        if (PumpUntil([&] { return clicks.count > 0; }, std::chrono::seconds(10))) return ::testing::AssertionSuccess();
        if (events.presses > 0)
            return ::testing::AssertionFailure()
                   << "the press on '" << label << "' never became its click, though GTK delivered it to the button ("
                   << events.presses << " press, " << events.releases << " release)";
        const wxRect now = GtkScreenRect(button);
        lost += "\n  press " + std::to_string(press + 1) + ": drawn at " + std::to_string(at.x) + "," +
                std::to_string(at.y) + " " + std::to_string(at.width) + "x" + std::to_string(at.height) + ", now at " +
                std::to_string(now.x) + "," + std::to_string(now.y) + " " + std::to_string(now.width) + "x" +
                std::to_string(now.height) + "; GTK delivered no press to it";
        std::fprintf(stderr, "the press on '%s' never reached the button; pressed again:%s\n", label.c_str(),
                     lost.c_str());
    }
    return ::testing::AssertionFailure() << "the press on '" << label << "' never reached the button in " << kTries
                                         << " tries:" << lost;
}

}  // namespace corvane::test
