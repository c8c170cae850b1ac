#include "ui/views/analysis/ChartData.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <unordered_map>

#include "ui/model/HttpText.h"
#include "ui/model/TransactionRecord.h"

namespace corvane {
namespace {

constexpr char kEmptyKey[] = "[empty]";
constexpr const char* kSelectTip = kSelectTransactionTip;
constexpr uint32_t kColourWhole = 0xB9B19B;
constexpr uint32_t kColourConnecting = 0x5283DF;
constexpr uint32_t kColourSending = 0xD49E31;
constexpr uint32_t kColourReceiving = 0x3DC755;

std::string Kb(int64_t bytes) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.3f kb", static_cast<double>(bytes) / 1024.0);
    return buf;
}

std::string Ms(int64_t ms) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%" PRId64 " ms", ms);
    return buf;
}

std::string Wait(const TransactionTimings& t) {
    const int64_t wait = t.recvStart - t.sendEnd;
    return wait > 0 ? Ms(wait) : "no wait";
}

int64_t DurationMs(const TransactionRecord& r) { return static_cast<int64_t>(GetTransactionDuration(&r) * 1000.0); }

bool IsSet(const std::string& target) { return !target.empty() && target != kEmptyKey; }

ChartRow TransactionRow(const TransactionRecord& r) {
    ChartRow row;
    row.Label = r.Url;
    row.LabelTooltip = kSelectTip;
    row.TransactionId = r.Id;
    return row;
}

}  // namespace

ChartStats ComputeChartStats(const std::vector<const TransactionRecord*>& records) {
    ChartStats s;
    for (const TransactionRecord* r : records) {
        if (!r || r->Timings.recvEnd == 0) continue;
        const int64_t size = RecordByteSize64(*r);
        if (r->Timings.sendStart != 0 && (s.EarliestSendStart == 0 || r->Timings.sendStart < s.EarliestSendStart))
            s.EarliestSendStart = r->Timings.sendStart;
        s.LatestReceiveEnd = std::max(s.LatestReceiveEnd, r->Timings.recvEnd);
        s.LargestSize = std::max(s.LargestSize, size);
        s.LongestDurationMs = std::max(s.LongestDurationMs, DurationMs(*r));
        s.TotalSize += size;
    }
    return s;
}

