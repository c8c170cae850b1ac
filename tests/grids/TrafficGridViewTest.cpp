#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/grids/TrafficGrid.h"
#include "ui/model/TransactionRecord.h"

namespace corvane {
namespace {

class TrafficGridViewTest : public ::testing::Test {
protected:
    TransactionRecord& Make(uint32_t id, uint32_t connection = 0, int protocol = 11, int64_t start = 0,
                            int64_t end = 0) {
        auto r = std::make_unique<TransactionRecord>();
        r->Id = id;
        r->IsClient = 1;
        r->ConnectionId = connection;
        r->ProtocolVersion = protocol;
        r->Method = "GET";
        r->Url = "https://h2.example/" + std::to_string(id);
        r->UrlPath = "/" + std::to_string(id);
        r->ServerName = "h2.example";
        r->App = "curl";
        r->Timings.sendStart = start;
        r->Timings.recvEnd = end;
        records.push_back(std::move(r));
        return *records.back();
    }
    TransactionRecord& Add(uint32_t id, uint32_t connection = 0, int protocol = 11, int64_t start = 0,
                           int64_t end = 0) {
        TransactionRecord& r = Make(id, connection, protocol, start, end);
        grid.AddTransactionRow(r, 0);
        return r;
    }
    std::vector<std::string> Shown() const {
        std::vector<std::string> out;
        for (const ShownRow& row : grid.Grid().Model().ShownRows())
            out.push_back(std::string(row.Depth, '>') + row.Record->Caption(grid.ColumnByField(GridField::Url)));
        return out;
    }
    std::vector<uint32_t> Ids(const std::vector<const RowEntry*>& entries) const {
        std::vector<uint32_t> out;
        for (const RowEntry* e : entries) out.push_back(e->id);
        return out;
    }
    ReportRecord* RowOf(uint32_t id) const { return grid.FindRecord(id); }

    std::vector<std::unique_ptr<TransactionRecord>> records;
    TrafficGrid grid{TrafficGridKind::Outgoing};
};

TEST_F(TrafficGridViewTest, ConnectionTreeGroupsHttp2ExchangesUnderOneParent) {
    grid.SetConnectionTreeMode(true);
    Add(1, 7, 20, 5000, 6000);
    Add(2, 0, 20);        // no connection id: top level
    Add(3, 7, 11);        // HTTP/1: top level
    Add(4, 7, 20, 4000, 9500);
    grid.Grid().Populate();
    ASSERT_EQ(grid.ConnectionCount(), 1u);
    const ConnectionRow* parent = grid.FindConnectionRow(7);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->First(), records[0].get());
    EXPECT_EQ(grid.GetCellText(parent, GridField::Duration), "5.500") << "earliest start 4000 to latest end 9500";
    EXPECT_EQ(grid.GetCellText(parent, GridField::Url).rfind("Connection #7", 0), 0u);
    EXPECT_TRUE(grid.GetCellStyle(parent, GridField::Url).bold);
    EXPECT_EQ(grid.GetCellText(parent, GridField::Method), "") << "cells the parent does not fill stay empty";
    EXPECT_EQ(grid.Grid().Model().TreeColumn(), grid.ColumnByField(GridField::Url));
    const std::vector<std::string> shown = Shown();
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[1].rfind(">GET ", 0), 0u) << "a child shows its exchange summary: " << shown[1];
    EXPECT_EQ(shown[3], "https://h2.example/2");
    EXPECT_EQ(grid.GetCellTooltip(RowOf(1), GridField::Url), "https://h2.example/1") << "the tooltip keeps the URL";
}

