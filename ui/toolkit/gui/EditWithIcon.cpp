#include "ui/toolkit/gui/EditWithIcon.h"

#include <wx/dcbuffer.h>
#include <wx/imagpng.h>
#include <wx/mstream.h>
#include <wx/textctrl.h>

#include <optional>

#include "platform/gui/WindowText.h"
#include "platform/gui/ThemeHooks.h"
#include "platform/gui/ToolTipContext.h"
#include "platform/gui/WindowKit.h"
#include "ui/resources/Resources.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/gui/WindowHelpers.h"

namespace corvane {
namespace {

wxBitmap LoadPicture(int id) {
    const std::optional<std::string_view> png = resources::FindPicture(id);
    if (!png) return wxBitmap();
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream stream(png->data(), png->size());
    wxImage image;
    if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG)) return wxBitmap();
    return wxBitmap(image);
}

wxRect ToWx(const Rect& r) { return wxRect(r.left, r.top, r.Width(), r.Height()); }

// The cue text, drawn by us over the empty text's area (the native hint
// hides while the text has the focus). It starts right of the caret, so the
// caret stays in sight, and hands clicks to the text.
class CueOverlay : public wxWindow {
public:
    CueOverlay(wxWindow* parent, wxTextCtrl* text) : wxWindow(parent, wxID_ANY), text_(text) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxAutoBufferedPaintDC dc(this);
            dc.SetBackground(wxBrush(GetBackgroundColour()));
            dc.Clear();
            dc.SetFont(text_->GetFont());
            dc.SetTextForeground(GetForegroundColour());
            dc.DrawLabel(GetLabel(), wxRect(GetClientSize()), wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
        });
        Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { text_->SetFocus(); });
    }
    bool AcceptsFocus() const override { return false; }

private:
    wxTextCtrl* text_;
};

}  // namespace

CEditWithIcon::CEditWithIcon() : tips_(std::make_unique<gui::ToolTipContext>()) {}

CEditWithIcon::~CEditWithIcon() { tips_->Detach(); }

bool CEditWithIcon::Create(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size) {
    if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE | wxTAB_TRAVERSAL)) return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    text_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxTE_PROCESS_ENTER);
    gui::SetNativeStyleName(text_, gui::kFramelessTextStyleName);
    cueOverlay_ = new CueOverlay(this, text_);
    cueOverlay_->Hide();
    theme_ = std::make_unique<CFilterEditTheme>(GetAppTheme());
    Bind(wxEVT_PAINT, &CEditWithIcon::OnPaint, this);
    Bind(wxEVT_MOTION, &CEditWithIcon::OnMotion, this);
    Bind(wxEVT_LEFT_DOWN, &CEditWithIcon::OnLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &CEditWithIcon::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CEditWithIcon::OnLeftUp, this);
    Bind(wxEVT_LEAVE_WINDOW, &CEditWithIcon::OnLeave, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { SetHotPressed(false, false); });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        UpdateMargins();
        event.Skip();
    });
    Bind(wxEVT_TEXT, &CEditWithIcon::OnText, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { text_->SetFocus(); });
    text_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        UpdateMargins();
        Refresh();
        event.Skip();
    });
    text_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        SetHotPressed(false, false);
        UpdateMargins();
        Refresh();
        event.Skip();
    });
    LoadIcons();
    ApplyTheme();
    tips_->Attach(this, [this](wxPoint at) {
        gui::ToolTipContext::Tip tip;
        if (!tooltip_.empty() && wxRect(GetClientSize()).Contains(at)) tip.title = wxString::FromUTF8(tooltip_);
        return tip;
    });
    SetInitialSize(size);
    UpdateMargins();
    return true;
}

wxSize CEditWithIcon::DoGetBestSize() const {
    const wxSize inner = text_ ? text_->GetBestSize() : wxSize(100, 20);
    return wxSize(FromDIP(160), std::max(inner.y + FromDIP(6), FromDIP(24)));
}

