#pragma once
// The chart panes: the largest and longest requests, the volume per content
// type and per domain, and the timeline of the selection, as rows of a label
// and a bar with the selection's figures pinned below. Rows name their
// transaction by its service id and resolve it whenever they draw, show a
// tooltip or answer a click, so a transaction freed since the last rebuild
// is simply not there.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/vlbox.h>
#include <wx/weakref.h>

#include "ui/views/analysis/ChartData.h"
#include "ui/views/core/PaneBase.h"

class wxBitmapButton;
class wxButton;
class wxListCtrl;
class wxMenu;
class wxPanel;

namespace corvane {

inline constexpr int kIdChartReport = 1065;
inline constexpr int kIdChartRefresh = 1212;

// What a chart asks of the main frame.
struct ChartHost {
    // The transaction of a service id, or null once it is gone.
    std::function<TransactionRecord*(uint32_t id)> FindTransactionById;
    // Select the transaction in the main grid.
    std::function<void(uint32_t id)> SelectTransaction;
    // The refresh button: the frame hands the chart its rows again.
    std::function<void()> RefreshPane;
    // A highlight command of the context menu with the row's texts.
    std::function<void(int command, const ChartRowTargets& targets)> Highlight;
};

// One drawn row: a bar of an aggregate chart or a timeline bar.
struct ChartDrawRow {
    std::string Label;
    std::string LabelTooltip;
    uint32_t TransactionId = 0;
    bool Timeline = false;
    ChartBar Bar;           // aggregate charts
    TimelineRow Phase;      // the timeline
};

// The report: rows of a label cell and a bar cell, drawn as they are shown.
class CChartsReportControl final : public wxVListBox {
public:
    CChartsReportControl(wxWindow* parent, int id, const ChartHost& host);
    void SetRows(std::vector<ChartDrawRow> rows);
    const std::vector<ChartDrawRow>& Rows() const { return rows_; }
    // Where the bar of a row goes in a cell of this width, for tests.
    int LabelColumnWidth() const;
    // The label as the row draws it: fitted to the label column.
    std::string ShownLabel(size_t row) const;
    // The tooltip over a point of a row.
    std::string TooltipAt(size_t row, int x) const;
    // False when the row names a transaction that is gone.
    bool RowAlive(size_t row) const;

private:
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
    wxCoord OnMeasureItem(size_t n) const override;
    std::string ShownLabel(wxDC& dc, const ChartDrawRow& row) const;
    void OnMotion(wxMouseEvent& event);

    const ChartHost& host_;
    std::vector<ChartDrawRow> rows_;
    int tooltipRow_ = -1;
    bool tooltipOnLabel_ = false;
};

class CChartsBaseDlg : public CPaneBase {
public:
    explicit CChartsBaseDlg(ChartHost host);
    ~CChartsBaseDlg() override;

    bool CreatePane(wxWindow* parent, const std::string& title, int id) override;
    void DestroyPane() override;
    void ShowTransactions(const std::vector<RowEntry*>* rows, int32_t outgoing) override;
    void ShowTransaction(RowEntry* row, int32_t outgoing) override;
    bool NeedsRefresh(const std::vector<RowEntry*>* rows, int32_t outgoing) override;

    virtual const char* GetSettingsSection() const = 0;
    virtual bool IsSortAscending() const { return false; }
    virtual int GetHighlightKind() const { return 0; }
    virtual std::string BarColumnCaption() const = 0;
    virtual std::string LabelColumnCaption() const { return "Url"; }
    void ApplyTheme();

    // Resolves the stored ids and fills the chart anew.
    void RebuildChart();
    // A double-click on a data row.
    void OnRowActivated(int row);
    // The Highlight menu of a row, built in code; null when the row offers
    // nothing to highlight.
    std::unique_ptr<wxMenu> BuildContextMenu(int row, ChartRowTargets* targets) const;
    // The menu's commands go to the frame's highlight handler with the
    // row's texts; a popup menu reports a submenu's item to that submenu.
    void RouteHighlightCommands(wxMenu& menu, const ChartRowTargets& targets);
    void OnRefreshButton();

    wxPanel* Window() const { return window_.get(); }
    CChartsReportControl* Report() const { return report_; }
    wxListCtrl* SummaryRows() const { return summary_; }
    const ChartStats& Stats() const { return stats_; }

protected:
    virtual std::vector<ChartDrawRow> FillChart(const std::vector<const TransactionRecord*>& records) = 0;

    ChartHost host_;

private:
    void Layout();
    void ForgetWindow();
    void ShowContextMenu(int row);

    wxWeakRef<wxPanel> window_;
    CChartsReportControl* report_ = nullptr;
    wxListCtrl* summary_ = nullptr;
    wxButton* refresh_ = nullptr;
    std::vector<uint32_t> ids_;     // the rows given, by service id (0: a row without a record)
    size_t givenRows_ = 0;
    bool hasRows_ = false;
    ChartStats stats_;
};

// The size, duration, content type and domain charts.
class CChartAggregateDlg final : public CChartsBaseDlg {
public:
    CChartAggregateDlg(ChartKind kind, ChartHost host) : CChartsBaseDlg(std::move(host)), kind_(kind) {}
    const char* GetSettingsSection() const override;
    int GetHighlightKind() const override { return corvane::GetHighlightKind(kind_); }
    std::string BarColumnCaption() const override;
    std::string LabelColumnCaption() const override;
    ChartKind Kind() const { return kind_; }

protected:
    std::vector<ChartDrawRow> FillChart(const std::vector<const TransactionRecord*>& records) override;

private:
    ChartKind kind_;
};

class CChartTimelineDlg final : public CChartsBaseDlg {
public:
    explicit CChartTimelineDlg(ChartHost host) : CChartsBaseDlg(std::move(host)) {}
    const char* GetSettingsSection() const override { return "Settings\\ChartTimeline"; }
    bool IsSortAscending() const override { return true; }
    std::string BarColumnCaption() const override { return "Timeline"; }

protected:
    std::vector<ChartDrawRow> FillChart(const std::vector<const TransactionRecord*>& records) override;
};

// The toolkit's menus take item ids below 32767, the highlight commands are
// above it: a menu item carries the command moved into the toolkit's range.
int ChartMenuItemId(int command);
int ChartCommandOfMenuItem(int itemId);

std::unique_ptr<CChartsBaseDlg> CreateChartPane(ChartKind kind, ChartHost host);
std::unique_ptr<CChartsBaseDlg> CreateTimelinePane(ChartHost host);

}  // namespace corvane
