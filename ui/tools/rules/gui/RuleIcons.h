#pragma once
// The rule panes' icons: our own stroke drawings, recoloured for the theme.

#include <wx/bitmap.h>

#include "ui/toolkit/Color.h"

namespace corvane {

enum class RuleIcon { Add, Edit, Delete, Export, ResetHits, Save };

// The icon drawn in `color`, `size` pixels square; an empty bitmap when it
// cannot be drawn.
wxBitmap RuleIconBitmap(RuleIcon icon, COLORREF color, int size);

}  // namespace corvane
