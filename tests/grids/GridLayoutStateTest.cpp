#include "ui/grids/GridLayoutState.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/registry/Registry.h"
#include "support/TestSupport.h"
#include "ui/grids/ReportModel.h"

namespace corvane {
namespace {

// The incoming grid's twelve columns, as far as the layout cares.
class Columns {
public:
    Columns() {
        for (int item = 0; item < 12; ++item) {
            ReportColumn c;
            c.ItemIndex = item;
            c.Width = 60;
            model.AddColumn(c);
        }
    }
    ReportModel model;
};

std::vector<int> Order(const ReportModel& model) {
    std::vector<int> out;
    for (const ReportColumn& c : model.Columns()) out.push_back(c.ItemIndex);
    return out;
}

TEST(GridLayoutState, RoundTripsColumnsAndSort) {
    Columns saved;
    ReportModel& m = saved.model;
    ASSERT_TRUE(m.MoveColumn(4, 1));
    m.FindColumn(4)->Width = 500;
    m.FindColumn(8)->Visible = false;
    m.FindColumn(5)->Alignment = ReportAlignment::Right;
    m.SetSortOrder({{7, false}, {1, true}});
    const std::string state = SaveReportState(m);

    Columns restored;
    ASSERT_TRUE(RestoreReportState(restored.model, state));
    const ReportModel& r = restored.model;
    EXPECT_EQ(Order(r), Order(m));
    EXPECT_EQ(r.FindColumn(4)->Width, 500);
    EXPECT_FALSE(r.FindColumn(8)->Visible);
    EXPECT_EQ(r.FindColumn(5)->Alignment, ReportAlignment::Right);
    ASSERT_EQ(r.SortOrder().size(), 2u);
    EXPECT_EQ(r.SortOrder()[0].ItemIndex, 7);
    EXPECT_FALSE(r.SortOrder()[0].Ascending);
}

TEST(GridLayoutState, AStateThatDoesNotLoadChangesNothing) {
    const std::string good = "corvane-grid-state 1\nc 4 500 1 0\nc 1 60 1 1\ns 7 0\n";
    const std::string cases[] = {
        "",
        "corvane-grid-state 2\nc 4 500 1 0\n",         // another version
        "corvane-grid-state 1\nc 4 500 1 0",           // cut short
        "corvane-grid-state 1\nc 40 500 1 0\n",        // no such column
        "corvane-grid-state 1\nc 4 500 1 0\nc 4 10 1 0\n",  // a column twice
        "corvane-grid-state 1\nc 4 -1 1 0\n",          // negative width
        "corvane-grid-state 1\nc 4 500 2 0\n",         // visible is 0 or 1
        "corvane-grid-state 1\nc 4 500 1 3\n",         // alignment 0 to 2
        "corvane-grid-state 1\nc 4 500 1\n",           // a number missing
        "corvane-grid-state 1\nc 4 500 1 0 9\n",       // one too many
        "corvane-grid-state 1\nc 4 5x0 1 0\n",         // not a number
        "corvane-grid-state 1\ns 7 2\n",
        "corvane-grid-state 1\nx 1 2\n",
        good + std::string(kMaxGridStateBytes, '\n'),  // too long
    };
    Columns grid;
    ReportModel& m = grid.model;
    const std::string before = SaveReportState(m);
    for (const std::string& state : cases) {
        SCOPED_TRACE(state.substr(0, 60));
        EXPECT_FALSE(RestoreReportState(m, state));
        EXPECT_EQ(SaveReportState(m), before);
    }
    EXPECT_TRUE(RestoreReportState(m, good));
    EXPECT_EQ(Order(m).front(), 4) << "named columns first, the rest keep their order";
    EXPECT_EQ(Order(m)[1], 1);
    EXPECT_EQ(Order(m)[2], 0);
}

TEST(GridLayoutState, KeptInTheProfileBesideTheTreeMode) {
    test::TempDir dir;
    Registry registry(dir.path());
    Columns saved;
    ASSERT_TRUE(saved.model.MoveColumn(6, 0));
    saved.model.FindColumn(6)->Width = 420;
    ASSERT_TRUE(SaveGridLayout(registry, 1001, saved.model, true));
    EXPECT_TRUE(registry.KeyExists("Software\\Quorbit\\Corvane\\Layout\\GridControl1001"));

    Columns restored;
    const GridSavedLayout layout = RestoreGridLayout(registry, 1001, restored.model);
    EXPECT_TRUE(layout.stateLoaded);
    EXPECT_TRUE(layout.connectionTreeMode);
    EXPECT_EQ(restored.model.ColumnPosition(6), 0);
    EXPECT_EQ(restored.model.FindColumn(6)->Width, 420);

    Columns other;
    const GridSavedLayout none = RestoreGridLayout(registry, 1002, other.model);
    EXPECT_FALSE(none.stateLoaded);
    EXPECT_FALSE(none.connectionTreeMode);

    ASSERT_TRUE(registry.Set("Software\\Quorbit\\Corvane\\Layout\\GridControl1002", "State",
                             RegistryValue::Binary("garbage")).ok());
    EXPECT_FALSE(RestoreGridLayout(registry, 1002, other.model).stateLoaded);
    EXPECT_EQ(other.model.ColumnPosition(4), 4) << "the grid keeps its own layout";
}

}  // namespace
}  // namespace corvane
