#include "ui/grids/gui/FilterBar.h"

#include <wx/dcbuffer.h>
#include <wx/sizer.h>

#include <algorithm>

#include "platform/gui/WindowKit.h"
#include "ui/grids/FieldPicker.h"
#include "ui/grids/ReportTheme.h"
#include "ui/grids/TrafficGrid.h"
#include "ui/grids/gui/FieldPickerWindow.h"
#include "ui/grids/gui/GuiText.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/toolkit/AppTheme.h"

namespace corvane {
namespace {

// 96-dpi pixels.
constexpr int kPanelInset = 5;
constexpr int kButtonGap = 6;
constexpr int kClearZone = 18;
constexpr int kSearchWidth = 220;
constexpr int kBarHeight = 32;

}  // namespace

CMyButton::CMyButton(wxWindow* parent, int id, const std::string& caption)
    : wxControl(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE), caption_(caption) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CMyButton::OnPaint, this);
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { ClickAt(e.GetPosition()); });
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent&) {
        hot_ = true;
        Refresh(false);
    });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) {
        hot_ = false;
        Refresh(false);
    });
}

void CMyButton::SetCaption(const std::string& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    InvalidateBestSize();
    Refresh(false);
}

void CMyButton::SetActive(bool active) {
    if (active == active_) return;
    active_ = active;
    InvalidateBestSize();
    Refresh(false);
}

wxRect CMyButton::ClearZone() const {
    if (!active_) return {};
    const wxSize size = GetClientSize();
    const int w = FromDIP(kClearZone);
    return wxRect(size.x - w, 0, w, size.y);
}

void CMyButton::ClickAt(const wxPoint& point) {
    wxCommandEvent event(wxEVT_BUTTON, GetId());
    event.SetEventObject(this);
    event.SetInt(ClearZone().Contains(point) ? 1 : 0);
    ProcessWindowEvent(event);
}

wxSize CMyButton::DoGetBestClientSize() const {
    wxClientDC dc(const_cast<CMyButton*>(this));
    dc.SetFont(GetFont());
    const wxSize text = dc.GetTextExtent(ToWx(caption_ + " \xE2\x96\xBE"));
    return wxSize(text.x + FromDIP(16) + (active_ ? FromDIP(kClearZone) : 0), FromDIP(24));
}

void CMyButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const ReportColors& colors = ReportThemeColors(GetAppTheme());
    dc.SetBackground(wxBrush(gui::ToColour(colors.groupBoxBack)));
    dc.Clear();
    const wxSize size = GetClientSize();
    if (size.x <= 0 || size.y <= 0) return;
    const COLORREF fill = active_ ? colors.selectedRow : hot_ ? colors.controlBack : colors.groupBoxBack;
    dc.SetPen(wxPen(gui::ToColour(active_ ? colors.highlight : colors.gridLine)));
    dc.SetBrush(wxBrush(gui::ToColour(fill)));
    dc.DrawRoundedRectangle(0, 0, size.x, size.y, FromDIP(4));
    dc.SetFont(GetFont());
    dc.SetTextForeground(gui::ToColour(active_ ? colors.selectedRowText : colors.windowText));
    wxRect text(FromDIP(8), 0, size.x - FromDIP(8) - (active_ ? FromDIP(kClearZone) : FromDIP(4)), size.y);
    if (text.width > 0) dc.DrawLabel(ToWx(caption_ + " \xE2\x96\xBE"), text, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
    if (active_) dc.DrawLabel("\xC3\x97", ClearZone(), wxALIGN_CENTER);  // U+00D7
}

CFiltersDlg::CFiltersDlg(CGridControl& owner) : wxPanel(&owner, wxID_ANY), owner_(owner) {
    SetBackgroundColour(gui::ToColour(ReportThemeColors(GetAppTheme()).groupBoxBack));
    SetMinSize(wxSize(-1, FromDIP(kBarHeight)));
    const auto& specs = FieldFilterSpecs();
    for (size_t i = 0; i < specs.size() && i < buttons_.size(); ++i) {
        buttons_[i] = new CMyButton(this, specs[i].buttonId, specs[i].inactiveCaption);
        buttons_[i]->SetToolTip(ToWx(specs[i].tooltip));
        buttons_[i]->Bind(wxEVT_BUTTON, &CFiltersDlg::OnFieldButton, this);
    }
    search_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(FromDIP(kSearchWidth), -1));
    search_->SetHint("Search");
    search_->Bind(wxEVT_TEXT, &CFiltersDlg::OnSearchText, this);
    frozen_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxST_NO_AUTORESIZE | wxALIGN_CENTER_HORIZONTAL);
    frozen_->Hide();
    filteredOutText_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    filteredOutText_->Hide();
    Bind(EVT_FILTER_FIELDS_CHANGED, &CFiltersDlg::OnPickerClosed, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        LayoutBar();
    });
    UpdateButtons();
}

CFiltersDlg::~CFiltersDlg() {
    // An open picker lives beside the frame, not inside this bar.
    if (picker_) {
        picker_->Detach();
        picker_->Dismiss();
    }
}

CMyButton* CFiltersDlg::FieldButton(int number) const {
    return number >= 1 && number <= 3 ? buttons_[static_cast<size_t>(number - 1)] : nullptr;
}

