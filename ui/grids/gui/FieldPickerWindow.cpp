#include "ui/grids/gui/FieldPickerWindow.h"

#include <wx/dcbuffer.h>
#include <wx/sizer.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include <algorithm>
#include <utility>

#include "platform/gui/WindowKit.h"
#include "ui/grids/ReportTheme.h"
#include "ui/grids/gui/GuiText.h"
#include "ui/model/TextUtil.h"
#include "ui/toolkit/AppTheme.h"

namespace corvane {

wxDEFINE_EVENT(EVT_FILTER_FIELDS_CHANGED, wxCommandEvent);

namespace {

constexpr int kRowHeight = 22;        // 96-dpi pixels
constexpr int kPickerWidth = 260;

}  // namespace

CFilterChipButton::CFilterChipButton(wxWindow* parent, int id, const std::string& label, const wxPoint& pos,
                                     const wxSize& size)
    : wxControl(parent, id, pos, size, wxBORDER_NONE) {
    SetLabel(ToWx(label));
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CFilterChipButton::OnPaint, this);
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent&) { SetHot(true); });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) { SetHot(false); });
    Bind(wxEVT_LEFT_DOWN, &CFilterChipButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CFilterChipButton::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        pushed_ = false;
        Refresh(false);
    });
}

void CFilterChipButton::SetValue(bool checked) {
    if (checked == checked_) return;
    checked_ = checked;
    Refresh(false);
}

void CFilterChipButton::SetHot(bool hot) {
    if (hot == hot_) return;
    hot_ = hot;
    Refresh(false);
}

void CFilterChipButton::OnLeftDown(wxMouseEvent&) {
    pushed_ = true;
    if (!HasCapture()) CaptureMouse();
    Refresh(false);
}

void CFilterChipButton::OnLeftUp(wxMouseEvent& event) {
    if (HasCapture()) ReleaseMouse();
    const bool wasPushed = std::exchange(pushed_, false);
    Refresh(false);
    // A press that ends off the chip chooses nothing.
    if (!wasPushed || !GetClientRect().Contains(event.GetPosition())) return;
    checked_ = !checked_;
    wxCommandEvent toggled(wxEVT_TOGGLEBUTTON, GetId());
    toggled.SetEventObject(this);
    toggled.SetInt(checked_ ? 1 : 0);
    ProcessWindowEvent(toggled);
}

void CFilterChipButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const int theme = GetAppTheme();
    const ReportColors& colors = ReportThemeColors(theme);
    // Round corners show the picker behind them.
    dc.SetBackground(wxBrush(GetParent() ? GetParent()->GetBackgroundColour() : gui::ToColour(colors.groupBoxBack)));
    dc.Clear();
    const FilterChipColors c = FilterChipColorsFor(checked_ || pushed_, hot_, theme == kThemeDark, colors);
    const wxSize size = GetClientSize();
    dc.SetPen(wxPen(gui::ToColour(c.border)));
    dc.SetBrush(wxBrush(gui::ToColour(c.back)));
    dc.DrawRoundedRectangle(0, 0, size.x, size.y, FromDIP(5));
    dc.SetFont(GetFont());
    dc.SetTextForeground(gui::ToColour(c.text));
    dc.DrawLabel(GetLabel(), wxRect(size), wxALIGN_CENTER);
}

CFilterPickerListBox::CFilterPickerListBox(wxWindow* parent, wxScrollBar* bar)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS | wxBORDER_NONE), bar_(bar) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CFilterPickerListBox::OnPaint, this);
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        e.Skip();
        SetHot(RowAt(e.GetPosition()));
    });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
        e.Skip();
        SetHot(-1);
    });
    Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& e) { Wheel(e.GetWheelRotation(), e.GetLinesPerAction()); });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        SyncBar();
    });
    bar_->Bind(wxEVT_SCROLL_CHANGED, &CFilterPickerListBox::OnScroll, this);
    bar_->Bind(wxEVT_SCROLL_THUMBTRACK, &CFilterPickerListBox::OnScroll, this);
    bar_->Bind(wxEVT_SCROLL_LINEUP, &CFilterPickerListBox::OnScroll, this);
    bar_->Bind(wxEVT_SCROLL_LINEDOWN, &CFilterPickerListBox::OnScroll, this);
    bar_->Bind(wxEVT_SCROLL_PAGEUP, &CFilterPickerListBox::OnScroll, this);
    bar_->Bind(wxEVT_SCROLL_PAGEDOWN, &CFilterPickerListBox::OnScroll, this);
}

