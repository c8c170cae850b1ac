#include "ui/resources/Resources.h"

namespace corvane::resources {
namespace {

std::string_view View(const unsigned char* data, size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace

std::optional<std::string_view> FindSvg(std::string_view name) {
    for (size_t i = 0; i < kSvgResourceCount; ++i)
        if (name == kSvgResources[i].name) return View(kSvgResources[i].data, kSvgResources[i].size);
    return std::nullopt;
}

std::vector<std::string_view> SvgNames() {
    std::vector<std::string_view> names;
    for (size_t i = 0; i < kSvgResourceCount; ++i) names.emplace_back(kSvgResources[i].name);
    return names;
}

std::optional<std::string_view> FindSample(int id) {
    for (size_t i = 0; i < kSampleResourceCount; ++i)
        if (kSampleResources[i].id == id) return View(kSampleResources[i].data, kSampleResources[i].size);
    return std::nullopt;
}

}  // namespace corvane::resources
