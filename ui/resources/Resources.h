#pragma once
// The program's embedded resources, found by name or id.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::resources {

struct NamedResource {
    const char* name;
    const unsigned char* data;
    size_t size;
};
struct NumberedResource {
    int id;
    const unsigned char* data;
    size_t size;
};

// The SVG document of that name ("RIBBON_SVG_COPY"), or nothing.
std::optional<std::string_view> FindSvg(std::string_view name);
std::vector<std::string_view> SvgNames();
// A "SAMPLES" body by id (235 JSON, 236 XML), or nothing.
std::optional<std::string_view> FindSample(int id);

// A PNG picture by id (2012 to 2019, 2033, 2034; 142 and 311 the row icon
// strips), or nothing.
std::optional<std::string_view> FindPicture(int id);
// The string table's text of that id ("\n" read as a line break), or nothing.
std::optional<std::string> FindString(int id);
// A menu's items in order; a separator has the command 0.
struct MenuItemResource {
    int command;
    std::string caption;
    bool operator==(const MenuItemResource&) const = default;
};
std::vector<MenuItemResource> FindMenu(int id);

// Filled by the generated source.
extern const NamedResource kSvgResources[];
extern const size_t kSvgResourceCount;
extern const NumberedResource kSampleResources[];
extern const size_t kSampleResourceCount;
extern const NumberedResource kPictureResources[];
extern const size_t kPictureResourceCount;
extern const NumberedResource kMenuResources[];
extern const size_t kMenuResourceCount;
extern const NumberedResource kStringTableResource[];
extern const size_t kStringTableResourceCount;

}  // namespace corvane::resources
