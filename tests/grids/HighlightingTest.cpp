#include "ui/grids/Highlighting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/DefaultRules.h"
#include "rules/RuleRecords.h"
#include "ui/grids/TrafficGrid.h"
#include "ui/model/TransactionRecord.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/toolkit/AppTheme.h"

namespace corvane {
namespace {

TEST(HighlightExpression, ComparesTextsAndRoundedNumbers) {
    struct Case {
        const char* text;
        int expression;
        const char* val1;
        const char* val2;
        bool holds;
    };
    const Case cases[] = {
        {"Application/JSON", 0, "application/json", "", true},
        {"application/json", 0, "application/js", "", false},
        {"image/png", 1, "IMAGE/", "", true},
        {"ima", 1, "image", "", false},  // shorter than the value
        {"anything", 1, "", "", true},   // an empty value starts and ends every text
        {"anything", 2, "", "", true},
        {"text/HTML", 2, "/html", "", true},
        {"html", 2, "text/html", "", false},
        {"x-Powered-By", 3, "POWERED", "", true},
        {"abc", 3, "abd", "", false},
        {"100.000", 4, "100", "", true},
        {"100.0004", 4, "100", "", true},  // rounded to three decimals
        {"100.0006", 4, "100", "", false},
        {"100.000", 6, "100", "", true},
        {"250.500", 6, "100", "", true},
        {"99.999", 6, "100", "", false},
        {"99.999", 5, "100", "", true},
        {"1.000", 7, "1", "2", true},
        {"2.000", 7, "1", "2", true},
        {"2.001", 7, "1", "2", false},
        {"n/a", 5, "0", "", true},  // no number reads as 0
        {"  +3x", 4, "3", "", true},
        {"-2.5", 4, "-2.50", "", true},
        {"+-1", 4, "0", "", true},    // a second sign makes no number
        {"1e3", 4, "1000", "", true},
        {".5", 4, "0.5", "", true},
        {"1e999", 4, "0", "", true},  // out of range counts as no number
        {"5", 8, "5", "", false},   // unknown expressions never hold
        {"5", -1, "5", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " op " + std::to_string(c.expression) + " " + c.val1);
        EXPECT_EQ(HighlightExpression(c.text, c.expression, c.val1, c.val2), c.holds);
    }
}

HighlightingRule Rule(int column, int expression, std::string val1, int32_t color, int bold = 0, int entireRow = 0) {
    HighlightingRule r;
    r.Column = column;
    r.Expression = expression;
    r.Val1 = std::move(val1);
    r.WhiteThemeColor = color;
    r.DarkThemeColor = color + 1;
    r.Bold = bold;
    r.EntireRow = entireRow;
    return r;
}

HighlightingRule RegexRule(std::string pattern, int expression, int32_t color) {
    HighlightingRule r = Rule(9, expression, std::move(pattern), color);
    r.UseRegex = 1;
    return r;
}

class HighlightingTest : public ::testing::Test {
protected:
    void SetUp() override {
        record.Id = 1;
        record.IsClient = 1;
        record.Url = "https://api.example.com/items";
        record.StatusCode = "200";
        record.ResponseContentType = "application/json";
        record.Request.HeaderText = "GET /items HTTP/1.1\r\nHost: api.example.com\r\nX-Trace: Alpha\r\n\r\n";
        record.Response.HeaderText = "HTTP/1.1 200 OK\r\nServer: Beta\r\n\r\n";
        record.Response.ContentSizeRaw = 102400;  // 100.000 KB
        record.Timings.sendStart = 1000;
        record.Timings.recvEnd = 2000;  // 1.000 s
        grid.AddTransactionRow(record, 0);
    }

    CellStyle Style(GridField field) const { return grid.GetCellStyle(grid.FindRecord(1), field); }
    void Apply(bool dark = false) { grid.ApplyHighlighting(record, &profile, dark); }

