#pragma once
// The theme's colours on a view and its parts.

#include <initializer_list>

class wxWindow;

namespace corvane {

void PaintWithAppColours(std::initializer_list<wxWindow*> windows);

}  // namespace corvane
