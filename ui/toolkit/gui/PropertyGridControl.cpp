#include "ui/toolkit/gui/PropertyGridControl.h"

#include <wx/grid.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "platform/gui/Prompts.h"
#include "platform/gui/ToolTipContext.h"
#include "platform/gui/WindowKit.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/ShellHelpers.h"
#include "ui/toolkit/gui/EditWithIcon.h"
#include "ui/toolkit/gui/WindowHelpers.h"

namespace corvane {
namespace {

constexpr int kActionColumn = 0;
constexpr int kNameColumn = 1;
constexpr int kValueColumn = 2;
constexpr char kIndent[] = "    ";

}  // namespace

CPropertyGridControl::CPropertyGridControl(bool editable, gui::Prompts& prompts)
    : editable_(editable), prompts_(prompts), tips_(std::make_unique<gui::ToolTipContext>()) {}

CPropertyGridControl::~CPropertyGridControl() { tips_->Detach(); }

CPropertyGridControl* CPropertyGridControl::CreateControl(wxWindow* parent, int id, const std::string& nameCaption,
                                                          bool editable, gui::Prompts& prompts) {
    if (!parent) return nullptr;
    auto* control = new CPropertyGridControl(editable, prompts);
    if (!control->Build(parent, id, nameCaption)) {
        delete control;
        return nullptr;
    }
    return control;
}

bool CPropertyGridControl::Build(wxWindow* parent, int id, const std::string& nameCaption) {
    if (!Create(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxCLIP_CHILDREN)) return false;
    grid_ = new wxGrid(this, kPropertyGridReportId, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS | wxBORDER_NONE);
    grid_->CreateGrid(0, 3);
    grid_->SetRowLabelSize(0);
    grid_->EnableDragRowSize(false);
    grid_->EnableEditing(editable_);
    grid_->SetSelectionMode(wxGrid::wxGridSelectRows);
    const std::vector<PropertyColumn> columns = PropertyGridColumns(editable_, nameCaption);
    for (size_t c = 0; c < columns.size() && c < 3; ++c) {
        grid_->SetColLabelValue(static_cast<int>(c), wxString::FromUTF8(columns[c].caption));
        grid_->SetColSize(static_cast<int>(c), FromDIP(columns[c].width));
    }
    valueCaption_ = columns.size() > 2 ? columns[2].caption : "Value";
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid_, 1, wxEXPAND);
    SetSizer(sizer);

    grid_->Bind(wxEVT_GRID_CELL_CHANGED, &CPropertyGridControl::OnCellChanged, this);
    // The value column takes the room the others leave, as the table's width changes.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        CallAfter([this] {
            if (!grid_) return;
            const int room = grid_->GetClientSize().x - grid_->GetColSize(kActionColumn) - grid_->GetColSize(kNameColumn);
            if (room > FromDIP(40)) grid_->SetColSize(kValueColumn, room);
            PositionFilterBox();
        });
    });
    grid_->Bind(wxEVT_GRID_COL_SIZE, [this](wxGridSizeEvent& event) {
        PositionFilterBox();
        event.Skip();
    });
    if (!editable_) {
        grid_->GetGridWindow()->Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent& event) {
            std::unique_ptr<wxMenu> menu(PrepareCopyCellText(event.GetPosition()));
            if (!menu) return;
            const int chosen = grid_->GetGridWindow()->GetPopupMenuSelectionFromUser(*menu, event.GetPosition());
            if (chosen == gui::MenuIdOfCommand(kCopyCellTextCommand)) OnCopyCellText();
        });
    }
    tips_->Attach(grid_->GetGridWindow(), [this](wxPoint at) {
        gui::ToolTipContext::Tip tip;
        const wxPoint logical = grid_->CalcUnscrolledPosition(at);
        const int row = grid_->YToRow(logical.y);
        const int col = grid_->XToCol(logical.x);
        if (row < 0 || col != kValueColumn || row >= static_cast<int>(shown_.size())) return tip;
        const PropertyRow& r = rows_.Row(shown_[row].row);
        if (!r.tooltip.empty()) tip.title = wxString::FromUTF8(CellTooltipText(r.tooltip));
        return tip;
    });
    ApplyTheme();
    return true;
}

