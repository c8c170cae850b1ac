#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <thread>

#include "service/NetFilterRuleSet.h"
#include "platform/capturekit/RemoteAddress.h"
#include "service/SettingsGate.h"

namespace corvane {
namespace {

TEST(FormatRemoteAddressTest, Table) {
    struct Case {
        const char* name;
        uint16_t kitFamily;
        int family;
        const char* ip;
        uint16_t port;
        uint32_t scope;
        const char* text;
    } cases[] = {
        {"v4", 2, AF_INET, "93.184.216.34", 443, 0, "93.184.216.34:443"},
        {"v4NoPort", 2, AF_INET, "10.0.0.1", 0, 0, "10.0.0.1"},
        {"v6", 23, AF_INET6, "2001:db8::1", 8080, 0, "[2001:db8::1]:8080"},
        {"v6Scope", 23, AF_INET6, "fe80::1", 80, 3, "[fe80::1%3]:80"},
        {"v6NoPort", 23, AF_INET6, "::1", 0, 0, "::1"},
        {"v6Mapped", 23, AF_INET6, "::ffff:1.2.3.4", 80, 0, "[::ffff:1.2.3.4]:80"},
        {"wrongFamily", 7, AF_INET, "1.2.3.4", 80, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char buffer[28] = {};
        if (c.family == AF_INET) {
            sockaddr_in in{};
            in.sin_family = AF_INET;
            in.sin_port = htons(c.port);
            inet_pton(AF_INET, c.ip, &in.sin_addr);
            std::memcpy(buffer, &in, sizeof(in));
        } else {
            sockaddr_in6 in6{};
            in6.sin6_family = AF_INET6;
            in6.sin6_port = htons(c.port);
            in6.sin6_scope_id = c.scope;
            inet_pton(AF_INET6, c.ip, &in6.sin6_addr);
            std::memcpy(buffer, &in6, sizeof(in6));
        }
        EXPECT_EQ(FormatRemoteAddress(c.kitFamily, buffer, sizeof(buffer)), c.text);
    }
    unsigned char small[8] = {};
    EXPECT_EQ(FormatRemoteAddress(23, small, sizeof(small)), "");
    EXPECT_EQ(FormatRemoteAddress(2, small, sizeof(small)), "");
    EXPECT_EQ(FormatRemoteAddress(2, nullptr, 28), "");
}

TEST(NetFilterRuleSetTest, RunningFormFiltersAndBlocksQuic) {
    auto rules = BuildNetFilterRuleSet(true, false);
    const size_t tunnels = TunnelProcessNames().size();
    ASSERT_EQ(rules.size(), 1 + 2 + 2 * tunnels + 1);
    EXPECT_EQ(rules[0].protocol, kit::kProtocolTcp);
    EXPECT_EQ(rules[0].direction, kit::kDirectionBoth);
    EXPECT_EQ(rules[0].filteringFlag, 18u);
    EXPECT_EQ(rules[1].protocol, kit::kProtocolUdp);
    EXPECT_EQ(ntohs(rules[1].remotePort), 80);
    EXPECT_EQ(rules[1].filteringFlag, kit::kFilterBlock);
    EXPECT_EQ(ntohs(rules[2].remotePort), 443);
    EXPECT_EQ(rules[3].processName, "openvpn.exe");
    EXPECT_EQ(rules[3].protocol, kit::kProtocolTcp);
    EXPECT_EQ(rules[4].processName, "openvpn.exe");
    EXPECT_EQ(rules[4].protocol, kit::kProtocolUdp);
    EXPECT_EQ(rules[4].filteringFlag, kit::kFilterAllow);
    const kit::KitRule& loopback = rules.back();
    EXPECT_EQ(loopback.addressFamily, kit::kFamilyIPv6);
    EXPECT_EQ(loopback.direction, 0);
    EXPECT_EQ(loopback.remotePort, 0);
    std::array<uint8_t, 16> one{};
    one[15] = 1;
    EXPECT_EQ(loopback.localIpAddress, one);
}

TEST(NetFilterRuleSetTest, ClosedFormOnlyReportsAndServerKeepsLoopback) {
    auto closed = BuildNetFilterRuleSet(false, false);
    EXPECT_EQ(closed[0].filteringFlag, 528u);
    EXPECT_EQ(closed[1].processName, "openvpn.exe");  // no UDP blocks
    auto server = BuildNetFilterRuleSet(false, true);
    EXPECT_EQ(server.size(), closed.size() - 1);
    EXPECT_FALSE(IsServerOs());
}

TEST(NetFilterRuleSetTest, BrowserNamesIgnoreCase) {
    EXPECT_EQ(BrowserProcessNames().size(), 40u);
    EXPECT_EQ(TunnelProcessNames()[45], "sslocal.exe");
    for (const char* name : {"chrome.exe", "Chrome.exe", "MSEDGE.EXE", "firefox-esr", "chrome"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(IsBrowserProcessName(name));
    }
    for (const char* name : {"curl", "chrome.ex", "", "notchrome.exe"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(IsBrowserProcessName(name));
    }
}

// Waits for a state of the gate's threads; a bound no loaded machine reaches,
// so a false result means the state never came.
template <class Condition>
bool WaitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(SettingsGateTest, SharedHoldersMeetExclusiveWaits) {
    SettingsGate gate;
    gate.Enter(true);
    gate.Enter(true);
    EXPECT_EQ(gate.SharedHolders(), 2u);
    std::atomic<bool> exclusiveIn{false};
    std::thread writer([&] {
        SettingsGateGuard guard(gate, false);
        exclusiveIn = true;
    });
    // The writer cannot get in while shared holders remain: it waits.
    EXPECT_TRUE(WaitFor([&] { return gate.Waiting() == 1 || exclusiveIn.load(); })) << "the writer never came";
    EXPECT_FALSE(exclusiveIn.load()) << "the writer got in beside shared holders";
    EXPECT_FALSE(gate.HeldExclusively());
    gate.Leave(true);
    gate.Leave(true);
    writer.join();
    EXPECT_TRUE(exclusiveIn.load());
    EXPECT_EQ(gate.SharedHolders(), 0u);
    EXPECT_EQ(gate.Waiting(), 0u);
    EXPECT_FALSE(gate.HeldExclusively());
}

TEST(SettingsGateTest, WaitingExclusiveHolderKeepsNewSharedHoldersOut) {
    SettingsGate gate;
    gate.Enter(true);
    std::atomic<int> order{0};
    std::atomic<int> writerAt{0}, readerAt{0};
    std::thread writer([&] {
        SettingsGateGuard guard(gate, false);
        writerAt = ++order;
    });
    EXPECT_TRUE(WaitFor([&] { return gate.Waiting() == 1 || writerAt.load() != 0; })) << "the writer never came";
    std::thread reader([&] {
        SettingsGateGuard guard(gate, true);
        readerAt = ++order;
    });
    // Both now wait: the writer for the shared holder, the reader behind it.
    const bool bothWait = WaitFor([&] { return gate.Waiting() == 2 || readerAt.load() != 0; });
    EXPECT_TRUE(bothWait) << "the reader never came";
    EXPECT_EQ(readerAt.load(), 0) << "a new shared holder passed a waiting writer";
    EXPECT_EQ(gate.SharedHolders(), 1u);
    gate.Leave(true);
    writer.join();
    reader.join();
    EXPECT_EQ(writerAt.load(), 1);
    EXPECT_EQ(readerAt.load(), 2);
}

TEST(SettingsGateTest, GuardLeavesOnException) {
    SettingsGate gate;
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        try {
            SettingsGateGuard guard(gate, shared);
            ASSERT_EQ(gate.HeldExclusively(), !shared);
            ASSERT_EQ(gate.SharedHolders(), shared ? 1u : 0u);
            throw std::runtime_error("boom");
        } catch (const std::runtime_error&) {
        }
        const bool keptExclusive = gate.HeldExclusively();
        const uint32_t keptShares = gate.SharedHolders();
        EXPECT_FALSE(keptExclusive) << "the guard kept the gate exclusively after the exception";
        EXPECT_EQ(keptShares, 0u) << "the guard kept its share after the exception";
        // What a broken guard kept is let go, so the next round and the gate's end do not wait.
        if (keptExclusive) gate.Leave(false);
        for (uint32_t i = 0; i < keptShares; ++i) gate.Leave(true);
    }
}

}  // namespace
}  // namespace corvane
