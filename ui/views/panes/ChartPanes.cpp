#include "ui/views/panes/ChartPanes.h"

#include <algorithm>
#include <cstdio>

#include <wx/button.h>
#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/panel.h>

#include "ui/model/TransactionRecord.h"
#include "ui/toolkit/TextHelpers.h"
#include "ui/views/panes/PaneWidgets.h"

namespace corvane {

namespace {

constexpr int kRowHeight = 20;
constexpr int kBarInsetRight = 80;
constexpr int kTimelineInsetRight = 60;
constexpr uint32_t kBarColour = 0xBE9E7D;  // COLORREF

wxColour FromColorRef(uint32_t c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

wxColour ChartTextColour() {
    return panes::DarkTheme() ? wxColour(0xE1, 0xE1, 0xE1) : wxColour(0x0C, 0x0C, 0x0C);
}

// The bar area of a cell: inset 2 left and top, 4 bottom and `right` on the right.
wxRect BarArea(const wxRect& cell, int right) {
    return wxRect(cell.x + 2, cell.y + 2, std::max(cell.width - 2 - right, 0), std::max(cell.height - 6, 1));
}

void DrawLabel(wxDC& dc, const wxRect& area, int after, const std::string& text) {
    if (text.empty()) return;
    dc.SetTextForeground(ChartTextColour());
    const wxString label = gui::WindowText(text);
    const wxSize extent = dc.GetTextExtent(label);
    dc.DrawText(label, after + 5, area.y + (area.height - extent.y) / 2);
}

std::string FormatSummaryValue(const ChartSummaryRow& row) {
    char text[64];
    std::snprintf(text, sizeof text, row.Format.c_str(), row.Value);
    return text;
}

constexpr int kMenuCommandShift = 33300 - 20000;
constexpr int kLabelPadding = 4;
constexpr char kEllipsis[] = "\xE2\x80\xA6";

// A label that fits `width` as measured: a URL loses its scheme, and a
// label still too wide keeps its beginning (a URL's host) and its end (the
// last part of the path), cut between them. Clipping at the right edge
// instead left every URL of one site reading the same scheme and host.
std::string FitLabel(const std::string& label, int width, const std::function<int(const std::string&)>& measure) {
    std::string text = label;
    if (const size_t scheme = text.find("://"); scheme != std::string::npos && scheme < 16) text.erase(0, scheme + 3);
    if (text.empty() || measure(text) <= width) return text;
    // The host (or the first half of a label that has no path) stays whole
    // while there is room beside it for the cut and some of the end.
    size_t head = text.find_first_of("/?#");
    if (head == std::string::npos || head == 0) head = Utf8CutPoint(text, text.size() / 2);
    head = Utf8CutPoint(text, std::min<size_t>(head, 256));
    while (head > 0 && measure(text.substr(0, head) + kEllipsis) > width * 3 / 5)
        head = Utf8CutPoint(text, head - 1);
    const std::string start = text.substr(0, head) + kEllipsis;
    // The longest end that fits beside it, on a character's boundary.
    size_t tail = text.size();
    for (size_t from = text.size(); from > head;) {
        size_t prev = from - 1;
        while (prev > head && (static_cast<unsigned char>(text[prev]) & 0xC0) == 0x80) --prev;
        if (measure(start + text.substr(prev)) > width) break;
        from = tail = prev;
    }
    return start + text.substr(tail);
}

}  // namespace

int ChartMenuItemId(int command) { return command - kMenuCommandShift; }

int ChartCommandOfMenuItem(int itemId) { return itemId + kMenuCommandShift; }

CChartsReportControl::CChartsReportControl(wxWindow* parent, int id, const ChartHost& host)
    : wxVListBox(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE), host_(host) {
    Bind(wxEVT_MOTION, &CChartsReportControl::OnMotion, this);
}

void CChartsReportControl::SetRows(std::vector<ChartDrawRow> rows) {
    rows_ = std::move(rows);
    tooltipRow_ = -1;
    SetItemCount(rows_.size());
    Refresh();
}

int CChartsReportControl::LabelColumnWidth() const { return std::max(GetClientSize().x * 2 / 5, 50); }

std::string CChartsReportControl::ShownLabel(size_t row) const {
    if (row >= rows_.size()) return {};
    wxClientDC dc(const_cast<CChartsReportControl*>(this));
    dc.SetFont(GetFont());
    return ShownLabel(dc, rows_[row]);
}

std::string CChartsReportControl::ShownLabel(wxDC& dc, const ChartDrawRow& row) const {
    const int width = LabelColumnWidth() - 2 * kLabelPadding;
    return FitLabel(row.Label, width, [&dc](const std::string& text) { return dc.GetTextExtent(gui::WindowText(text)).x; });
}

bool CChartsReportControl::RowAlive(size_t row) const {
    if (row >= rows_.size()) return false;
    const uint32_t id = rows_[row].TransactionId;
    return id == 0 || (host_.FindTransactionById && host_.FindTransactionById(id));
}

std::string CChartsReportControl::TooltipAt(size_t row, int x) const {
    if (!RowAlive(row)) return {};
    const ChartDrawRow& r = rows_[row];
    if (x < LabelColumnWidth()) return r.LabelTooltip;
    return r.Timeline ? r.Phase.Tooltip : r.Bar.Tooltip;
}

void CChartsReportControl::OnMotion(wxMouseEvent& event) {
    const int row = VirtualHitTest(event.GetPosition().y);
    const bool onLabel = event.GetPosition().x < LabelColumnWidth();
    if (row != tooltipRow_ || onLabel != tooltipOnLabel_) {
        tooltipRow_ = row;
        tooltipOnLabel_ = onLabel;
        const std::string tip = row == wxNOT_FOUND ? std::string() : TooltipAt(static_cast<size_t>(row), event.GetPosition().x);
        if (tip.empty())
            UnsetToolTip();
        else
            SetToolTip(gui::WindowText(tip));
    }
    event.Skip();
}

wxCoord CChartsReportControl::OnMeasureItem(size_t) const { return kRowHeight; }

void CChartsReportControl::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
    if (n >= rows_.size()) return;
    const ChartDrawRow& row = rows_[n];
    // A transaction freed since the rebuild draws nothing.
    if (!RowAlive(n)) return;
    const int labelWidth = LabelColumnWidth();
    dc.SetFont(GetFont());
    dc.SetTextForeground(IsSelected(n) ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT) : ChartTextColour());
    dc.SetClippingRegion(wxRect(rect.x, rect.y, labelWidth - kLabelPadding, rect.height));
    const wxString label = gui::WindowText(ShownLabel(dc, row));
    dc.DrawText(label, rect.x + kLabelPadding, rect.y + (rect.height - dc.GetTextExtent(label).y) / 2);
    dc.DestroyClippingRegion();

