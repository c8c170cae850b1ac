#include "ui/grids/TrafficGrid.h"

#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/grids/GridText.h"
#include "ui/grids/Highlighting.h"
#include "ui/model/TransactionRecord.h"
#include "ui/toolkit/NumberScan.h"

namespace corvane {
namespace {

std::unique_ptr<TransactionRecord> MakeRecord(uint32_t id, bool client) {
    auto r = std::make_unique<TransactionRecord>();
    r->Id = id;
    r->IsClient = client ? 1 : 0;
    r->ClientId = 100 + id;
    r->ServerId = 200 + id;
    r->Method = "GET";
    r->Url = "https://api.example.com/v1/items?id=" + std::to_string(id);
    r->ServerName = "api.example.com";
    r->IpAddr = "127.0.0.1";
    r->User = "alice";
    r->App = "curl x86";
    r->StatusCode = "200";
    r->ResponseContentType = "application/json";
    r->Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
    r->Response.ContentSizeRaw = 1536;
    r->Timings.sendStart = 11'000;
    r->Timings.recvEnd = 12'500;
    return r;
}

std::vector<std::string> Captions(const TrafficGrid& grid) {
    std::vector<std::string> out;
    for (const ReportColumn& c : grid.Grid().Model().Columns()) out.push_back(c.Caption);
    return out;
}

TEST(TrafficGridColumns, TablesInCreationOrder) {
    TrafficGrid outgoing(TrafficGridKind::Outgoing);
    EXPECT_EQ(Captions(outgoing),
              (std::vector<std::string>{"", "#", "Offset", "Duration", "Method", "Version", "Url", "Status", "Type",
                                        "Size", "Speed", "Application", "Domain", "IP Address", "User",
                                        "Type Category (internal)"}));
    TrafficGrid incoming(TrafficGridKind::Incoming);
    EXPECT_EQ(Captions(incoming),
              (std::vector<std::string>{"", "#", "Method", "Version", "Url", "Type", "Status", "Size", "User",
                                        "Application", "IP Address", "Type Category (internal)"}));
    EXPECT_EQ(incoming.ColumnByField(GridField::Domain), -1);
    EXPECT_EQ(incoming.ColumnByField(GridField::Status), 6);
    EXPECT_EQ(outgoing.ColumnByField(GridField::Status), 7);
    // Every field, and numbers that name none, against the tables themselves.
    for (const TrafficGrid* grid : {&outgoing, &incoming}) {
        for (int32_t field = -1; field <= kLastGridField + 2; ++field) {
            int expected = -1;
            for (const TrafficColumnSpec& spec : grid->Columns())
                if (static_cast<int32_t>(spec.field) == field) expected = spec.item;
            EXPECT_EQ(grid->ColumnByField(static_cast<GridField>(field)), expected) << "field " << field;
        }
    }

    const ReportColumn* category = outgoing.Grid().Model().FindColumn(15);
    ASSERT_NE(category, nullptr);
    EXPECT_FALSE(category->Visible);
    EXPECT_FALSE(category->ShowInFieldChooser);
    EXPECT_TRUE(outgoing.Grid().ExactMatchColumns.count(15));
    EXPECT_TRUE(incoming.Grid().ExactMatchColumns.count(11));
    EXPECT_FALSE(outgoing.Grid().Model().FindColumn(0)->Sortable) << "the marker column";
    EXPECT_EQ(outgoing.Grid().Model().FindColumn(6)->Width, 360);
    EXPECT_EQ(outgoing.Grid().Model().FindColumn(9)->HeaderTooltip, "Size (KB)");
    EXPECT_EQ(outgoing.Grid().Model().FindColumn(7)->Alignment, ReportAlignment::Center);
    EXPECT_EQ(incoming.Grid().Model().FindColumn(6)->Alignment, ReportAlignment::Right) << "incoming status";
}

TEST(TrafficGridColumns, DefaultLayoutRestoresOrderOnlyForLayoutsZeroAndOne) {
    for (int layout : {0, 1, 2}) {
        SCOPED_TRACE(layout);
        TrafficGrid grid(TrafficGridKind::Outgoing);
        ReportModel& model = grid.Grid().Model();
        ASSERT_TRUE(model.MoveColumn(6, 1));
        model.FindColumn(6)->Width = 10;
        model.FindColumn(15)->Visible = true;
        grid.ApplyDefaultColumnLayout(layout);
        EXPECT_EQ(model.FindColumn(6)->Width, 360);
        EXPECT_FALSE(model.FindColumn(15)->Visible);
        EXPECT_EQ(model.ColumnPosition(6), layout <= 1 ? 6 : 1);
    }
    TrafficGrid incoming(TrafficGridKind::Incoming);
    ASSERT_TRUE(incoming.Grid().Model().MoveColumn(4, 1));
    incoming.ApplyDefaultColumnLayout(2);
    EXPECT_EQ(incoming.Grid().Model().ColumnPosition(4), 4) << "the incoming grid always moves its columns";
}

TEST(TrafficGridRows, EachGridTakesOnlyItsSide) {
    TrafficGrid outgoing(TrafficGridKind::Outgoing);
    TrafficGrid incoming(TrafficGridKind::Incoming);
    auto client = MakeRecord(1, true);
    auto server = MakeRecord(2, false);
    for (TrafficGrid* g : {&outgoing, &incoming}) {
        g->AddTransactionRow(*client, 0);
        g->AddTransactionRow(*server, 0);
    }
    EXPECT_EQ(outgoing.RowCount(), 1u);
    EXPECT_EQ(incoming.RowCount(), 1u);
    EXPECT_EQ(outgoing.GetCellText(outgoing.FindRecord(1), GridField::Number), "101") << "ClientId";
    EXPECT_EQ(incoming.GetCellText(incoming.FindRecord(2), GridField::Number), "202") << "ServerId";
    EXPECT_EQ(outgoing.FindRecord(2), nullptr);
    EXPECT_FALSE(outgoing.AddTransactionRow(*client, 0)) << "one row per transaction";
}

TEST(TrafficGridRows, RowsAreFoundByIdWhateverTheArrivalOrder) {
    TrafficGrid grid(TrafficGridKind::Outgoing);
    std::vector<std::unique_ptr<TransactionRecord>> records;
    for (uint32_t id : {5u, 9u, 3u, 7u, 1u}) {
        records.push_back(MakeRecord(id, true));
        ASSERT_TRUE(grid.AddTransactionRow(*records.back(), 0));
    }
    for (const auto& r : records) EXPECT_EQ(grid.FindRecord(r->Id)->Entry().record, r.get());
    EXPECT_EQ(grid.FindRecord(4), nullptr);
    EXPECT_EQ(grid.FindRecord(10), nullptr);
    for (const auto& r : records) EXPECT_FALSE(grid.AddTransactionRow(*r, 0)) << "again: " << r->Id;
    EXPECT_TRUE(grid.RemoveTransactionRow(*records[0]));
    EXPECT_EQ(grid.FindRecord(5), nullptr);
    EXPECT_NE(grid.FindRecord(3), nullptr);
    EXPECT_NE(grid.FindRecord(9), nullptr);
    EXPECT_EQ(grid.RowCount(), 4u);
}

// The offset counts from the session's origin; a row without a start time
// (an archive without timers) shows none rather than the origin backwards.
TEST(TrafficGridRows, AnUntimedRowShowsNoOffset) {
    TrafficGrid grid(TrafficGridKind::Outgoing);
    auto timed = MakeRecord(1, true);
    auto untimed = MakeRecord(2, true);
    untimed->Timings = TransactionTimings{};
    grid.AddTransactionRow(*timed, 10'000);
    grid.AddTransactionRow(*untimed, 10'000);
    EXPECT_EQ(grid.GetCellText(grid.FindRecord(1), GridField::Offset), "1.000");
    EXPECT_EQ(grid.GetCellText(grid.FindRecord(2), GridField::Offset), "0.000");
}

TEST(TrafficGridRows, CellsHaveTheirKindsAndValues) {
    TrafficGrid grid(TrafficGridKind::Outgoing);
    auto r = MakeRecord(7, true);
    r->Response.WebSocketBytesOnWire = 512;
    grid.AddTransactionRow(*r, 10'000);
    const TransactionRow* row = grid.FindRecord(7);
    ASSERT_NE(row, nullptr);
    struct Case {
        GridField field;
        CellKind kind;
        const char* text;
    };
    const Case cases[] = {
        {GridField::Number, CellKind::Number, "107"},
        {GridField::Offset, CellKind::Number, "1.000"},
        {GridField::Duration, CellKind::Number, "1.500"},
        {GridField::Method, CellKind::Text, "GET"},
        {GridField::Url, CellKind::Text, "https://api.example.com/v1/items?id=7"},
        {GridField::Status, CellKind::Text, "200"},
        {GridField::Type, CellKind::Text, "application/json"},
        {GridField::Size, CellKind::Number, "2.000"},
        {GridField::Application, CellKind::Text, "curl x86"},  // the value: the whole text
        {GridField::Domain, CellKind::Text, "api.example.com"},
        {GridField::IpAddress, CellKind::Text, "127.0.0.1"},
        {GridField::User, CellKind::Text, "alice"},
        {GridField::TypeCategory, CellKind::Text, "json"},
        {GridField::Count, CellKind::None, ""},  // no such column here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.field));
        EXPECT_EQ(grid.GetCellKind(row, c.field), c.kind);
        EXPECT_EQ(grid.GetCellText(row, c.field), c.text);
    }
    const int app = grid.ColumnByField(GridField::Application);
    EXPECT_EQ(row->Caption(app), "curl") << "the cell shows the name without the bitness";
    EXPECT_EQ(row->Badge(app), "x86");
    EXPECT_DOUBLE_EQ(row->Number(grid.ColumnByField(GridField::Size)), 2.0);
}

TEST(TrafficGridRows, UpdatableCellsFollowTheRecordFrozenCellsDoNot) {
    TrafficGrid grid(TrafficGridKind::Outgoing);
    auto r = MakeRecord(1, true);
    r->StatusCode.clear();
    r->Timings.recvEnd = 0;
    grid.AddTransactionRow(*r, 0);
    const TransactionRow* row = grid.FindRecord(1);
    EXPECT_EQ(grid.GetCellText(row, GridField::Duration), "0.000") << "no timings";
    EXPECT_EQ(grid.GetCellText(row, GridField::Speed), "0.000");

    r->StatusCode = "404";
    r->Timings.recvEnd = 13'000;
    r->Method = "POST";
    r->ServerName = "changed.example";
    EXPECT_TRUE(grid.UpdateTransactionRow(*r));
    EXPECT_EQ(grid.GetCellText(row, GridField::Status), "404");
    EXPECT_EQ(grid.GetCellText(row, GridField::Duration), "2.000");
    EXPECT_EQ(grid.GetCellText(row, GridField::Method), "GET");
    EXPECT_EQ(grid.GetCellText(row, GridField::Domain), "api.example.com");
}

TEST(TrafficGridRows, AnUpdatedRowIsFilteredAndSortedAgain) {
    TrafficGrid grid(TrafficGridKind::Outgoing);
    auto a = MakeRecord(1, true);
    auto b = MakeRecord(2, true);
    grid.AddTransactionRow(*a, 0);
    grid.AddTransactionRow(*b, 0);
    grid.Grid().ColumnFilterMap[grid.ColumnByField(GridField::Status)] = "404\n200";
    grid.Grid().Model().SetSortOrder({{grid.ColumnByField(GridField::Status), true}});
    grid.Grid().Populate();
    ASSERT_EQ(grid.Grid().Model().ShownRowCount(), 2u);

    a->StatusCode = "500";
    b->StatusCode = "404";
    grid.UpdateTransactionRow(*a);
    grid.UpdateTransactionRow(*b);
    grid.Grid().Populate();
    ASSERT_EQ(grid.Grid().Model().ShownRowCount(), 1u);
    EXPECT_EQ(grid.Grid().Model().ShownRowAt(0).Record, grid.FindRecord(2));

    a->StatusCode = "200";
    grid.UpdateTransactionRow(*a);
    grid.Grid().Populate();
    ASSERT_EQ(grid.Grid().Model().ShownRowCount(), 2u);
    EXPECT_EQ(grid.Grid().Model().ShownRowAt(0).Record, grid.FindRecord(1)) << "200 sorts before 404";
}

TEST(TrafficGridRows, AChangedUrlIsShownSortedAndFilteredAgain) {
    TrafficGrid grid(TrafficGridKind::Outgoing);
    auto a = MakeRecord(1, true);
    auto b = MakeRecord(2, true);
    grid.AddTransactionRow(*a, 0);
    grid.AddTransactionRow(*b, 0);
    ReportModel& model = grid.Grid().Model();
    model.SetSortOrder({{grid.ColumnByField(GridField::Url), true}});
    model.SetFilterText("example");
    grid.Grid().Populate();
    ASSERT_EQ(model.ShownRowCount(), 2u);
    EXPECT_EQ(model.ShownRowAt(0).Record, grid.FindRecord(1));

    // The sort places the row anew by its new text: "https://a..." before "https://api...".
    a->Url = "https://a.example.net/moved";
    grid.UpdateTransactionRow(*a);
    grid.Grid().Populate();
    EXPECT_EQ(grid.GetCellText(grid.FindRecord(1), GridField::Url), "https://a.example.net/moved");
    ASSERT_EQ(model.ShownRowCount(), 2u);
    EXPECT_EQ(model.ShownRowAt(0).Record, grid.FindRecord(1));
    EXPECT_EQ(model.ShownRowAt(1).Record, grid.FindRecord(2));

    model.SetFilterText("moved");
    grid.Grid().Populate();
    ASSERT_EQ(model.ShownRowCount(), 1u);
    EXPECT_EQ(model.ShownRowAt(0).Record, grid.FindRecord(1));
}

TEST(TrafficGridRows, TransferredSizeIsSummedIn64Bits) {
    TrafficGrid grid(TrafficGridKind::Outgoing);
    auto r = MakeRecord(1, true);
    r->Request.ContentSizeRaw = INT_MAX;
    r->Response.ContentSizeRaw = INT_MAX;
    r->Response.WebSocketBytesOnWire = 2;
    grid.AddTransactionRow(*r, 0);
    EXPECT_EQ(TransferredSize(*r), 4294967296LL);
    EXPECT_EQ(grid.GetCellText(grid.FindRecord(1), GridField::Size), "4194304.000");
}

TEST(TrafficGridRows, TypeTableEndsAtTwelve) {
    EXPECT_EQ(TrafficTypeTable(0), "websocket");
    EXPECT_EQ(TrafficTypeTable(12), "no_type");
    EXPECT_EQ(TrafficTypeTable(13), "");
    EXPECT_EQ(TrafficTypeTable(-1), "");
}

TEST(TrafficGridRows, RemovingAFilteredOutRowLeavesNoEntryBehind) {
    TrafficGrid grid(TrafficGridKind::Outgoing);
    auto a = MakeRecord(1, true);
    auto b = MakeRecord(2, true);
    b->ServerName = "other.example";
    grid.AddTransactionRow(*a, 0);
    grid.AddTransactionRow(*b, 0);
    grid.Grid().ColumnFilterMap[grid.ColumnByField(GridField::Domain)] = "api.";
    grid.Grid().Populate();
    ASSERT_EQ(grid.Grid().Model().ShownRowCount(), 1u);
    TransactionRow* hidden = grid.FindRecord(2);
    ASSERT_NE(hidden, nullptr);

    EXPECT_TRUE(grid.RemoveTransactionRow(*b));
    EXPECT_EQ(grid.FindRecord(2), nullptr);
    EXPECT_EQ(grid.RowCount(), 1u);
    EXPECT_EQ(grid.Grid().Model().Records().size(), 1u);
    // The filter goes away: only the remaining row comes back.
    grid.Grid().ColumnFilterMap.clear();
    grid.Grid().Populate();
    ASSERT_EQ(grid.Grid().Model().ShownRowCount(), 1u);
    EXPECT_EQ(grid.FindTransactionByRecord(grid.Grid().Model().ShownRowAt(0).Record)->id, 1u);
    EXPECT_FALSE(grid.RemoveTransactionRow(*b));
}

TEST(TrafficGridRows, MarkerFollowsBookmarkThenModification) {
    TrafficGrid grid(TrafficGridKind::Outgoing);
    auto r = MakeRecord(1, true);
    grid.AddTransactionRow(*r, 0);
    const TransactionRow* row = grid.FindRecord(1);
    EXPECT_EQ(row->MarkerIcon(), -1);
    r->IsModified = 1;
    EXPECT_EQ(row->MarkerIcon(), 3);
    r->IsBookmarked = 1;
    r->Comment = "look here";
    EXPECT_EQ(row->MarkerIcon(), 0);
    EXPECT_EQ(grid.GetCellTooltip(row, GridField::Marker), "look here");
    EXPECT_EQ(grid.GetCellTooltip(row, GridField::Url), r->Url);
}

class NumericLocale {
public:
    explicit NumericLocale(const char* name) {
        const char* old = std::setlocale(LC_NUMERIC, nullptr);
        saved_ = old ? old : "C";
        ok_ = std::setlocale(LC_NUMERIC, name) != nullptr;
    }
    ~NumericLocale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
};

// A number cell's value as its text reads back, known without the text:
// the same number to the last bit, or nothing where the text's rounding of
// a tie could differ from the value's.
TEST(GridText, FixedValueIsWhatTheFormattedTextReadsBackAs) {
    struct Case {
        double value;
        int decimals;
        bool known;
    };
    const Case cases[] = {
        {0, 3, true},
        {-0.0004, 3, true},  // "-0.000"
        {1.5, 3, true},
        {100.0 / 1024, 3, true},
        {0.0625, 3, false},  // a tie: the text says "0.062", a rounding up "0.063"
        {0.0635, 3, false},  // just below the half, but the product lands on it
        {2.5, 0, false},     // "2"
        {3.4999999, 0, true},
        {-7.25, 1, false},
        {123456.789, 3, true},
        {1e300, 3, false},  // too large to scale exactly
        {std::numeric_limits<double>::infinity(), 3, false},
        {std::nan(""), 3, false},
    };
    for (const Case& c : cases) {
        const std::string text = gridtext::FormatFixed(c.value, c.decimals);
        SCOPED_TRACE(text);
        const std::optional<double> value = gridtext::FixedValue(c.value, c.decimals);
        EXPECT_EQ(value.has_value(), c.known);
        if (value) {
            const double read = numberscan::ScanDouble(text).value_or(-1);
            EXPECT_EQ(std::memcmp(&*value, &read, sizeof read), 0) << *value << " against " << read;
        }
    }
    // The values the grid shows: sizes in KB, durations in seconds, speeds;
    // nearly all known, every one known exactly.
    int unknown = 0;
    int compared = 0;
    for (int64_t bytes = 0; bytes < 300'000; bytes += 7) {
        for (const double value : {static_cast<double>(bytes) / 1024.0, static_cast<double>(bytes) / 1000.0,
                                   static_cast<double>(bytes) * 1000.0 / 1024.0 / 37.0}) {
            for (const int decimals : {0, 3}) {
                const std::optional<double> known = gridtext::FixedValue(value, decimals);
                if (!known) {
                    ++unknown;
                    continue;
                }
                ++compared;
                const std::string text = gridtext::FormatFixed(value, decimals);
                const double read = numberscan::ScanDouble(text).value_or(-1);
                ASSERT_EQ(std::memcmp(&*known, &read, sizeof read), 0) << text << " from " << value;
            }
        }
    }
    EXPECT_LT(unknown, compared / 50);
}

TEST(GridText, NumbersIgnoreTheNumericLocale) {
    NumericLocale german("de_DE.UTF-8");
    if (!german.ok()) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    EXPECT_EQ(gridtext::FormatFixed(1234.5, 3), "1234.500");
    EXPECT_EQ(gridtext::FormatFixed(2.5, 0), "2");
    EXPECT_EQ(gridtext::FormatFixed(-0.0004, 3), "-0.000");
    EXPECT_TRUE(HighlightExpression("  12.25 KB", 4, "12.250", ""));
    EXPECT_FALSE(HighlightExpression("12,25", 4, "12.25", ""));
}

}  // namespace
}  // namespace corvane
