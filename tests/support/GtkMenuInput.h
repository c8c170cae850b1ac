#pragma once
// A menu the display shows, read inside its own loop, its entry clicked
// where GTK draws it, as a user clicks it. A test that includes this links
// GTK (the menu's items and their places are only known there).

#include <gtk/gtk.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <functional>
#include <string>

#include "support/GuiTestSupport.h"

namespace corvane::test {

// A menu label as shown, without its mnemonic marks.
inline std::string ShownLabel(std::string label, char mark) {
    std::string shown;
    for (size_t i = 0; i < label.size(); ++i) {
        if (label[i] == mark && i + 1 < label.size()) ++i;
        else if (label[i] == mark) continue;
        shown += label[i];
    }
    return shown;
}

// Runs `open`, which makes the display show a menu (a press on a button that
// pops one up, a right click), then clicks the entry `label` of that menu
// where GTK draws it. A greyed or missing entry, or no menu, is answered by
// Escape. What was found: "picked", "greyed", "missing" or "no menu".
inline std::string PickFromMenuOpenedBy(const std::function<void()>& open, const std::string& label) {
    std::string found;
    int looks = 0;
    wxTimer reader;
    reader.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        GtkWidget* menu = nullptr;
        GList* tops = gtk_window_list_toplevels();
        for (GList* t = tops; t; t = t->next) {
            GtkWidget* top = GTK_WIDGET(t->data);
            GtkWidget* child = gtk_bin_get_child(GTK_BIN(top));
            if (gtk_widget_get_mapped(top) && child && GTK_IS_MENU(child)) menu = child;
        }
        g_list_free(tops);
        if (!menu) {
            if (++looks < 500) return;
            reader.Stop();
            found = "no menu";
            return;
        }
        reader.Stop();
        GtkWidget* entry = nullptr;
        GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList* i = items; i; i = i->next)
            if (GTK_IS_MENU_ITEM(i->data)) {
                const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
                if (text && ShownLabel(text, '_') == label) entry = GTK_WIDGET(i->data);
            }
        g_list_free(items);
        wxUIActionSimulator sim;
        if (!entry || !gtk_widget_is_sensitive(entry) || !gtk_widget_get_mapped(entry)) {
            found = entry ? "greyed" : "missing";
            sim.Char(WXK_ESCAPE);
            return;
        }
        GtkWidget* top = gtk_widget_get_toplevel(menu);
        int x = 0, y = 0, ox = 0, oy = 0;
        gtk_widget_translate_coordinates(entry, top, 0, 0, &x, &y);
        gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
        sim.MouseMove(wxPoint(ox + x + gtk_widget_get_allocated_width(entry) / 2,
                              oy + y + gtk_widget_get_allocated_height(entry) / 2));
        sim.MouseClick();
        found = "picked";
    });
    reader.Start(20);
    open();
    PumpUntil([&] { return !reader.IsRunning(); }, std::chrono::seconds(15));
    reader.Stop();
    gui::ProcessPendingEvents();
    return found;
}

}  // namespace corvane::test
