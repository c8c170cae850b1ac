#include "platform/capturekit/ClientProcessFinder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>
#include <string>

#include "platform/base/UniqueFd.h"
#include "support/TestSupport.h"

namespace corvane::kit {
namespace {

TEST(ClientProcessFinderTest, FindsTheOwnerOfALoopbackConnectionTwice) {
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&a), &len);
    UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    UniqueFd accepted(::accept(listener.get(), nullptr, nullptr));
    ASSERT_TRUE(accepted.valid());

    sockaddr_in local{}, remote{};
    len = sizeof local;
    ::getsockname(client.get(), reinterpret_cast<sockaddr*>(&local), &len);
    len = sizeof remote;
    ::getpeername(client.get(), reinterpret_cast<sockaddr*>(&remote), &len);

    ClientProcessFinder finder;
    // First through the full walk, then through the recent-owner shortcut.
    for (int round = 0; round < 2; ++round) {
        auto pid = finder.Find(reinterpret_cast<sockaddr*>(&local), reinterpret_cast<sockaddr*>(&remote));
        ASSERT_TRUE(pid.has_value()) << "round " << round;
        EXPECT_EQ(*pid, static_cast<uint32_t>(::getpid()));
    }
    // A pair no socket has.
    sockaddr_in nowhere = remote;
    nowhere.sin_port = htons(1);
    EXPECT_FALSE(FindSocketInodeByDiag(reinterpret_cast<sockaddr*>(&local), reinterpret_cast<sockaddr*>(&nowhere)));
}

// A process table on disk: <root>/<pid>/fd/<n> links, as the kernel shows them.
class FakeProcessTable {
public:
    void Link(uint32_t pid, int fd, const std::string& target) {
        const auto folder = std::filesystem::path(dir_.path()) / std::to_string(pid) / "fd";
        std::filesystem::create_directories(folder);
        const auto link = folder / std::to_string(fd);
        std::error_code ignored;
        std::filesystem::remove(link, ignored);
        std::filesystem::create_symlink(target, link);
    }
    static std::string Socket(uint64_t inode) { return "socket:[" + std::to_string(inode) + "]"; }
    std::string root() const { return dir_.path(); }

private:
    test::TempDir dir_;
};

TEST(ClientProcessFinderTest, ManyDescriptorsAreWalkedOnceForAllTheirSockets) {
    constexpr uint32_t kBusy = 100, kSmall = 200, kStranger = 300;
    constexpr int kBusyFds = 4000;
    FakeProcessTable table;
    table.Link(kBusy, 0, "/dev/null");
    table.Link(kBusy, 1, "pipe:[12]");
    for (int fd = 2; fd < kBusyFds; ++fd) table.Link(kBusy, fd, FakeProcessTable::Socket(10000 + fd));
    for (int fd = 0; fd < 5; ++fd) table.Link(kSmall, fd, FakeProcessTable::Socket(90000 + fd));
    table.Link(kStranger, 3, FakeProcessTable::Socket(777));

    ClientProcessFinder finder(table.root());
    // Unknown so far: found the slow way, then the busy table is walked once.
    ASSERT_EQ(finder.FindOwnerOfInode(10002), kBusy);
    ASSERT_EQ(finder.FindOwnerOfInode(10003), kBusy);

    // Sockets that table already had cost one readlink each.
    uint64_t before = finder.linksRead();
    for (int fd = 4; fd < 204; ++fd) ASSERT_EQ(finder.FindOwnerOfInode(10000 + fd), kBusy) << fd;
    EXPECT_LE(finder.linksRead() - before, 200u);

    // A small client behind the busy one is not made to wait for a walk of the busy table.
    ASSERT_EQ(finder.FindOwnerOfInode(90001), kSmall);
    ASSERT_EQ(finder.FindOwnerOfInode(10300), kBusy);
    table.Link(kSmall, 5, FakeProcessTable::Socket(90005));
    before = finder.linksRead();
    EXPECT_EQ(finder.FindOwnerOfInode(90005), kSmall);
    EXPECT_LE(finder.linksRead() - before, 6u + 2u);

    // The busy client closes a socket and gets a new one on the same fd: the
    // old socket is no longer its, the new one is found by one more walk.
    table.Link(kBusy, 7, FakeProcessTable::Socket(555555));
    before = finder.linksRead();
    EXPECT_EQ(finder.FindOwnerOfInode(555555), kBusy);
    EXPECT_LE(finder.linksRead() - before, static_cast<uint64_t>(kBusyFds + 5 + 1));
    EXPECT_EQ(finder.FindOwnerOfInode(10007), std::nullopt);

    // A process none of the recent owners is, and a socket nobody holds.
    EXPECT_EQ(finder.FindOwnerOfInode(777), kStranger);
    EXPECT_EQ(finder.FindOwnerOfInode(424242), std::nullopt);
}

