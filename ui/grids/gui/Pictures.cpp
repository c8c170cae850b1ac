#include "ui/grids/gui/Pictures.h"

#include <wx/image.h>
#include <wx/mstream.h>

#include <optional>
#include <string_view>

#include "ui/resources/Resources.h"

namespace corvane {

wxBitmap LoadGridPicture(int id, int width, int height) {
    const std::optional<std::string_view> png = resources::FindPicture(id);
    if (!png || width <= 0 || height <= 0) return wxBitmap();
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream stream(png->data(), png->size());
    wxImage image;
    if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG)) return wxBitmap();
    if (image.GetWidth() != width || image.GetHeight() != height) image.Rescale(width, height, wxIMAGE_QUALITY_HIGH);
    return wxBitmap(image);
}

std::vector<wxBitmap> LoadIconStrip(int id, int count, int size) {
    const wxBitmap strip = LoadGridPicture(id, count * size, size);
    if (!strip.IsOk()) return {};
    std::vector<wxBitmap> icons;
    icons.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) icons.push_back(strip.GetSubBitmap(wxRect(i * size, 0, size, size)));
    return icons;
}

}  // namespace corvane
