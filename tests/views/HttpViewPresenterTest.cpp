#include "ui/views/core/HttpViewPresenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "views/ViewFixtures.h"

namespace corvane {
namespace {

using viewtest::AddBody;
using viewtest::MakeRecord;

constexpr char kGet[] = "GET /a HTTP/1.1\r\n\r\n";

std::unique_ptr<TransactionRecord> Response(uint32_t id, const char* contentType, std::string_view body) {
    auto r = MakeRecord(kGet, {}, std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + contentType + "\r\n\r\n", body);
    r->Id = id;
    return r;
}

ViewAction StepFor(const HttpViewPlan& plan, int tab) {
    for (const ViewStep& s : plan.Steps)
        if (s.Tab == tab) return s.Action;
    ADD_FAILURE() << "no step for tab " << tab;
    return ViewAction::Skip;
}

TEST(HttpViewPresenter, TheSelectedTabSurvivesWhileTheNextRowHasIt) {
    HttpViewPresenter view(ViewSide::Response);
    auto a = Response(1, "application/json", "[1]");
    auto b = Response(2, "application/json", "[2]");
    auto c = Response(3, "text/plain", "x");
    view.ShowTransaction(a.get(), 1, false);
    EXPECT_TRUE(view.OnTabSelected(kTabJson));

    HttpViewPlan plan = view.ShowTransaction(b.get(), 1, false);
    EXPECT_EQ(plan.SelectedTab, kTabJson);
    EXPECT_EQ(StepFor(plan, kTabJson), ViewAction::Fill);
    EXPECT_TRUE(plan.TabEdits.empty());

    plan = view.ShowTransaction(c.get(), 1, false);
    EXPECT_EQ(plan.SelectedTab, kTabHeaders);
    EXPECT_EQ(plan.Tabs, (std::vector<int>{kTabHeaders, kTabContent, kTabRaw}));
    // Only the selected view is filled; the picture is emptied off screen.
    EXPECT_EQ(plan.Steps, (std::vector<ViewStep>{{kTabHeaders, ViewAction::Fill}, {kTabImage, ViewAction::Clear}}));
}

TEST(HttpViewPresenter, AnArrivingBodyRefillsOnlyWhenItsBlocksOrSizeChange) {
    HttpViewPresenter view(ViewSide::Response);
    auto r = Response(5, "application/json", "[1,");
    r->Response.ContentSizeUnzip = 6;
    view.ShowTransaction(r.get(), 0, false);
    view.OnTabSelected(kTabContent);

    HttpViewPlan plan = view.ShowTransaction(r.get(), 0, false);
    EXPECT_TRUE(plan.StillStreaming);
    EXPECT_EQ(StepFor(plan, kTabContent), ViewAction::Fill);
    EXPECT_EQ(StepFor(view.ShowTransaction(r.get(), 0, false), kTabContent), ViewAction::Skip);

    AddBody(r->Response, "2]");
    EXPECT_EQ(StepFor(view.ShowTransaction(r.get(), 0, false), kTabContent), ViewAction::Fill);
    r->Response.ContentSizeUnzip = 5;
    plan = view.ShowTransaction(r.get(), 0, false);
    EXPECT_EQ(StepFor(plan, kTabContent), ViewAction::Fill);
    EXPECT_FALSE(plan.StillStreaming);
    EXPECT_EQ(StepFor(view.ShowTransaction(r.get(), 0, true), kTabContent), ViewAction::Fill);  // hex view
    EXPECT_EQ(StepFor(view.ShowTransaction(r.get(), 0, true), kTabContent), ViewAction::Skip);
    // Another row with the same counts is filled: the keys belong to one id.
    auto other = Response(6, "application/json", "");
    AddBody(other->Response, "[1,");
    AddBody(other->Response, "2]");
    other->Response.ContentSizeUnzip = 5;
    EXPECT_EQ(StepFor(view.ShowTransaction(other.get(), 0, true), kTabContent), ViewAction::Fill);
}

TEST(HttpViewPresenter, HeaderTableIsKeptWhileItsTextsAreUnchanged) {
    HttpViewPresenter view(ViewSide::Request);
    auto r = MakeRecord("GET / HTTP/1.1\r\nA: 1\r\n\r\n");
    EXPECT_EQ(StepFor(view.ShowTransaction(r.get(), 1, false), kTabHeaders), ViewAction::Fill);
    EXPECT_EQ(StepFor(view.ShowTransaction(r.get(), 1, false), kTabHeaders), ViewAction::Skip);
    r->RequestMetadataRaw = "b: 2";
    EXPECT_EQ(StepFor(view.ShowTransaction(r.get(), 1, false), kTabHeaders), ViewAction::Fill);
    EXPECT_EQ(StepFor(view.ShowTransaction(nullptr, 1, false), kTabHeaders), ViewAction::Fill);
    EXPECT_EQ(StepFor(view.ShowTransaction(r.get(), 1, false), kTabHeaders), ViewAction::Fill);
}

TEST(HttpViewPresenter, ServerSentEventResponsesAreNeverCached) {
    HttpViewPresenter view(ViewSide::Response);
    auto r = Response(9, "text/event-stream", "data: 1\n\n");
    r->IsSse = 1;
    view.ShowTransaction(r.get(), 1, false);
    view.OnTabSelected(kTabContent);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(StepFor(view.ShowTransaction(r.get(), 1, false), kTabContent), ViewAction::Fill);
}

TEST(HttpViewPresenter, SeveralRowsLeaveOnlyTheHeaderSummaryAndNoRefillTimer) {
    HttpViewPresenter view(ViewSide::Response);
    auto r = Response(1, "application/json", "[1]");
    view.ShowTransaction(r.get(), 1, false);
    view.OnTabSelected(kTabJson);
    HttpViewPlan plan = view.ShowTransactions(1);
    EXPECT_EQ(plan.Tabs, (std::vector<int>{kTabHeaders}));
    EXPECT_EQ(plan.SelectedTab, kTabHeaders);
    EXPECT_TRUE(plan.SelectionSummary);
    EXPECT_EQ(StepFor(plan, kTabImage), ViewAction::Clear);
    EXPECT_FALSE(view.OnTabSelected(kTabHeaders));
    EXPECT_FALSE(view.OnRefillTimer());

    plan = view.ShowTransaction(r.get(), 0, false);
    EXPECT_EQ(plan.Tabs.size(), 4u);
    EXPECT_EQ(plan.SelectedTab, kTabHeaders);  // the summary selected the first tab
    EXPECT_EQ(StepFor(plan, kTabHeaders), ViewAction::Fill);
    EXPECT_TRUE(view.OnTabSelected(kTabJson));
    EXPECT_TRUE(view.OnRefillTimer());
    EXPECT_EQ(view.Outgoing(), 0);
}

TEST(HttpViewPresenter, WebSocketTreesAreEmptied) {
    HttpViewPresenter view(ViewSide::Response);
    auto r = Response(4, "application/json", "");
    r->IsWebsocket = 1;
    view.ShowTransaction(r.get(), 1, false);
    view.OnTabSelected(kTabJson);
    EXPECT_EQ(StepFor(view.ShowTransaction(r.get(), 1, false), kTabJson), ViewAction::Clear);
}

}  // namespace
}  // namespace corvane
