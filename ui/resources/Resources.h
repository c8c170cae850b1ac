#pragma once
// The program's embedded resources, found by name or id.

#include <cstddef>
#include <optional>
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

// Filled by the generated source.
extern const NamedResource kSvgResources[];
extern const size_t kSvgResourceCount;
extern const NumberedResource kSampleResources[];
extern const size_t kSampleResourceCount;

}  // namespace corvane::resources