void CFiltersDlg::UpdateButtons() {
    const auto& specs = FieldFilterSpecs();
    for (size_t i = 0; i < specs.size() && i < buttons_.size(); ++i) {
        const int column = owner_.Traffic().ColumnByField(specs[i].field);
        const std::string stored = owner_.ColumnFilter(column);
        buttons_[i]->Show(column >= 0);
        buttons_[i]->SetCaption(FieldButtonCaption(specs[i], stored));
        buttons_[i]->SetActive(!stored.empty());
    }
    LayoutBar();
}

void CFiltersDlg::SetFilteredOutCount(int count) {
    if (count == filteredOut_) return;
    filteredOut_ = count;
    filteredOutText_->SetLabel(count > 0 ? wxString::Format("%d filtered out", count) : wxString());
    LayoutBar();
}

void CFiltersDlg::SetFrozen(bool frozen, int newRows) {
    isFrozen_ = frozen;
    newRows_ = newRows;
    LayoutBar();
}

void CFiltersDlg::LayoutBar() {
    const wxSize client = GetClientSize();
    const int inset = FromDIP(kPanelInset);
    int x = inset;
    int buttonsRight = 0;
    for (CMyButton* button : buttons_) {
        if (!button->IsShown()) continue;
        const wxSize best = button->GetBestSize();
        const int h = std::min(best.y, std::max(0, client.y - 2 * inset));
        button->SetSize(x, (client.y - h) / 2, best.x, h);
        buttonsRight = x + best.x;
        x += best.x + FromDIP(kButtonGap);
    }
    const wxSize searchBest = search_->GetBestSize();
    FilterBarInput in;
    in.client = {inset, inset, client.x - inset, client.y - inset};
    in.buttonsRight = buttonsRight;
    in.searchWidth = FromDIP(kSearchWidth);
    in.searchHeight = searchBest.y;
    in.searchTop = std::max(0, (client.y - searchBest.y) / 2);
    in.frozen = isFrozen_;
    in.newRowCount = newRows_;
    in.filteredOutExists = true;
    in.filteredOutFlag = filteredOut_ > 0;
    in.filteredOutWidth = filteredOutText_->GetBestSize().x;
    const FilterBarPlacement place = LayoutFilterBar(in);
    search_->SetSize(place.searchBox.left, place.searchBox.top, place.searchBox.Width(), place.searchBox.Height());
    frozen_->Show(place.frozenShown);
    if (place.frozenShown) {
        frozen_->SetLabel(ToWx(place.frozenText));
        frozen_->SetSize(place.frozenIndicator.left, place.frozenIndicator.top + FromDIP(4),
                         place.frozenIndicator.Width(), place.frozenIndicator.Height());
    }
    filteredOutText_->Show(place.filteredOutShown);
    if (place.filteredOutShown)
        filteredOutText_->SetSize(place.filteredOut.left, place.filteredOut.top + FromDIP(4),
                                  place.filteredOut.Width(), place.filteredOut.Height());
}

void CFiltersDlg::OnFieldButton(wxCommandEvent& event) {
    const auto& specs = FieldFilterSpecs();
    for (size_t i = 0; i < specs.size(); ++i) {
        if (specs[i].buttonId != event.GetId()) continue;
        const int column = owner_.Traffic().ColumnByField(specs[i].field);
        if (event.GetInt() == 1) {
            owner_.SetColumnFilter(column, {});
            return;
        }
        OpenPicker(specs[i].number);
        return;
    }
}

void CFiltersDlg::OpenPicker(int number) {
    const auto& specs = FieldFilterSpecs();
    auto spec = std::find_if(specs.begin(), specs.end(), [&](const FieldFilterSpec& s) { return s.number == number; });
    CMyButton* button = FieldButton(number);
    if (spec == specs.end() || !button) return;
    if (picker_) picker_->Dismiss();
    const int column = owner_.Traffic().ColumnByField(spec->field);
    std::vector<FilterPickItem> items = spec->mode == PickerMode::ColumnValues
                                            ? BuildColumnValues(owner_.Traffic().Grid(), column)
                                            : BuildFixedItems(FieldFilterItems(*spec), spec->grouped);
    const wxPoint below = button->ClientToScreen(wxPoint(0, button->GetSize().y + FromDIP(2)));
    picker_ = new CFilterFieldsDlg(this, *spec, std::move(items), owner_.ColumnFilter(column), below);
    picker_->Show();
    if (picker_->SearchBox()) picker_->SearchBox()->SetFocus();
}

void CFiltersDlg::OnPickerClosed(wxCommandEvent& event) {
    picker_ = nullptr;
    if (event.GetInt() != 1) return;
    const auto& specs = FieldFilterSpecs();
    for (const FieldFilterSpec& spec : specs) {
        if (spec.number != event.GetExtraLong()) continue;
        owner_.SetColumnFilter(owner_.Traffic().ColumnByField(spec.field), event.GetString().utf8_string());
        return;
    }
}

void CFiltersDlg::OnSearchText(wxCommandEvent&) { owner_.SetSearchText(search_->GetValue().utf8_string()); }

void CFiltersDlg::ApplyTheme() {
    const ReportColors& colors = ReportThemeColors(GetAppTheme());
    SetBackgroundColour(gui::ToColour(colors.groupBoxBack));
    frozen_->SetForegroundColour(gui::ToColour(colors.windowText));
    filteredOutText_->SetForegroundColour(gui::ToColour(colors.emptyText));
    Refresh();
}

}  // namespace corvane
