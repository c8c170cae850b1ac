#pragma once
// The composer's two small pop-ups: one takes a name to save the request on
// screen under, the other lists the saved requests to load or delete one.
// Each stands against its button and goes when it loses activation.

#include <functional>
#include <string>
#include <vector>

#include <wx/popupwin.h>
#include <wx/vlbox.h>

#include "ui/tools/composer/SavedRequestEdits.h"

class wxTextCtrl;

namespace corvane {

namespace gui {
class FlatButton;
}

inline constexpr int kSaveNameId = 1080;
inline constexpr int kLoadListId = 1175;
inline constexpr int kLoadDeleteId = 1179;

// Places a pop-up so its right edge lines up with the button's right edge
// and its bottom edge with the button's top edge.
void PlaceAgainstButton(wxWindow* popup, wxWindow* button);
// Destroys a pop-up once, however often it is asked.
void DestroyPopup(wxWindow* popup);

class CHttpSubmitterSaveDlg final : public wxPopupTransientWindow {
public:
    using Confirmed = std::function<void(const std::string& name)>;
    CHttpSubmitterSaveDlg(wxWindow* owner, const std::string& name, Confirmed confirmed);

    wxTextCtrl* NameBox() const { return name_; }
    // What OK and Enter do.
    void Confirm();

private:
    void OnDismiss() override;

    wxTextCtrl* name_ = nullptr;
    gui::FlatButton* ok_ = nullptr;
    Confirmed confirmed_;
};

// The rows of the load pop-up, drawn in the owner's list colours.
class MyCheckListBox final : public wxVListBox {
public:
    MyCheckListBox(wxWindow* parent, int id, bool dark);
    void SetRows(std::vector<SavedRequestRow> rows);
    const std::vector<SavedRequestRow>& Rows() const { return rows_; }
    void RemoveRow(size_t index);
    const SavedRequestRow* SelectedRow() const;

private:
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
    void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override;
    wxCoord OnMeasureItem(size_t n) const override;

    std::vector<SavedRequestRow> rows_;
    bool dark_;
};

class CHttpSubmitterLoadDlg final : public wxPopupTransientWindow {
public:
    using RowAction = std::function<void(const SavedRequestRow& row)>;
    // Deletes the row's request; true once the delete was accepted.
    using RowRemoval = std::function<bool(const SavedRequestRow& row)>;
    CHttpSubmitterLoadDlg(wxWindow* owner, std::vector<SavedRequestRow> rows, bool dark, RowAction load,
                          RowRemoval remove);

    MyCheckListBox* List() const { return list_; }
    // What OK (or a double click) and the delete button do. A row leaves
    // the list only once its delete was accepted.
    void LoadSelected();
    void DeleteSelected();

private:
    void OnDismiss() override;

    MyCheckListBox* list_ = nullptr;
    RowAction load_;
    RowRemoval remove_;
};

}  // namespace corvane