std::vector<ChartRow> BuildAggregateChart(ChartKind kind, const std::vector<const TransactionRecord*>& records) {
    const ChartStats stats = ComputeChartStats(records);
    std::vector<ChartRow> rows;
    if (kind == ChartKind::Sizes || kind == ChartKind::Durations) {
        for (const TransactionRecord* r : records) {
            if (!r || r->Timings.recvEnd == 0) continue;
            if (kind == ChartKind::Durations && !r->IsClient) continue;
            ChartRow row = TransactionRow(*r);
            if (kind == ChartKind::Sizes) {
                row.Bar = {RecordByteSize64(*r), 0, 0, "%.1f kb", 0, stats.LargestSize, FormatSizeTooltip(*r)};
            } else {
                row.Bar = {DurationMs(*r), 0, 1, "%" PRId64 " ms", 0, stats.LongestDurationMs, FormatDurationTooltip(*r)};
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }
    std::vector<ChartGroup> groups;
    std::unordered_map<std::string, size_t> index;
    for (const TransactionRecord* r : records) {
        if (!r || r->Timings.recvEnd == 0) continue;
        std::string key = kind == ChartKind::Types ? r->ResponseContentType : r->ServerName;
        if (key.empty()) key = kEmptyKey;
        auto [it, added] = index.try_emplace(key, groups.size());
        if (added) groups.push_back(ChartGroup{key, 0, 0});
        ChartGroup& g = groups[it->second];
        g.Size += RecordByteSize64(*r);
        ++g.Count;
    }
    int64_t largest = 0;
    for (const ChartGroup& g : groups) largest = std::max(largest, g.Size);
    for (ChartGroup& g : groups) {
        ChartRow row;
        row.Label = std::move(g.Key);
        row.Bar = {g.Size, g.Count, 0, "%.1f kb (%d)", 0, largest, ""};
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<ChartSummaryRow> BuildChartSummary(size_t rowCount, const ChartStats& stats) {
    return {
        {"Selected items", static_cast<double>(rowCount), "%.0f"},
        {"Total duration (s)", static_cast<double>(stats.LatestReceiveEnd - stats.EarliestSendStart) / 1000.0, "%.3f"},
        {"Total size (KB)", static_cast<double>(stats.TotalSize) / 1024.0, "%.3f"},
    };
}

std::string FormatBarLabel(const ChartBar& bar) {
    char buf[128];
    if (bar.Mode == 1) {
        std::snprintf(buf, sizeof(buf), "%" PRId64 " ms", bar.Value);
    } else if (bar.Count > 0 && bar.Format.find("%d") != std::string::npos) {
        std::snprintf(buf, sizeof(buf), "%.1f kb (%d)", static_cast<double>(bar.Value) / 1024.0, bar.Count);
    } else {
        std::snprintf(buf, sizeof(buf), "%.1f kb", static_cast<double>(bar.Value) / 1024.0);
    }
    return buf;
}

std::string FormatSizeTooltip(const TransactionRecord& r) {
    return "Request header: " + Kb(static_cast<int64_t>(r.Request.HeaderText.size())) +
           "\nRequest content: " + Kb(r.Request.ContentSizeRaw) +
           "\nResponse header: " + Kb(static_cast<int64_t>(r.Response.HeaderText.size())) +
           "\nResponse content: " + Kb(r.Response.ContentSizeRaw) + "\nTotal: " + Kb(RecordByteSize64(r));
}

std::string FormatDurationTooltip(const TransactionRecord& r) {
    const TransactionTimings& t = r.Timings;
    return "Connection: " + Ms(t.conEnd - t.conStart) + "\nSend: " + Ms(t.sendEnd - t.sendStart) +
           "\nWait: " + Wait(t) + "\nReceive: " + Ms(t.recvEnd - t.recvStart);
}

BarSpan GetBarSpan(int areaLeft, int areaWidth, int64_t min, int64_t range, int64_t from, int64_t to) {
    if (areaWidth <= 0) return {areaLeft, areaLeft};
    if (range <= 0) return {areaLeft, areaLeft + areaWidth};
    auto at = [&](int64_t v) {
        const __int128 offset = static_cast<__int128>(v - min) * areaWidth / range;
        // A bar that starts before the scale or ends past it stays in its cell.
        const __int128 clipped = std::clamp<__int128>(offset, 0, areaWidth);
        return areaLeft + static_cast<int>(clipped);
    };
    return {at(from), at(to)};
}

int GetHighlightKind(ChartKind kind) {
    switch (kind) {
        case ChartKind::Sizes:
        case ChartKind::Durations: return 1;
        case ChartKind::Domains: return 2;
        case ChartKind::Types: return 3;
    }
    return 0;
}

ChartRowTargets GetChartRowTargets(int highlightKind, const ChartRow& row, const TransactionRecord* record) {
    ChartRowTargets t;
    if (highlightKind == 1) {
        if (record) {
            t.Url = GetUrlSchemeHost(record);
            t.Domain = record->ServerName;
        } else {
            t.Url = row.Label;
        }
    } else if (highlightKind == 2) {
        t.Domain = row.Label;
    } else if (highlightKind == 3) {
        t.ContentType = row.Label;
    }
    return t;
}

std::vector<int> BuildHighlightMenu(const ChartRowTargets& targets) {
    std::vector<int> items;
    if (IsSet(targets.Url)) items.push_back(kChartHighlightUrl);
    if (IsSet(targets.Domain)) items.push_back(kChartHighlightDomain);
    if (IsSet(targets.ContentType)) items.push_back(kChartHighlightContentType);
    if (items.empty()) return items;
    items.push_back(0);
    items.push_back(kChartNewHighlightRule);
    items.push_back(kChartHighlightingRules);
    return items;
}

int64_t TransactionStart(const TransactionTimings& t) { return t.conStart != 0 ? t.conStart : t.sendStart; }

std::vector<TimelineRow> BuildTimelineRows(const std::vector<const TransactionRecord*>& records,
                                           const ChartStats& stats) {
    std::vector<TimelineRow> rows;
    auto charted = [](const TransactionRecord* r) { return r && r->IsClient && r->Timings.recvEnd != 0; };
    if (records.size() == 1) {
        const TransactionRecord* r = records.front();
        if (!charted(r)) return rows;
        const TransactionTimings& t = r->Timings;
        auto phase = [&](const char* name, int kind) {
            TimelineRow row;
            row.Label = name;
            row.Kind = kind;
            row.Timings = t;
            row.Min = TransactionStart(t);
            row.Max = t.recvEnd;
            rows.push_back(std::move(row));
        };
        if (t.conEnd != t.conStart) {
            phase("Connecting", kTimelineConnecting);
            phase("Waiting", kTimelineConnectedWait);
        }
        phase("Sending", kTimelineSending);
        phase("Waiting", kTimelineWaiting);
        phase("Receiving", kTimelineReceiving);
        return rows;
    }
    for (const TransactionRecord* r : records) {
        if (!charted(r)) continue;
        TimelineRow row;
        row.Label = r->Url;
        row.LabelTooltip = kSelectTip;
        row.TransactionId = r->Id;
        row.Kind = kTimelineWhole;
        row.Timings = r->Timings;
        row.Min = stats.EarliestSendStart;
        row.Max = stats.LatestReceiveEnd;
        row.Duration = r->Timings.recvEnd - TransactionStart(r->Timings);
        row.Tooltip = FormatTimelineTooltip(*r, stats.EarliestSendStart);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string FormatTimelineTooltip(const TransactionRecord& r, int64_t earliestSendStart) {
    const TransactionTimings& t = r.Timings;
    return FormatDurationTooltip(r) + "\nTotal: " + Ms(t.recvEnd - TransactionStart(t)) +
           "\n-----\nOffset: " + Ms(t.sendStart - earliestSendStart);
}

TimelineDrawing DescribeTimelineRow(const TimelineRow& row) {
    const TransactionTimings& t = row.Timings;
    TimelineDrawing d;
    if (row.Kind == kTimelineWhole) {
        d.Fills = {{TransactionStart(t), t.recvEnd, kColourWhole},
                   {t.conStart, t.conEnd, kColourConnecting},
                   {t.sendStart, t.sendEnd, kColourSending},
                   {t.recvStart, t.recvEnd, kColourReceiving}};
        d.Label = Ms(row.Duration);
        d.LabelAfter = t.recvEnd;
        return d;
    }
    int64_t from = 0, to = 0;
    uint32_t colour = kColourWhole;
    bool waiting = false;
    switch (row.Kind) {
        case kTimelineConnecting: from = t.conStart; to = t.conEnd; colour = kColourConnecting; break;
        case kTimelineConnectedWait: from = t.conEnd; to = t.sendStart; waiting = true; break;
        case kTimelineSending: from = t.sendStart; to = t.sendEnd; colour = kColourSending; break;
        case kTimelineWaiting: from = t.sendEnd; to = t.recvStart; waiting = true; break;
        case kTimelineReceiving: from = t.recvStart; to = t.recvEnd; colour = kColourReceiving; break;
        default: return d;
    }
    if (to < from) {
        if (waiting) {
            d.Label = "no wait";
            d.LabelAfter = to;
        }
        return d;
    }
    d.Fills = {{from, to, colour}};
    d.Label = Ms(to - from);
    d.LabelAfter = to;
    return d;
}

}  // namespace corvane