int CFilterPickerListBox::RowHeight() const { return FromDIP(kRowHeight); }

void CFilterPickerListBox::SetHot(int row) {
    if (row == hot_) return;
    hot_ = row;
    Refresh(false);
}

int CFilterPickerListBox::VisibleRows() const {
    const int h = GetClientSize().y;
    return std::max(1, h / RowHeight());
}

void CFilterPickerListBox::SetList(PickList list) {
    list_ = std::move(list);
    SyncBar();
    Refresh(false);
}

void CFilterPickerListBox::SyncBar() {
    const int rows = static_cast<int>(list_.rows.size());
    const int visible = VisibleRows();
    list_.topRow = std::clamp(list_.topRow, 0, std::max(0, rows - visible));
    bar_->SetScrollbar(list_.topRow, visible, rows, visible);
    // Only a change of the bar's presence moves anything.
    if (bar_->IsShown() != (rows > visible)) {
        bar_->Show(rows > visible);
        if (GetParent()) GetParent()->Layout();
    }
}

bool CFilterPickerListBox::MoveSelection(int step) {
    if (!corvane::MoveSelection(list_, step)) return false;
    SyncBar();
    Refresh(false);
    return true;
}

void CFilterPickerListBox::Wheel(int delta, int linesPerNotch) {
    list_.topRow = WheelTopRow(static_cast<int>(list_.rows.size()), VisibleRows(), list_.topRow, delta,
                               linesPerNotch);
    SyncBar();
    Refresh(false);
}

void CFilterPickerListBox::OnScroll(wxScrollEvent& event) {
    list_.topRow = event.GetPosition();
    SyncBar();
    Refresh(false);
}

int CFilterPickerListBox::RowAt(const wxPoint& point) const {
    if (point.y < 0) return -1;
    const int row = list_.topRow + point.y / RowHeight();
    return row < static_cast<int>(list_.rows.size()) ? row : -1;
}

void CFilterPickerListBox::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const ReportColors& colors = ReportThemeColors(GetAppTheme());
    dc.SetBackground(wxBrush(gui::ToColour(colors.groupBoxBack)));
    dc.Clear();
    const int width = GetClientSize().x;
    const int h = RowHeight();
    const wxFont bold = GetFont().Bold();
    for (int i = 0; i < VisibleRows() + 1; ++i) {
        const int index = list_.topRow + i;
        if (index >= static_cast<int>(list_.rows.size())) break;
        const PickRow& row = list_.rows[static_cast<size_t>(index)];
        const wxRect rect(0, i * h, width, h);
        const PickRowColors c = PickRowColorsFor(row.bits, index == list_.selected, index == hot_, colors);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(gui::ToColour(c.back)));
        dc.DrawRectangle(rect);
        if (PickRowHasSeparator(list_, index)) {
            dc.SetPen(wxPen(gui::ToColour(colors.controlBack)));
            dc.DrawLine(rect.x + FromDIP(8), rect.y, rect.GetRight() - FromDIP(8), rect.y);
        }
        dc.SetTextForeground(gui::ToColour(c.text));
        dc.SetFont(row.bits & kPickRowHeader ? bold : GetFont());
        wxRect inner = rect;
        inner.x += FromDIP(PickRowTextInset(row.bits));
        inner.width -= FromDIP(PickRowTextInset(row.bits)) + FromDIP(8);
        const wxString text = wxControl::Ellipsize(ToWx(row.item.title), dc, wxELLIPSIZE_END, std::max(0, inner.width));
        dc.DrawLabel(text, inner, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
    }
}

