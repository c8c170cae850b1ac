#include "ui/resources/Resources.h"

namespace corvane::resources {
namespace {

std::string_view View(const unsigned char* data, size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

std::optional<std::string_view> FindNumbered(const NumberedResource* table, size_t count, int id) {
    for (size_t i = 0; i < count; ++i)
        if (table[i].id == id) return View(table[i].data, table[i].size);
    return std::nullopt;
}

// The table files' lines: "<id>\t<text>", notes starting with "#", and "-"
// (menus only) for a separator. Calls `row` with the id (0 for "-") and the
// text with "\n" and "\t" read as a line break and a tab.
template <class Row>
void ReadTableLines(std::string_view data, Row row) {
    while (!data.empty()) {
        const size_t end = data.find('\n');
        std::string_view line = data.substr(0, end);
        data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
        if (line.empty() || line[0] == '#') continue;
        if (line == "-") {
            row(0, std::string());
            continue;
        }
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        int id = 0;
        bool digits = tab > 0;
        for (char c : line.substr(0, tab)) {
            if (c < '0' || c > '9' || id > 100000000) {
                digits = false;
                break;
            }
            id = id * 10 + (c - '0');
        }
        if (!digits) continue;
        std::string text;
        const std::string_view raw = line.substr(tab + 1);
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size() && (raw[i + 1] == 'n' || raw[i + 1] == 't')) {
                text += raw[++i] == 'n' ? '\n' : '\t';
            } else {
                text += raw[i];
            }
        }
        row(id, std::move(text));
    }
}

}  // namespace

std::optional<std::string_view> FindPicture(int id) {
    return FindNumbered(kPictureResources, kPictureResourceCount, id);
}

std::optional<std::string> FindString(int id) {
    std::optional<std::string> found;
    if (kStringTableResourceCount == 0) return found;
    ReadTableLines(View(kStringTableResource[0].data, kStringTableResource[0].size), [&](int rowId, std::string text) {
        if (rowId == id && !found) found = std::move(text);
    });
    return found;
}

std::vector<MenuItemResource> FindMenu(int id) {
    std::vector<MenuItemResource> items;
    const std::optional<std::string_view> data = FindNumbered(kMenuResources, kMenuResourceCount, id);
    if (!data) return items;
    ReadTableLines(*data, [&](int command, std::string caption) { items.push_back({command, std::move(caption)}); });
    return items;
}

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

std::optional<std::string_view> FindSample(int id) { return FindNumbered(kSampleResources, kSampleResourceCount, id); }

}  // namespace corvane::resources
