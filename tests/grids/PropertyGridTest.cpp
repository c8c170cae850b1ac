#include "ui/grids/PropertyGrid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

class CountingObserver : public LayoutObserver {
public:
    void OnGridLayoutChanged() override { ++changes; }
    int changes = 0;
};

struct Shown {
    std::string name;
    std::string value;
    uint32_t depth;
    bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& s, std::ostream* os) { *os << "{" << s.name << ", " << s.value << ", " << s.depth << "}"; }

std::vector<Shown> Body(const PropertyGrid& grid) {
    std::vector<Shown> out;
    for (const ShownRow& row : grid.Model().ShownRows())
        out.push_back({row.Record->Caption(kPropertyNameItem), row.Record->Caption(kPropertyValueItem), row.Depth});
    return out;
}

// The read-only table of the views: a section, a parent with a child, a
// plain row and a number row.
class PropertyGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        grid.AddSection("[Request]", "GET / HTTP/1.1");
        const auto cookie = grid.AddChildRow("Cookie", "a=1; b=2", true, std::nullopt);
        grid.AddChildRow("a", "1", false, cookie);
        grid.AddChildRow("Host", "Example.TEST", false, std::nullopt);
        grid.AddNumberRow("Content-Length", 1234, std::nullopt);
        grid.Populate();
    }
    CountingObserver observer;
    PropertyGrid grid{false, "Headers", observer};
};

TEST_F(PropertyGridTest, SectionsArePinnedAndTheBodyKeepsItsOrderAndTree) {
    ASSERT_EQ(grid.Model().HeaderRecords().size(), 1u);
    EXPECT_EQ(grid.Model().HeaderRecords()[0]->Caption(kPropertyValueItem), "GET / HTTP/1.1");
    EXPECT_EQ(Body(grid), (std::vector<Shown>{{"Cookie", "a=1; b=2", 0},
                                             {"a", "1", 1},
                                             {"Host", "Example.TEST", 0},
                                             {"Content-Length", "1234", 0}}));
    // Columns: a blank narrow one, the caption given, "Value".
    ASSERT_EQ(grid.Model().Columns().size(), 3u);
    EXPECT_EQ(grid.Model().Columns()[0].Caption, "");
    EXPECT_EQ(grid.Model().Columns()[0].Width, 15);
    EXPECT_EQ(grid.Model().Columns()[1].Caption, "Headers");
    EXPECT_EQ(grid.Model().Columns()[2].Caption, "Value");
    EXPECT_GE(observer.changes, 1) << "the owner hears of every populate";
    // Flat display by default; tree display indents the name column.
    EXPECT_FALSE(grid.IsTreeDisplay());
    grid.SetTreeDisplay(true);
    EXPECT_EQ(grid.Model().TreeColumn(), kPropertyNameItem);
}

TEST_F(PropertyGridTest, BoldSectionsAndBoldNamesOnly) {
    const ReportRecord& section = *grid.Model().HeaderRecords()[0];
    EXPECT_TRUE(grid.Look(section, kPropertyNameItem).bold);
    EXPECT_TRUE(grid.Look(section, kPropertyValueItem).bold);
    const ReportRecord& cookie = *grid.Model().ShownRowAt(0).Record;
    EXPECT_TRUE(grid.Look(cookie, kPropertyNameItem).bold);
    EXPECT_FALSE(grid.Look(cookie, kPropertyValueItem).bold);
    EXPECT_FALSE(grid.Look(*grid.Model().ShownRowAt(3).Record, kPropertyNameItem).bold) << "number rows never bold";
}

TEST_F(PropertyGridTest, NumberCellsHoldTheValueAndShowItWithoutDecimals) {
    const ReportRecord& number = *grid.Model().ShownRowAt(3).Record;
    EXPECT_EQ(number.CellKindAt(kPropertyValueItem), CellKind::Number);
    EXPECT_EQ(number.Number(kPropertyValueItem), 1234);
    EXPECT_EQ(number.CellKindAt(kPropertyNameItem), CellKind::Text);
    EXPECT_EQ(number.CellKindAt(3), CellKind::None);
}

// A right-aligned column adds one space after the caption, text and number
// cells alike; a left-aligned one adds none.
TEST_F(PropertyGridTest, RightAlignedColumnsAddOneSpaceToTheCaption) {
    const ReportRecord& host = *grid.Model().ShownRowAt(2).Record;
    const ReportRecord& number = *grid.Model().ShownRowAt(3).Record;
    struct Case {
        ReportAlignment alignment;
        std::string host, number;
    };
    for (const Case& c : {Case{ReportAlignment::Left, "Example.TEST", "1234"},
                          Case{ReportAlignment::Center, "Example.TEST", "1234"},
                          Case{ReportAlignment::Right, "Example.TEST ", "1234 "}}) {
        grid.Model().FindColumn(kPropertyValueItem)->Alignment = c.alignment;
        EXPECT_EQ(host.Caption(kPropertyValueItem), c.host);
        EXPECT_EQ(number.Caption(kPropertyValueItem), c.number);
    }
}

