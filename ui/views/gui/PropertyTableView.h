#pragma once
// A read-only name/value table of the request and response views: the
// property grid control with its filter box in the value column's header.
// Sections are bold and pinned above the body; in tree display child rows
// sit under their parent, in flat display every row is at the left edge.
// Right-click offers "Copy Cell Text".

#include <wx/panel.h>

#include <string>
#include <vector>

#include "ui/views/core/HttpViewTables.h"

namespace corvane {
namespace gui {
class Prompts;
}
class CPropertyGridControl;

class CPropertyTableView : public wxPanel {
public:
    CPropertyTableView(wxWindow* parent, int id, const std::string& nameCaption, const std::string& filterCue,
                       gui::Prompts& prompts);
    ~CPropertyTableView() override;

    void SetTable(const PropertyTable& table);
    void Clear() { SetTable({}); }
    // As if typed into the filter box.
    void SetFilterText(const std::string& text);
    void ApplyTheme();

    // What the table shows, top to bottom: {name, value, depth}.
    struct ShownCells {
        std::string Name;
        std::string Value;
        int Depth;
        bool operator==(const ShownCells&) const = default;
    };
    std::vector<ShownCells> ShownRows() const;
    CPropertyGridControl& Control() const { return *control_; }

private:
    CPropertyGridControl* control_ = nullptr;
};

}  // namespace corvane