CPropertyGridControl::Record CPropertyGridControl::AddSection(const std::string& name, const std::string& value) {
    return rows_.AddSection(name, value);
}

CPropertyGridControl::Record CPropertyGridControl::AddRow(const std::string& name, const std::string& value,
                                                          const std::string& action) {
    const Record record = rows_.AddRow(name, value, action);
    if (batch_ == 0) Repopulate();
    return record;
}

CPropertyGridControl::Record CPropertyGridControl::AddChildRow(const std::string& name, const std::string& value,
                                                               bool bold, std::optional<Record> parent) {
    return rows_.AddChildRow(name, value, bold, parent);
}

CPropertyGridControl::Record CPropertyGridControl::AddNumberRow(const std::string& name, int value,
                                                                std::optional<Record> parent) {
    return rows_.AddNumberRow(name, value, parent);
}

void CPropertyGridControl::ClearRows() {
    ++batch_;
    grid_->BeginBatch();
    rows_.Clear();
}

void CPropertyGridControl::Refresh(bool eraseBackground, const wxRect* rect) {
    if (batch_ > 0) {
        --batch_;
        grid_->EndBatch();
    }
    if (filterOn_)
        ApplyFilter();
    else
        Repopulate();
    wxPanel::Refresh(eraseBackground, rect);
}

void CPropertyGridControl::ApplyFilter() {
    if (!grid_) return;
    rows_.ApplyFilter(filterOn_ ? filterText_ : std::string());
    Repopulate();
}

void CPropertyGridControl::Repopulate() {
    shown_ = rows_.Shown();
    grid_->BeginBatch();
    if (grid_->GetNumberRows() > 0) grid_->DeleteRows(0, grid_->GetNumberRows());
    grid_->AppendRows(static_cast<int>(shown_.size()));
    const wxFont bold = grid_->GetDefaultCellFont().Bold();
    const std::vector<std::string>& actions = HeaderEditActions();
    wxArrayString choices;
    for (const std::string& a : actions) choices.Add(a);
    for (size_t i = 0; i < shown_.size(); ++i) {
        const int r = static_cast<int>(i);
        const PropertyRow& row = rows_.Row(shown_[i].row);
        std::string name;
        for (int d = 0; d < shown_[i].depth; ++d) name += kIndent;
        name += row.name;
        grid_->SetCellValue(r, kActionColumn, wxString::FromUTF8(row.action));
        grid_->SetCellValue(r, kNameColumn, wxString::FromUTF8(TextCellCaption("", "%s", name, false)));
        grid_->SetCellValue(r, kValueColumn, wxString::FromUTF8(TextCellCaption("", "%s", row.value, false)));
        const bool editableRow = editable_ && row.kind == PropertyRowKind::Row;
        for (int c = 0; c < 3; ++c) grid_->SetReadOnly(r, c, !editableRow);
        if (editableRow) grid_->SetCellEditor(r, kActionColumn, new wxGridCellChoiceEditor(choices, false));
        if (row.kind == PropertyRowKind::Section || row.bold) {
            grid_->SetCellFont(r, kNameColumn, bold);
            if (row.kind == PropertyRowKind::Section) grid_->SetCellFont(r, kValueColumn, bold);
        }
    }
    grid_->EndBatch();
}

