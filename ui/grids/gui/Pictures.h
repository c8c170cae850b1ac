#pragma once
// The grids' pictures from the program's embedded PNG resources.

#include <wx/bitmap.h>

#include <vector>

namespace corvane {

// The picture resource `id`, scaled to width x height when it has another
// size; an empty bitmap when it is missing or unreadable.
wxBitmap LoadGridPicture(int id, int width, int height);
// A strip of square icons cut into `count` bitmaps of `size` pixels; empty
// when the strip is missing.
std::vector<wxBitmap> LoadIconStrip(int id, int count, int size);

}  // namespace corvane
