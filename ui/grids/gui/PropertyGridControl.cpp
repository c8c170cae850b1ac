#include "ui/grids/gui/PropertyGridControl.h"

#include <algorithm>

#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "platform/gui/Prompts.h"
#include "platform/gui/WindowKit.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/ShellHelpers.h"
#include "ui/toolkit/gui/EditWithIcon.h"
#include "ui/toolkit/gui/WindowHelpers.h"

namespace corvane {

namespace {
// The name column: its default width, and how far it grows to show the
// names whole (a share of the table, so the values keep room, and a cap).
constexpr int kNameColumnWidth = 80;
constexpr int kNameColumnMaxWidth = 280;
constexpr int kNameColumnMaxPercent = 45;
// The cell's padding on both sides, and a tree level's indent.
constexpr int kNamePadding = 12;
constexpr int kNameTreeIndent = 16;
// The value column's least width beside a header edit's whole name.
constexpr int kLeastEditedValueWidth = 60;
// How far left and right of the name column's edge a press starts a drag,
// and the narrowest a drag leaves either column.
constexpr int kEdgeZoneLeft = 5;
constexpr int kEdgeZoneRight = 1;
constexpr int kLeastDraggedWidth = 24;
}  // namespace
namespace {

// The header cells' edges in the grid's line colour; the default draws the
// light 3D edges of the desktop, which stand out on a dark header.
class ThemedHeaderRenderer final : public wxGridColumnHeaderRendererDefault {
public:
    void DrawBorder(const wxGrid& grid, wxDC& dc, wxRect& rect) const override {
        wxDCPenChanger pen(dc, wxPen(grid.GetGridLineColour()));
        dc.DrawLine(rect.GetRight(), rect.GetTop(), rect.GetRight(), rect.GetBottom() + 1);
        dc.DrawLine(rect.GetLeft(), rect.GetBottom(), rect.GetRight() + 1, rect.GetBottom());
        rect.Deflate(2);
    }
};

class ThemedHeaderProvider final : public wxGridCellAttrProvider {
public:
    const wxGridColumnHeaderRenderer& GetColumnHeaderRenderer(int) override { return renderer_; }

private:
    ThemedHeaderRenderer renderer_;
};

}  // namespace

CPropertyGridControl::CPropertyGridControl(bool editable, const std::string& nameCaption, gui::Prompts& prompts)
    : prompts_(prompts), table_(editable, nameCaption, *this) {}

CPropertyGridControl::~CPropertyGridControl() {
    // The report and its strips draw from the table, which goes with us.
    DestroyChildren();
}

CPropertyGridControl* CPropertyGridControl::CreateControl(wxWindow* parent, int id, const std::string& nameCaption,
                                                          bool editable, gui::Prompts& prompts) {
    if (!parent) return nullptr;
    auto* control = new CPropertyGridControl(editable, nameCaption, prompts);
    if (!control->Build(parent, id)) {
        delete control;
        return nullptr;
    }
    return control;
}

bool CPropertyGridControl::Build(wxWindow* parent, int id) {
    if (!Create(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxCLIP_CHILDREN)) return false;
    view_ = new CReportView(this, kPropertyGridReportId, table_.Model(), *this);
    view_->SetRepopulate([this] { table_.Populate(); });
    if (IsEditable()) view_->SetCellEditing(this);
    // The grid draws its own header row, in the theme's colours: the
    // toolkit's header button keeps the desktop's light look. The columns
    // neither move nor sort, and offer no chooser.
    view_->UseNativeColHeader(false);
    view_->GetTable()->SetAttrProvider(new ThemedHeaderProvider());
    view_->EnableDragColMove(false);
    view_->SetColLabelAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
    view_->Bind(EVT_REPORT_HEADER_RIGHT_CLICK, [](wxCommandEvent&) {});
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(view_, 1, wxEXPAND);
    SetSizer(sizer);

    // The value column takes the room the others leave, as the table's width changes.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        CallAfter([this] { FitValueColumn(); });
    });
    // The pinned sections' strip moves the report down when it appears.
    view_->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        CallAfter([this] { PositionFilterBox(); });
    });
    view_->Bind(wxEVT_GRID_COL_SIZE, [this](wxGridSizeEvent& event) {
        event.Skip();
        // Only a drag of the header sends this: the user's width stays.
        if (event.GetRowOrCol() == view_->ColumnOfItem(kPropertyNameItem)) nameSizedByUser_ = true;
        CallAfter([this] {
            FitValueColumn();
            PositionFilterBox();
        });
    });
    BindNameColumnDrag();
    // Anywhere in the cell area, on a row or below the last one.
    if (!IsEditable()) view_->GetGridWindow()->Bind(wxEVT_RIGHT_UP, &CPropertyGridControl::OnRightUp, this);
    view_->SyncColumns();
    ApplyTheme();
    return true;
}