EditWithIconLayout CEditWithIcon::CurrentLayout() const {
    const wxSize size = GetClientSize();
    const wxSize dpi = GetDPI();
    EditWithIconState state;
    state.enabled = IsEnabled();
    state.readOnly = readOnly_;
    state.hasText = text_ && !text_->IsEmpty();
    return ComputeEditWithIconLayout({0, 0, size.x, size.y}, dpi.x > 0 ? dpi.x : 96, dpi.y > 0 ? dpi.y : 96, state);
}

bool CEditWithIcon::IsClearButtonShown() const {
    return text_ && corvane::IsClearButtonShown(EditWithIconState{IsEnabled(), readOnly_, !text_->IsEmpty()});
}

bool CEditWithIcon::IsCueShown() const {
    return text_ && IsCueTextShown(!cue_.empty(), !text_->IsEmpty(), showCueWhileFocused_, text_->HasFocus());
}

void CEditWithIcon::SetCueBanner(const std::string& text) {
    cue_ = text;
    showCueWhileFocused_ = true;
    UpdateMargins();
    Refresh();
}

void CEditWithIcon::SetToolTipText(const std::string& text) {
    tooltip_ = text;
    if (!tooltip_.empty())
        UpdateToolTip();
    else
        tips_->Hide();
}

void CEditWithIcon::UpdateToolTip() {
    if (!text_ || tooltip_.empty()) return;
    ConfigureToolTipContext(*tips_, text_);
}

void CEditWithIcon::ApplyTheme() {
    SetTheme(GetAppTheme());
    UpdateToolTip();
}

void CEditWithIcon::SetTheme(int theme) {
    theme_ = std::make_unique<CFilterEditTheme>(theme);
    const FilterEditColors& c = theme_->Colors();
    SetBackgroundColour(gui::ToColour(c.background));
    if (text_) {
        text_->SetBackgroundColour(gui::ToColour(c.background));
        text_->SetForegroundColour(gui::ToColour(c.text));
    }
    LoadIcons();
    UpdateMargins();
    Refresh();
}

void CEditWithIcon::LoadIcons() {
    const bool dark = GetAppTheme() == kThemeDark;
    const int search = dark ? kSearchIconDark : kSearchIconLight;
    const int clear = dark ? kClearIconDark : kClearIconLight;
    if (search != searchIconId_ || !searchIcon_.IsOk()) {
        searchIcon_ = LoadPicture(search);
        searchIconId_ = searchIcon_.IsOk() ? search : 0;
    }
    if (clear != clearIconId_ || !clearIcon_.IsOk()) {
        clearIcon_ = LoadPicture(clear);
        clearIconId_ = clearIcon_.IsOk() ? clear : 0;
    }
}

std::string CEditWithIcon::GetText() const { return text_ ? text_->GetValue().utf8_string() : std::string(); }

void CEditWithIcon::SetText(const std::string& text) {
    if (text_ && GetText() != text) text_->SetValue(gui::WindowText(text));
}

void CEditWithIcon::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    if (text_) text_->SetEditable(!readOnly);
    SetHotPressed(false, false);
    UpdateMargins();
    Refresh();
}

bool CEditWithIcon::Enable(bool enable) {
    const bool changed = wxControl::Enable(enable);
    SetHotPressed(false, false);
    UpdateMargins();
    Refresh();
    return changed;
}

bool CEditWithIcon::SetFont(const wxFont& font) {
    const bool changed = wxControl::SetFont(font);
    if (text_) text_->SetFont(font);
    UpdateMargins();
    return changed;
}

void CEditWithIcon::UpdateMargins() {
    if (!text_) return;
    const EditWithIconLayout layout = CurrentLayout();
    const wxSize size = GetClientSize();
    const int height = std::min(text_->GetBestSize().y, size.y);
    const int width = std::max(0, size.x - layout.leftMargin - layout.rightMargin);
    text_->SetSize(layout.leftMargin, (size.y - height) / 2, width, height);
    const bool cue = IsCueShown();
    if (cue) {
        const int caret = FromDIP(4);
        const wxRect area = ToWx(layout.cueText);
        cueOverlay_->SetLabel(wxString::FromUTF8(cue_));
        cueOverlay_->SetBackgroundColour(gui::ToColour(theme_->Colors().background));
        cueOverlay_->SetForegroundColour(gui::ToColour(CueTextColor(GetAppTheme())));
        cueOverlay_->SetSize(area.x + caret, (size.y - height) / 2 + 1, std::max(0, area.width - caret), height - 2);
        cueOverlay_->Raise();
        cueOverlay_->Refresh();
    }
    if (cueOverlay_->IsShown() != cue) cueOverlay_->Show(cue);
}

