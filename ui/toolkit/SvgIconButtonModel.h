#pragma once
// The icon button's looks and mouse rules without a window: its three
// colours by theme, the picture's place in the button, which picture shows,
// when a press and release make a click, and its tooltip's title and
// description.

#include <string>
#include <string_view>
#include <utility>

#include "ui/toolkit/Geometry.h"
#include "ui/toolkit/SvgIcon.h"

namespace corvane {

struct SvgIconButtonColors {
    COLORREF normal;
    COLORREF hot;
    COLORREF disabled;
};
SvgIconButtonColors GetSvgIconButtonColors(int theme);
// The style of all three pictures: thin strokes at 24 pixels, scaled.
SvgIconStyle SvgIconButtonStyle(COLORREF color, int dpi);
// The background the button clears to.
COLORREF SvgIconButtonBackColor(int theme);
// The item rectangle less 4 scaled pixels a side, never more than half of it.
Rect SvgIconButtonPictureRect(const Rect& item, int dpi);

enum class IconButtonPicture { Normal, Hot, Disabled };
IconButtonPicture ChooseIconButtonPicture(bool disabled, bool pressed, bool hot);

// Hot while the mouse is over the button; pressed from a press inside until
// the release. Each handler answers whether the button must be redrawn.
class IconButtonMouse {
public:
    bool OnMouseMove(bool inside);
    bool OnMouseLeave();
    bool OnButtonDown(bool inside);
    // True when the release makes a click: pressed, enabled and inside.
    bool OnButtonUp(bool inside, bool enabled, bool* redraw);
    bool OnEnable(bool enabled);
    bool OnKillFocus();

    bool hot() const { return hot_; }
    bool pressed() const { return pressed_; }
    // A leave notice is asked for once per entry.
    bool NeedsLeaveTracking() const { return hot_ && !tracking_; }
    void SetTracking(bool tracking) { tracking_ = tracking; }

private:
    bool hot_ = false;
    bool pressed_ = false;
    bool tracking_ = false;
};

// The text before the first line feed is the title, the rest the description.
std::pair<std::string, std::string> SplitTooltipTitle(std::string_view text);

}  // namespace corvane