CPropertyGridControl::Record CPropertyGridControl::AddSection(const std::string& name, const std::string& value) {
    return table_.AddSection(name, value);
}

CPropertyGridControl::Record CPropertyGridControl::AddRow(const std::string& name, const std::string& value,
                                                          const std::string& action) {
    const Record record = table_.AddRow(name, value, action);
    // Outside a fill the row shows at once.
    if (batch_ == 0) Repopulate();
    return record;
}

CPropertyGridControl::Record CPropertyGridControl::AddChildRow(const std::string& name, const std::string& value,
                                                               bool bold, std::optional<Record> parent) {
    return table_.AddChildRow(name, value, bold, parent);
}

CPropertyGridControl::Record CPropertyGridControl::AddNumberRow(const std::string& name, int64_t value,
                                                                std::optional<Record> parent) {
    return table_.AddNumberRow(name, value, parent);
}

void CPropertyGridControl::ClearRows() {
    ++batch_;
    table_.Model().BeginUpdate();
    if (view_ && view_->IsCellEditControlShown()) view_->DisableCellEditControl();
    table_.Clear();
}

void CPropertyGridControl::Refresh(bool eraseBackground, const wxRect* rect) {
    if (batch_ > 0) {
        --batch_;
        table_.Model().EndUpdate();
    }
    if (filterOn_)
        ApplyFilter();
    else
        Repopulate();
    FitNameColumn();
    wxPanel::Refresh(eraseBackground, rect);
}

void CPropertyGridControl::FitNameColumn() {
    // A column the user sized, or is sizing with the mouse held, keeps its
    // width: a fill that comes meanwhile (new traffic) must not snap it back.
    if (!view_ || nameSizedByUser_ || nameDrag_.active) return;
    const int col = view_->ColumnOfItem(kPropertyNameItem);
    if (col < 0) return;
    wxClientDC dc(view_->GetGridWindow());
    // Bold, as a section's name is drawn: no row is measured too narrow.
    dc.SetFont(view_->GetDefaultCellFont().Bold());
    int widest = 0;
    // The sections pinned above the rows ("[Response]" and its first line)
    // share the column: their names are read whole too.
    for (const auto& section : table_.Model().HeaderRecords()) {
        const std::string name = section->Caption(kPropertyNameItem);
        if (!name.empty()) widest = std::max(widest, dc.GetTextExtent(wxString::FromUTF8(name)).x);
    }
    for (const ShownRow& row : table_.Model().ShownRows()) {
        const std::string name = row.Record->Caption(kPropertyNameItem);
        if (name.empty()) continue;
        const int indent = table_.IsTreeDisplay() ? static_cast<int>(row.Depth + 1) * FromDIP(kNameTreeIndent) : 0;
        widest = std::max(widest, dc.GetTextExtent(wxString::FromUTF8(name)).x + indent);
    }
    const int least = FromDIP(kNameColumnWidth);
    const int client = view_->GetGridWindow()->GetClientSize().x;
    int share = client * kNameColumnMaxPercent / 100;
    if (table_.IsEditable()) {
        // A header edit names the header it acts on: its name is read whole
        // while the value keeps room beside it, past the usual share.
        int others = 0;
        for (int other = 0; other < view_->GetNumberCols(); ++other)
            if (other != col && view_->ColumnOfItem(kPropertyValueItem) != other) others += view_->GetColSize(other);
        share = std::max(share, client - others - FromDIP(kLeastEditedValueWidth));
    }
    const int most = std::max(least, std::min(FromDIP(kNameColumnMaxWidth), share));
    const int width = std::clamp(widest + FromDIP(kNamePadding), least, most);
    if (width == view_->GetColSize(col)) return;
    if (ReportColumn* column = table_.Model().FindColumn(kPropertyNameItem)) column->Width = ToDIP(width);
    view_->SetColSize(col, width);
    FitValueColumn();
}

