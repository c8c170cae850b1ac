#pragma once
// The name/value table of the request and response views (read-only: pinned
// sections, bold and child rows, a filter box in the value column's header,
// "Copy Cell Text") and of the header-edit rules (editable: an action chosen
// from three, a name and a value per row), shown in a plain grid.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/panel.h>

#include "ui/toolkit/PropertyRows.h"

class wxGrid;
class wxGridEvent;
class wxMenu;

namespace corvane {

namespace gui {
class Prompts;
class ToolTipContext;
}  // namespace gui

class CEditWithIcon;

inline constexpr int kPropertyGridReportId = 11001;
inline constexpr int kPropertyGridFilterId = 11002;

class CPropertyGridControl : public wxPanel {
public:
    using Record = size_t;

    // Null when a window cannot be made. The clipboard goes through `prompts`.
    static CPropertyGridControl* CreateControl(wxWindow* parent, int id, const std::string& nameCaption,
                                               bool editable, gui::Prompts& prompts);
    ~CPropertyGridControl() override;

    Record AddSection(const std::string& name, const std::string& value);
    Record AddRow(const std::string& name, const std::string& value, const std::string& action);
    Record AddChildRow(const std::string& name, const std::string& value, bool bold,
                       std::optional<Record> parent = std::nullopt);
    Record AddNumberRow(const std::string& name, int value, std::optional<Record> parent = std::nullopt);
    // A fill is ClearRows, the adds, then Refresh: the grid redraws once.
    void ClearRows();
    void Refresh(bool eraseBackground = true, const wxRect* rect = nullptr) override;

    bool ShowFilterBox(const std::string& cue);
    void ApplyFilter();
    void ApplyTheme();

    bool IsEditable() const { return editable_; }
    const PropertyRows& Rows() const { return rows_; }
    std::vector<HeaderEditRow> ReadHeaderEdits() const { return rows_.ReadHeaderEdits(); }
    // The model rows in grid order.
    const std::vector<ShownPropertyRow>& ShownRows() const { return shown_; }
    wxGrid* GetGrid() const { return grid_; }
    CEditWithIcon* GetFilterBox() const { return filter_; }
    const std::string& FilterText() const { return filterText_; }

    // "Copy Cell Text": the menu for a right-click at a point of the grid's
    // cell area (the caller owns it; null in the editable table), and the
    // command it offers.
    wxMenu* PrepareCopyCellText(const wxPoint& cellAreaPoint);
    void OnCopyCellText();

private:
    CPropertyGridControl(bool editable, gui::Prompts& prompts);
    bool Build(wxWindow* parent, int id, const std::string& nameCaption);
    void Repopulate();
    void PositionFilterBox();
    void OnCellChanged(wxGridEvent& event);
    void OnFilterEscape();
    std::optional<std::string> CellTextAt(const wxPoint& cellAreaPoint) const;

    bool editable_;
    gui::Prompts& prompts_;
    PropertyRows rows_;
    std::vector<ShownPropertyRow> shown_;
    wxGrid* grid_ = nullptr;
    CEditWithIcon* filter_ = nullptr;
    std::unique_ptr<gui::ToolTipContext> tips_;
    bool filterOn_ = false;
    std::string filterText_;
    std::string cue_;
    std::string valueCaption_ = "Value";
    std::optional<std::string> copied_;
    int batch_ = 0;
};

}  // namespace corvane