TEST_F(PropertyGridTest, TooltipsAreTheValuesShapedAsEveryTooltip) {
    grid.Clear();
    const std::string longValue(1000, 'x');
    grid.AddChildRow("Long", longValue, false, std::nullopt);
    grid.Populate();
    const ReportRecord& row = *grid.Model().ShownRowAt(0).Record;
    EXPECT_EQ(grid.Tooltip(row, kPropertyValueItem), longValue);
    EXPECT_EQ(grid.Tooltip(row, kPropertyNameItem), "");
    const std::string shown = static_cast<const PropertyRecord&>(row).Text(kPropertyValueItem).ShownTooltip();
    EXPECT_EQ(shown, CellTooltipText(longValue));
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
}

TEST_F(PropertyGridTest, FilterIsTrimmedCaselessKeepsParentsAndSections) {
    struct Case {
        const char* text;
        std::vector<Shown> body;
    };
    const Case cases[] = {
        {"  HOST ", {{"Host", "Example.TEST", 0}}},
        {"example", {{"Host", "Example.TEST", 0}}},
        {"B=2", {{"Cookie", "a=1; b=2", 0}}},
        {"1", {{"Cookie", "a=1; b=2", 0}, {"a", "1", 1}, {"Content-Length", "1234", 0}}},
        {"nothing", {}},
        {"   ", {{"Cookie", "a=1; b=2", 0}, {"a", "1", 1}, {"Host", "Example.TEST", 0}, {"Content-Length", "1234", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        grid.ApplyFilter(c.text);
        EXPECT_EQ(Body(grid), c.body);
        EXPECT_EQ(grid.Model().HeaderRecords().size(), 1u) << "sections always stay";
    }
}

// A parent given from an earlier fill, or a section, adds at the top.
TEST_F(PropertyGridTest, AParentThatIsNoRowOfThisFillAddsAtTheTop) {
    const auto section = grid.AddSection("[Response]", "200 OK");
    grid.AddChildRow("under a section", "", false, section);
    grid.Clear();
    grid.AddChildRow("x", "1", false, 3);
    grid.Populate();
    EXPECT_EQ(Body(grid), (std::vector<Shown>{{"x", "1", 0}}));
    grid.AddSection("[Response]", "200 OK");
    grid.AddChildRow("y", "2", false, 1);
    grid.Populate();
    EXPECT_EQ(Body(grid), (std::vector<Shown>{{"x", "1", 0}, {"y", "2", 0}}));
}

TEST(PropertyGridEditable, RowsTakeEditsAndTheActionOnlyFromTheList) {
    CountingObserver observer;
    PropertyGrid grid(true, "Header", observer);
    EXPECT_EQ(grid.Model().Columns()[0].Caption, "Action");
    grid.AddRow("X-One", "1", "APPEND");
    grid.AddRow("X-Two", "2", "REMOVE");
    grid.AddChildRow("child", "c", false, std::nullopt);
    grid.Populate();
    ReportRecord& one = *grid.Model().ShownRowAt(0).Record;
    ReportRecord& child = *grid.Model().ShownRowAt(2).Record;

    std::vector<std::string> choices;
    ASSERT_TRUE(grid.CanEdit(one, kPropertyActionItem, &choices));
    EXPECT_EQ(choices, (std::vector<std::string>{"APPEND", "REPLACE", "REMOVE"}));
    ASSERT_TRUE(grid.CanEdit(one, kPropertyValueItem, &choices));
    EXPECT_TRUE(choices.empty()) << "free text";
    EXPECT_FALSE(grid.CanEdit(child, kPropertyNameItem, nullptr)) << "only the table's own rows";
    EXPECT_FALSE(grid.CanEdit(one, 3, nullptr));

    struct Edit {
        int item;
        const char* text;
        bool taken;
    };
    for (const Edit& e : {Edit{kPropertyActionItem, "REPLACE", true}, Edit{kPropertyActionItem, "replace", false},
                          Edit{kPropertyActionItem, "DELETE", false}, Edit{kPropertyNameItem, "X-Uno", true},
                          Edit{kPropertyValueItem, "uno", true}, Edit{3, "x", false}}) {
        SCOPED_TRACE(e.text);
        EXPECT_EQ(grid.EditCell(one, e.item, e.text), e.taken);
    }
    EXPECT_FALSE(grid.EditCell(child, kPropertyValueItem, "changed"));
    EXPECT_EQ(grid.ReadHeaderEdits(), (std::vector<HeaderEditRow>{{"REPLACE", "X-Uno", "uno"}, {"REMOVE", "X-Two", "2"}}));
    EXPECT_EQ(grid.Tooltip(one, kPropertyValueItem), "uno") << "the tooltip follows the value";

    PropertyGrid readOnly(false, "Header", observer);
    readOnly.AddRow("X-One", "1", "");
    readOnly.Populate();
    EXPECT_FALSE(readOnly.CanEdit(*readOnly.Model().ShownRowAt(0).Record, kPropertyValueItem, nullptr));
}

}  // namespace
}  // namespace corvane