    const wxRect cell(rect.x + labelWidth, rect.y, rect.width - labelWidth, rect.height);
    dc.SetClippingRegion(cell);
    dc.SetPen(*wxTRANSPARENT_PEN);
    if (!row.Timeline) {
        const wxRect area = BarArea(cell, kBarInsetRight);
        const BarSpan span = GetBarSpan(area.x, area.width, row.Bar.Min, row.Bar.Range(), row.Bar.Min, row.Bar.Value);
        dc.SetBrush(wxBrush(FromColorRef(kBarColour)));
        dc.DrawRectangle(span.Left, area.y, std::max(span.Right - span.Left, 1), area.height);
        DrawLabel(dc, area, span.Right, FormatBarLabel(row.Bar));
    } else {
        const wxRect area = BarArea(cell, kTimelineInsetRight);
        const TimelineDrawing drawing = DescribeTimelineRow(row.Phase);
        const int64_t range = row.Phase.Max - row.Phase.Min;
        for (const TimelineFill& fill : drawing.Fills) {
            const BarSpan span = GetBarSpan(area.x, area.width, row.Phase.Min, range, fill.From, fill.To);
            dc.SetBrush(wxBrush(FromColorRef(fill.Colour)));
            dc.DrawRectangle(span.Left, area.y, std::max(span.Right - span.Left, 1), area.height);
        }
        const BarSpan after = GetBarSpan(area.x, area.width, row.Phase.Min, range, drawing.LabelAfter, drawing.LabelAfter);
        DrawLabel(dc, area, after.Right, drawing.Label);
    }
    dc.DestroyClippingRegion();
}

