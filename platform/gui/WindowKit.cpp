#include "platform/gui/WindowKit.h"

#include <gtk/gtk.h>

#include <wx/window.h>

namespace corvane::gui {

wxColour ToColour(uint32_t c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

uint32_t FromColour(const wxColour& colour) {
    return static_cast<uint32_t>(colour.Red()) | (static_cast<uint32_t>(colour.Green()) << 8) |
           (static_cast<uint32_t>(colour.Blue()) << 16);
}

bool IsMappedByWindowManager(const wxWindow& topLevel) {
    GtkWidget* widget = topLevel.GetHandle();
    GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
    // The toolkit keeps a shown top-level window withdrawn until the
    // display says it was mapped.
    return window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_WITHDRAWN) == 0;
}

void WhenMappedByWindowManager(wxWindow& topLevel, std::function<void()> then) {
    if (IsMappedByWindowManager(topLevel)) {
        then();
        return;
    }
    GtkWidget* widget = topLevel.GetHandle();
    if (!widget) return;
    // Connected once; the handler lets itself go after its first run, and
    // the window's destruction frees it unrun.
    struct Pending {
        std::function<void()> then;
        gulong handler = 0;
    };
    auto* pending = new Pending{std::move(then)};
    pending->handler = g_signal_connect_data(
        widget, "map-event",
        G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
            auto* p = static_cast<Pending*>(data);
            std::function<void()> run = std::move(p->then);
            g_signal_handler_disconnect(w, p->handler);
            if (run) run();
            return FALSE;
        }),
        pending, +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
}

bool IsChild(const wxWindow* window) { return window && !window->IsTopLevel(); }

int MenuIdOfCommand(int command) { return command & 0x7FFF; }

int CommandOfMenuId(int menuId, const std::vector<int>& commands) {
    for (int command : commands)
        if (MenuIdOfCommand(command) == menuId) return command;
    return 0;
}

wxImage ImageFromRgba(const std::vector<uint8_t>& rgba, int width, int height) {
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4) return wxImage();
    wxImage image(width, height, false);
    image.InitAlpha();
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
        rgb[i * 3] = rgba[i * 4];
        rgb[i * 3 + 1] = rgba[i * 4 + 1];
        rgb[i * 3 + 2] = rgba[i * 4 + 2];
        alpha[i] = rgba[i * 4 + 3];
    }
    return image;
}

void TakeKeyboard(wxWindow& topLevel) {
    // The toolkit keeps a top-level window's client area from taking the
    // focus, so that a frame never steals it from its controls.
    if (topLevel.m_wxwindow) gtk_widget_set_can_focus(topLevel.m_wxwindow, TRUE);
    topLevel.Raise();
    topLevel.SetFocus();
}

}  // namespace corvane::gui