TEST_F(TrafficGridViewTest, RemovingChildrenKeepsTheAggregateAndTheLastRemovesTheParent) {
    grid.SetConnectionTreeMode(true);
    TransactionRecord& a = Add(1, 7, 20, 4000, 5000);
    TransactionRecord& b = Add(2, 7, 20, 6000, 9000);
    grid.Grid().Populate();
    ASSERT_EQ(grid.GetCellText(grid.FindConnectionRow(7), GridField::Duration), "5.000");

    EXPECT_TRUE(grid.RemoveTransactionRow(a));
    const ConnectionRow* parent = grid.FindConnectionRow(7);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->First(), &b) << "the first exchange is found again among the children";
    EXPECT_EQ(grid.GetCellText(parent, GridField::Duration), "3.000");

    EXPECT_TRUE(grid.RemoveTransactionRow(b));
    EXPECT_EQ(grid.FindConnectionRow(7), nullptr);
    EXPECT_EQ(grid.ConnectionCount(), 0u);
    EXPECT_TRUE(Shown().empty());
    EXPECT_TRUE(grid.Grid().Model().Records().empty());

    Add(3, 7, 20);
    EXPECT_NE(grid.FindConnectionRow(7), nullptr) << "a later exchange makes a new parent";
}

TEST_F(TrafficGridViewTest, UpdatesWidenTheSpanAndRefreshTheSummary) {
    grid.SetConnectionTreeMode(true);
    TransactionRecord& a = Add(1, 7, 20, 1000, 0);
    EXPECT_EQ(grid.GetCellText(grid.FindConnectionRow(7), GridField::Duration), "0.000");
    a.Timings.recvEnd = 3500;
    a.StatusCode = "204";
    EXPECT_TRUE(grid.UpdateTransactionRow(a));
    EXPECT_EQ(grid.GetCellText(grid.FindConnectionRow(7), GridField::Duration), "2.500");
    EXPECT_NE(grid.GetCellText(RowOf(1), GridField::Url).find("204"), std::string::npos);
}

TEST_F(TrafficGridViewTest, ClearingDropsRowsConnectionsAndTheTreeColumn) {
    grid.SetConnectionTreeMode(true);
    Add(1, 7, 20);
    grid.ClearRows();
    EXPECT_EQ(grid.RowCount(), 0u);
    EXPECT_EQ(grid.ConnectionCount(), 0u);
    EXPECT_EQ(grid.Grid().Model().TreeColumn(), -1);
    EXPECT_TRUE(grid.ConnectionTreeMode()) << "the mode stays";
}