    // The row's styles against a new engine's reading of the cells' texts
    // as the grid shows them now.
    void ExpectFreshStyles() {
        HighlightEngine fresh;
        const TransactionRow* row = grid.FindRecord(1);
        const RowStyle expected = fresh.Evaluate(&profile, record, false, [&](int32_t field) {
            return grid.GetCellText(row, static_cast<GridField>(field));
        });
        for (int32_t field = 1; field <= kLastGridField; ++field) {
            if (grid.ColumnByField(static_cast<GridField>(field)) < 0) continue;
            EXPECT_EQ(Style(static_cast<GridField>(field)), expected[static_cast<size_t>(field)]) << "field " << field;
        }
    }

    TransactionRecord record;
    TrafficGrid grid{TrafficGridKind::Outgoing};
    RulesProfile profile{"p", "Profile"};
};

TEST_F(HighlightingTest, LaterRuleWinsIncludingTheType) {
    profile.HighlightingRules = {Rule(13, 1, "2", 0x11, 1), Rule(13, 0, "200", 0x22, 0)};
    Apply();
    EXPECT_EQ(Style(GridField::Status), (CellStyle{0x22, false}));
    EXPECT_EQ(Style(GridField::Url), CellStyle{}) << "other cells keep the default";
}

TEST_F(HighlightingTest, RulesThatNeverApplyOrDoNotEmbolden) {
    struct Case {
        const char* name;
        HighlightingRule rule;
        GridField field;
        CellStyle expected;
    };
    HighlightingRule disabled = Rule(13, 1, "", 0x33);
    disabled.Enabled = 0;
    const Case cases[] = {
        {"column 18 with entire row", Rule(18, 1, "", 0x33, 1, 1), GridField::Status, {}},
        {"negative column with entire row", Rule(-1, 1, "", 0x33, 1, 1), GridField::Status, {}},
        {"disabled", disabled, GridField::Status, {}},
        {"bold 2 colours without bold", Rule(13, 1, "", 0x44, 2), GridField::Status, {0x44, false}},
        {"column 0 colours nothing by itself", Rule(0, 1, "", 0x55, 1), GridField::Status, {}},
        {"column 0 with entire row colours the row", Rule(0, 1, "", 0x55, 1, 1), GridField::Url, {0x55, true}},
        {"a field the grid lacks compares the empty text", Rule(16, 0, "", 0x66, 0, 1), GridField::Method,
         {0x66, false}},
        {"numeric at least on the size", Rule(5, 6, "100", 0x77), GridField::Size, {0x77, false}},
        {"numeric at least fails above", Rule(5, 6, "100.001", 0x77), GridField::Size, {}},
        {"between on the duration", [] {
             HighlightingRule r = Rule(4, 7, "1", 0x88);
             r.Val2 = "2";
             return r;
         }(),
         GridField::Duration, {0x88, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        profile.HighlightingRules = {c.rule};
        Apply();
        EXPECT_EQ(Style(c.field), c.expected);
    }
}

TEST_F(HighlightingTest, RegularExpressionsSearchTheChosenHeaderIgnoringCase) {
    struct Case {
        const char* pattern;
        int expression;
        bool matches;
    };
    const Case cases[] = {
        {"x-trace:\\s*alpha", 0, true},   // request header, any case
        {"server: beta", 0, false},       // only in the response
        {"SERVER: BETA", 1, true},
        {"server: beta", 7, true},        // any non-zero expression: the response
        {"x-trace", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        profile.HighlightingRules = {RegexRule(c.pattern, c.expression, 0x99)};
        Apply();
        EXPECT_EQ(Style(GridField::Url), (c.matches ? CellStyle{0x99, false} : CellStyle{}));
    }
}

TEST_F(HighlightingTest, AnInvalidPatternNeverMatchesAndIsCompiledOnceUntilCleared) {
    profile.HighlightingRules = {RegexRule("(", 0, 0x99), RegexRule("(", 1, 0x99)};
    Apply();
    Apply();
    EXPECT_EQ(Style(GridField::Url), CellStyle{});
    EXPECT_EQ(grid.Highlighter().CompileCount(), 1u);
    grid.ClearRegexCache();
    Apply();
    EXPECT_EQ(grid.Highlighter().CompileCount(), 2u);
}

TEST(HighlightEngine, RunawayBacktrackingStopsWithinTheBudgetAndFailsForGood) {
    TransactionRecord record;
    record.Request.HeaderText = std::string(100 * 1024, 'a') + "b";
    RulesProfile profile{"p", "p"};
    profile.HighlightingRules = {RegexRule("(a+)+$", 0, 0x99), RegexRule("a", 0, 0x42)};
    HighlightEngine engine;
    auto noCells = [](int32_t) { return std::string(); };
    RowStyle style = engine.Evaluate(&profile, record, false, noCells);
    EXPECT_EQ(style[9], (CellStyle{0x42, false})) << "the runaway rule is skipped, the next still applies";

    // Remembered as failed: it no longer matches even a text it would match.
    record.Request.HeaderText = "aaa";
    profile.HighlightingRules = {RegexRule("(a+)+$", 0, 0x99)};
    style = engine.Evaluate(&profile, record, false, noCells);
    EXPECT_EQ(style[9], CellStyle{});
    engine.ClearRegexCache();
    style = engine.Evaluate(&profile, record, false, noCells);
    EXPECT_EQ(style[9], (CellStyle{0x99, false}));
}

TEST_F(HighlightingTest, AFailedTransactionsStatusIsRedAndBoldWhateverTheRules) {
    record.IsError = 1;
    profile.HighlightingRules = {Rule(0, 1, "", 0x123456, 0, 1)};
    Apply();
    EXPECT_EQ(Style(GridField::Status), (CellStyle{kErrorTextColor, true}));
    EXPECT_EQ(Style(GridField::Url), (CellStyle{0x123456, false}));
}

// A body kept as received marks the status cell in a colour of its own, so
// the row does not pass for a decoded one nor for a failed exchange.
TEST_F(HighlightingTest, ABodyKeptAsReceivedMarksTheStatusWhateverTheRules) {
    profile.HighlightingRules = {Rule(0, 1, "", 0x123456, 0, 1)};
    struct Case {
        int request, response, messages, grpcKept, error;
        CellStyle status;
    } cases[] = {
        {0, 0, 0, 0, 0, CellStyle{0x123456, false}},
        {1, 0, 0, 0, 0, CellStyle{kKeptAsReceivedTextColor, true}},
        {0, 1, 0, 0, 0, CellStyle{kKeptAsReceivedTextColor, true}},
        {0, 0, 2, 0, 0, CellStyle{kKeptAsReceivedTextColor, true}},  // WebSocket messages kept compressed
        {0, 0, 0, 1, 0, CellStyle{kKeptAsReceivedTextColor, true}},  // a gRPC message kept compressed
        {0, 1, 0, 0, 1, CellStyle{kErrorTextColor, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.request) + std::to_string(c.response) + std::to_string(c.messages) +
                     std::to_string(c.grpcKept) + std::to_string(c.error));
        record.RequestDecodingFailed = c.request;
        record.ResponseDecodingFailed = c.response;
        record.Response.KeptCompressedMessages = c.messages;
        record.ResponseGrpcMessages.clear();
        for (int i = 0; i < c.grpcKept; ++i) {
            GrpcMessage& m = record.ResponseGrpcMessages.emplace_back();
            m.Number = i + 1;
            m.Compressed = 1;
            m.Encoding = "gzip";
        }
        record.IsError = c.error;
        Apply();
        EXPECT_EQ(Style(GridField::Status), c.status);
        EXPECT_EQ(Style(GridField::Url), (CellStyle{0x123456, false}));
    }
}

TEST_F(HighlightingTest, TheDarkThemeUsesTheDarkColours) {
    profile.HighlightingRules = {Rule(13, 1, "", 0x100)};
    Apply(true);
    EXPECT_EQ(Style(GridField::Status).color, 0x101);
}

TEST_F(HighlightingTest, WithoutAProfileRowsGetDefaultsAndNoErrorColour) {
    record.IsError = 1;
    profile.HighlightingRules = {Rule(13, 1, "", 0x100)};
    Apply();
    ASSERT_NE(Style(GridField::Status), CellStyle{});
    grid.ApplyHighlighting(record, nullptr, false);
    EXPECT_EQ(Style(GridField::Status), CellStyle{});
}

TEST_F(HighlightingTest, TheDefaultRulesColourAJsonRow) {
    AddDefaultHighlighting(profile.HighlightingRules);
    Apply();
    EXPECT_EQ(Style(GridField::Status), (CellStyle{0x44773A, true})) << "2xx between 200 and 226";
    EXPECT_EQ(Style(GridField::Url), (CellStyle{0x915F23, false})) << "https:// prefix";
    EXPECT_EQ(Style(GridField::Size), (CellStyle{0x32389F, true})) << "100.000 KB is at least 50";
    EXPECT_EQ(Style(GridField::Method), CellStyle{});
    Apply(true);
    EXPECT_EQ(Style(GridField::Status), (CellStyle{0x93C28F, true}));
}

// A transfer answered within the clock's millisecond shows the least speed
// it had, not "0.000", so the default "Speed at most 5" rule leaves it alone;
// a slow measured transfer is still coloured and an unfinished one is as it
// was.
TEST_F(HighlightingTest, TheDefaultSpeedRuleLeavesUntimedTransfersAlone) {
    AddDefaultHighlighting(profile.HighlightingRules);
    record.Request.HeaderText.clear();
    record.Response.HeaderText.clear();
    struct Case {
        const char* name;
        int contentBytes;
        uint32_t recvEnd;  // sendStart is 1000
        const char* text;
        bool coloured;
    } cases[] = {
        {"untimed", 1024, 1000, "1000.000+", false},
        {"slow", 1024, 2000, "1.000", true},
        {"fast", 10 * 1024, 1001, "10000.000", false},
        {"unfinished", 1024, 0, "0.000", true},
        {"untimed, nothing moved", 0, 1000, "0.000", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record.Response.ContentSizeRaw = c.contentBytes;
        record.Timings.recvEnd = c.recvEnd;
        Apply();
        EXPECT_EQ(grid.GetCellText(grid.FindRecord(1), GridField::Speed), c.text);
        EXPECT_EQ(Style(GridField::Speed) != CellStyle{}, c.coloured);
    }
}

// Number cells are compared as numbers without their texts, and each cell
// is read once for all the rules: the styles are still those of the texts.
TEST_F(HighlightingTest, RowsAreColouredAsTheirCellTextsRead) {
    AddDefaultHighlighting(profile.HighlightingRules);
    auto add = [&](int column, int expression, const char* val1, const char* val2, int32_t color) {
        HighlightingRule rule = Rule(column, expression, val1, color);
        rule.Val2 = val2;
        profile.HighlightingRules.push_back(rule);
    };
    add(5, 4, "0.062", "", 0x101);         // size equal
    add(5, 1, "0.06", "", 0x102);          // size text starts with
    add(14, 6, "1000", "", 0x103);         // speed at least
    add(14, 0, "1000.000+", "", 0x104);    // speed text equal
    add(4, 7, "0.0015", "1.5", 0x105);     // duration between
    add(2, 5, "1", "", 0x106);             // number at most
    add(3, 4, "1", "", 0x107);             // offset equal
    add(13, 4, "301", "", 0x108);          // status equal
    add(16, 6, "0", "", 0x109);            // a field without a column
    struct Case {
        const char* name;
        int contentBytes;
        int64_t recvEnd;  // sendStart is 1000
        const char* status;
    };
    const Case cases[] = {
        {"a tie in the size", 64, 2000, "200"},  // 0.0625 KB shows "0.062"
        {"fifty KB", 51200, 2500, "404"},
        {"just under fifty KB", 51199, 1001, " 301 "},
        {"untimed", 1024, 1000, "abc"},
        {"unfinished", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record.Response.ContentSizeRaw = c.contentBytes;
        record.Timings.recvEnd = c.recvEnd;
        record.StatusCode = c.status;
        ASSERT_TRUE(grid.UpdateTransactionRow(record));
        Apply();
        ExpectFreshStyles();
    }
    record.Response.ContentSizeRaw = 64;
    Apply();
    EXPECT_EQ(grid.GetCellText(grid.FindRecord(1), GridField::Size), "0.062");
    EXPECT_EQ(Style(GridField::Size), (CellStyle{0x102, false})) << "the last of two rules that hold";
    std::erase_if(profile.HighlightingRules, [](const HighlightingRule& r) { return r.WhiteThemeColor == 0x102; });
    Apply();
    EXPECT_EQ(Style(GridField::Size), (CellStyle{0x101, false})) << "equal to the shown 0.062";
}

// Rules keep their values as numbers between rows; a changed value, a
// changed rule at the same place or a changed record is read again.
TEST_F(HighlightingTest, ChangedRulesAndRecordsAreReadAgain) {
    HighlightingRule between = Rule(5, 7, "99", 0x10);
    between.Val2 = "100";
    profile.HighlightingRules = {Rule(5, 6, "100", 0x20), between};
    Apply();
    EXPECT_EQ(Style(GridField::Size), (CellStyle{0x10, false})) << "100.000 KB";
    profile.HighlightingRules[1].Val2 = "99.999";
    Apply();
    EXPECT_EQ(Style(GridField::Size), (CellStyle{0x20, false}));
    profile.HighlightingRules[0].Val1 = "100.001";
    Apply();
    EXPECT_EQ(Style(GridField::Size), CellStyle{});
    ExpectFreshStyles();
    profile.HighlightingRules = {Rule(4, 4, "1", 0x30), Rule(5, 5, "50", 0x40)};
    Apply();
    EXPECT_EQ(Style(GridField::Duration), (CellStyle{0x30, false})) << "1.000 s";
    EXPECT_EQ(Style(GridField::Size), CellStyle{});
    record.Response.ContentSizeRaw = 50 * 1024;
    record.Timings.recvEnd = 2001;
    ASSERT_TRUE(grid.UpdateTransactionRow(record));
    Apply();
    EXPECT_EQ(Style(GridField::Duration), CellStyle{});
    EXPECT_EQ(Style(GridField::Size), (CellStyle{0x40, false}));
    ExpectFreshStyles();
}

TEST_F(HighlightingTest, TheStoresActiveProfileAndTheThemeAreUsed) {
    RulesStore store;
    RulesProfile active{"a", "Active"};
    active.HighlightingRules = {Rule(13, 1, "", 0x500)};
    store.Catalog.Profiles = {RulesProfile{"other", "Other"}, active};
    store.Catalog.ActiveId = "a";
    ScopedRulesStoreInjection useStore(store);
    AppTheme theme(nullptr);
    AppTheme::ScopedOverride useTheme(theme);

    grid.ApplyHighlighting(record);
    EXPECT_EQ(Style(GridField::Status).color, 0x500);
    (void)theme.SetTheme(kThemeDark);
    grid.ApplyHighlighting(record);
    EXPECT_EQ(Style(GridField::Status).color, 0x501);
    store.Catalog.ActiveId = "missing";
    grid.ApplyHighlighting(record);
    EXPECT_EQ(Style(GridField::Status), CellStyle{});
}

TEST(RowStyleTable, InternsEqualStylesOnce) {
    RowStyleTable table;
    RowStyle a{};
    a[13] = {0x2020C6, true};
    RowStyle b = a;
    EXPECT_EQ(table.Intern(RowStyle{}), 0u);
    const uint32_t ia = table.Intern(a);
    EXPECT_EQ(table.Intern(b), ia);
    EXPECT_EQ(table.Size(), 2u);
    EXPECT_EQ(table.At(ia)[13], (CellStyle{0x2020C6, true}));
    EXPECT_EQ(table.At(999)[13], CellStyle{}) << "an unknown index reads as the default";
}

}  // namespace
}  // namespace corvane
