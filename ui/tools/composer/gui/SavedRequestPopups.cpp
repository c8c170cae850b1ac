#include "ui/tools/composer/gui/SavedRequestPopups.h"

#include <wx/app.h>
#include <wx/dc.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "platform/gui/WindowText.h"
#include "platform/gui/FlatButton.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/gui/ThemedButton.h"

namespace corvane {
namespace {

wxColour ToColour(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF ToColorRef(const wxColour& c) { return RGB(c.Red(), c.Green(), c.Blue()); }

}  // namespace

void DestroyPopup(wxWindow* popup) {
    // A pop-up's destruction waits for the event loop's idle time; asking
    // twice (its own OK, then its owner) must not queue it twice.
    if (popup && !wxPendingDelete.Member(popup)) popup->Destroy();
}

void PlaceAgainstButton(wxWindow* popup, wxWindow* button) {
    const wxRect anchor = button->GetScreenRect();
    const wxSize size = popup->GetSize();
    popup->Move(anchor.GetRight() + 1 - size.x, anchor.GetTop() - size.y);
}

CHttpSubmitterSaveDlg::CHttpSubmitterSaveDlg(wxWindow* owner, const std::string& name, Confirmed confirmed)
    : wxPopupTransientWindow(owner, wxBORDER_SIMPLE), confirmed_(std::move(confirmed)) {
    SetBackgroundColour(ToColour(GetAppBackColor()));
    name_ = new wxTextCtrl(this, kSaveNameId, gui::WindowText(name), wxDefaultPosition, FromDIP(wxSize(200, -1)),
                           wxTE_PROCESS_ENTER);
    name_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { Confirm(); });
    ok_ = new gui::FlatButton();
    ok_->Create(this, wxID_OK, "Save");
    ApplyThemedButtonTheme(ok_);
    ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Confirm(); });
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(name_, 1, wxALL | wxALIGN_CENTER_VERTICAL, FromDIP(6));
    sizer->Add(ok_, 0, wxTOP | wxBOTTOM | wxRIGHT | wxALIGN_CENTER_VERTICAL, FromDIP(6));
    SetSizerAndFit(sizer);
}

void CHttpSubmitterSaveDlg::Confirm() {
    Confirmed confirmed = std::move(confirmed_);
    confirmed_ = nullptr;
    const std::string name = name_->GetValue().utf8_string();
    Hide();
    DestroyPopup(this);
    if (confirmed) confirmed(name);
}

void CHttpSubmitterSaveDlg::OnDismiss() { DestroyPopup(this); }

MyCheckListBox::MyCheckListBox(wxWindow* parent, int id, bool dark)
    : wxVListBox(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_THEME), dark_(dark) {
    SetBackgroundColour(ToColour(GetAppBackColor()));
    SetForegroundColour(ToColour(GetAppTextColor()));
}

void MyCheckListBox::SetRows(std::vector<SavedRequestRow> rows) {
    rows_ = std::move(rows);
    SetItemCount(rows_.size());
    if (!rows_.empty()) SetSelection(0);
    Refresh();
}

void MyCheckListBox::RemoveRow(size_t index) {
    if (index >= rows_.size()) return;
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    SetItemCount(rows_.size());
    if (!rows_.empty()) SetSelection(static_cast<int>(std::min(index, rows_.size() - 1)));
    Refresh();
}

const SavedRequestRow* MyCheckListBox::SelectedRow() const {
    const int selected = GetSelection();
    return selected >= 0 && static_cast<size_t>(selected) < rows_.size() ? &rows_[static_cast<size_t>(selected)]
                                                                          : nullptr;
}

void MyCheckListBox::OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const {
    const SavedRequestRowLook look = SavedRequestRowColors(dark_, IsSelected(n), ToColorRef(GetForegroundColour()),
                                                           ToColorRef(GetBackgroundColour()));
    const wxColour back = look.SystemHighlight ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT) : ToColour(look.Back);
    dc.SetBrush(wxBrush(back));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(rect);
}

void MyCheckListBox::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
    if (n >= rows_.size()) return;
    const SavedRequestRowLook look = SavedRequestRowColors(dark_, IsSelected(n), ToColorRef(GetForegroundColour()),
                                                           ToColorRef(GetBackgroundColour()));
    wxColour text =
        look.SystemHighlight ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT) : ToColour(look.Text);
    if (!IsEnabled()) text = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
    dc.SetTextForeground(text);
    dc.SetFont(GetFont());
    dc.DrawText(gui::WindowText(rows_[n].Name), rect.x + FromDIP(4),
                rect.y + (rect.height - dc.GetCharHeight()) / 2);
}

wxCoord MyCheckListBox::OnMeasureItem(size_t) const { return GetCharHeight() + FromDIP(6); }

CHttpSubmitterLoadDlg::CHttpSubmitterLoadDlg(wxWindow* owner, std::vector<SavedRequestRow> rows, bool dark,
                                             RowAction load, RowRemoval remove)
    : wxPopupTransientWindow(owner, wxBORDER_SIMPLE), load_(std::move(load)), remove_(std::move(remove)) {
    SetBackgroundColour(ToColour(GetAppBackColor()));
    list_ = new MyCheckListBox(this, kLoadListId, dark);
    list_->SetMinSize(FromDIP(wxSize(240, 160)));
    list_->SetRows(std::move(rows));
    list_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { LoadSelected(); });
    auto button = [this](int id, const char* caption) {
        auto* b = new gui::FlatButton();
        b->Create(this, id, caption);
        ApplyThemedButtonTheme(b);
        return b;
    };
    gui::FlatButton* ok = button(wxID_OK, "Load");
    gui::FlatButton* deleteButton = button(kLoadDeleteId, "Delete");
    gui::FlatButton* cancel = button(wxID_CANCEL, "Cancel");
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { LoadSelected(); });
    deleteButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { DeleteSelected(); });
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Dismiss(); });
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(deleteButton, 0);
    buttons->AddStretchSpacer();
    buttons->Add(ok, 0, wxRIGHT, FromDIP(6));
    buttons->Add(cancel, 0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list_, 1, wxEXPAND | wxALL, FromDIP(6));
    sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(6));
    SetSizerAndFit(sizer);
}

void CHttpSubmitterLoadDlg::LoadSelected() {
    const SavedRequestRow* row = list_->SelectedRow();
    const SavedRequestRow chosen = row ? *row : SavedRequestRow{};
    RowAction load = load_;
    Hide();
    DestroyPopup(this);
    if (row && load) load(chosen);
}

void CHttpSubmitterLoadDlg::DeleteSelected() {
    const SavedRequestRow* row = list_->SelectedRow();
    if (!row) return;
    const SavedRequestRow chosen = *row;
    const int selection = list_->GetSelection();
    if (!remove_ || !remove_(chosen)) return;
    list_->RemoveRow(static_cast<size_t>(selection));
}

void CHttpSubmitterLoadDlg::OnDismiss() { DestroyPopup(this); }

}  // namespace corvane
