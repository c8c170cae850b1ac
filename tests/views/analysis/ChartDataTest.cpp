#include "ui/views/analysis/ChartData.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "ui/model/TransactionRecord.h"

namespace corvane {
namespace {

struct Spec {
    uint32_t id;
    const char* url;
    const char* host;
    const char* type;
    int client;
    TransactionTimings t;
    int requestBody;
    int responseBody;
};

std::unique_ptr<TransactionRecord> Make(const Spec& s) {
    auto r = std::make_unique<TransactionRecord>();
    r->Id = s.id;
    r->Url = s.url;
    r->Scheme = "https";
    r->ServerName = s.host;
    r->ResponseContentType = s.type;
    r->IsClient = s.client;
    r->Timings = s.t;
    r->Request.ContentSizeRaw = s.requestBody;
    r->Response.ContentSizeRaw = s.responseBody;
    return r;
}

class ChartDataTest : public ::testing::Test {
protected:
    void Add(const Spec& s) { owned_.push_back(Make(s)); }
    std::vector<const TransactionRecord*> Records() const {
        std::vector<const TransactionRecord*> out;
        for (const auto& r : owned_) out.push_back(r.get());
        return out;
    }
    std::vector<std::unique_ptr<TransactionRecord>> owned_;
};

TEST_F(ChartDataTest, StatsAndAggregateCharts) {
    Add({1, "https://a.test/1", "a.test", "text/html", 1, {0, 0, 1000, 1010, 1100, 1300, 0, 0}, 0, 2048});
    Add({2, "https://b.test/2", "b.test", "Text/HTML", 0, {900, 950, 1200, 1210, 1250, 1900, 0, 0}, 1024, 0});
    Add({3, "https://a.test/3", "a.test", "", 1, {0, 0, 1500, 1501, 1600, 1700, 0, 0}, 0, 4096});
    Add({4, "https://c.test/pending", "c.test", "x", 1, {0, 0, 800, 0, 0, 0, 0, 0}, 0, 999999});
    owned_.insert(owned_.begin() + 1, nullptr);  // a grid row without a record
    ChartStats s = ComputeChartStats(Records());
    EXPECT_EQ(s.EarliestSendStart, 1000);
    EXPECT_EQ(s.LatestReceiveEnd, 1900);
    EXPECT_EQ(s.LargestSize, 4096);
    EXPECT_EQ(s.LongestDurationMs, 700);
    EXPECT_EQ(s.TotalSize, 2048 + 1024 + 4096);

    std::vector<ChartRow> sizes = BuildAggregateChart(ChartKind::Sizes, Records());
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[0].TransactionId, 1u);
    EXPECT_EQ(sizes[0].Label, "https://a.test/1");
    EXPECT_EQ(sizes[0].Bar.Max, 4096);
    EXPECT_EQ(FormatBarLabel(sizes[0].Bar), "2.0 kb");

    std::vector<ChartRow> durations = BuildAggregateChart(ChartKind::Durations, Records());
    ASSERT_EQ(durations.size(), 2u);  // the incoming one has no bar
    EXPECT_EQ(durations[0].Bar.Value, 300);
    EXPECT_EQ(durations[0].Bar.Max, 700);
    EXPECT_EQ(FormatBarLabel(durations[0].Bar), "300 ms");

    std::vector<ChartRow> types = BuildAggregateChart(ChartKind::Types, Records());
    ASSERT_EQ(types.size(), 3u);  // case differs: two groups, plus "[empty]"
    EXPECT_EQ(types[0].Label, "text/html");
    EXPECT_EQ(types[1].Label, "Text/HTML");
    EXPECT_EQ(types[2].Label, "[empty]");
    EXPECT_EQ(types[0].TransactionId, 0u);

    std::vector<ChartRow> domains = BuildAggregateChart(ChartKind::Domains, Records());
    ASSERT_EQ(domains.size(), 2u);
    EXPECT_EQ(domains[0].Label, "a.test");  // first seen first
    EXPECT_EQ(domains[0].Bar.Count, 2);
    EXPECT_EQ(domains[0].Bar.Value, 6144);
    EXPECT_EQ(FormatBarLabel(domains[0].Bar), "6.0 kb (2)");
    EXPECT_EQ(domains[0].Bar.Max, 6144);

