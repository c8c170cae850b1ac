#include "ui/grids/Grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

class CountingObserver : public LayoutObserver {
public:
    void OnGridLayoutChanged() override { ++calls; }
    int calls = 0;
};

constexpr int kDomain = 1;
constexpr int kTypeKey = 2;
constexpr int kHiddenNotFilterable = 3;

class GridFilterTest : public ::testing::Test {
protected:
    GridFilterTest() : grid(observer) {
        for (auto [item, caption] : {std::pair{0, "Url"}, {kDomain, "Domain"}, {kTypeKey, "Type Category (internal)"},
                                     {kHiddenNotFilterable, "Note"}}) {
            ReportColumn c;
            c.ItemIndex = item;
            c.Caption = caption;
            c.Filterable = item != kHiddenNotFilterable;
            grid.Model().AddColumn(c);
        }
        grid.ExactMatchColumns.insert(kTypeKey);
    }

    ReportRecord& Row(std::string url, std::string domain, std::string typeKey, std::string note = "") {
        return grid.Model().AddRecord(
            std::make_unique<ValueRecord>(std::vector<std::string>{url, domain, typeKey, note}));
    }

    std::vector<std::string> Shown() {
        grid.Populate();
        std::vector<std::string> out;
        for (const ShownRow& row : grid.Model().ShownRows()) out.push_back(row.Record->Caption(0));
        return out;
    }

    CountingObserver observer;
    CGrid grid;
};

using Urls = std::vector<std::string>;

TEST_F(GridFilterTest, ValueFiltersFollowTheColumnsRule) {
    Row("a", "json.example.com", "json");
    Row("b", "api.example.com", "jsonp");
    Row("c", "xml.example", "xml");
    Row("d", "  ", "html");
    Row("e", "JSONP.net", "javascript");
    Row("f", "cdn", "css");
    Row("g", "img", "image");
    Row("h", "bin", "binary");
    Row("i", "", "");

    struct Case {
        const char* name;
        int column;
        const char* values;
        Urls shown;
    };
    const Case cases[] = {
        {"type key by equality: json is not jsonp", kTypeKey, "json\nxml", {"a", "c"}},
        {"type key ignores case", kTypeKey, "JSON", {"a"}},
        {"domain by prefix", kDomain, "json\nxml", {"a", "c", "e"}},
        {"web stands for four kinds", kTypeKey, "web", {"d", "e", "f", "g"}},
        {"web is no prefix on other columns", kDomain, "web", {}},
        {"[Empty] keeps blank cells after trimming", kDomain, "[Empty]", {"d", "i"}},
        {"[Empty] on the type column", kTypeKey, "[Empty]", {"i"}},
        {"an empty piece between separators is a value (prefix of all)", kDomain, "zzz\n\nyyy",
         {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
        {"a trailing separator adds no value", kDomain, "cdn\n", {"f"}},
        {"an empty entry filters nothing", kDomain, "", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
        {"a column that does not exist is ignored", 42, "nothing", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
        {"a column that is not filterable is ignored", kHiddenNotFilterable, "nothing",
         {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid.ColumnFilterMap.clear();
        grid.ColumnFilterMap[c.column] = c.values;
        EXPECT_EQ(Shown(), c.shown);
    }
}

TEST_F(GridFilterTest, EveryValueFilterMustAcceptAndTheFilterTextComesFirst) {
    Row("https://json.example/a", "json.example", "json");
    Row("https://json.example/b", "json.example", "html");
    Row("https://other/a", "other", "json");
    grid.ColumnFilterMap[kDomain] = "json.";
    grid.ColumnFilterMap[kTypeKey] = "json";
    EXPECT_EQ(Shown(), (Urls{"https://json.example/a"}));
    EXPECT_TRUE(grid.HasActiveFilter());

    grid.ColumnFilterMap.clear();
    EXPECT_FALSE(grid.HasActiveFilter());
    grid.Model().SetFilterText("/B");
    EXPECT_TRUE(grid.HasActiveFilter());
    EXPECT_EQ(Shown(), (Urls{"https://json.example/b"}));
}

TEST_F(GridFilterTest, RecordsThatFilterThemselvesAndNoRecordAreHidden) {
    auto flagged = std::make_unique<ValueRecord>(std::vector<std::string>{"x", "d", "json"});
    flagged->SetFiltered(true);
    grid.Model().AddRecord(std::move(flagged));
    Row("y", "d", "json");
    EXPECT_EQ(Shown(), (Urls{"y"}));
    EXPECT_FALSE(grid.IsRecordVisible(nullptr, ""));
}

TEST_F(GridFilterTest, PopulateTellsTheObserver) {
    Row("a", "d", "json");
    const int before = observer.calls;
    grid.Populate();
    EXPECT_EQ(observer.calls, before + 1);
}

TEST_F(GridFilterTest, FindsColumnsByExactCaption) {
    EXPECT_EQ(grid.FindColumnByCaption("Domain"), kDomain);
    EXPECT_EQ(grid.FindColumnByCaption("domain"), -1);
    EXPECT_EQ(grid.FindColumnByCaption(""), -1);
    ASSERT_TRUE(grid.Model().MoveColumn(1, 3));
    EXPECT_EQ(grid.FindColumnByCaption("Domain"), kDomain) << "the item index, not the position";
}

TEST_F(GridFilterTest, SetSelectedRowsIgnoresAnEmptyList) {
    ReportRecord& a = Row("a", "d", "json");
    ReportRecord& b = Row("b", "d", "json");
    grid.Populate();
    grid.SetSelectedRows({&a});
    grid.SetSelectedRows({});
    EXPECT_EQ(grid.Model().SelectedRecords(), (std::vector<ReportRecord*>{&a}));
    grid.SetSelectedRows({&b});
    EXPECT_EQ(grid.Model().SelectedRecords(), (std::vector<ReportRecord*>{&b}));
}

TEST_F(GridFilterTest, AChangeOfFreezeResetsTheFrozenSelectionFlag) {
    grid.SetFrozen(true);
    grid.frozenSelectionReset = true;
    grid.SetFrozen(true);
    EXPECT_TRUE(grid.frozenSelectionReset);
    grid.SetFrozen(false);
    EXPECT_FALSE(grid.frozenSelectionReset);
}

}  // namespace
}  // namespace corvane