bool CPropertyGridControl::IsOnNameColumnEdge(int headerX) const {
    const int name = view_->ColumnOfItem(kPropertyNameItem);
    if (name < 0) return false;
    // The edge in the header's scrolled place: the widths in display order
    // up to and with the name column.
    int right = 0;
    for (int pos = 0; pos < view_->GetNumberCols(); ++pos) {
        const int col = view_->GetColAt(pos);
        right += view_->GetColSize(col);
        if (col == name) break;
    }
    const int x = view_->CalcUnscrolledPosition(wxPoint(headerX, 0)).x;
    return x >= right - FromDIP(kEdgeZoneLeft) && x <= right + FromDIP(kEdgeZoneRight);
}

void CPropertyGridControl::DragNameColumnTo(int headerX) {
    const int name = view_->ColumnOfItem(kPropertyNameItem);
    if (name < 0) return;
    const int most = std::max(FromDIP(kLeastDraggedWidth),
                              view_->GetGridWindow()->GetClientSize().x - FromDIP(kLeastDraggedWidth));
    const int width =
        std::clamp(nameDrag_.startWidth + headerX - nameDrag_.startX, FromDIP(kLeastDraggedWidth), most);
    if (width == view_->GetColSize(name)) return;
    view_->SetColSize(name, width);
    FitValueColumn();
    view_->ForceRefresh();
}

void CPropertyGridControl::BindNameColumnDrag() {
    // The table sizes its name column itself: the grid's own header drag
    // hears no move after the first one on GTK (the moves come as hints
    // that it never answers) and the column never followed the mouse. The
    // release still says where the pointer is, and the zone is wider than
    // the grid's few pixels, which the filter box beside it half covered.
    wxWindow* header = view_->GetGridColLabelWindow();
    header->Bind(wxEVT_MOTION, [this, header](wxMouseEvent& event) {
        if (nameDrag_.active) {
            // Asking where the pointer is also lets the next move be
            // reported: the window gets its moves as hints.
            DragNameColumnTo(header->ScreenToClient(wxGetMousePosition()).x);
            return;
        }
        // Answering the hint keeps the next move reported.
        (void)wxGetMousePosition();
        const bool onEdge = IsOnNameColumnEdge(event.GetX());
        if (onEdge != nameDrag_.cursorShown) {
            nameDrag_.cursorShown = onEdge;
            header->SetCursor(onEdge ? wxCursor(wxCURSOR_SIZEWE) : wxNullCursor);
        }
        if (!onEdge) event.Skip();
    });
    header->Bind(wxEVT_LEFT_DOWN, [this, header](wxMouseEvent& event) {
        const int name = view_->ColumnOfItem(kPropertyNameItem);
        if (name < 0 || !IsOnNameColumnEdge(event.GetX())) {
            event.Skip();
            return;
        }
        nameDrag_.active = true;
        nameDrag_.startX = event.GetX();
        nameDrag_.startWidth = view_->GetColSize(name);
        if (!header->HasCapture()) header->CaptureMouse();
        // A move reported as a hint before the press goes unanswered when the
        // press comes first in the queue, and no later move is reported until
        // the pointer is asked for: ask now, so the first move of the drag is.
        (void)wxGetMousePosition();
    });
    const auto end = [this, header](bool released, int x) {
        if (!nameDrag_.active) return;
        if (released) DragNameColumnTo(x);
        nameDrag_.active = false;
        if (released && header->HasCapture()) header->ReleaseMouse();
        const int name = view_->ColumnOfItem(kPropertyNameItem);
        if (name < 0) return;
        // As the grid reports a sized column: the report keeps the width
        // and the table stops fitting the column to its names.
        wxGridSizeEvent sized(view_->GetId(), wxEVT_GRID_COL_SIZE, view_, name);
        view_->ProcessWindowEvent(sized);
    };
    header->Bind(wxEVT_LEFT_UP, [this, end](wxMouseEvent& event) {
        if (!nameDrag_.active) {
            event.Skip();
            return;
        }
        end(true, event.GetX());
    });
    header->Bind(wxEVT_MOUSE_CAPTURE_LOST, [end](wxMouseCaptureLostEvent&) { end(false, 0); });
}

void CPropertyGridControl::ApplyFilter() {
    if (!view_) return;
    table_.ApplyFilter(filterOn_ ? filterText_ : std::string());
    view_->SyncRows();
    BindSectionStrip();
    // The first section row moves the header down.
    PositionFilterBox();
}

void CPropertyGridControl::Repopulate() {
    if (!view_) return;
    table_.Populate();
    view_->SyncRows();
    BindSectionStrip();
    PositionFilterBox();
}

