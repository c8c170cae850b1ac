#pragma once
// The kit's button: a push button, check box or radio button drawn flat by
// us from a theme object in its slot, so the application's themes decide
// every colour. A click sends the usual button, check box or radio event.
// A button with a menu part (the split button) reports the arrow separately.

#include <memory>

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/control.h>

namespace corvane::gui {

class FlatButton;

enum class FlatButtonKind { Push, Check, Radio, Split };

struct FlatButtonState {
    bool enabled = true;
    bool hot = false;
    bool pushed = false;
    bool checked = false;
    bool isDefault = false;
    bool focused = false;
};

// The colours a button is drawn with, asked on every paint.
class ButtonTheme {
public:
    virtual ~ButtonTheme() = default;
    virtual wxColour Back(const FlatButton& button, const FlatButtonState& state) const = 0;
    virtual wxColour Border(const FlatButton& button, const FlatButtonState& state) const = 0;
    virtual wxColour Text(const FlatButton& button, const FlatButtonState& state) const = 0;
    virtual wxColour Mark(const FlatButton& button, const FlatButtonState& state) const = 0;
    // False draws no face at all at rest (the parent's background shows).
    virtual bool DrawsFace(const FlatButton&, const FlatButtonState&) const { return true; }
    virtual bool ShowsFocus() const { return true; }
};

class FlatButton : public wxControl {
public:
    FlatButton() = default;
    bool Create(wxWindow* parent, int id, const wxString& label, FlatButtonKind kind = FlatButtonKind::Push,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    // The button owns its theme; null keeps a plain look.
    void SetTheme(std::unique_ptr<ButtonTheme> theme);
    ButtonTheme* Theme() const { return theme_.get(); }

    FlatButtonKind Kind() const { return kind_; }
    bool PushLike() const { return pushLike_; }
    void SetPushLike(bool on) { pushLike_ = on; }
    bool GetValue() const { return checked_; }
    void SetValue(bool checked);
    virtual void SetDefaultFrame(bool on);
    bool HasDefaultFrame() const { return default_; }
    // A text colour the owner chose; the themes keep it.
    void SetOwnTextColour(const wxColour& colour) { ownText_ = colour; }
    const wxColour& OwnTextColour() const { return ownText_; }
    void SetIcon(const wxBitmap& icon);
    FlatButtonState State() const;
    // The split button's menu part, in client coordinates.
    wxRect ArrowRect() const;

    // Sent for a click on a split button's arrow.
    static const wxEventType kArrowClicked;

protected:
    wxSize DoGetBestSize() const override;
    virtual void DrawFace(wxDC& dc, const wxRect& rect, const FlatButtonState& state);

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnKey(wxKeyEvent& event);
    void Click(bool onArrow);

    std::unique_ptr<ButtonTheme> theme_;
    FlatButtonKind kind_ = FlatButtonKind::Push;
    wxBitmap icon_;
    wxColour ownText_;
    bool pushLike_ = false;
    bool checked_ = false;
    bool default_ = false;
    bool hot_ = false;
    bool pushed_ = false;
    bool arrowPressed_ = false;
};

}  // namespace corvane::gui
