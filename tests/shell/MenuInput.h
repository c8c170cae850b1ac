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
#include "support/GtkMenuInput.h"

namespace corvane::test {

// Picks a command from the left pane's pop-up that holds it, as a user
// does: the pop-up's button pressed where it is drawn, the entry clicked in
// the menu the display shows. Fails when no pop-up holds it, or the entry
// is not there or greyed when the menu opens.
inline void PressLeftPaneItem(CMainFrame& frame, int item) {
    const LeftPaneEntry entry = FindLeftPaneEntry(frame, item);
    ASSERT_NE(entry.button, nullptr) << item << " is in no pop-up of the left pane";
    std::string label = ShownLabel(entry.label, '&');
    label = label.substr(0, label.find('\t'));  // the shortcut is drawn apart
    ASSERT_EQ(PickFromMenuOpenedBy([&] { PressControl(*entry.button); }, label), "picked")
        << "the entry '" << label << "' of the left pane's " << entry.picture << " pop-up";
}

}  // namespace corvane::test
