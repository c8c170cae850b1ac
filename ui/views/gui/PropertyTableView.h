#pragma once
// A read-only name/value table of the request and response views: a filter
// box above a two-column tree list. Sections are bold and pinned above the
// body; in tree display child rows sit under their parent, in flat display
// every row is at the top. Right-click offers "Copy Cell Text".

#include <wx/panel.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/views/core/HttpViewTables.h"

class wxTextCtrl;
class wxDataViewEvent;
class wxCommandEvent;

namespace corvane {
namespace gui {
class Prompts;
}
class TreeRowsView;

class CPropertyTableView : public wxPanel {
public:
    CPropertyTableView(wxWindow* parent, int id, const std::string& nameCaption, const std::string& filterCue,
                       gui::Prompts& prompts);
    ~CPropertyTableView() override;

    void SetTable(PropertyTable table);
    void Clear() { SetTable({}); }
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
    TreeRowsView& List() const { return *list_; }
    // The text under the last right-click, as "Copy Cell Text" copies it.
    void CopyCellText(const std::string& text);

private:
    void Repopulate();
    void OnFilterChanged(wxCommandEvent& event);
    void OnContextMenu(wxDataViewEvent& event);

    gui::Prompts& prompts_;
    wxTextCtrl* filter_ = nullptr;
    std::unique_ptr<TreeRowsView> list_;
    PropertyTable table_;
    std::vector<ShownCells> shown_;
};

}  // namespace corvane
