#pragma once
// Menus picked where GTK draws them: a pop-up opened by a real press, read
// inside its own loop, and its entry clicked through the display as a
// user's. A test that includes this links GTK (the menu's items and their
// places are only known there).

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <functional>
#include <string>

#include "shell/FrameInput.h"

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

// Picks a command from the left pane's pop-up that holds it, as a user
// does: the pop-up's button pressed where it is drawn, the entry clicked in
// the menu the display shows. Fails when no pop-up holds it, or the entry
// is not there or greyed when the menu opens.
inline void PressLeftPaneItem(CMainFrame& frame, int item) {
    CLeftActionPane* pane = frame.LeftPane();
    ASSERT_NE(pane, nullptr);
    const auto table = LeftPaneButtons();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].popup.empty()) continue;
        wxMenu menu;
        pane->FillPopup(menu, table[i].popup);
        const wxMenuItem* entry = menu.FindItem(gui::RibbonBar::MenuIdOf(item));
        if (!entry) continue;
        CSvgIconButton* control = pane->GetButton(static_cast<int>(i));
        ASSERT_NE(control, nullptr);
        std::string label = ShownLabel(entry->GetItemLabel().utf8_string(), '&');
        label = label.substr(0, label.find('\t'));  // the shortcut is drawn apart
        ASSERT_EQ(PickFromMenuOpenedBy([&] { PressControl(*control); }, label), "picked")
            << "the entry '" << label << "' of the left pane's " << table[i].svgResource << " pop-up";
        return;
    }
    FAIL() << item << " is in no pop-up of the left pane";
}

}  // namespace corvane::test
