#pragma once
// The colours themed dialogs and controls paint with, as pure functions of the
// theme and the control's state, so every window and its tests read the same
// tables. Theme 0 is light, 2 dark; other indexes paint light.

#include <optional>

#include "ui/toolkit/Color.h"

namespace corvane {

// What a dialog's background depends on: whether its window exists yet and
// whether it is a child (a docked pane's dialog) or top-level.
enum class WindowPlacement { NotCreated, TopLevel, Child };

COLORREF GetThemeBackColorFor(WindowPlacement placement, int theme);
// Dialog text; grids use the application text colour instead.
COLORREF GetThemeDialogTextColor(int theme);

// The button colour set the themed button kinds fill.
struct ButtonColors {
    COLORREF Back, BackHilite, BackPushed, BackDisabled;
    COLORREF Border, BorderHilite, BorderPushed, BorderDefault, BorderDisabled;
    COLORREF Text, TextCheck, TextHilite, TextPushed, TextDisabled;
    COLORREF Mark, MarkHilite, MarkPushed, MarkDisabled;
};
// The flat light look every themed button starts from.
ButtonColors DefaultButtonColors();

enum class ButtonKind { PushButton, DefaultPushButton, PushLikeCheck, CheckBox, RadioButton };
// `parent` is where the button stands; a button whose window does not exist
// yet takes NotCreated (its parent unknown) and keeps the plain background.
ButtonColors ThemedButtonColors(int theme, ButtonKind kind, WindowPlacement parent, bool buttonCreated = true);
// An enabled button without a colour of its own gets the theme's dialog text.
COLORREF ThemedButtonTextColor(int theme, bool enabled, std::optional<COLORREF> ownColor, COLORREF baseColor);

struct FillAndFrame {
    COLORREF fill;
    COLORREF frame;
    bool operator==(const FillAndFrame&) const = default;
};
// An icon-only button draws nothing at rest; the parent's background shows.
std::optional<FillAndFrame> IconButtonBackground(int theme, bool hot, bool pushed, bool checked);

// The action buttons of the rule and composer panes.
// The action button's colours where it stands: the themed push button's set
// of that theme and place (so a disabled one takes the theme's disabled
// face and frame), with the action button's own hot and pushed faces.
ButtonColors ActionButtonColors(int theme, WindowPlacement placement = WindowPlacement::Child);

// A disabled themed static, whatever colour its parent chose.
COLORREF ThemedStaticDisabledTextColor(int theme);

// The combo box's own colours; `SetTheme` with an index other than light or
// dark keeps the previous ones.
class ComboBoxColors {
public:
    void SetTheme(int theme);
    COLORREF Text() const { return text_; }
    COLORREF Back() const { return back_; }

private:
    COLORREF text_ = 0x0C0C0C;
    COLORREF back_ = 0xFFFFFF;
};

// After the drop-down closes, focus moves to the combo's focus target only
// when an item was accepted (not on Escape) and the target can take it.
class ComboCloseUpFocus {
public:
    void OnSelectionAccepted() { accepted_ = true; }
    void OnSelectionCancelled() { accepted_ = false; }
    // Whether to move the focus now; the accepted state is used up.
    bool OnCloseUp(bool targetExists, bool targetEnabled);

private:
    bool accepted_ = false;
};

// The drop-down's size from the combo's metrics; item heights of 0 or less
// count as 22.
struct ComboMetrics {
    int selectionFieldHeight = 0;
    int itemHeight = 0;
    int itemCount = 0;
    int edge = 2;    // the system's 3-D edge
    int border = 1;  // the system's border
};
int GetComboDropDownHeight(const ComboMetrics& metrics, int maxVisibleItems);
// 0 for a combo that is not a window.
int GetComboDropDownWidth(bool isWindow, int widestItemText, int edge, int border, int scrollBarWidth);

}  // namespace corvane
