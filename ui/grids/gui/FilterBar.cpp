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
#include "ui/grids/gui/Pictures.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/gui/EditWithIcon.h"

namespace corvane {
namespace {

// 96-dpi pixels.
constexpr int kPanelInset = 5;
constexpr int kButtonGap = 6;
constexpr int kClearZone = 18;
constexpr int kSearchWidth = 220;
constexpr int kBarHeight = 32;
constexpr int kIconSize = 14;
constexpr int kGlyphSize = 10;
constexpr int kPictureGap = 4;
constexpr int kTextInset = 8;

// Picture ids: the drop-down arrow and the clear glyph, light then dark.
constexpr int kArrowLight = 2016;
constexpr int kArrowDark = 2017;
constexpr int kClearLight = 2018;
constexpr int kClearDark = 2019;
// The filtered-out indicator's funnel.
constexpr int kFilteredOutIconLight = 2033;
constexpr int kFilteredOutIconDark = 2034;

// Reloads `bitmap` only when the wanted id differs from the loaded one.
void LoadIfChanged(wxBitmap& bitmap, int& loaded, int wanted, int size) {
    if (loaded == wanted) return;
    bitmap = wanted ? LoadGridPicture(wanted, size, size) : wxBitmap();
    loaded = bitmap.IsOk() ? wanted : 0;
}

}  // namespace

CMyButton::CMyButton(wxWindow* parent, int id, const std::string& caption, bool dropDown, int iconLight,
                     int iconDark)
    : wxControl(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE),
      caption_(caption),
      dropDown_(dropDown),
      iconLight_(iconLight),
      iconDark_(iconDark) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    LoadPictures();
    Bind(wxEVT_PAINT, &CMyButton::OnPaint, this);
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { ClickAt(e.GetPosition()); });
    // Delete on the focused button of an active filter clears it, as its
    // clear glyph does.
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
        if (!active_ || (e.GetKeyCode() != WXK_DELETE && e.GetKeyCode() != WXK_NUMPAD_DELETE)) {
            e.Skip();
            return;
        }
        wxCommandEvent clear(wxEVT_BUTTON, GetId());
        clear.SetEventObject(this);
        clear.SetInt(1);
        ProcessWindowEvent(clear);
    });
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

void CMyButton::LoadPictures() {
    const bool dark = GetAppTheme() == kThemeDark;
    LoadIfChanged(icon_, loaded_.icon, dark ? iconDark_ : iconLight_, FromDIP(kIconSize));
    LoadIfChanged(arrow_, loaded_.arrow, dropDown_ ? (dark ? kArrowDark : kArrowLight) : 0, FromDIP(kGlyphSize));
    LoadIfChanged(clear_, loaded_.clear, dark ? kClearDark : kClearLight, FromDIP(kGlyphSize));
    InvalidateBestSize();
    Refresh(false);
}

wxSize CMyButton::DoGetBestClientSize() const {
    wxClientDC dc(const_cast<CMyButton*>(this));
    dc.SetFont(GetFont());
    const wxSize text = dc.GetTextExtent(ToWx(caption_));
    int width = FromDIP(kTextInset) + text.x + FromDIP(kTextInset);
    if (icon_.IsOk()) width += icon_.GetLogicalWidth() + FromDIP(kPictureGap);
    if (dropDown_) width += FromDIP(kGlyphSize) + FromDIP(kPictureGap);
    if (active_) width += FromDIP(kClearZone);
    return wxSize(width, FromDIP(24));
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
    int x = FromDIP(kTextInset);
    if (icon_.IsOk()) {
        dc.DrawBitmap(icon_, x, (size.y - icon_.GetLogicalHeight()) / 2, true);
        x += icon_.GetLogicalWidth() + FromDIP(kPictureGap);
    }
    const int right = size.x - (active_ ? FromDIP(kClearZone) : FromDIP(kPictureGap));
    const int arrowWidth = dropDown_ ? FromDIP(kGlyphSize) + FromDIP(kPictureGap) : 0;
    const wxRect text(x, 0, right - arrowWidth - x, size.y);
    if (text.width > 0) dc.DrawLabel(ToWx(caption_), text, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
    if (arrow_.IsOk() && text.width >= 0)
        dc.DrawBitmap(arrow_, right - arrow_.GetLogicalWidth(), (size.y - arrow_.GetLogicalHeight()) / 2, true);
    if (active_ && clear_.IsOk()) {
        const wxRect zone = ClearZone();
        dc.DrawBitmap(clear_, zone.x + (zone.width - clear_.GetLogicalWidth()) / 2,
                      zone.y + (zone.height - clear_.GetLogicalHeight()) / 2, true);
    }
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
    search_ = new CEditWithIcon();
    search_->Create(this, wxID_ANY, wxDefaultPosition, wxSize(FromDIP(kSearchWidth), -1));
    search_->SetCueBanner("Filter requests");
    search_->SetToolTipText("Filter the grid to show only requests matching this text.");
    Bind(wxEVT_TEXT, &CFiltersDlg::OnSearchText, this, search_->GetId());
    frozen_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxST_NO_AUTORESIZE | wxALIGN_CENTER_HORIZONTAL);
    frozen_->Hide();
    filteredOutText_ = new CMyButton(this, kFilteredOutIndicatorId, std::string(), false, kFilteredOutIconLight,
                                     kFilteredOutIconDark);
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

void CFiltersDlg::SetFilteredOutCount(bool anyFilterRule, int count) {
    const bool shown = anyFilterRule && count > 0;
    if (shown == filteredOutShown_ && count == filteredOut_) return;
    filteredOutShown_ = shown;
    filteredOut_ = count;
    if (shown) {
        filteredOutText_->SetCaption(std::to_string(count));
        filteredOutText_->SetToolTip(std::to_string(count) + " requests were filtered out by your filter rules");
    }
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
    in.filteredOutFlag = filteredOutShown_;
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
    picker_ = new CFilterFieldsDlg(this, *spec, std::move(items), owner_.ColumnFilter(column), below,
                                   button->GetSize().x);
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

wxTextCtrl* CFiltersDlg::SearchBox() const { return search_->GetTextControl(); }

void CFiltersDlg::OnSearchText(wxCommandEvent&) { owner_.SetSearchText(search_->GetText()); }

void CFiltersDlg::ApplyTheme() {
    const ReportColors& colors = ReportThemeColors(GetAppTheme());
    SetBackgroundColour(gui::ToColour(colors.groupBoxBack));
    frozen_->SetForegroundColour(gui::ToColour(colors.windowText));
    for (CMyButton* button : buttons_) button->LoadPictures();
    filteredOutText_->LoadPictures();
    search_->ApplyTheme();
    LayoutBar();
    Refresh();
}

}  // namespace corvane