void CPropertyGridControl::OnGridLayoutChanged() {}

void CPropertyGridControl::FitValueColumn() {
    if (!view_ || view_->GetNumberCols() < 3) return;
    const int value = view_->ColumnOfItem(kPropertyValueItem);
    int others = 0;
    for (int col = 0; col < view_->GetNumberCols(); ++col)
        if (col != value) others += view_->GetColSize(col);
    const int room = view_->GetGridWindow()->GetClientSize().x - others;
    if (value >= 0 && room > FromDIP(40)) {
        if (ReportColumn* column = table_.Model().FindColumn(kPropertyValueItem)) column->Width = ToDIP(room);
        view_->SetColSize(value, room);
    }
    PositionFilterBox();
}

bool CPropertyGridControl::ShowFilterBox(const std::string& cue) {
    cue_ = cue;
    if (!filter_) {
        if (!view_) return false;
        filter_ = new CEditWithIcon();
        if (!filter_->Create(this, kPropertyGridFilterId)) {
            delete filter_;
            filter_ = nullptr;
            return false;
        }
        filter_->SetText(filterText_);
        filter_->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
            // The box's inner text reports first; the box passes it on as its own.
            if (event.GetEventObject() != filter_) {
                event.Skip();
                return;
            }
            filterText_ = filter_->GetText();
            if (filterOn_) ApplyFilter();
        });
        filter_->GetTextControl()->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
            if (event.GetKeyCode() == WXK_ESCAPE) {
                OnFilterEscape();
                return;
            }
            event.Skip();
        });
        filter_->ApplyTheme();
    }
    filterOn_ = true;
    // The box takes the caption's place in the header.
    table_.SetValueCaptionShown(false);
    view_->SyncColumns();
    FitValueColumn();
    filter_->SetCueBanner(cue_);
    filter_->SetToolTipText(cue_);
    filter_->Enable(true);
    filter_->SetFont(view_->GetDefaultCellFont());
    PositionFilterBox();
    ApplyFilter();
    view_->Refresh();
    return true;
}

void CPropertyGridControl::OnFilterEscape() {
    std::string box = filter_->GetText();
    if (HandleFilterBoxEscape(box, filterText_)) filter_->SetText(box);
}

void CPropertyGridControl::PositionFilterBox() {
    if (!filterOn_ || !filter_ || !view_) return;
    wxWindow* header = view_->GetGridColLabelWindow();
    const wxSize area = header->GetClientSize();
    // The visible columns in display order, and the value column's place among them.
    std::vector<int> widths;
    size_t valuePosition = 0;
    for (int pos = 0; pos < view_->GetNumberCols(); ++pos) {
        const int col = view_->GetColAt(pos);
        if (view_->ItemAtColumn(col) == kPropertyValueItem) valuePosition = widths.size();
        widths.push_back(view_->GetColSize(col));
    }
    const int scrolled = view_->CalcScrolledPosition(wxPoint(0, 0)).x;
    const Rect r = GetFilterBoxRect({scrolled, 0, scrolled + area.x, area.y}, widths, valuePosition, {});
    if (r.IsEmpty() || view_->ColumnOfItem(kPropertyValueItem) < 0) {
        filter_->Hide();
        return;
    }
    // The header cell's place in the report's header window, mapped to
    // ours through the windows' own places: screen positions are not known
    // while the table's page is hidden.
    const wxPoint origin = view_->GetPosition() + header->GetPosition();
    filter_->SetSize(origin.x + r.left, origin.y + r.top, r.Width(), r.Height());
    filter_->Raise();
    if (!filter_->IsShown()) filter_->Show();
}

void CPropertyGridControl::ApplyTheme() {
    if (!view_) return;
    view_->ApplyTheme();
    const ReportColors& colors = view_->Colors();
    view_->SetLabelBackgroundColour(gui::ToColour(colors.groupBoxBack));
    view_->SetLabelTextColour(gui::ToColour(colors.windowText));
    SetBackgroundColour(gui::ToColour(colors.windowBack));
    if (filter_) {
        filter_->ApplyTheme();
        filter_->SetFont(view_->GetDefaultCellFont());
        PositionFilterBox();
    }
}

CellStyle CPropertyGridControl::Look(const ReportRecord& record, int itemIndex) const {
    return table_.Look(record, itemIndex);
}

