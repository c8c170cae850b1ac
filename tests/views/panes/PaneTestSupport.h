#pragma once
// What the panes' window tests do as a user would: pick a combo item, click
// a grid row, read a grid column.

#include <gtest/gtest.h>

#include <wx/combobox.h>
#include <wx/listctrl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gui/GuiApp.h"
#include "support/GuiTestSupport.h"
#include "ui/views/panes/MessagesEventsPane.h"

namespace corvane::test {

// The selection, then the event the combo sends for it.
inline void ChooseComboItem(wxComboBox* combo, const std::string& item) {
    const int index = combo->FindString(wxString::FromUTF8(item), true);
    ASSERT_NE(index, wxNOT_FOUND) << item;
    combo->SetSelection(index);
    wxCommandEvent event(wxEVT_COMBOBOX, combo->GetId());
    event.SetEventObject(combo);
    event.SetInt(index);
    combo->GetEventHandler()->ProcessEvent(event);
    gui::ProcessPendingEvents();
}

// A click on a list row as the list reports it.
inline void ClickListRow(wxListCtrl* list, long item) {
    list->SetItemState(item, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    gui::ProcessPendingEvents();
}

// Keeps what the window shows as "<name>.png" (GuiTestSupport.h) and reads
// the picture back; an empty image when it could not be kept.
inline wxImage KeepAndReadScreenshot(wxWindow* window, const std::string& name) {
    if (!KeepScreenshot(window, name)) return wxImage();
    const char* env = std::getenv("CORVANE_TEST_ARTEFACTS");
    const std::string folder = env && *env ? env : "test-artefacts";
    return wxImage(wxString::FromUTF8(folder + "/" + name + ".png"), wxBITMAP_TYPE_PNG);
}

inline bool ImageHasColour(const wxImage& image, const wxColour& colour) {
    if (!image.IsOk()) return false;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)) == colour) return true;
    return false;
}

inline std::vector<std::string> StreamGridColumn(const CPaneMessagesEvents& pane, int column) {
    std::vector<std::string> out;
    for (long i = 0; i < pane.Grid()->GetItemCount(); ++i) out.push_back(pane.Grid()->CellText(i, column));
    return out;
}

}  // namespace corvane::test
