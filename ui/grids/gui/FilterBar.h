#pragma once
// The quick-filter bar on the band above a grid's header: the three field
// buttons (application, domain, type), the search box, and the frozen and
// filtered-out indicators. Its background is the report's "GroupBoxBack".

#include <wx/control.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <array>
#include <string>

#include "ui/grids/FilterPanel.h"

namespace corvane {

class CGridControl;
class CFilterFieldsDlg;

// A flat button drawn by hand: its caption, and while its filter is active a
// clear zone ("x") at its right end. A click on the clear zone sends
// wxEVT_BUTTON with the int 1, anywhere else with 0.
class CMyButton final : public wxControl {
public:
    CMyButton(wxWindow* parent, int id, const std::string& caption);
    void SetCaption(const std::string& caption);
    const std::string& Caption() const { return caption_; }
    void SetActive(bool active);
    bool IsActive() const { return active_; }
    // The clear zone, in client pixels; empty while inactive.
    wxRect ClearZone() const;
    // What a left click at the point does (the mouse handler calls it).
    void ClickAt(const wxPoint& point);

protected:
    wxSize DoGetBestClientSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    std::string caption_;
    bool active_ = false;
    bool hot_ = false;
};

class CFiltersDlg final : public wxPanel {
public:
    explicit CFiltersDlg(CGridControl& owner);
    ~CFiltersDlg() override;

    // The buttons' captions and states from the grid's filters.
    void UpdateButtons();
    void SetFilteredOutCount(int count);
    int FilteredOutCount() const { return filteredOut_; }
    void SetFrozen(bool frozen, int newRows);
    // The bar's places from its size (also on every size change).
    void LayoutBar();

    CMyButton* FieldButton(int number) const;  // 1 application, 2 domain, 3 type
    wxTextCtrl* SearchBox() const { return search_; }
    wxStaticText* FrozenIndicator() const { return frozen_; }
    wxStaticText* FilteredOutIndicator() const { return filteredOutText_; }
    // The open picker, or null.
    CFilterFieldsDlg* Picker() const { return picker_; }
    // Opens the picker of the field button (the button's click does this).
    void OpenPicker(int number);
    void ApplyTheme();

private:
    void OnFieldButton(wxCommandEvent& event);
    void OnSearchText(wxCommandEvent& event);
    void OnPickerClosed(wxCommandEvent& event);

    CGridControl& owner_;
    std::array<CMyButton*, 3> buttons_{};
    wxTextCtrl* search_ = nullptr;
    wxStaticText* frozen_ = nullptr;
    wxStaticText* filteredOutText_ = nullptr;
    CFilterFieldsDlg* picker_ = nullptr;
    bool isFrozen_ = false;
    int newRows_ = 0;
    int filteredOut_ = 0;
};

}  // namespace corvane
