#include "ui/toolkit/PropertyRows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/NumericLocale.h"

namespace corvane {
namespace {

std::vector<std::string> ShownNames(const PropertyRows& rows) {
    std::vector<std::string> out;
    for (const ShownPropertyRow& s : rows.Shown()) out.push_back(std::string(s.depth * 2, ' ') + rows.Row(s.row).name);
    return out;
}

TEST(PropertyRowsTest, TextCellCaptions) {
    struct Case {
        const char* name;
        const char* caption;
        const char* format;
        const char* value;
        bool right;
        const char* expected;
    };
    const Case cases[] = {
        {"value", "", "%s", "abc", false, "abc"},
        {"right-aligned gets a trailing space", "", "%s", "abc", true, "abc "},
        {"own caption wins", "shown", "%s", "abc", false, "shown"},
        {"format around the value", "", "[%s]", "abc", false, "[abc]"},
        {"percent escapes", "", "%s %%", "50", true, "50 % "},
        {"a format of another kind shows the value", "", "%d items", "7", false, "7"},
        {"no format", "", "", "abc", false, "abc"},
        {"empty value right-aligned", "", "%s", "", true, " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextCellCaption(c.caption, c.format, c.value, c.right), c.expected);
    }
}

class NumberCaptionTest : public ::testing::TestWithParam<const char*> {};

TEST_P(NumberCaptionTest, NumberCellCaptions) {
    CORVANE_USE_NUMERIC_LOCALE(GetParam());
    struct Case {
        const char* format;
        double value;
        bool right;
        const char* expected;
    };
    const Case cases[] = {
        {"%.0f", 1234.0, false, "1234"},
        {"%.0f", 1234.0, true, "1234 "},
        {"%.2f", 1.5, false, "1.50"},
        {"%.1f ms", 12.25, false, "12.2 ms"},
        {"%6.1f", 3.0, false, "   3.0"},
        {"%-6.1f|", 3.0, false, "3.0   |"},
        {"%g", 0.5, false, "0.5"},
        {"%d", 2.0, false, "2.000000"},  // not a floating conversion: the default one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(NumberCellCaption("", c.format, c.value, c.right), c.expected);
    }
    EXPECT_EQ(NumberCellCaption("own", "%.0f", 5, true), "own ");
}

INSTANTIATE_TEST_SUITE_P(Locales, NumberCaptionTest, ::testing::ValuesIn(test::kNumberTestLocales),
                         test::NumberLocaleName);

TEST(PropertyRowsTest, TooltipsAreShapedLikeEveryTooltip) {
    const std::string tip = CellTooltipText(std::string(1000, 'v'));
    EXPECT_EQ(tip.size(), 960u + 3u + 10u);  // ten line feeds
    EXPECT_EQ(tip.substr(tip.size() - 4), "\n...");
    PropertyRows rows;
    size_t r = rows.AddRow("Cookie", std::string(200, 'c'), "");
    EXPECT_EQ(rows.Row(r).tooltip, std::string(96, 'c') + "\n" + std::string(96, 'c') + "\n" + std::string(8, 'c'));
}

// A request view's table: a section, headers, and a parameter tree.
PropertyRows SampleRows() {
    PropertyRows rows;
    rows.AddSection("GET /index.html", "HTTP/1.1");
    rows.AddChildRow("Host", "Example.TEST", false, std::nullopt);
    rows.AddChildRow("Accept", "text/html", false, std::nullopt);
    size_t query = rows.AddChildRow("Query", "", true, std::nullopt);
    rows.AddChildRow("id", "42", false, query);
    size_t nested = rows.AddChildRow("filter", "", false, query);
    rows.AddChildRow("Mode", "Fast", false, nested);
    rows.AddNumberRow("Length", 1234, std::nullopt);
    return rows;
}

TEST(PropertyRowsTest, SectionsArePinnedAboveTheBody) {
    PropertyRows rows;
    rows.AddChildRow("first body row", "a", false, std::nullopt);
    rows.AddSection("Section", "s");
    const std::vector<std::string> expected = {"Section", "first body row"};
    EXPECT_EQ(ShownNames(rows), expected);
    EXPECT_TRUE(rows.Row(1).bold);
}

TEST(PropertyRowsTest, FilterKeepsMatchesTheirParentsAndSections) {
    struct Case {
        const char* filter;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"", {"GET /index.html", "Host", "Accept", "Query", "  id", "  filter", "    Mode", "Length"}},
        {"  EXAMPLE.test ", {"GET /index.html", "Host"}},
        {"fast", {"GET /index.html", "Query", "  filter", "    Mode"}},
        {"ID", {"GET /index.html", "Query", "  id"}},
        {"1234", {"GET /index.html", "Length"}},
        {"query", {"GET /index.html", "Query"}},
        {"nothing matches", {"GET /index.html"}},
    };
    PropertyRows rows = SampleRows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        rows.ApplyFilter(c.filter);
        EXPECT_EQ(ShownNames(rows), c.shown);
    }
}

TEST(PropertyRowsTest, NumberRowsAndChildPlacement) {
    PropertyRows rows;
    size_t n = rows.AddNumberRow("Count", 7, std::nullopt);
    EXPECT_EQ(rows.Row(n).kind, PropertyRowKind::Number);
    EXPECT_EQ(rows.Row(n).value, "7");
    EXPECT_FALSE(rows.Row(n).bold);
    // An unknown parent puts the row at the top of the body.
    size_t orphan = rows.AddChildRow("orphan", "x", true, 99);
    EXPECT_FALSE(rows.Row(orphan).parent.has_value());
    rows.Clear();
    EXPECT_EQ(rows.Count(), 0u);
    EXPECT_TRUE(rows.Shown().empty());
}

TEST(PropertyRowsTest, EditableRowsReadBackInDisplayOrder) {
    PropertyRows rows;
    rows.AddRow("X-One", "1", "APPEND");
    rows.AddRow("X-Two", "", "REMOVE");
    rows.AddRow("X-Three", "3", "REPLACE");
    const std::vector<HeaderEditRow> expected = {
        {"APPEND", "X-One", "1"}, {"REMOVE", "X-Two", ""}, {"REPLACE", "X-Three", "3"}};
    EXPECT_EQ(rows.ReadHeaderEdits(), expected);
    rows.ApplyFilter("two");
    EXPECT_EQ(rows.ReadHeaderEdits(), (std::vector<HeaderEditRow>{{"REMOVE", "X-Two", ""}}));
}

TEST(PropertyRowsTest, EditedCellsReadBackAndActionsStayWithinTheList) {
    PropertyRows rows;
    const size_t edit = rows.AddRow("X-A", "1", "APPEND");
    const size_t child = rows.AddChildRow("c", "d", false, std::nullopt);
    struct Case {
        const char* name;
        size_t row;
        int column;
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"an action of the list", edit, 0, "REMOVE", true},
        {"an action outside the list", edit, 0, "DELETE", false},
        {"an action in other letters", edit, 0, "replace", false},
        {"a name", edit, 1, "X-B", true},
        {"a value", edit, 2, "2", true},
        {"a column past the value", edit, 3, "x", false},
        {"a child row is not an edit", child, 1, "x", false},
        {"an unknown row", 99, 1, "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rows.EditCell(c.row, c.column, c.text), c.accepted);
    }
    const std::vector<HeaderEditRow> expected = {{"REMOVE", "X-B", "2"}};
    EXPECT_EQ(rows.ReadHeaderEdits(), expected);
    EXPECT_EQ(rows.Row(child).name, "c");
}

TEST(PropertyRowsTest, ActionsColumnsMenuAndEscape) {
    EXPECT_EQ(HeaderEditActions(), (std::vector<std::string>{"APPEND", "REPLACE", "REMOVE"}));
    EXPECT_TRUE(IsHeaderEditAction("REMOVE"));
    EXPECT_FALSE(IsHeaderEditAction("remove"));
    EXPECT_FALSE(IsHeaderEditAction("DELETE"));

    EXPECT_EQ(PropertyGridColumns(false, "Header"),
              (std::vector<PropertyColumn>{{"", 15, false}, {"Header", 80, true}, {"Value", 80, true}}));
    EXPECT_EQ(PropertyGridColumns(true, "Header").front(), (PropertyColumn{"Action", 75, false}));

    CopyCellTextMenu outside = GetCopyCellTextMenu(false, std::nullopt);
    EXPECT_TRUE(outside.shown);
    EXPECT_FALSE(outside.enabled);
    EXPECT_TRUE(GetCopyCellTextMenu(false, std::string("")).enabled);  // an empty cell is still a cell
    EXPECT_FALSE(GetCopyCellTextMenu(true, std::string("x")).shown);

    std::string box, filter = "stale";
    EXPECT_FALSE(HandleFilterBoxEscape(box, filter));
    EXPECT_EQ(filter, "stale");
    box = "abc";
    filter = "abc";
    EXPECT_TRUE(HandleFilterBoxEscape(box, filter));
    EXPECT_TRUE(box.empty());
    EXPECT_TRUE(filter.empty());
}

TEST(PropertyRowsTest, FilterBoxSitsInTheValueColumnsHeaderCell) {
    EXPECT_EQ(GetFilterBoxRect({0, 0, 300, 24}, {15, 80, 205}, 2, {}), (Rect{96, 2, 299, 23}));
    EXPECT_EQ(GetFilterBoxRect({10, 5, 300, 29}, {80, 15, 205}, 0, {}), (Rect{11, 7, 89, 28}));
    EXPECT_EQ(GetFilterBoxRect({}, {15, 80, 205}, 2, {95, 0, 300, 20}), (Rect{96, 2, 299, 19}));
    EXPECT_EQ(GetFilterBoxRect({0, 0, 300, 24}, {15, 80}, 2, {}), (Rect{}));
    EXPECT_EQ(GetFilterBoxRect({0, 0, 300, 2}, {15, 80, 205}, 2, {}), (Rect{}));
}

}  // namespace
}  // namespace corvane