CChartsBaseDlg::CChartsBaseDlg(ChartHost host) : host_(std::move(host)) {}

CChartsBaseDlg::~CChartsBaseDlg() { DestroyPane(); }

bool CChartsBaseDlg::CreatePane(wxWindow* parent, const std::string& title, int id) {
    if (window_) return true;
    wxPanel* window = panes::CreatePaneWindow(parent, id, title);
    if (!window) return false;
    window_ = window;
    panes::OnWindowGone(window, [this] { ForgetWindow(); });
    report_ = new CChartsReportControl(window, kIdChartReport, host_);
    summary_ = new wxListCtrl(window, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxLC_REPORT | wxLC_NO_HEADER | wxLC_SINGLE_SEL);
    summary_->AppendColumn("", wxLIST_FORMAT_LEFT, 160);
    summary_->AppendColumn("", wxLIST_FORMAT_RIGHT, 100);
    refresh_ = new wxButton(window, kIdChartRefresh, wxString::FromUTF8("\xE2\x9F\xB3"), wxDefaultPosition,
                            wxSize(24, 24), wxBU_EXACTFIT);
    refresh_->SetToolTip("Refresh the chart's contents");
    refresh_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRefreshButton(); });
    report_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent& e) { OnRowActivated(e.GetInt()); });
    report_->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& e) {
        const wxPoint at = report_->ScreenToClient(e.GetPosition());
        ShowContextMenu(report_->VirtualHitTest(at.y));
    });
    window->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        Layout();
        e.Skip();
    });
    ApplyTheme();
    Layout();
    if (hasRows_) RebuildChart();
    return true;
}

void CChartsBaseDlg::DestroyPane() {
    if (window_) window_->Destroy();
    ForgetWindow();
}

void CChartsBaseDlg::ForgetWindow() {
    window_ = nullptr;
    report_ = nullptr;
    summary_ = nullptr;
    refresh_ = nullptr;
}

void CChartsBaseDlg::ApplyTheme() {
    for (wxWindow* w : std::initializer_list<wxWindow*>{window_.get(), report_, summary_}) panes::ApplyPaneTheme(w);
}

void CChartsBaseDlg::Layout() {
    if (!window_ || !report_) return;
    const wxSize client = window_->GetClientSize();
    refresh_->SetSize(std::max(client.x - 1 - 24, 1), 1, 24, 24);
    const int summaryHeight = 3 * (summary_->GetCharHeight() + 8) + 4;
    const int reportHeight = std::max(client.y - 27 - summaryHeight, 1);
    report_->SetSize(0, 27, client.x, reportHeight);
    summary_->SetSize(0, 27 + reportHeight, client.x, summaryHeight);
    summary_->SetColumnWidth(0, std::max(client.x * 2 / 5, 50));
    summary_->SetColumnWidth(1, std::max(client.x * 3 / 5 - 8, 50));
    report_->Refresh();
}

void CChartsBaseDlg::ShowTransactions(const std::vector<RowEntry*>* rows, int32_t outgoing) {
    m_bOutgoing = outgoing;
    ids_.clear();
    givenRows_ = rows ? rows->size() : 0;
    if (rows)
        for (const RowEntry* row : *rows)
            ids_.push_back(row && row->record ? row->record->Id : 0);
    hasRows_ = true;
    RebuildChart();
}

