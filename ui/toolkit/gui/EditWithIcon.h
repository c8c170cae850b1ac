#pragma once
// The search and filter box: a borderless native single-line text inside a
// frame we draw, with the search icon at its left, a round clear button at
// its right while it holds text, a cue text and a tooltip. The parent gets
// one text event (with this box's id) per change of the text.

#include <memory>
#include <string>

#include <wx/bitmap.h>
#include <wx/control.h>

#include "ui/toolkit/EditWithIconLayout.h"

class wxTextCtrl;

namespace corvane {

namespace gui {
class ToolTipContext;
}

// The box's colours by theme.
class CFilterEditTheme {
public:
    explicit CFilterEditTheme(int theme) : colors_(GetFilterEditColors(theme)) {}
    const FilterEditColors& Colors() const { return colors_; }

private:
    FilterEditColors colors_;
};

class CEditWithIcon : public wxControl {
public:
    CEditWithIcon();
    ~CEditWithIcon() override;
    bool Create(wxWindow* parent, int id, const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    void SetCueBanner(const std::string& text);
    const std::string& CueBanner() const { return cue_; }
    void SetToolTipText(const std::string& text);
    void UpdateToolTip();
    void ApplyTheme();
    void SetTheme(int theme);

    std::string GetText() const;
    // Sets the text; the parent gets one change notification when it differs.
    void SetText(const std::string& text);
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return readOnly_; }
    bool Enable(bool enable = true) override;
    bool SetFont(const wxFont& font) override;

    // Where the parts stand now, from the client size and the screen's dpi.
    EditWithIconLayout CurrentLayout() const;
    bool IsClearButtonShown() const;
    bool IsCueShown() const;
    bool IsClearHot() const { return hot_; }
    bool IsClearPressed() const { return pressed_; }
    wxTextCtrl* GetTextControl() const { return text_; }
    // The window the cue is drawn in while it shows.
    wxWindow* GetCueWindow() const { return cueOverlay_; }
    gui::ToolTipContext& ToolTips() { return *tips_; }

protected:
    wxSize DoGetBestSize() const override;

private:
    void LoadIcons();
    void UpdateMargins();
    void RedrawIconAreas();
    void SetHotPressed(bool hot, bool pressed);
    void OnPaint(wxPaintEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);
    void OnText(wxCommandEvent& event);

    wxTextCtrl* text_ = nullptr;
    wxWindow* cueOverlay_ = nullptr;
    std::unique_ptr<CFilterEditTheme> theme_;
    std::unique_ptr<gui::ToolTipContext> tips_;
    wxBitmap searchIcon_;
    wxBitmap clearIcon_;
    int searchIconId_ = 0;
    int clearIconId_ = 0;
    std::string cue_;
    std::string tooltip_;
    bool showCueWhileFocused_ = true;
    bool readOnly_ = false;
    bool hot_ = false;
    bool pressed_ = false;
};

}  // namespace corvane