CFilterFieldsDlg::CFilterFieldsDlg(wxWindow* owner, const FieldFilterSpec& spec, std::vector<FilterPickItem> values,
                                   const std::string& current, const wxPoint& screenPosition, int minWidth)
    : wxFrame(wxGetTopLevelParent(owner), wxID_ANY, wxEmptyString, screenPosition, wxDefaultSize,
              wxFRAME_NO_TASKBAR | wxFRAME_FLOAT_ON_PARENT | wxBORDER_SIMPLE),
      owner_(owner),
      spec_(spec),
      items_(std::move(values)),
      current_(current),
      minWidth_(minWidth) {
    const ReportColors& colors = ReportThemeColors(GetAppTheme());
    SetBackgroundColour(gui::ToColour(colors.groupBoxBack));
    SetForegroundColour(gui::ToColour(colors.windowText));
    if (IsChipFace())
        BuildChipFace();
    else
        BuildListFace();
    Bind(wxEVT_ACTIVATE, &CFilterFieldsDlg::OnActivate, this);
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_ESCAPE)
            Dismiss();
        else
            e.Skip();
    });
    // Activation alone is not enough: without a window manager the picker
    // is never activated, and the chip face has nothing that takes the keys.
    wxEvtHandler::AddFilter(&watch_);
    watching_ = true;
}

CFilterFieldsDlg::~CFilterFieldsDlg() { StopWatching(); }

void CFilterFieldsDlg::StopWatching() {
    if (!watching_) return;
    watching_ = false;
    wxEvtHandler::RemoveFilter(&watch_);
}

int CFilterFieldsDlg::Watch::FilterEvent(wxEvent& event) {
    const wxEventType type = event.GetEventType();
    if (picker_.finished_) return Event_Skip;
    if (type == wxEVT_CHAR_HOOK || type == wxEVT_KEY_DOWN) {
        // Escape wherever the keyboard is: the picker goes, nothing else
        // takes the key.
        auto& key = static_cast<wxKeyEvent&>(event);
        if (key.GetKeyCode() != WXK_ESCAPE || key.HasAnyModifiers()) return Event_Skip;
        picker_.Dismiss();
        return Event_Processed;
    }
    if (type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN || type == wxEVT_MIDDLE_DOWN ||
        type == wxEVT_LEFT_DCLICK || type == wxEVT_RIGHT_DCLICK) {
        // A press outside closes the picker and still does what it does there.
        auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
        if (window && wxGetTopLevelParent(window) != &picker_) picker_.Dismiss();
    }
    return Event_Skip;
}

void CFilterFieldsDlg::BuildListFace() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    search_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    search_->SetHint(ToWx(spec_.pickerCue));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* bar = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL);
    list_ = new CFilterPickerListBox(this, bar);
    row->Add(list_, 1, wxEXPAND);
    row->Add(bar, 0, wxEXPAND);
    sizer->Add(search_, 0, wxEXPAND | wxALL, FromDIP(4));
    sizer->Add(row, 1, wxEXPAND);
    search_->Bind(wxEVT_TEXT, &CFilterFieldsDlg::OnSearchText, this);
    search_->Bind(wxEVT_KEY_DOWN, &CFilterFieldsDlg::OnSearchKey, this);
    list_->Bind(wxEVT_LEFT_DOWN, &CFilterFieldsDlg::OnListClick, this);
    Refill();
    // As tall as the rows it opens with (typing later only shortens the
    // list), at least as wide as its field button.
    const int searchHeight = search_->GetBestSize().y + 2 * FromDIP(4);
    const int height = PickerListHeight(static_cast<int>(list_->List().rows.size()), list_->RowHeight(),
                                        searchHeight, FromDIP(spec_.minHeight));
    const int width = std::max({minWidth_, FromDIP(spec_.minWidth), FromDIP(kPickerWidth)});
    list_->SetMinSize(wxSize(width, height - searchHeight));
    SetSizerAndFit(sizer);
}

