// Transparent capture: a client that knows nothing of the proxy connects to
// the origin; an nftables redirect sends it to the kit, which finds the
// original destination and captures the traffic. Runs in a network namespace
// of its own, so it needs root; elsewhere it is skipped.

#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "LoopbackHttpServer.h"
#include "ProxyTestSupport.h"
#include "platform/capturekit/ProxyKit.h"
#include "platform/capturekit/driver/RedirectedSocket.h"
#include "support/TestSupport.h"

namespace corvane::kit {
namespace {

using corvane::test::LoopbackHttpServer;

TEST(ProxyTransparentTest, RedirectedConnectionIsCapturedWithoutProxySettings) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace and nftables";
    // Threads and children made from here on live in the new namespace.
    if (::unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "network namespace refused: " << std::strerror(errno);
    if (test::RunProgram({"ip", "link", "set", "lo", "up"}).exitCode != 0) GTEST_SKIP() << "cannot bring up loopback";

    LoopbackHttpServer origin;
    ProxyKitOptions options;
    options.port = 0;
    ProxyKit kit(options);
    test::RecordingHandler handler(kit);
    KitRule rule;
    rule.protocol = kProtocolTcp;
    rule.filteringFlag = kFilterAndReport;
    ASSERT_EQ(kit.SetRules({rule}), 0);
    corvane::test::TempDir certs;
    ASSERT_NE(kit.pf_init(&handler, certs.path()), 0);
    ASSERT_EQ(kit.nf_init("CorvaneSdk3000", &handler), 0);

    corvane::test::TempDir dir;
    char mark[16];
    std::snprintf(mark, sizeof mark, "0x%08x", kKitSocketMark);
    corvane::test::WriteFile(dir / "rules.nft",
                             "table ip corvane_test {\n chain output {\n  type nat hook output priority -100; policy accept;\n"
                             "  meta mark " + std::string(mark) + " return\n  tcp dport " + std::to_string(origin.port()) +
                                 " redirect to :" + std::to_string(kit.boundPort()) + "\n }\n}\n");
    auto nft = test::RunProgram({"nft", "-f", dir / "rules.nft"});
    if (nft.exitCode != 0) GTEST_SKIP() << "nft refused the redirect rule";

    std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/chunked/20000";
    auto r = test::RunProgram({"curl", "-s", "-S", "--max-time", "20", "--noproxy", "*", url});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out == LoopbackHttpServer::PatternBytes(0, 20000));

    ASSERT_TRUE(handler.WaitClosed(1));
    auto events = handler.Events();
    ASSERT_EQ(events.size(), 1u);
    const auto& e = events.begin()->second;
    ASSERT_GE(e.size(), 7u);
    EXPECT_EQ(e[0], "connect-request");
    EXPECT_EQ(e[1], "connected");
    EXPECT_EQ(e[2], "part 200 GET /chunked/20000 HTTP/1.1 body=0");
    EXPECT_EQ(e[5], "complete 201 HTTP/1.1 200 OK body=20000");
    EXPECT_EQ(e.back(), "closed");
    kit.nf_free();
    kit.pf_free();
}

}  // namespace
}  // namespace corvane::kit
