#include "service/RuntimeRuleSetPort.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>

#include "rules/RulesCatalog.h"
#include "service/NetFilterHelper.h"

namespace corvane {
namespace {

RulesCatalog CatalogWithRedirect(uint64_t generation, int32_t enabled) {
    RulesCatalog catalog;
    EXPECT_EQ(catalog.ResetToDefaults(), RuleEditStatus::Applied);
    catalog.ActiveGeneration = generation;
    TcpRedirectorRule rule;
    rule.Name = "to v6";
    rule.Enabled = enabled;
    rule.Id = 1;
    rule.FromAddr = "10.1.2.3:80";
    rule.ToAddr = "[::1]:8080";
    catalog.ActiveProfile()->TcpRedirectorRules.push_back(rule);
    return catalog;
}

kit::ConnectionInfo To(const char* ip, uint16_t port) {
    kit::ConnectionInfo info;
    info.direction = kit::kDirectionOutgoing;
    info.ipFamily = kit::kFamilyIPv4;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    inet_pton(AF_INET, ip, &in.sin_addr);
    std::memcpy(info.remoteAddress.data(), &in, sizeof(in));
    return info;
}

TEST(RuntimeRuleSetPortTest, PreparePublishAndIdentity) {
    RuleSetRuntime runtime;
    RuntimeRuleSetPort port(runtime);
    EXPECT_EQ(port.CurrentSnapshot(), std::nullopt);
    RulesCatalog catalog = CatalogWithRedirect(3, 1);
    RuleSetPort::Prepared prepared;
    ASSERT_TRUE(port.PrepareSnapshot(catalog, prepared));
    EXPECT_EQ(prepared.generation, 3u);
    EXPECT_EQ(prepared.profileId, catalog.ActiveId);
    ASSERT_TRUE(port.PublishSnapshot(prepared));
    ASSERT_TRUE(port.CurrentSnapshot().has_value());
    EXPECT_EQ(port.CurrentSnapshot()->generation, 3u);
    // An older catalog is refused by the runtime.
    RulesCatalog older = CatalogWithRedirect(2, 1);
    EXPECT_FALSE(port.PrepareSnapshot(older, prepared));
    EXPECT_FALSE(port.PublishSnapshot(RuleSetPort::Prepared{}));
}

TEST(RuntimeRuleSetPortTest, TcpRedirectRewritesAddressAndFamily) {
    RuleSetRuntime runtime;
    RuntimeRuleSetPort port(runtime);
    kit::ConnectionInfo info = To("10.1.2.3", 80);
    EXPECT_FALSE(port.ApplyTcpRedirectRules(info));  // nothing published yet

    RuleSetPort::Prepared prepared;
    ASSERT_TRUE(port.PrepareSnapshot(CatalogWithRedirect(1, 1), prepared));
    ASSERT_TRUE(port.PublishSnapshot(prepared));
    kit::ConnectionInfo other = To("10.9.9.9", 80);
    EXPECT_FALSE(port.ApplyTcpRedirectRules(other));
    ASSERT_TRUE(port.ApplyTcpRedirectRules(info));
    EXPECT_EQ(info.ipFamily, kit::kFamilyIPv6);
    EXPECT_EQ(FormatRemoteAddress(info), "[::1]:8080");

    RuntimeRuleSetPort disabledPort(runtime);
    RuleSetPort::Prepared disabled;
    ASSERT_TRUE(disabledPort.PrepareSnapshot(CatalogWithRedirect(2, 0), disabled));
    ASSERT_TRUE(disabledPort.PublishSnapshot(disabled));
    kit::ConnectionInfo again = To("10.1.2.3", 80);
    EXPECT_FALSE(port.ApplyTcpRedirectRules(again));
}

}  // namespace
}  // namespace corvane
