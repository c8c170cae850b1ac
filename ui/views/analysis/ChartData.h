#pragma once
// What the chart panes draw, without windows: the selection's figures, the
// rows and bars of the size, duration, type and domain charts and of the
// timeline, their labels and tooltips, the bar geometry and the highlight
// menu. Rows name their transaction by its service id; the pane resolves
// the id when it draws or answers a click, so a transaction freed meanwhile
// is simply gone.

#include <cstdint>
#include <string>
#include <vector>

#include "ipc/IpcRecords.h"

namespace corvane {

struct TransactionRecord;

// The tooltip of a row that stands for one transaction.
inline constexpr char kSelectTransactionTip[] = "Double-click to select this transaction in the main grid.";

struct ChartStats {
    int64_t EarliestSendStart = 0;
    int64_t LatestReceiveEnd = 0;
    int64_t LargestSize = 0;
    int64_t LongestDurationMs = 0;
    int64_t TotalSize = 0;
};
ChartStats ComputeChartStats(const std::vector<const TransactionRecord*>& records);

struct ChartBar {
    int64_t Value = 0;
    int Count = 0;
    int Mode = 0;  // 0: value / 1024 and the count; 1: the value
    std::string Format;
    int64_t Min = 0;
    int64_t Max = 0;
    std::string Tooltip;
    int64_t Range() const { return Max - Min; }
};

struct ChartRow {
    std::string Label;
    std::string LabelTooltip;
    uint32_t TransactionId = 0;  // 0: the row stands for a group, not a transaction
    ChartBar Bar;
};

enum class ChartKind { Sizes, Durations, Types, Domains };

// Groups in the order their keys first appear.
struct ChartGroup {
    std::string Key;
    int64_t Size = 0;
    int Count = 0;
};

std::vector<ChartRow> BuildAggregateChart(ChartKind kind, const std::vector<const TransactionRecord*>& records);

struct ChartSummaryRow {
    std::string Label;
    double Value = 0;
    std::string Format;
};
std::vector<ChartSummaryRow> BuildChartSummary(size_t rowCount, const ChartStats& stats);

std::string FormatBarLabel(const ChartBar& bar);
std::string FormatSizeTooltip(const TransactionRecord& record);
std::string FormatDurationTooltip(const TransactionRecord& record);

// Horizontal extent of a bar in its area, clipped to the area.
struct BarSpan {
    int Left = 0;
    int Right = 0;
    bool operator==(const BarSpan&) const = default;
};
BarSpan GetBarSpan(int areaLeft, int areaWidth, int64_t min, int64_t range, int64_t from, int64_t to);

// Highlight menu of a chart row: commands in order, 0 for a separator.
inline constexpr int kChartHighlightUrl = 33393;
inline constexpr int kChartHighlightDomain = 33394;
inline constexpr int kChartHighlightContentType = 33396;
inline constexpr int kChartNewHighlightRule = 33401;
inline constexpr int kChartHighlightingRules = 33375;
struct ChartRowTargets {
    std::string Url;
    std::string Domain;
    std::string ContentType;
};
int GetHighlightKind(ChartKind kind);
ChartRowTargets GetChartRowTargets(int highlightKind, const ChartRow& row, const TransactionRecord* record);
// Empty when the row offers nothing to highlight.
std::vector<int> BuildHighlightMenu(const ChartRowTargets& targets);

// The timeline.
enum TimelineKind : int {
    kTimelineWhole = 0,
    kTimelineConnecting = 1,
    kTimelineConnectedWait = 2,
    kTimelineSending = 3,
    kTimelineWaiting = 4,
    kTimelineReceiving = 5,
};
struct TimelineRow {
    std::string Label;
    std::string LabelTooltip;
    uint32_t TransactionId = 0;
    int Kind = kTimelineWhole;
    TransactionTimings Timings;
    int64_t Min = 0;  // the bar's scale
    int64_t Max = 0;
    int64_t Duration = 0;  // kind 0: receive end minus the transaction's start
    std::string Tooltip;
};
int64_t TransactionStart(const TransactionTimings& t);
std::vector<TimelineRow> BuildTimelineRows(const std::vector<const TransactionRecord*>& records,
                                           const ChartStats& stats);
std::string FormatTimelineTooltip(const TransactionRecord& record, int64_t earliestSendStart);

// One fill of a timeline bar, in scale units, with its colour.
struct TimelineFill {
    int64_t From = 0;
    int64_t To = 0;
    uint32_t Colour = 0;  // COLORREF
    bool operator==(const TimelineFill&) const = default;
};
struct TimelineDrawing {
    std::vector<TimelineFill> Fills;
    std::string Label;
    int64_t LabelAfter = 0;  // the label is placed after this position
};
TimelineDrawing DescribeTimelineRow(const TimelineRow& row);

}  // namespace corvane
