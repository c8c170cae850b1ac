#pragma once
// The main window's pictures: command icons drawn from the embedded SVG
// documents in the theme's colour, and the greyed picture of a disabled
// command.

#include <string_view>

#include <wx/bitmap.h>
#include <wx/image.h>

#include "ui/toolkit/SvgIcon.h"

namespace corvane {

// The ribbon's picture style for a theme at a size.
SvgIconStyle RibbonIconStyle(int theme, int size);
// The SVG resource of a command's ribbon picture; empty when it has none.
std::string_view RibbonIconResource(int commandId);
// An SVG resource drawn with the style; an invalid bitmap when it is missing.
wxBitmap RenderIconBitmap(std::string_view resource, const SvgIconStyle& style);

struct CommandPictures {
    wxBitmap normal;
    wxBitmap disabled;
};
// A picture and its disabled form (grey, 45 % of the alpha); both invalid
// when the image is not valid.
CommandPictures LoadPngIcon(const wxImage& image);

}  // namespace corvane
