// The kit's connection slots under clients that never finish their request
// heads, at the real limits: 2,048 slots, a 30 s deadline for a head. Takes
// most of a minute, so it runs under the "slow" label.

#include <gtest/gtest.h>

#include <chrono>

#include "LoopbackHttpServer.h"
#include "ProxyTestSupport.h"
#include "platform/capturekit/ProxyKit.h"
#include "support/TestSupport.h"

namespace corvane::kit {
namespace {

using corvane::test::LoopbackHttpServer;

TEST(ProxySlotsTest, SlowClientsOnEverySlotLeaveRoomForAWellBehavedOneAndLapseAtTheirDeadline) {
    corvane::test::TempDir registryDir, logDir;
    corvane::test::ScopedEnv registryEnv{"CORVANE_REGISTRY_USER_DIR", registryDir.path()};
    corvane::test::ScopedEnv logEnv{"CORVANE_LOG_DIR", logDir.path()};
    corvane::test::ScopedEnv noProxy{"http_proxy", std::nullopt};
    LoopbackHttpServer server;
    ProxyKitOptions options;
    options.port = 0;
    ASSERT_EQ(options.maxConnections, 2048u);
    ProxyKit kit(options);
    ASSERT_EQ(kit.nf_init("CorvaneSdk3000", nullptr), 0);
    std::string host = "127.0.0.1:" + std::to_string(server.port());
    // One byte a second: never idle, never done.
    test::Trickle slow(kit.boundPort(), 2100, "GET http://" + host + "/bytes/1 HTTP/1.1\r\nX-Slow: " + std::string(200, 'a'));
    ASSERT_EQ(slow.connected(), 2100u);
    const auto start = std::chrono::steady_clock::now();
    auto r = test::RunProgram({"curl", "-s", "-S", "--max-time", "120", "-x",
                               "http://127.0.0.1:" + std::to_string(kit.boundPort()),
                               "http://" + host + "/bytes/5"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, LoopbackHttpServer::PatternBytes(0, 5));
    // Every slow client is gone after its head's deadline: they never stop
    // sending, so only the deadline ends them. The margin is a loaded
    // machine's, whose accept loop starts 2,100 connection threads first.
    EXPECT_TRUE(corvane::test::WaitUntil([&] { return slow.closed() == slow.connected(); }, std::chrono::seconds(150)))
        << slow.closed() << " of " << slow.connected() << " closed after "
        << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count() << " s";
    kit.nf_free();
}

}  // namespace
}  // namespace corvane::kit