    std::vector<ChartSummaryRow> summary = BuildChartSummary(Records().size(), s);
    ASSERT_EQ(summary.size(), 3u);
    EXPECT_EQ(summary[0].Value, 5);  // every row counts, with or without a response
    EXPECT_DOUBLE_EQ(summary[1].Value, 0.9);
    EXPECT_DOUBLE_EQ(summary[2].Value, 7168 / 1024.0);
}

TEST_F(ChartDataTest, NoRowsGiveOnlyTheSummary) {
    EXPECT_TRUE(BuildAggregateChart(ChartKind::Domains, {}).empty());
    std::vector<ChartSummaryRow> summary = BuildChartSummary(0, ComputeChartStats({}));
    EXPECT_EQ(summary[0].Value, 0);
    EXPECT_EQ(summary[1].Value, 0);
    EXPECT_EQ(summary[2].Value, 0);
}

TEST_F(ChartDataTest, SizesPastTwoGigabytesAreSummedIn64Bits) {
    Add({1, "u", "h", "t", 1, {0, 0, 1, 2, 3, 4, 0, 0}, INT_MAX, INT_MAX});
    Add({2, "v", "h", "t", 1, {0, 0, 1, 2, 3, 4, 0, 0}, INT_MAX, 0});
    ChartStats s = ComputeChartStats(Records());
    EXPECT_EQ(s.LargestSize, int64_t{2} * INT_MAX);
    EXPECT_EQ(s.TotalSize, int64_t{3} * INT_MAX);
    EXPECT_EQ(BuildAggregateChart(ChartKind::Domains, Records())[0].Bar.Value, int64_t{3} * INT_MAX);
}

TEST(ChartBarTest, Geometry) {
    struct Case {
        const char* name;
        int64_t min, range, from, to;
        BarSpan span;
    } cases[] = {
        {"half", 0, 1000, 0, 500, {10, 110}},
        {"zero_range_fills", 0, 0, 0, 0, {10, 210}},
        {"offset_scale", 1000, 2000, 1500, 3000, {60, 210}},
        {"starts_before_the_scale", 1000, 1000, 500, 1500, {10, 110}},
        {"ends_past_the_scale", 0, 100, 50, 400, {110, 210}},
        {"huge_values", 0, int64_t{1} << 62, int64_t{1} << 61, int64_t{1} << 62, {110, 210}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetBarSpan(10, 200, c.min, c.range, c.from, c.to), c.span);
    }
}

TEST_F(ChartDataTest, Tooltips) {
    Add({1, "u", "h", "t", 1, {100, 150, 200, 260, 250, 400, 0, 0}, 512, 2048});
    owned_[0]->Request.HeaderText = std::string(1024, 'h');
    EXPECT_EQ(FormatSizeTooltip(*owned_[0]),
              "Request header: 1.000 kb\nRequest content: 0.500 kb\nResponse header: 0.000 kb\n"
              "Response content: 2.000 kb\nTotal: 3.500 kb");
    EXPECT_EQ(FormatDurationTooltip(*owned_[0]), "Connection: 50 ms\nSend: 60 ms\nWait: no wait\nReceive: 150 ms");
}

TEST_F(ChartDataTest, HighlightMenus) {
    Add({1, "https://a.test/x?y", "a.test:8443", "t", 1, {}, 0, 0});
    ChartRow row;
    row.TransactionId = 1;
    ChartRowTargets sizeTargets = GetChartRowTargets(GetHighlightKind(ChartKind::Sizes), row, owned_[0].get());
    EXPECT_EQ(sizeTargets.Domain, "a.test:8443");
    EXPECT_FALSE(sizeTargets.Url.empty());
    EXPECT_EQ(BuildHighlightMenu(sizeTargets),
              (std::vector<int>{kChartHighlightUrl, kChartHighlightDomain, 0, kChartNewHighlightRule, kChartHighlightingRules}));
    // The transaction is gone: the row's URL text is used.
    row.Label = "https://gone.test/";
    EXPECT_EQ(GetChartRowTargets(1, row, nullptr).Url, "https://gone.test/");
    row.Label = "a.test";
    EXPECT_EQ(BuildHighlightMenu(GetChartRowTargets(GetHighlightKind(ChartKind::Domains), row, nullptr)),
              (std::vector<int>{kChartHighlightDomain, 0, kChartNewHighlightRule, kChartHighlightingRules}));
    row.Label = "[empty]";
    EXPECT_TRUE(BuildHighlightMenu(GetChartRowTargets(3, row, nullptr)).empty());
    EXPECT_TRUE(BuildHighlightMenu(GetChartRowTargets(0, row, nullptr)).empty());
}

TEST_F(ChartDataTest, TimelineOfOneTransaction) {
    struct Case {
        const char* name;
        TransactionTimings t;
        int client;
        std::vector<std::string> labels;
    } cases[] = {
        {"new_connection", {100, 150, 160, 200, 300, 400, 0, 0}, 1,
         {"Connecting", "Waiting", "Sending", "Waiting", "Receiving"}},
        {"reused_connection", {100, 100, 100, 200, 300, 400, 0, 0}, 1, {"Sending", "Waiting", "Receiving"}},
        {"incoming", {100, 150, 160, 200, 300, 400, 0, 0}, 0, {}},
        {"no_response", {100, 150, 160, 200, 0, 0, 0, 0}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owned_.clear();
        Add({1, "u", "h", "t", c.client, c.t, 0, 0});
        std::vector<TimelineRow> rows = BuildTimelineRows(Records(), ComputeChartStats(Records()));
        std::vector<std::string> labels;
        for (const TimelineRow& r : rows) labels.push_back(r.Label);
        EXPECT_EQ(labels, c.labels);
        for (const TimelineRow& r : rows) {
            EXPECT_EQ(r.Min, c.t.conStart);
            EXPECT_EQ(r.Max, c.t.recvEnd);
        }
    }
}

TEST(TimelineDrawingTest, Phases) {
    TimelineRow row;
    row.Timings = {100, 150, 160, 260, 250, 400, 0, 0};  // the response began before the request was sent
    struct Case {
        int kind;
        std::vector<TimelineFill> fills;
        const char* label;
    } cases[] = {
        {kTimelineConnecting, {{100, 150, 0x5283DF}}, "50 ms"},
        {kTimelineConnectedWait, {{150, 160, 0xB9B19B}}, "10 ms"},
        {kTimelineSending, {{160, 260, 0xD49E31}}, "100 ms"},
        {kTimelineWaiting, {}, "no wait"},
        {kTimelineReceiving, {{250, 400, 0x3DC755}}, "150 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        row.Kind = c.kind;
        TimelineDrawing d = DescribeTimelineRow(row);
        EXPECT_EQ(d.Fills, c.fills);
        EXPECT_EQ(d.Label, c.label);
    }
    row.Timings = {0, 0, 500, 400, 600, 700, 0, 0};
    row.Kind = kTimelineSending;
    EXPECT_TRUE(DescribeTimelineRow(row).Fills.empty());
    EXPECT_EQ(DescribeTimelineRow(row).Label, "");
}

TEST_F(ChartDataTest, TimelineOfSeveralTransactions) {
    Add({1, "https://a/1", "a", "t", 1, {0, 0, 1000, 1010, 1100, 1300, 0, 0}, 0, 0});
    Add({2, "https://a/2", "a", "t", 1, {1150, 1190, 1200, 1210, 1250, 1900, 0, 0}, 0, 0});
    Add({3, "https://a/3", "a", "t", 0, {0, 0, 900, 910, 950, 2000, 0, 0}, 0, 0});
    // The incoming one does not chart but sets the scale's start.
    std::vector<const TransactionRecord*> records = Records();
    ChartStats stats = ComputeChartStats({records[0], records[1]});
    std::vector<TimelineRow> rows = BuildTimelineRows(records, stats);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].TransactionId, 2u);
    EXPECT_EQ(rows[1].Min, 1000);
    EXPECT_EQ(rows[1].Max, 1900);
    EXPECT_EQ(rows[1].Duration, 750);
    EXPECT_TRUE(rows[1].Tooltip.ends_with("Total: 750 ms\n-----\nOffset: 200 ms")) << rows[1].Tooltip;
    TimelineDrawing d = DescribeTimelineRow(rows[1]);
    ASSERT_EQ(d.Fills.size(), 4u);
    EXPECT_EQ(d.Fills[0], (TimelineFill{1150, 1900, 0xB9B19B}));
    EXPECT_EQ(d.Label, "750 ms");
    // Its bar starts 200 ms of 900 to the right; its connection, begun
    // before the scale, is clipped to the bar area's start.
    EXPECT_EQ(GetBarSpan(0, 900, rows[1].Min, rows[1].Max - rows[1].Min, 1200, 1900), (BarSpan{200, 900}));
    // A record on a connection opened before the earliest send start.
    EXPECT_EQ(GetBarSpan(50, 900, 1200, 700, 1150, 1190).Left, 50);
}

}  // namespace
}  // namespace corvane
