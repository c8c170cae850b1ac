#pragma once
// The quick-filter bar on the band above a grid's header: the three field
// buttons (application, domain, type), the search box, and the frozen and
// filtered-out indicators. Its background is the report's "GroupBoxBack".

#include <wx/bitmap.h>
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

// The filtered-out indicator's id: its click (wxEVT_BUTTON) goes up to the
// main window, which shows the HTTP filter rules' pane. (The toolkit's
// window ids stop below 32767.)
inline constexpr int kFilteredOutIndicatorId = 61697 & 0x7FFF;
class CEditWithIcon;

// A flat button drawn by hand: its own icon when it has one, its caption,
// the drop-down arrow when it opens a list, and while its filter is active a
// clear zone with the clear glyph at its right end. A click on the clear zone
// (or Delete while the button has the focus and its filter is active) sends
// wxEVT_BUTTON with the int 1, a click anywhere else 0. The pictures follow
// the application theme.
class CMyButton final : public wxControl {
public:
    // The icon ids are picture resources for the light and the dark theme; 0
    // for no icon.
    CMyButton(wxWindow* parent, int id, const std::string& caption, bool dropDown = true, int iconLight = 0,
              int iconDark = 0);
    void SetCaption(const std::string& caption);
    const std::string& Caption() const { return caption_; }
    void SetActive(bool active);
    bool IsActive() const { return active_; }
    // The clear zone, in client pixels; empty while inactive.
    wxRect ClearZone() const;
    // What a left click at the point does (the mouse handler calls it).
    void ClickAt(const wxPoint& point);
    // Loads the pictures of the current theme; a picture already loaded
    // under the wanted id stays.
    void LoadPictures();
    // The ids of the loaded pictures, 0 for none.
    struct PictureIds {
        int icon = 0;
        int arrow = 0;
        int clear = 0;
    };
    PictureIds LoadedPictures() const { return loaded_; }

protected:
    wxSize DoGetBestClientSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    std::string caption_;
    bool dropDown_;
    int iconLight_;
    int iconDark_;
    PictureIds loaded_;
    wxBitmap icon_;
    wxBitmap arrow_;
    wxBitmap clear_;
    bool active_ = false;
    bool hot_ = false;
};

class CFiltersDlg final : public wxPanel {
public:
    explicit CFiltersDlg(CGridControl& owner);
    ~CFiltersDlg() override;

    // The buttons' captions and states from the grid's filters.
    void UpdateButtons();
    // What the active profile's HTTP filter rules took out of the session:
    // whether any such rule is enabled, and how many transactions. The
    // indicator shows only with both.
    void SetFilteredOutCount(bool anyFilterRule, int count);
    int FilteredOutCount() const { return filteredOut_; }
    void SetFrozen(bool frozen, int newRows);
    // The bar's places from its size (also on every size change).
    void LayoutBar();

    CMyButton* FieldButton(int number) const;  // 1 application, 2 domain, 3 type
    CEditWithIcon* SearchEdit() const { return search_; }
    // The search box's own text entry (typing there filters the grid).
    wxTextCtrl* SearchBox() const;
    wxStaticText* FrozenIndicator() const { return frozen_; }
    CMyButton* FilteredOutIndicator() const { return filteredOutText_; }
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
    CEditWithIcon* search_ = nullptr;
    wxStaticText* frozen_ = nullptr;
    CMyButton* filteredOutText_ = nullptr;
    CFilterFieldsDlg* picker_ = nullptr;
    bool isFrozen_ = false;
    int newRows_ = 0;
    int filteredOut_ = 0;
    bool filteredOutShown_ = false;
};

}  // namespace corvane