void CChartsBaseDlg::ShowTransaction(RowEntry* row, int32_t outgoing) {
    std::vector<RowEntry*> rows;
    if (row && row->record) rows.push_back(row);
    ShowTransactions(&rows, outgoing);
}

bool CChartsBaseDlg::NeedsRefresh(const std::vector<RowEntry*>* rows, int32_t outgoing) {
    const size_t count = rows ? rows->size() : 0;
    return !hasRows_ || count != givenRows_ || outgoing != m_bOutgoing;
}

void CChartsBaseDlg::RebuildChart() {
    // The ids are resolved now: a transaction freed since the rows were
    // given counts as a row without a record (no bar, no group).
    std::vector<const TransactionRecord*> records;
    records.reserve(ids_.size());
    for (uint32_t id : ids_)
        records.push_back(id != 0 && host_.FindTransactionById ? host_.FindTransactionById(id) : nullptr);
    stats_ = ComputeChartStats(records);
    if (!report_) return;
    std::vector<ChartDrawRow> rows = FillChart(records);
    if (IsSortAscending())
        std::stable_sort(rows.begin(), rows.end(), [](const ChartDrawRow& a, const ChartDrawRow& b) {
            return a.Phase.Kind == kTimelineWhole && b.Phase.Kind == kTimelineWhole &&
                   a.Phase.Timings.sendStart < b.Phase.Timings.sendStart;
        });
    else
        std::stable_sort(rows.begin(), rows.end(),
                         [](const ChartDrawRow& a, const ChartDrawRow& b) { return a.Bar.Value > b.Bar.Value; });
    report_->SetRows(std::move(rows));
    summary_->DeleteAllItems();
    for (const ChartSummaryRow& row : BuildChartSummary(givenRows_, stats_)) {
        const long item = summary_->InsertItem(summary_->GetItemCount(), gui::WindowText(row.Label));
        summary_->SetItem(item, 1, FormatSummaryValue(row));
        wxFont bold = summary_->GetFont();
        bold.MakeBold();
        summary_->SetItemFont(item, bold);
    }
}

void CChartsBaseDlg::OnRowActivated(int row) {
    if (!report_ || row < 0 || static_cast<size_t>(row) >= report_->Rows().size()) return;
    const uint32_t id = report_->Rows()[static_cast<size_t>(row)].TransactionId;
    if (id == 0 || !host_.FindTransactionById || !host_.FindTransactionById(id)) return;
    if (host_.SelectTransaction) host_.SelectTransaction(id);
}

std::unique_ptr<wxMenu> CChartsBaseDlg::BuildContextMenu(int row, ChartRowTargets* targets) const {
    const int kind = GetHighlightKind();
    if (!report_ || kind == 0 || row < 0 || static_cast<size_t>(row) >= report_->Rows().size()) return nullptr;
    const ChartDrawRow& drawn = report_->Rows()[static_cast<size_t>(row)];
    const TransactionRecord* record = nullptr;
    if (drawn.TransactionId != 0) {
        record = host_.FindTransactionById ? host_.FindTransactionById(drawn.TransactionId) : nullptr;
        if (!record) return nullptr;  // gone since the rebuild
    }
    ChartRow chartRow;
    chartRow.Label = drawn.Label;
    chartRow.TransactionId = drawn.TransactionId;
    *targets = GetChartRowTargets(kind, chartRow, record);
    const std::vector<int> commands = BuildHighlightMenu(*targets);
    if (commands.empty()) return nullptr;
    auto highlight = std::make_unique<wxMenu>();
    for (int command : commands) {
        switch (command) {
            case 0: highlight->AppendSeparator(); break;
            case kChartHighlightUrl: highlight->Append(ChartMenuItemId(command), "Highlight URL"); break;
            case kChartHighlightDomain: highlight->Append(ChartMenuItemId(command), "Highlight Domain"); break;
            case kChartHighlightContentType: highlight->Append(ChartMenuItemId(command), "Highlight Content Type"); break;
            case kChartNewHighlightRule: highlight->Append(ChartMenuItemId(command), "New Highlight Rule..."); break;
            case kChartHighlightingRules: highlight->Append(ChartMenuItemId(command), "Highlighting Rules..."); break;
            default: break;
        }
    }
    auto menu = std::make_unique<wxMenu>();
    menu->AppendSubMenu(highlight.release(), "Highlight");
    return menu;
}

