#include "rules/RuleSetSnapshot.h"

#include <gtest/gtest.h>

#include "rules/HeaderEdits.h"
#include "rules/RulesCatalog.h"

namespace corvane {
namespace {

RulesCatalog CatalogWithRule() {
    RulesCatalog c;
    HttpFilterRule r;
    r.Id = 1;
    r.App = "a";
    c.Profiles[0].HttpFilterRules.push_back(r);
    c.Profiles.emplace_back("profile-2", "Second");
    return c;
}

TEST(RuleSetRuntime, FirstPreparationPublishesAndAnUnchangedCatalogReusesIt) {
    RuleSetRuntime runtime;
    EXPECT_EQ(runtime.CurrentSnapshot(), nullptr);
    RulesCatalog c = CatalogWithRule();
    c.ActiveGeneration = 40;
    RuleSetSnapshotPtr first;
    ASSERT_TRUE(runtime.PrepareSnapshot(c, first));
    ASSERT_TRUE(runtime.PublishSnapshot(first));
    EXPECT_EQ(runtime.CurrentSnapshot(), first);
    EXPECT_EQ(first->Generation, 40u);
    EXPECT_EQ(first->ProfileId, "profile-1");

    c.Profiles[0].Name = "Renamed";  // a rename alone keeps the snapshot
    RuleSetSnapshotPtr again;
    ASSERT_TRUE(runtime.PrepareSnapshot(c, again));
    EXPECT_EQ(again.get(), first.get());
    ASSERT_TRUE(runtime.PublishSnapshot(again));
    EXPECT_EQ(runtime.CurrentSnapshot().get(), first.get());
    EXPECT_FALSE(runtime.PublishSnapshot(nullptr));
}

TEST(RuleSetRuntime, PreparationRefusals) {
    struct Case {
        const char* name;
        void (*edit)(RulesCatalog&);
        bool ok;
    } cases[] = {
        {"same generation, rule changed", [](RulesCatalog& c) { c.Profiles[0].HttpFilterRules[0].Enabled = 0; }, false},
        {"same generation, other profile", [](RulesCatalog& c) { c.ActiveId = "profile-2"; }, false},
        {"raised generation, other profile",
         [](RulesCatalog& c) {
             c.ActiveId = "profile-2";
             ++c.ActiveGeneration;
         },
         true},
        {"lower generation, same rules", [](RulesCatalog& c) { --c.ActiveGeneration; }, false},
        {"no active profile", [](RulesCatalog& c) { c.ActiveId = "none"; }, false},
        {"empty profile id",
         [](RulesCatalog& c) {
             c.Profiles[0].Id = "";
             c.ActiveId = "";
             ++c.ActiveGeneration;
         },
         false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        RuleSetRuntime runtime;
        RulesCatalog c = CatalogWithRule();
        c.ActiveGeneration = 5;
        RuleSetSnapshotPtr published;
        ASSERT_TRUE(runtime.PrepareSnapshot(c, published));
        ASSERT_TRUE(runtime.PublishSnapshot(published));
        tc.edit(c);
        RuleSetSnapshotPtr out = published;
        EXPECT_EQ(runtime.PrepareSnapshot(c, out), tc.ok);
        EXPECT_EQ(out != nullptr, tc.ok);
        EXPECT_EQ(runtime.CurrentSnapshot(), published);
    }
}

TEST(RuleSetSnapshot, PresenceFlags) {
    RulesProfile p("profile-1", "P");
    HttpModifierRule m;
    m.Id = 1;
    m.ResponseHeaders = {{"A", "1", "APPEND"}, {"B", "", "REMOVE"}};
    p.HttpModifierRules.push_back(m);
    HttpFilterRule off;
    off.Enabled = 0;
    p.HttpFilterRules.push_back(off);
    RuleSetSnapshot s(p, 1);
    EXPECT_EQ(s.HasEnabledHttpModifierRule, 1);
    EXPECT_EQ(s.HasRequestHeaderEdits, 0);
    EXPECT_EQ(s.HasResponseHeaderEdits, 1);
    EXPECT_EQ(s.HasEnabledHttpFilterRule, 0);
    EXPECT_EQ(s.HasEnabledAutoResponderRule, 0);
    EXPECT_EQ(s.HasEnabledTcpRedirectorRule, 0);
}

// A transaction keeps evaluating against the snapshot it pinned, whatever is
// published meanwhile.
TEST(RuleSetRuntime, PinnedSnapshotOutlivesPublication) {
    RuleSetRuntime runtime;
    RulesCatalog c;
    HttpModifierRule m;
    m.Id = 1;
    m.Url = "example";
    m.UrlMatch = 1;
    m.ResponseHeaders = {{"X-Rule", "A", "APPEND"}};
    c.Profiles[0].HttpModifierRules.push_back(m);
    RuleSetSnapshotPtr a;
    ASSERT_TRUE(runtime.PrepareSnapshot(c, a));
    ASSERT_TRUE(runtime.PublishSnapshot(a));
    const RuleSetSnapshotPtr pinned = runtime.CurrentSnapshot();
    a.reset();

    c.Profiles[0].HttpModifierRules[0].ResponseHeaders[0].Value = "B";
    ++c.ActiveGeneration;
    RuleSetSnapshotPtr b;
    ASSERT_TRUE(runtime.PrepareSnapshot(c, b));
    ASSERT_TRUE(runtime.PublishSnapshot(b));

    const char* request = "GET / HTTP/1.1\r\nHost: example.com\r\n";
    KitHeaderTexts response{"HTTP/1.1 200 OK\r\n", "Server: s\r\n"};
    ASSERT_TRUE(ApplyHttpModifierRules(request, false, pinned.get(), kKitHttpResponse, response, nullptr));
    EXPECT_EQ(response.fields, "X-Rule: A\r\nServer: s\r\n");
    KitHeaderTexts next{"HTTP/1.1 200 OK\r\n", "Server: s\r\n"};
    ASSERT_TRUE(ApplyHttpModifierRules(request, false, runtime.CurrentSnapshot().get(), kKitHttpResponse, next, nullptr));
    EXPECT_EQ(next.fields, "X-Rule: B\r\nServer: s\r\n");
}

}  // namespace
}  // namespace corvane
