#pragma once
// The field filter picker: a borderless popup under a field button. Its list
// face offers a column's values (or a fixed list) under a search box, in a
// list box with a scroll bar of its own; its chip face offers the type
// chips in groups. Typed keys go to the search box; losing activation, a
// choice, Escape or a press of a mouse button anywhere else in the program
// closes it (the last two with or without a window manager, which alone
// tells of activation), and closing posts EVT_FILTER_FIELDS_CHANGED to the
// owner window with the chosen key (when one was chosen) as the event's
// string.

#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/scrolbar.h>
#include <wx/textctrl.h>
#include <wx/control.h>
#include <wx/tglbtn.h>

#include <string>
#include <vector>

#include "ui/grids/FieldPicker.h"
#include "ui/grids/FilterPanel.h"

namespace corvane {

// The int is 1 when a value was chosen, 0 when the picker closed without one.
wxDECLARE_EVENT(EVT_FILTER_FIELDS_CHANGED, wxCommandEvent);

// A chip of the chip face: a toggle drawn by hand as a rounded box in the
// bar's colours. A click flips its value and sends wxEVT_TOGGLEBUTTON.
class CFilterChipButton final : public wxControl {
public:
    CFilterChipButton(wxWindow* parent, int id, const std::string& label, const wxPoint& pos, const wxSize& size);
    bool GetValue() const { return checked_; }
    void SetValue(bool checked);
    bool IsHot() const { return hot_; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void SetHot(bool hot);
    bool checked_ = false;
    bool hot_ = false;
    bool pushed_ = false;
};

// The list face's rows, drawn by hand, scrolled by its own bar; the row
// under the pointer is lit.
class CFilterPickerListBox final : public wxWindow {
public:
    CFilterPickerListBox(wxWindow* parent, wxScrollBar* bar);
    // The row under the pointer, -1 for none.
    int HotRow() const { return hot_; }
    void SetList(PickList list);
    const PickList& List() const { return list_; }
    // Keyboard and wheel, as the picker routes them.
    bool MoveSelection(int step);
    void Wheel(int delta, int linesPerNotch);
    int RowHeight() const;
    int VisibleRows() const;
    // The row under a client point, -1 for none.
    int RowAt(const wxPoint& point) const;

private:
    void OnPaint(wxPaintEvent& event);
    void OnScroll(wxScrollEvent& event);
    void SyncBar();
    void SetHot(int row);
    PickList list_;
    wxScrollBar* bar_;
    int hot_ = -1;
};

class CFilterFieldsDlg final : public wxFrame {
public:
    // `values` are the items offered; `current` the column's stored value.
    // The picker is at least `minWidth` pixels wide (its field button's width).
    CFilterFieldsDlg(wxWindow* owner, const FieldFilterSpec& spec, std::vector<FilterPickItem> values,
                     const std::string& current, const wxPoint& screenPosition, int minWidth = 0);
    ~CFilterFieldsDlg() override;

    const FieldFilterSpec& Spec() const { return spec_; }
    bool IsChipFace() const { return spec_.mode == PickerMode::Chips; }
    // List face.
    wxTextCtrl* SearchBox() const { return search_; }
    CFilterPickerListBox* ListBox() const { return list_; }
    void SetSearchText(const std::string& text);
    // Chip face: the chips made (at most 100) and their buttons.
    const ChipFace& Chips() const { return chips_; }
    const std::vector<CFilterChipButton*>& ChipButtons() const { return chipButtons_; }

    // Chooses an item's key and closes; the handlers call it.
    void Choose(const std::string& key);
    // Closes without a choice.
    void Dismiss();
    // The owner is going away: the picker closes without telling it.
    void Detach() { owner_ = nullptr; }

private:
    void BuildListFace();
    void BuildChipFace();
    void Refill();
    void OnSearchText(wxCommandEvent& event);
    void OnSearchKey(wxKeyEvent& event);
    void OnListClick(wxMouseEvent& event);
    void OnActivate(wxActivateEvent& event);
    void PickChip(CFilterChipButton& chip, const std::string& key);
    void Finish(bool chosen, const std::string& key);
    void StopWatching();

    // Sees the program's keys and mouse presses while the picker is open.
    class Watch final : public wxEventFilter {
    public:
        explicit Watch(CFilterFieldsDlg& picker) : picker_(picker) {}
        int FilterEvent(wxEvent& event) override;

    private:
        CFilterFieldsDlg& picker_;
    };

    wxWindow* owner_;
    FieldFilterSpec spec_;
    std::vector<FilterPickItem> items_;
    std::string current_;
    wxTextCtrl* search_ = nullptr;
    CFilterPickerListBox* list_ = nullptr;
    ChipFace chips_;
    std::vector<CFilterChipButton*> chipButtons_;
    int minWidth_ = 0;
    bool finished_ = false;
    Watch watch_{*this};
    bool watching_ = false;
};

}  // namespace corvane
