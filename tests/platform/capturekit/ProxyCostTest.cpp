// What one kept-alive request costs the proxy's connection thread, counted
// in the process, so the figure does not move with the load on the machine.
// A program of its own: it replaces the global operator new to count.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "LoopbackHttpServer.h"
#include "platform/capturekit/ProxyKit.h"
#include "platform/registry/Registry.h"
#include "service/LogDiagnostic.h"
#include "support/TestSupport.h"

namespace {
// Set on the kit's connection threads while they serve a connection.
thread_local bool countHere = false;
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (countHere) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace corvane::kit {
namespace {

// The service's handler while nobody watches: the connection is reported,
// its data is not filtered, and every event is let go at once.
class CountingHandler : public nfapi::NF_EventHandler, public ProtocolFilters::PFEventsDefault {
public:
    explicit CountingHandler(CaptureKit& kit) : PFEventsDefault(kit) {}
    void threadStart() override { countHere = true; }
    void threadEnd() override { countHere = false; }
};

// Sends one absolute-form GET on `fd` and reads its whole answer (a
// Content-Length body); false when it does not come.
bool OneRequest(int fd, const std::string& request, size_t answerBytes) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
    size_t got = 0;
    char buffer[4096];
    while (got < answerBytes) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return got == answerBytes;
}

TEST(ProxyCostTest, KeptAliveRequestOfAnUnfilteredConnectionAllocatesAlmostNothing) {
    corvane::test::TempDir registry, logs, certs;
    corvane::test::ScopedEnv registryEnv{"CORVANE_REGISTRY_USER_DIR", registry.path()};
    corvane::test::ScopedEnv logEnv{"CORVANE_LOG_DIR", logs.path()};
    corvane::test::LoopbackHttpServer origin;
    ProxyKitOptions options;
    options.port = 0;
    ProxyKit kit(options);
    CountingHandler handler(kit);
    KitRule rule;
    rule.protocol = kProtocolTcp;
    rule.direction = kDirectionBoth;
    rule.filteringFlag = kReportOnly;
    ASSERT_EQ(kit.SetRules({rule}), 0);
    ASSERT_NE(kit.pf_init(&handler, certs.path()), 0);
    ASSERT_EQ(kit.nf_init("CorvaneSdk3000", &handler), 0);

    int fd = corvane::test::ConnectLoopback(kit.boundPort());
    ASSERT_GE(fd, 0);
    const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
    const std::string request =
        "GET http://" + authority + "/bytes/100 HTTP/1.1\r\nHost: " + authority + "\r\nUser-Agent: cost-test\r\n\r\n";
    // The answer: its head as the origin writes it and 100 bytes of body.
    const size_t answerBytes =
        std::string("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 100\r\n\r\n").size() +
        100;
    // The first requests open the origin connection and grow the buffers.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(OneRequest(fd, request, answerBytes)) << i;
    const long before = allocations.load();
    constexpr int kRequests = 200;
    for (int i = 0; i < kRequests; ++i) ASSERT_TRUE(OneRequest(fd, request, answerBytes)) << i;
    const double perRequest = static_cast<double>(allocations.load() - before) / kRequests;
    ::close(fd);
    kit.nf_free();
    kit.pf_free();
    // Parsing and rewriting the heads reuses the connection's buffers; what
    // is left is a rare growth of its queues.
    EXPECT_LT(perRequest, 1.0);
}

}  // namespace
}  // namespace corvane::kit
