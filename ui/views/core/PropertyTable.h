#pragma once
// The rows a name/value table shows, built without a window: the builders
// return them, and the property grid control shows them as they are.

#include <string>
#include <vector>

namespace corvane {

struct PropertyRow {
    std::string Name;
    std::string Value;
    bool Section = false;  // a bold top-level row
    int Parent = -1;       // index of the parent row; -1 for a top-level row
};

struct PropertyTable {
    bool TreeDisplay = false;  // child rows indented under their parent
    std::vector<PropertyRow> Rows;

    int AddSection(std::string name, std::string value) {
        Rows.push_back({std::move(name), std::move(value), true, -1});
        return static_cast<int>(Rows.size()) - 1;
    }
    int AddChildRow(int parent, std::string name, std::string value) {
        Rows.push_back({std::move(name), std::move(value), false, parent});
        return static_cast<int>(Rows.size()) - 1;
    }
};

}  // namespace corvane
