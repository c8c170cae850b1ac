#pragma once
// Where the search box draws its parts: the search icon, the clear button,
// the cue text and the text margins, as a pure function of the client
// rectangle, the screen's resolution and the box's state. Sizes are given at
// 96 dpi and scaled as n * dpi / 96.

#include "ui/toolkit/Color.h"
#include "ui/toolkit/Geometry.h"

namespace corvane {

struct EditWithIconState {
    bool enabled = true;
    bool readOnly = false;
    bool hasText = false;
};

// The clear button shows only in an enabled, writable box that holds text.
inline bool IsClearButtonShown(const EditWithIconState& s) { return s.enabled && !s.readOnly && s.hasText; }

struct EditWithIconLayout {
    int leftMargin = 0;
    int rightMargin = 0;
    Rect searchIcon;
    Rect clearButton;
    Rect clearCircle;     // the hot circle, inside the clear button
    int clearGlyphSize = 0;
    Rect cueText;
    Rect iconRepaintArea;  // both icon areas, repainted after the native edit draws
};

EditWithIconLayout ComputeEditWithIconLayout(const Rect& client, int dpiX, int dpiY, const EditWithIconState& state);

// The hot circle's colour: pressed, else hot; none while neither.
bool ClearButtonCircleColor(int theme, bool hot, bool pressed, COLORREF* color);
COLORREF CueTextColor(int theme);

// The filter edit theme's colours.
struct FilterEditColors {
    COLORREF background;
    COLORREF text;
    COLORREF frame;
    COLORREF accent;
};
FilterEditColors GetFilterEditColors(int theme);

// Whether the cue text is drawn now.
bool IsCueTextShown(bool hasCueText, bool hasText, bool showWhileFocused, bool focused);

// The search and clear pictures by theme.
inline constexpr int kSearchIconLight = 2012;
inline constexpr int kSearchIconDark = 2013;
inline constexpr int kClearIconLight = 2014;
inline constexpr int kClearIconDark = 2015;

}  // namespace corvane
