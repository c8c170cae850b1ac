#pragma once
// How a rule row looks: its background by state and theme, and the metrics
// of the list pane's top bar, all at 96 dpi before scaling.

#include "ui/toolkit/Color.h"

namespace corvane {

// Mixes text into background by the theme's percentage (0..100 enforced).
COLORREF BlendThemeColor(COLORREF background, COLORREF text, int percentDark, int percentLight, int theme);

enum class RuleRowState { Plain, Selected, Hovered, AddRow };
// The row's background; `background` for plain rule rows and the add row.
COLORREF RuleRowBackground(RuleRowState state, COLORREF background, COLORREF text, int theme);
// A pressed or hot button's face.
COLORREF RuleButtonFace(COLORREF background, COLORREF text, int theme);

inline constexpr int kTopBarButtonSize = 23;
inline constexpr int kTopBarMargin = 4;
inline constexpr int kRuleButtonSize = 16;
inline constexpr int kCheckColumnWidth = 18;
inline constexpr int kNameColumnWidth = 100;
inline constexpr int kHitColumnWidth = 55;
inline constexpr int kControlsColumnWidth = 36;

// The themed scroll bar: the system's width less 4, at least 10.
int ThemedScrollBarWidth(int systemWidth);

}  // namespace corvane
