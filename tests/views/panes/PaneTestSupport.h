#pragma once
// What the panes' window tests do as a user would: pick a combo item, click
// a grid row, read a grid column.

#include <gtest/gtest.h>

#include <wx/combobox.h>
#include <wx/listctrl.h>

#include <string>
#include <vector>

#include "platform/gui/GuiApp.h"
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

inline std::vector<std::string> StreamGridColumn(const CPaneMessagesEvents& pane, int column) {
    std::vector<std::string> out;
    for (long i = 0; i < pane.Grid()->GetItemCount(); ++i) out.push_back(pane.Grid()->CellText(i, column));
    return out;
}

}  // namespace corvane::test
