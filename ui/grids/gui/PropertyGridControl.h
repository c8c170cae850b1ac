#pragma once
// The name/value table of the request and response views (read-only: pinned
// sections, bold and child rows, a filter box in the value column's header,
// "Copy Cell Text") and of the header-edit rules (editable: an action chosen
// from three, a name and a value per row), drawn by the report control over
// a CGrid.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/panel.h>

#include "ui/grids/PropertyGrid.h"
#include "ui/grids/gui/ReportView.h"

class wxMenu;

namespace corvane {

namespace gui {
class Prompts;
}  // namespace gui

class CEditWithIcon;

inline constexpr int kPropertyGridReportId = 11001;
inline constexpr int kPropertyGridFilterId = 11002;

class CPropertyGridControl : public wxPanel,
                             private LayoutObserver,
                             private ReportCellSource,
                             private ReportCellEditing {
public:
    using Record = PropertyGrid::Record;

    // Null when a window cannot be made. The clipboard goes through `prompts`.
    static CPropertyGridControl* CreateControl(wxWindow* parent, int id, const std::string& nameCaption,
                                               bool editable, gui::Prompts& prompts);
    ~CPropertyGridControl() override;

    Record AddSection(const std::string& name, const std::string& value);
    Record AddRow(const std::string& name, const std::string& value, const std::string& action);
    Record AddChildRow(const std::string& name, const std::string& value, bool bold,
                       std::optional<Record> parent = std::nullopt);
    Record AddNumberRow(const std::string& name, int64_t value, std::optional<Record> parent = std::nullopt);
    // A fill is ClearRows, the adds, then Refresh: the grid redraws once.
    void ClearRows();
    void Refresh(bool eraseBackground = true, const wxRect* rect = nullptr) override;
    // The name column's tree flag: child rows indented under their parent,
    // or every row at the left edge. Set before a fill.
    void SetTreeDisplay(bool tree) { table_.SetTreeDisplay(tree); }

    bool ShowFilterBox(const std::string& cue);
    void ApplyFilter();
    void ApplyTheme();

    bool IsEditable() const { return table_.IsEditable(); }
    const PropertyGrid& Table() const { return table_; }
    std::vector<HeaderEditRow> ReadHeaderEdits() const { return table_.ReadHeaderEdits(); }
    CReportView* GetGrid() const { return view_; }
    CEditWithIcon* GetFilterBox() const { return filter_; }
    const std::string& FilterText() const { return filterText_; }

    // "Copy Cell Text": the menu for a right-click at a point of the grid's
    // cell area (the caller owns it; null in the editable table), and the
    // command it offers.
    wxMenu* PrepareCopyCellText(const wxPoint& cellAreaPoint);
    // The same for a point of the pinned sections' strip.
    wxMenu* PrepareCopySectionText(const wxPoint& stripPoint);
    void OnCopyCellText();

private:
    CPropertyGridControl(bool editable, const std::string& nameCaption, gui::Prompts& prompts);
    bool Build(wxWindow* parent, int id);
    void Repopulate();
    void FitValueColumn();
    // The name column as wide as its widest name, between its default width
    // and a share of the table; left alone once the user has sized it.
    void FitNameColumn();
    void PositionFilterBox();
    // The name column's right edge in the header is dragged to size it.
    void BindNameColumnDrag();
    bool IsOnNameColumnEdge(int headerX) const;
    void DragNameColumnTo(int headerX);
    void OnFilterEscape();
    void OnRightUp(wxMouseEvent& event);
    void BindSectionStrip();
    wxMenu* CopyCellTextMenuFor(std::optional<std::string> text);
    std::optional<std::string> CellTextAt(const wxPoint& cellAreaPoint) const;
    std::optional<std::string> SectionTextAt(const wxPoint& stripPoint) const;

    void OnGridLayoutChanged() override;
    CellStyle Look(const ReportRecord& record, int itemIndex) const override;
    std::string Tooltip(const ReportRecord& record, int itemIndex) const override;
    std::string Badge(const ReportRecord&, int) const override { return {}; }
    std::string ButtonLabel(const ReportRecord&, int) const override { return {}; }
    int Marker(const ReportRecord&, int) const override { return -1; }
    bool CanEdit(const ReportRecord& record, int itemIndex, std::vector<std::string>* choices) const override;
    bool CommitEdit(ReportRecord& record, int itemIndex, const std::string& text) override;

    gui::Prompts& prompts_;
    PropertyGrid table_;
    CReportView* view_ = nullptr;
    CEditWithIcon* filter_ = nullptr;
    bool filterOn_ = false;
    std::string filterText_;
    std::string cue_;
    std::optional<std::string> copied_;
    int batch_ = 0;
    bool nameSizedByUser_ = false;
    struct NameDrag {
        bool active = false;
        bool cursorShown = false;
        int startX = 0;
        int startWidth = 0;
    } nameDrag_;
    bool stripBound_ = false;
};

}  // namespace corvane