std::string CPropertyGridControl::Tooltip(const ReportRecord& record, int itemIndex) const {
    return table_.Tooltip(record, itemIndex);
}

bool CPropertyGridControl::CanEdit(const ReportRecord& record, int itemIndex,
                                   std::vector<std::string>* choices) const {
    return table_.CanEdit(record, itemIndex, choices);
}

bool CPropertyGridControl::CommitEdit(ReportRecord& record, int itemIndex, const std::string& text) {
    if (!table_.EditCell(record, itemIndex, text)) return false;
    // A typed name is read whole like the names the table was filled with,
    // once the grid has finished taking the edit.
    if (itemIndex == kPropertyNameItem) CallAfter([this] { FitNameColumn(); });
    return true;
}

std::optional<std::string> CPropertyGridControl::CellTextAt(const wxPoint& cellAreaPoint) const {
    const wxPoint logical = view_->CalcUnscrolledPosition(cellAreaPoint);
    const ReportRecord* record = view_->RecordAtRow(view_->YToRow(logical.y));
    const int item = view_->ItemAtColumn(view_->XToCol(logical.x));
    if (!record || item < 0) return std::nullopt;
    std::string text = record->Caption(item);
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::string> CPropertyGridControl::SectionTextAt(const wxPoint& stripPoint) const {
    wxWindow* strip = view_->HeaderStrip();
    const auto& sections = table_.Model().HeaderRecords();
    const int rowHeight = view_->GetDefaultRowSize();
    if (!strip || rowHeight <= 0 || stripPoint.y < 0) return std::nullopt;
    const size_t row = static_cast<size_t>(stripPoint.y / rowHeight);
    if (row >= sections.size()) return std::nullopt;
    // The strip draws the grid's columns where the grid window has them.
    const wxPoint gridWindow = view_->GetGridWindow()->GetScreenPosition() - strip->GetScreenPosition();
    const wxPoint logical = view_->CalcUnscrolledPosition(wxPoint(stripPoint.x - gridWindow.x, 0));
    const int item = view_->ItemAtColumn(view_->XToCol(logical.x));
    if (item < 0) return std::nullopt;
    std::string text = sections[row]->Caption(item);
    if (text.empty()) return std::nullopt;
    return text;
}

void CPropertyGridControl::BindSectionStrip() {
    wxWindow* strip = view_->HeaderStrip();
    if (stripBound_ || !strip || IsEditable()) return;
    stripBound_ = true;
    strip->Bind(wxEVT_RIGHT_UP, [this, strip](wxMouseEvent& event) {
        std::unique_ptr<wxMenu> menu(PrepareCopySectionText(event.GetPosition()));
        if (!menu) return;
        if (strip->GetPopupMenuSelectionFromUser(*menu, event.GetPosition()) ==
            gui::MenuIdOfCommand(kCopyCellTextCommand))
            OnCopyCellText();
    });
}

wxMenu* CPropertyGridControl::PrepareCopyCellText(const wxPoint& cellAreaPoint) {
    copied_.reset();
    if (IsEditable() || !view_) return nullptr;
    return CopyCellTextMenuFor(CellTextAt(cellAreaPoint));
}

wxMenu* CPropertyGridControl::PrepareCopySectionText(const wxPoint& stripPoint) {
    copied_.reset();
    if (IsEditable() || !view_) return nullptr;
    return CopyCellTextMenuFor(SectionTextAt(stripPoint));
}

wxMenu* CPropertyGridControl::CopyCellTextMenuFor(std::optional<std::string> text) {
    copied_ = std::move(text);
    const CopyCellTextMenu state = GetCopyCellTextMenu(IsEditable(), copied_);
    if (!state.shown) return nullptr;
    auto* menu = new wxMenu;
    menu->Append(gui::MenuIdOfCommand(kCopyCellTextCommand), "Copy Cell Text")->Enable(state.enabled);
    return menu;
}

void CPropertyGridControl::OnRightUp(wxMouseEvent& event) {
    const wxPoint at = event.GetPosition();
    std::unique_ptr<wxMenu> menu(PrepareCopyCellText(at));
    if (!menu) return;
    const int chosen = view_->GetGridWindow()->GetPopupMenuSelectionFromUser(*menu, at);
    if (chosen == gui::MenuIdOfCommand(kCopyCellTextCommand)) OnCopyCellText();
}

void CPropertyGridControl::OnCopyCellText() {
    if (copied_) CopyTextToClipboard(prompts_, *copied_);
}

}  // namespace corvane
