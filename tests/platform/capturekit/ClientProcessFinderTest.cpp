#include "platform/capturekit/ClientProcessFinder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/base/UniqueFd.h"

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

}  // namespace
}  // namespace corvane::kit