void CEditWithIcon::RedrawIconAreas() { RefreshRect(ToWx(CurrentLayout().iconRepaintArea), false); }

void CEditWithIcon::SetHotPressed(bool hot, bool pressed) {
    if (hot == hot_ && pressed == pressed_) return;
    hot_ = hot;
    pressed_ = pressed;
    RedrawIconAreas();
}

void CEditWithIcon::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const FilterEditColors& c = theme_->Colors();
    const wxSize size = GetClientSize();
    dc.SetBrush(wxBrush(gui::ToColour(c.background)));
    dc.SetPen(wxPen(gui::ToColour(c.frame)));
    dc.DrawRectangle(0, 0, size.x, size.y);
    const EditWithIconLayout layout = CurrentLayout();
    if (searchIcon_.IsOk()) {
        const wxRect r = ToWx(layout.searchIcon);
        wxImage image = searchIcon_.ConvertToImage();
        image.Rescale(r.width, r.height, wxIMAGE_QUALITY_BICUBIC);
        dc.DrawBitmap(wxBitmap(image), r.x, r.y, true);
    }
    if (!IsClearButtonShown()) return;
    COLORREF circle = 0;
    if (ClearButtonCircleColor(GetAppTheme(), hot_, pressed_, &circle)) {
        dc.SetBrush(wxBrush(gui::ToColour(circle)));
        dc.SetPen(wxPen(gui::ToColour(circle)));
        dc.DrawEllipse(ToWx(layout.clearCircle));
    }
    if (clearIcon_.IsOk()) {
        const wxRect button = ToWx(layout.clearButton);
        const int g = layout.clearGlyphSize;
        wxImage image = clearIcon_.ConvertToImage();
        image.Rescale(g, g, wxIMAGE_QUALITY_BICUBIC);
        dc.DrawBitmap(wxBitmap(image), button.x + (button.width - g) / 2, button.y + (button.height - g) / 2, true);
    }
}

void CEditWithIcon::OnMotion(wxMouseEvent& event) {
    if (IsClearButtonShown()) {
        const bool hit = ToWx(CurrentLayout().clearButton).Contains(event.GetPosition());
        SetHotPressed(hit, pressed_);
        SetCursor(hit ? wxCursor(wxCURSOR_ARROW) : wxNullCursor);
    } else if (hot_ || pressed_) {
        SetHotPressed(false, false);
    }
    event.Skip();
}

void CEditWithIcon::OnLeftDown(wxMouseEvent& event) {
    if (IsClearButtonShown() && ToWx(CurrentLayout().clearButton).Contains(event.GetPosition())) {
        text_->SetFocus();
        if (!HasCapture()) CaptureMouse();
        SetHotPressed(true, true);
        return;  // the text does not see the click
    }
    text_->SetFocus();
    event.Skip();
}

void CEditWithIcon::OnLeftUp(wxMouseEvent& event) {
    if (!pressed_) {
        event.Skip();
        return;
    }
    if (HasCapture()) ReleaseMouse();
    const bool hit = IsClearButtonShown() && ToWx(CurrentLayout().clearButton).Contains(event.GetPosition());
    SetHotPressed(hit, false);
    if (hit) {
        text_->SetValue("");
        text_->SetFocus();
        text_->SetInsertionPoint(0);
        text_->ShowPosition(0);
    }
}

void CEditWithIcon::OnLeave(wxMouseEvent& event) {
    if (!HasCapture()) SetHotPressed(false, false);
    event.Skip();
}

void CEditWithIcon::OnText(wxCommandEvent& event) {
    if (event.GetEventObject() != text_) {
        event.Skip();
        return;
    }
    UpdateMargins();
    Refresh();
    // The parent hears of the change from the box itself, once.
    wxCommandEvent changed(wxEVT_TEXT, GetId());
    changed.SetEventObject(this);
    changed.SetString(event.GetString());
    ProcessWindowEvent(changed);
}

}  // namespace corvane