void CChartsBaseDlg::ShowContextMenu(int row) {
    ChartRowTargets targets;
    std::unique_ptr<wxMenu> menu = BuildContextMenu(row, &targets);
    if (!menu) return;
    RouteHighlightCommands(*menu, targets);
    report_->PopupMenu(menu.get());
}

void CChartsBaseDlg::RouteHighlightCommands(wxMenu& menu, const ChartRowTargets& targets) {
    menu.Bind(wxEVT_MENU, [this, targets](wxCommandEvent& e) {
        if (host_.Highlight) host_.Highlight(ChartCommandOfMenuItem(e.GetId()), targets);
    });
    for (wxMenuItem* item : menu.GetMenuItems())
        if (wxMenu* sub = item->GetSubMenu()) RouteHighlightCommands(*sub, targets);
}

void CChartsBaseDlg::OnRefreshButton() {
    if (host_.RefreshPane) host_.RefreshPane();
}

const char* CChartAggregateDlg::GetSettingsSection() const {
    switch (kind_) {
        case ChartKind::Sizes: return "Settings\\ChartSizes";
        case ChartKind::Durations: return "Settings\\ChartDurations";
        case ChartKind::Types: return "Settings\\ChartTypes";
        case ChartKind::Domains: return "Settings\\ChartDomains";
    }
    return "";
}

std::string CChartAggregateDlg::LabelColumnCaption() const {
    switch (kind_) {
        case ChartKind::Types: return "Content Type";
        case ChartKind::Domains: return "Domain";
        default: return "Url";
    }
}

std::string CChartAggregateDlg::BarColumnCaption() const {
    return kind_ == ChartKind::Durations ? "Duration" : "Size";
}

std::vector<ChartDrawRow> CChartAggregateDlg::FillChart(const std::vector<const TransactionRecord*>& records) {
    std::vector<ChartDrawRow> rows;
    for (ChartRow& row : BuildAggregateChart(kind_, records)) {
        ChartDrawRow drawn;
        drawn.Label = std::move(row.Label);
        drawn.LabelTooltip = std::move(row.LabelTooltip);
        drawn.TransactionId = row.TransactionId;
        drawn.Bar = std::move(row.Bar);
        rows.push_back(std::move(drawn));
    }
    return rows;
}

std::vector<ChartDrawRow> CChartTimelineDlg::FillChart(const std::vector<const TransactionRecord*>& records) {
    std::vector<ChartDrawRow> rows;
    for (TimelineRow& row : BuildTimelineRows(records, Stats())) {
        ChartDrawRow drawn;
        drawn.Label = row.Label;
        drawn.LabelTooltip = row.LabelTooltip;
        drawn.TransactionId = row.Kind == kTimelineWhole ? row.TransactionId : 0;
        drawn.Timeline = true;
        drawn.Phase = std::move(row);
        rows.push_back(std::move(drawn));
    }
    return rows;
}

std::unique_ptr<CChartsBaseDlg> CreateChartPane(ChartKind kind, ChartHost host) {
    return std::make_unique<CChartAggregateDlg>(kind, std::move(host));
}

std::unique_ptr<CChartsBaseDlg> CreateTimelinePane(ChartHost host) {
    return std::make_unique<CChartTimelineDlg>(std::move(host));
}

}  // namespace corvane