void CFilterFieldsDlg::BuildChipFace() {
    chips_ = BuildChips(items_, current_);
    // A stored value no chip stands for is no choice the chips can keep.
    if (std::none_of(chips_.chips.begin(), chips_.chips.end(), [](const ChipFace::Chip& c) { return c.checked; }))
        current_.clear();
    const int width = std::max(minWidth_, FromDIP(spec_.minWidth));
    wxClientDC dc(this);
    dc.SetFont(GetFont());
    DcMeasurer measurer(dc);
    const ChipFacePlaces places =
        LayoutChipGroups(chips_, Rect{FromDIP(8), FromDIP(8), width - FromDIP(8), FromDIP(400)}, measurer,
                         dc.GetCharHeight());
    int bottom = 0;
    for (size_t g = 0; g < chips_.groups.size(); ++g) {
        if (chips_.groups[g].label.empty() || g >= places.labels.size()) continue;
        const Rect& r = places.labels[g];
        auto* label = new wxStaticText(this, chips_.groups[g].labelId, ToWx(chips_.groups[g].label),
                                       wxPoint(r.left, r.top), wxSize(r.Width(), r.Height()));
        // Group names sit between the text and the background.
        const ReportColors& colors = ReportThemeColors(GetAppTheme());
        label->SetForegroundColour(gui::ToColour(BlendColor(colors.windowText, colors.groupBoxBack, 55)));
        bottom = std::max(bottom, r.bottom);
    }
    for (size_t i = 0; i < chips_.chips.size() && i < places.chips.size(); ++i) {
        const Rect& r = places.chips[i];
        auto* button = new CFilterChipButton(this, chips_.chips[i].id, chips_.chips[i].title, wxPoint(r.left, r.top),
                                             wxSize(r.Width(), r.Height()));
        button->SetValue(chips_.chips[i].checked);
        const std::string key = chips_.chips[i].key;
        button->Bind(wxEVT_TOGGLEBUTTON, [this, button, key](wxCommandEvent&) { PickChip(*button, key); });
        chipButtons_.push_back(button);
        bottom = std::max(bottom, r.bottom);
    }
    SetClientSize(width, std::max(FromDIP(spec_.minHeight), bottom + FromDIP(8)));
}

void CFilterFieldsDlg::Refill() {
    if (!list_) return;
    list_->SetList(FillPickList(items_, search_->GetValue().utf8_string(), spec_.grouped, spec_.pickerEmptyText,
                                current_));
}

void CFilterFieldsDlg::SetSearchText(const std::string& text) {
    if (search_) search_->SetValue(ToWx(text));  // sends wxEVT_TEXT
}

void CFilterFieldsDlg::OnSearchText(wxCommandEvent&) { Refill(); }

void CFilterFieldsDlg::OnSearchKey(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
        case WXK_UP: list_->MoveSelection(-1); return;
        case WXK_DOWN: list_->MoveSelection(1); return;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER: {
            const PickList& list = list_->List();
            if (list.selected >= 0 && (list.rows[static_cast<size_t>(list.selected)].bits & kPickRowSelectable))
                Choose(list.rows[static_cast<size_t>(list.selected)].item.key);
            return;
        }
        default: event.Skip();
    }
}

void CFilterFieldsDlg::OnListClick(wxMouseEvent& event) {
    const int row = list_->RowAt(event.GetPosition());
    if (row < 0) return;
    const PickRow& picked = list_->List().rows[static_cast<size_t>(row)];
    if (picked.bits & kPickRowSelectable) Choose(picked.item.key);
}

void CFilterFieldsDlg::OnActivate(wxActivateEvent& event) {
    event.Skip();
    if (!event.GetActive()) CallAfter([this] { Dismiss(); });
}

void CFilterFieldsDlg::Choose(const std::string& key) { Finish(true, key); }

void CFilterFieldsDlg::PickChip(CFilterChipButton& chip, const std::string& key) {
    // The chip already chosen: the filter stands and the picker stays open,
    // its chip still checked (the click just unchecked it).
    if (modeltext::EqualsNoCase(key, current_)) {
        chip.SetValue(true);
        return;
    }
    Choose(key);
}

void CFilterFieldsDlg::Dismiss() { Finish(false, {}); }

void CFilterFieldsDlg::Finish(bool chosen, const std::string& key) {
    if (finished_) return;
    finished_ = true;
    StopWatching();
    if (!owner_) {
        Destroy();
        return;
    }
    wxCommandEvent event(EVT_FILTER_FIELDS_CHANGED, owner_->GetId());
    event.SetEventObject(this);
    event.SetInt(chosen ? 1 : 0);
    event.SetString(ToWx(key));
    event.SetExtraLong(spec_.number);
    wxPostEvent(owner_, event);
    Destroy();
}

}  // namespace corvane