bool CPropertyGridControl::ShowFilterBox(const std::string& cue) {
    cue_ = cue;
    if (!filter_) {
        if (!grid_) return false;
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
    grid_->SetColLabelValue(kValueColumn, "");
    filter_->SetCueBanner(cue_);
    filter_->SetToolTipText(cue_);
    filter_->Enable(true);
    filter_->SetFont(grid_->GetDefaultCellFont());
    PositionFilterBox();
    ApplyFilter();
    grid_->Refresh();
    return true;
}

void CPropertyGridControl::OnFilterEscape() {
    std::string box = filter_->GetText();
    if (HandleFilterBoxEscape(box, filterText_)) filter_->SetText(box);
}

void CPropertyGridControl::PositionFilterBox() {
    if (!filterOn_ || !filter_ || !grid_) return;
    const wxSize header = grid_->GetGridColLabelWindow()->GetClientSize();
    std::vector<int> widths;
    for (int c = 0; c < grid_->GetNumberCols(); ++c) widths.push_back(grid_->GetColSize(c));
    const int scrolled = grid_->CalcScrolledPosition(wxPoint(0, 0)).x;
    const Rect r = GetFilterBoxRect({scrolled, 0, scrolled + header.x, header.y}, widths, kValueColumn, {});
    if (r.IsEmpty()) {
        filter_->Hide();
        return;
    }
    // The header cell's place in the grid's label window, mapped to ours.
    const wxPoint origin = ScreenToClient(grid_->GetGridColLabelWindow()->ClientToScreen(wxPoint(0, 0)));
    filter_->SetSize(origin.x + r.left, origin.y + r.top, r.Width(), r.Height());
    filter_->Raise();
    if (!filter_->IsShown()) filter_->Show();
}

void CPropertyGridControl::ApplyTheme() {
    if (!grid_) return;
    const int theme = GetAppTheme();
    const wxColour text = gui::ToColour(GetAppTextColor());
    const wxColour back = gui::ToColour(GetAppBackColor());
    const bool dark = theme == kThemeDark;
    grid_->SetDefaultCellBackgroundColour(back);
    grid_->SetDefaultCellTextColour(text);
    grid_->SetBackgroundColour(back);
    grid_->GetGridWindow()->SetBackgroundColour(back);
    grid_->SetLabelBackgroundColour(gui::ToColour(dark ? HtmlColor(0x333333) : HtmlColor(0xF3F3F3)));
    grid_->SetLabelTextColour(text);
    grid_->SetGridLineColour(gui::ToColour(dark ? HtmlColor(0x3F3F3F) : HtmlColor(0xE5E5E5)));
    grid_->EnableGridLines(true);
    ConfigureToolTipContext(*tips_, grid_);
    SetBackgroundColour(back);
    if (filter_) {
        filter_->ApplyTheme();
        filter_->SetFont(grid_->GetDefaultCellFont());
        PositionFilterBox();
    }
    grid_->ForceRefresh();
}

std::optional<std::string> CPropertyGridControl::CellTextAt(const wxPoint& cellAreaPoint) const {
    const wxPoint logical = grid_->CalcUnscrolledPosition(cellAreaPoint);
    const int row = grid_->YToRow(logical.y);
    const int col = grid_->XToCol(logical.x);
    if (row < 0 || col < 0 || row >= grid_->GetNumberRows()) return std::nullopt;
    const std::string text = grid_->GetCellValue(row, col).utf8_string();
    if (text.empty()) return std::nullopt;
    return text;
}

wxMenu* CPropertyGridControl::PrepareCopyCellText(const wxPoint& cellAreaPoint) {
    copied_.reset();
    if (editable_ || !grid_) return nullptr;
    copied_ = CellTextAt(cellAreaPoint);
    const CopyCellTextMenu state = GetCopyCellTextMenu(editable_, copied_);
    if (!state.shown) return nullptr;
    auto* menu = new wxMenu;
    menu->Append(gui::MenuIdOfCommand(kCopyCellTextCommand), "Copy Cell Text")->Enable(state.enabled);
    return menu;
}

void CPropertyGridControl::OnCopyCellText() {
    if (copied_) CopyTextToClipboard(prompts_, *copied_);
}

void CPropertyGridControl::OnCellChanged(wxGridEvent& event) {
    const int row = event.GetRow();
    const int col = event.GetCol();
    if (row < 0 || row >= static_cast<int>(shown_.size())) return;
    // A value the row cannot take is put back as it was.
    if (!rows_.EditCell(shown_[row].row, col, grid_->GetCellValue(row, col).utf8_string())) event.Veto();
}

}  // namespace corvane
