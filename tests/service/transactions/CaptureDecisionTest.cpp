#include "service/transactions/CaptureDecision.h"

#include <gtest/gtest.h>

#include "platform/capturekit/FakeKit.h"
#include "service/EngineFakes.h"
#include "service/assembly/HeaderText.h"

namespace corvane {
namespace {

constexpr char kPlain[] = "GET /index.html HTTP/1.1\r\nHost: example.com\r\n\r\n";

TEST(OwnTraffic, Table) {
    struct Case {
        const char* app;
        const char* header;
        bool own;
    } cases[] = {
        {"CorvaneSvc", kPlain, true},
        {"corvanesvc", kPlain, true},
        {"CorvaneUI", kPlain, false},
        {"CorvaneUI", "GET /CHECKUPDATE2.ASHX HTTP/1.1\r\nHost: updates.example\r\n\r\n", true},
        {"CorvaneUI", "GET /api/checkforupdate.ashx HTTP/1.1\r\nHost: updates.example\r\n\r\n", true},
        {"CorvaneUI", "POST /feedback2.aspx HTTP/1.1\r\nHost: example.com\r\n\r\n", true},
        {"CorvaneUI", "GET /collect HTTP/1.1\r\nHost: www.google-analytics.com\r\n\r\n", true},
        {"curl", "GET /checkupdate2.ashx HTTP/1.1\r\nHost: updates.example\r\n\r\n", false},
        {"", kPlain, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.app) + " " + c.header);
        EXPECT_EQ(IsOwnTraffic(c.app, c.header, false), c.own);
    }
}

TEST(DecideCapture, OwnTrafficFirstThenTheFilterRules) {
    RulesProfile profile("profile-1", "Default");
    HttpFilterRule rule;
    rule.Id = 3;
    rule.UrlMatch = 1;
    rule.Url = "example.com";
    profile.HttpFilterRules.push_back(rule);
    RuleSetSnapshot snapshot(profile, 1);
    EXPECT_EQ(DecideCapture(&snapshot, kPlain, "CorvaneSvc", false, "1.2.3.4:80"), (HttpFilterDecision{1, 0, 0}));
    EXPECT_EQ(DecideCapture(&snapshot, kPlain, "curl", false, "1.2.3.4:80"), (HttpFilterDecision{1, 3, 0}));
    EXPECT_EQ(DecideCapture(nullptr, kPlain, "curl", false, "1.2.3.4:80"), (HttpFilterDecision{0, 0, 0}));
    RuleSetSnapshot empty(RulesProfile("profile-1", "Default"), 1);
    EXPECT_EQ(DecideCapture(&empty, kPlain, "curl", false, "1.2.3.4:80"), (HttpFilterDecision{0, 0, 0}));
}

TEST(RuleHits, OnlyPositiveRuleIdsWithASnapshotAreReported) {
    test::FakeEngineIpc ipc;
    RuleSetSnapshot snapshot(RulesProfile("profile-7", "P"), 12);
    ReportRuleHit(ipc, 9, 0, &snapshot);
    ReportRuleHit(ipc, 9, -4, &snapshot);
    ReportRuleHit(ipc, 9, 5, nullptr);
    ReportFilteredTransaction(ipc, 0, 1, &snapshot);
    EXPECT_TRUE(ipc.Notifications().empty());
    ReportRuleHit(ipc, 4, 5, &snapshot);
    ReportFilteredTransaction(ipc, 6, 0, &snapshot);
    auto n = ipc.Notifications();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0], (CaptureNotification{0, 4, 0, "", 5, "", "profile-7", 12}));
    EXPECT_EQ(n[1], (CaptureNotification{0, 1, 0, "", 6, "", "profile-7", 12}));
}

TEST(HeaderEditHook, ResponseEditsMatchTheRequestUrl) {
    RulesProfile profile("profile-1", "Default");
    HttpModifierRule rule;
    rule.Id = 8;
    rule.UrlMatch = 1;
    rule.Url = "/api/";
    rule.ResponseHeaders.push_back({"X-Seen", "yes", "APPEND"});
    profile.HttpModifierRules.push_back(rule);
    RuleSetSnapshot snapshot(profile, 1);
    test::FakeEngineIpc ipc;
    auto response = kit::FakeKit::HttpObject(kit::kObjectHttpResponse, "HTTP/1.1 200 OK\r\n", "A: b\r\n\r\n", "");
    EXPECT_FALSE(ApplyHeaderEdits(ipc, &snapshot, "GET /web/ HTTP/1.1\r\nHost: h\r\n\r\n", false, *response));
    EXPECT_TRUE(ApplyHeaderEdits(ipc, &snapshot, "GET /api/x HTTP/1.1\r\nHost: h\r\n\r\n", false, *response));
    EXPECT_NE(GetKitHttpHeaderText(response.get()).find("X-Seen: yes\r\n"), std::string::npos);
    ASSERT_EQ(ipc.Notifications().size(), 1u);
    EXPECT_EQ(ipc.Notifications()[0].Type, kNoticeHeaderEditHit);
    // Not for a gRPC exchange.
    auto grpc = kit::FakeKit::HttpObject(kit::kObjectHttpResponse, "HTTP/1.1 200 OK\r\n",
                                         "Content-Type: application/grpc\r\n\r\n", "");
    EXPECT_FALSE(ApplyHeaderEdits(ipc, &snapshot, "POST /api/x HTTP/1.1\r\nHost: h\r\n\r\n", false, *grpc));
}

}  // namespace
}  // namespace corvane
