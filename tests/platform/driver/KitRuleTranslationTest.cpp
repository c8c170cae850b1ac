#include "platform/capturekit/driver/KitRuleTranslation.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace corvane::kit {
namespace {

using Lines = std::vector<std::string>;

KitRule Rule(int32_t protocol, int32_t direction, uint16_t port, uint32_t flag, std::string process = {}) {
    KitRule r;
    r.protocol = protocol;
    r.direction = direction;
    r.remotePort = htons(port);
    r.filteringFlag = flag;
    r.processName = std::move(process);
    return r;
}

KitRule Ipv6LoopbackAllow() {
    KitRule r;
    r.protocol = kProtocolTcp;
    r.addressFamily = kFamilyIPv6;
    r.localIpAddress[15] = 1;
    r.filteringFlag = kFilterAllow;
    return r;
}

// The list the engine hands over while the desktop program runs (tunnel
// names shortened to two).
KitRuleList EngineList(bool running) {
    KitRuleList list{Rule(kProtocolTcp, kDirectionBoth, 0, running ? kFilterAndReport : kReportOnly)};
    if (running) {
        list.push_back(Rule(kProtocolUdp, kDirectionBoth, 80, kFilterBlock));
        list.push_back(Rule(kProtocolUdp, kDirectionBoth, 443, kFilterBlock));
    }
    for (const char* name : {"openvpn.exe", "wireguard.exe"}) {
        list.push_back(Rule(kProtocolTcp, kDirectionBoth, 0, kFilterAllow, name));
        list.push_back(Rule(kProtocolUdp, kDirectionBoth, 0, kFilterAllow, name));
    }
    list.push_back(Ipv6LoopbackAllow());
    return list;
}

struct TranslationCase {
    const char* name;
    KitRuleList rules;
    Lines redirect, filterOut, filterIn;
    size_t processRules = 0;
    size_t notes = 0;
};

TEST(KitRuleTranslation, TableOfKitRulesToNftablesRules) {
    KitRule v4Local = Rule(kProtocolTcp, kDirectionOut, 0, kFilterAllow);
    v4Local.addressFamily = kFamilyIPv4;
    v4Local.localIpAddress = {10, 0, 0, 5};
    KitRule anyProtoPort = Rule(0, kDirectionOut, 8080, kFilterAndReport);
    KitRule familyless = Rule(kProtocolTcp, kDirectionOut, 0, kFilterAllow);
    familyless.localIpAddress[0] = 10;

    const TranslationCase cases[] = {
        {"all TCP, filter and report",
         {Rule(kProtocolTcp, kDirectionBoth, 0, kFilterAndReport)},
         {"meta l4proto tcp redirect to :8866"},
         {"meta l4proto tcp return"},
         {"meta l4proto tcp return"}},
        {"report only still goes through the proxy",
         {Rule(kProtocolTcp, kDirectionOut, 0, kReportOnly)},
         {"meta l4proto tcp redirect to :8866"},
         {"meta l4proto tcp return"},
         {}},
        {"do not filter without report is left alone",
         {Rule(kProtocolTcp, kDirectionOut, 0, kFilterNoData)},
         {"meta l4proto tcp return"},
         {"meta l4proto tcp return"},
         {}},
        {"UDP port block rejects going out, drops coming in",
         {Rule(kProtocolUdp, kDirectionBoth, 443, kFilterBlock)},
         {},
         {"udp dport 443 reject"},
         {"udp sport 443 drop"}},
        {"TCP block resets and is never redirected",
         {Rule(kProtocolTcp, kDirectionOut, 25, kFilterBlock)},
         {"tcp dport 25 return"},
         {"tcp dport 25 reject with tcp reset"},
         {}},
        {"IPv6 loopback local address, no direction",
         {Ipv6LoopbackAllow()},
         {"meta nfproto ipv6 ip6 saddr ::1 meta l4proto tcp return"},
         {"meta nfproto ipv6 ip6 saddr ::1 meta l4proto tcp return"},
         {"meta nfproto ipv6 ip6 daddr ::1 meta l4proto tcp return"}},
        {"IPv4 local address",
         {v4Local},
         {"meta nfproto ipv4 ip saddr 10.0.0.5 meta l4proto tcp return"},
         {"meta nfproto ipv4 ip saddr 10.0.0.5 meta l4proto tcp return"},
         {}},
        {"any protocol with a port: TCP redirected, both matched by the filter",
         {anyProtoPort},
         {"tcp dport 8080 redirect to :8866"},
         {"meta l4proto { tcp, udp } th dport 8080 return"},
         {}},
        {"a later rule is emitted first: it decides",
         {Rule(kProtocolTcp, kDirectionOut, 0, kFilterAndReport), Rule(kProtocolTcp, kDirectionOut, 22, kFilterAllow)},
         {"tcp dport 22 return", "meta l4proto tcp redirect to :8866"},
         {"tcp dport 22 return", "meta l4proto tcp return"},
         {}},
        {"process rules are left to the proxy",
         {Rule(kProtocolTcp, kDirectionBoth, 0, kFilterAllow, "openvpn.exe")},
         {},
         {},
         {},
         1},
        {"unsupported protocol and an address without family are skipped with a note",
         {Rule(1, kDirectionOut, 0, kFilterBlock), familyless},
         {},
         {},
         {},
         0,
         2},
        {"direction in only",
         {Rule(kProtocolTcp, kDirectionIn, 8000, kFilterBlock)},
         {},
         {},
         {"tcp sport 8000 drop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TranslatedRules t = TranslateKitRules(c.rules, 8866);
        EXPECT_EQ(t.redirect, c.redirect);
        EXPECT_EQ(t.filterOut, c.filterOut);
        EXPECT_EQ(t.filterIn, c.filterIn);
        EXPECT_EQ(t.processRules, c.processRules);
        EXPECT_EQ(t.notes.size(), c.notes);
    }
}

TEST(KitRuleTranslation, EngineListWhileTheDesktopProgramRuns) {
    TranslatedRules t = TranslateKitRules(EngineList(true), 9000);
    EXPECT_EQ(t.redirect, (Lines{"meta nfproto ipv6 ip6 saddr ::1 meta l4proto tcp return",
                                 "meta l4proto tcp redirect to :9000"}));
    EXPECT_EQ(t.filterOut,
              (Lines{"meta nfproto ipv6 ip6 saddr ::1 meta l4proto tcp return", "udp dport 443 reject",
                     "udp dport 80 reject", "meta l4proto tcp return"}));
    EXPECT_EQ(t.processRules, 4u);

    TranslatedRules closed = TranslateKitRules(EngineList(false), 9000);
    for (const auto& line : closed.filterOut) EXPECT_EQ(line.find("reject"), std::string::npos) << line;
    EXPECT_EQ(closed.redirect.back(), "meta l4proto tcp redirect to :9000");
}

TEST(KitRuleTranslation, BatchReplacesTheThreeKitChainsOfTheInstance) {
    TranslatedRules t;
    t.redirect = {"meta l4proto tcp redirect to :1"};
    t.filterIn = {"udp sport 443 drop"};
    EXPECT_EQ(BuildSetRulesBatch("CorvaneSdk1000", t),
              "flush chain inet CorvaneSdk1000 kit_redirect\n"
              "flush chain inet CorvaneSdk1000 kit_filter_out\n"
              "flush chain inet CorvaneSdk1000 kit_filter_in\n"
              "add rule inet CorvaneSdk1000 kit_redirect meta l4proto tcp redirect to :1\n"
              "add rule inet CorvaneSdk1000 kit_filter_in udp sport 443 drop\n");
}

TEST(KitRuleTranslation, ProxyEvaluationMatchesTheLastRuleAndKnowsTheProcess) {
    const KitRuleList running = EngineList(true);
    ConnectionFacts loopback6;
    loopback6.addressFamily = kFamilyIPv6;
    loopback6.localIpAddress[15] = 1;
    loopback6.remotePort = 443;

    struct Case {
        const char* name;
        ConnectionFacts facts;
        uint32_t flag;
    };
    const Case cases[] = {
        {"browser TCP", {kProtocolTcp, kDirectionOut, kFamilyIPv4, {}, 443, "firefox"}, kFilterAndReport},
        {"tunnel TCP, other letter case", {kProtocolTcp, kDirectionOut, kFamilyIPv4, {}, 443, "OpenVPN.EXE"}, kFilterAllow},
        {"QUIC of a browser", {kProtocolUdp, kDirectionOut, kFamilyIPv4, {}, 443, "firefox"}, kFilterBlock},
        {"UDP 443 of a tunnel", {kProtocolUdp, kDirectionOut, kFamilyIPv4, {}, 443, "wireguard.exe"}, kFilterAllow},
        {"DNS matches nothing", {kProtocolUdp, kDirectionOut, kFamilyIPv4, {}, 53, "resolver"}, kFilterAllow},
        {"incoming TCP is covered by direction both", {kProtocolTcp, kDirectionIn, kFamilyIPv4, {}, 5000, "x"}, kFilterAndReport},
        {"IPv6 loopback", loopback6, kFilterAllow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EvaluateKitRules(running, c.facts), c.flag);
    }
    EXPECT_EQ(EvaluateKitRules({}, cases[0].facts), kFilterAllow);
    EXPECT_EQ(EvaluateKitRules(EngineList(false), cases[2].facts), kFilterAllow);
    EXPECT_EQ(EvaluateKitRules(EngineList(false), cases[0].facts), kReportOnly);
}

}  // namespace
}  // namespace corvane::kit
