#include "rules/TcpRedirect.h"

#include <gtest/gtest.h>

#include "rules/RuleSetSnapshot.h"

namespace corvane {
namespace {

KitSocketAddress Endpoint(const char* text) {
    KitSocketAddress a{};
    EXPECT_TRUE(ParseEndpointAddress(text, a)) << text;
    return a;
}

TEST(TcpRedirect, EndpointTextsRoundTrip) {
    for (const char* text : {"203.0.113.7:443", "[::1]:8443", "[2001:db8::1]:80", "[fe80::1%3]:22"})
        EXPECT_EQ(FormatEndpointAddress(Endpoint(text)).value_or(""), text);
    KitSocketAddress a{};
    for (const char* bad : {"", "203.0.113.7", "203.0.113.7:0", "203.0.113.7:65536", "::1:443", "[::1]", "[::1]443",
                            "host:80", "1.2.3.4:8x", "[::1%x]:1", "1.2.3:80"})
        EXPECT_FALSE(ParseEndpointAddress(bad, a)) << bad;
}

TEST(TcpRedirect, FirstMatchingRuleWithAParsableTargetWins) {
    RulesProfile p("profile-1", "P");
    auto rule = [](int32_t id, const char* from, const char* to, int32_t enabled = 1) {
        TcpRedirectorRule r;
        r.Id = id;
        r.FromAddr = from;
        r.ToAddr = to;
        r.Enabled = enabled;
        return r;
    };
    p.TcpRedirectorRules = {rule(1, "203.0.113.7:443", "127.0.0.1:1", 0), rule(2, "203.0.113.7", "127.0.0.1:2"),
                            rule(3, "203.0.113.7:443", "not an address"), rule(4, "203.0.113.7:443", "127.0.0.1"),
                            rule(5, "203.0.113.7:443", "127.0.0.1:8443"), rule(6, "203.0.113.7:443", "127.0.0.1:9")};
    RuleSetSnapshot s(p, 1);
    KitSocketAddress remote = Endpoint("203.0.113.7:443");
    ASSERT_TRUE(ApplyTcpRedirectRules(remote, &s));
    EXPECT_EQ(FormatEndpointAddress(remote).value_or(""), "127.0.0.1:8443");
    KitSocketAddress other = Endpoint("203.0.113.8:443");
    EXPECT_FALSE(ApplyTcpRedirectRules(other, &s));
    EXPECT_FALSE(ApplyTcpRedirectRules(remote, nullptr));
    KitSocketAddress unknownFamily{};
    EXPECT_FALSE(ApplyTcpRedirectRules(unknownFamily, &s));
}

}  // namespace
}  // namespace corvane