TEST(ClientProcessFinderTest, ClientsOfANewProcessArrivingTogetherShareOneSearch) {
    constexpr int kProcesses = 40, kFds = 100, kClients = 16;
    constexpr uint32_t kNewcomer = 5000;
    FakeProcessTable table;
    for (int p = 0; p < kProcesses; ++p)
        for (int fd = 0; fd < kFds; ++fd) table.Link(1000 + p, fd, FakeProcessTable::Socket(100000 * (p + 1) + fd));
    for (int fd = 0; fd < kClients; ++fd) table.Link(kNewcomer, fd, FakeProcessTable::Socket(9000000 + fd));

    ClientProcessFinder finder(table.root());
    std::vector<std::thread> clients;
    std::atomic<int> found{0};
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            if (finder.FindOwnerOfInode(9000000 + i) == kNewcomer) ++found;
        });
    for (auto& t : clients) t.join();
    EXPECT_EQ(found.load(), kClients);
    // One search reads every table once; each further client costs at most a
    // walk of the newcomer's small table, not another search.
    const uint64_t oneSearch = kProcesses * kFds + kClients;
    EXPECT_LE(finder.linksRead(), oneSearch + kClients * (kClients + 1));
}

TEST(ClientProcessFinderTest, ClientsOfANewProcessArrivingTogetherWalkABusyRecentOwnerOnce) {
    // A recent owner with thousands of descriptors (an attacker's flood of
    // connections) while a new process opens many connections at once: none
    // of them is the busy owner's, and each would otherwise wait its turn to
    // walk the whole busy table again.
    constexpr uint32_t kBusy = 100, kNewcomer = 5000;
    constexpr int kBusyFds = 4000, kClients = 16;
    FakeProcessTable table;
    for (int fd = 0; fd < kBusyFds; ++fd) table.Link(kBusy, fd, FakeProcessTable::Socket(10000 + fd));
    for (int fd = 0; fd < kClients; ++fd) table.Link(kNewcomer, fd, FakeProcessTable::Socket(9000000 + fd));

    ClientProcessFinder finder(table.root());
    ASSERT_EQ(finder.FindOwnerOfInode(10000), kBusy);
    const uint64_t before = finder.linksRead();
    std::atomic<bool> go{false};
    std::atomic<int> found{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            if (finder.FindOwnerOfInode(9000000 + i) == kNewcomer) ++found;
        });
    go = true;
    for (auto& t : clients) t.join();
    EXPECT_EQ(found.load(), kClients);
    // The lookups that arrive together share a walk of the busy table (a few
    // when they straddle one), one search that leaves the table they have
    // just walked alone, and walks of the newcomer's small table.
    EXPECT_LE(finder.linksRead() - before, 3u * kBusyFds + kClients * (kClients + 2))
        << "the busy table walked about " << (finder.linksRead() - before) / kBusyFds << " times";
}

// A process started a moment ago connects for the first time: its table is
// read before those of the older, busy processes around it.
TEST(ClientProcessFinderTest, AFreshClientIsFoundBeforeTheTablesOfOlderProcesses) {
    constexpr int kProcesses = 40, kFds = 200, kClientFds = 4;
    constexpr uint32_t kFresh = 7000;
    FakeProcessTable table;
    for (int fd = 0; fd < kClientFds; ++fd) table.Link(kFresh, fd, FakeProcessTable::Socket(8000000 + fd));
    for (int p = 0; p < kProcesses; ++p)
        for (int fd = 0; fd < kFds; ++fd) table.Link(1000 + p * 97, fd, FakeProcessTable::Socket(100000 * (p + 1) + fd));

    ClientProcessFinder finder(table.root());
    ASSERT_EQ(finder.FindOwnerOfInode(8000000 + kClientFds - 1), kFresh);
    EXPECT_LE(finder.linksRead(), static_cast<uint64_t>(kClientFds));
    // The older processes are still searched, whatever their order on disk.
    EXPECT_EQ(finder.FindOwnerOfInode(100000 * 3 + 5), 1000u + 2 * 97);
}

}  // namespace
}  // namespace corvane::kit