TEST_F(TrafficGridViewTest, SelectionOfAParentGivesItsChildrenOnce) {
    grid.SetConnectionTreeMode(true);
    Add(1, 7, 20);
    Add(2, 7, 20);
    Add(3);
    grid.Grid().Populate();
    ReportRecord* parent = grid.FindConnectionRow(7);
    grid.Grid().Model().SetSelection({parent, RowOf(2), RowOf(3)});
    EXPECT_EQ(Ids(grid.GetSelectedTransactions()), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(Ids(grid.GetAllTransactions()), (std::vector<uint32_t>{1, 2, 3}));

    grid.Grid().Model().ClearSelection();
    EXPECT_TRUE(grid.GetSelectedTransactions().empty());
    grid.Grid().Model().SetFocusedRecord(parent);
    EXPECT_TRUE(grid.GetSelectedTransactions().empty()) << "the focused parent has no entry of its own";
    grid.Grid().Model().SetFocusedRecord(RowOf(3));
    EXPECT_EQ(Ids(grid.GetSelectedTransactions()), (std::vector<uint32_t>{3}));
}

TEST_F(TrafficGridViewTest, NextToSelection) {
    for (uint32_t id = 1; id <= 6; ++id) Add(id);
    grid.Grid().Populate();
    struct Case {
        std::vector<uint32_t> selected;
        bool found;
        uint32_t id;
    };
    const Case cases[] = {
        {{3, 4}, true, 2},
        {{1, 2}, true, 3},
        {{1, 2, 3, 4, 5, 6}, false, 0},
        {{6}, true, 5},
        {{2, 5}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected.front() * 10 + c.selected.size());
        grid.SelectTransactions(c.selected);
        uint32_t id = 99;
        EXPECT_EQ(grid.GetTransactionNextToSelection(id), c.found);
        EXPECT_EQ(id, c.id);
    }
    grid.Grid().Model().ClearSelection();
    uint32_t id = 99;
    EXPECT_FALSE(grid.GetTransactionNextToSelection(id)) << "no selection and no focus";
    EXPECT_EQ(id, 0u);
    grid.Grid().Model().SetFocusedRecord(RowOf(1));
    EXPECT_TRUE(grid.GetTransactionNextToSelection(id)) << "the focused row stands for the selection";
    EXPECT_EQ(id, 2u);
}

TEST_F(TrafficGridViewTest, RepopulateKeepsTheTransactionsSelectedAndTheTopRow) {
    for (uint32_t id = 1; id <= 5; ++id) Add(id);
    grid.Grid().Populate();
    grid.SelectTransactions({2, 4});
    grid.Grid().Model().SetTopRowIndex(1);
    Add(6);
    grid.Repopulate();
    EXPECT_EQ(Ids(grid.GetSelectedTransactions()), (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(grid.Grid().Model().TopRowIndex(), 1);
    EXPECT_EQ(grid.Grid().Model().ShownRowCount(), 6u);

    const std::vector<uint32_t> chosen{6};
    grid.Repopulate(&chosen);
    EXPECT_EQ(Ids(grid.GetSelectedTransactions()), (std::vector<uint32_t>{6}));
}

class FakeTimer : public GridRefreshTimer {
public:
    void Start(uint32_t ms) override { started.push_back(ms); }
    std::vector<uint32_t> started;
};

TEST_F(TrafficGridViewTest, RefreshIsLazyWhileHiddenAndQuietWhileFrozen) {
    FakeTimer timer;
    grid.SetRefreshTimer(&timer);
    Add(1);
    grid.StartRefreshTimer(150);
    grid.StartRefreshTimer(150);
    EXPECT_EQ(timer.started, (std::vector<uint32_t>{150})) << "an armed timer is not armed again";

    grid.SetVisible(false);
    grid.OnRefreshTimer();
    EXPECT_TRUE(grid.IsRefreshPending());
    EXPECT_EQ(grid.Grid().Model().ShownRowCount(), 0u) << "a hidden grid does no work";

    // Shown while frozen with a filter: the one forced refresh re-populates.
    grid.SetFrozen(true);
    grid.Grid().Model().SetFilterText("h2.example");
    grid.SetVisible(true);
    EXPECT_FALSE(grid.IsRefreshPending());
    EXPECT_EQ(grid.Grid().Model().ShownRowCount(), 1u);

    Add(2);
    grid.StartRefreshTimer(150);
    grid.OnRefreshTimer();
    EXPECT_EQ(timer.started.size(), 2u);
    EXPECT_EQ(grid.Grid().Model().ShownRowCount(), 1u) << "frozen: no re-population";

    grid.SetFrozen(false);
    grid.RefreshRows(false);
    EXPECT_EQ(grid.Grid().Model().ShownRowCount(), 2u);
}

TEST_F(TrafficGridViewTest, TheAnchorScrollsBackToTheTop) {
    for (uint32_t id = 1; id <= 5; ++id) Add(id);
    grid.Grid().Populate();
    grid.Grid().Model().SetFocusedRecord(RowOf(4));
    ASSERT_NE(grid.GetFocusedTransaction(), nullptr);
    grid.Grid().Model().SetTopRowIndex(0);
    grid.RefreshRows(false);
    EXPECT_EQ(grid.Grid().Model().TopRowIndex(), 3);
    grid.Grid().Model().SetTopRowIndex(0);
    grid.RefreshRows(false);
    EXPECT_EQ(grid.Grid().Model().TopRowIndex(), 0) << "the anchor is used once";
}

TEST_F(TrafficGridViewTest, FocusRowExpandsCollapsedParents) {
    grid.SetConnectionTreeMode(true);
    Add(1, 7, 20);
    grid.FindConnectionRow(7)->SetExpanded(false);
    grid.Grid().Populate();
    ASSERT_EQ(grid.Grid().Model().ShownRowCount(), 1u);
    grid.FocusRow(RowOf(1));
    EXPECT_EQ(grid.Grid().Model().FocusedRecord(), RowOf(1));
    EXPECT_EQ(Ids(grid.GetSelectedTransactions()), (std::vector<uint32_t>{1}));
}

}  // namespace
}  // namespace corvane
