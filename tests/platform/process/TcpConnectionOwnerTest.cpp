#include "platform/process/TcpConnectionOwner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/base/UniqueFd.h"

namespace corvane {
namespace {

// A listening socket on loopback and one accepted connection to it.
struct LoopbackPair {
    UniqueFd listener, client, server;
    sockaddr_storage clientLocal{}, clientRemote{};

    bool Open(int family) {
        listener.reset(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!listener.valid()) return false;
        sockaddr_storage addr{};
        socklen_t len;
        if (family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&addr);
            in->sin_family = AF_INET;
            in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof(sockaddr_in);
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
            in6->sin6_family = AF_INET6;
            in6->sin6_addr = in6addr_loopback;
            len = sizeof(sockaddr_in6);
        }
        if (bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) return false;
        if (listen(listener.get(), 4) != 0) return false;
        socklen_t alen = sizeof(addr);
        getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &alen);
        client.reset(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (connect(client.get(), reinterpret_cast<sockaddr*>(&addr), alen) != 0) return false;
        server.reset(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        socklen_t l1 = sizeof(clientLocal), l2 = sizeof(clientRemote);
        getsockname(client.get(), reinterpret_cast<sockaddr*>(&clientLocal), &l1);
        getpeername(client.get(), reinterpret_cast<sockaddr*>(&clientRemote), &l2);
        return server.valid();
    }
    const sockaddr* local() const { return reinterpret_cast<const sockaddr*>(&clientLocal); }
    const sockaddr* remote() const { return reinterpret_cast<const sockaddr*>(&clientRemote); }
};

TEST(TcpConnectionOwnerTest, FindsThisProcessForBothEnds) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.Open(AF_INET));
    EXPECT_EQ(FindTcpConnectionOwner(pair.local(), pair.remote()), static_cast<uint32_t>(getpid()));
    // Seen from the server end the same addresses are swapped; also ours.
    EXPECT_EQ(FindTcpConnectionOwner(pair.remote(), pair.local()), static_cast<uint32_t>(getpid()));
    // The two ends are different sockets.
    EXPECT_NE(FindTcpSocketInode(pair.local(), pair.remote()), FindTcpSocketInode(pair.remote(), pair.local()));
}

TEST(TcpConnectionOwnerTest, FindsIPv6Connections) {
    LoopbackPair pair;
    if (!pair.Open(AF_INET6)) GTEST_SKIP() << "no IPv6 loopback on this machine";
    EXPECT_EQ(FindTcpConnectionOwner(pair.local(), pair.remote()), static_cast<uint32_t>(getpid()));
}

TEST(TcpConnectionOwnerTest, FindsAChildThatOwnsTheConnection) {
    UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(listener.get(), 4), 0);
    socklen_t alen = sizeof(addr);
    getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &alen);

    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) _exit(1);
        char one = 1;
        if (write(ready[1], &one, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    UniqueFd accepted(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    sockaddr_in childEnd{}, ourEnd{};
    socklen_t l1 = sizeof(childEnd), l2 = sizeof(ourEnd);
    getpeername(accepted.get(), reinterpret_cast<sockaddr*>(&childEnd), &l1);
    getsockname(accepted.get(), reinterpret_cast<sockaddr*>(&ourEnd), &l2);

    auto owner = FindTcpConnectionOwner(reinterpret_cast<sockaddr*>(&childEnd), reinterpret_cast<sockaddr*>(&ourEnd));
    auto ours = FindTcpConnectionOwner(reinterpret_cast<sockaddr*>(&ourEnd), reinterpret_cast<sockaddr*>(&childEnd));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(owner, static_cast<uint32_t>(child));
    EXPECT_EQ(ours, static_cast<uint32_t>(getpid()));
}

TEST(TcpConnectionOwnerTest, UnknownOrMismatchedAddressesFindNothing) {
    sockaddr_in a{}, b{};
    a.sin_family = b.sin_family = AF_INET;
    a.sin_addr.s_addr = b.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(1);
    b.sin_port = htons(2);
    EXPECT_EQ(FindTcpConnectionOwner(reinterpret_cast<sockaddr*>(&a), reinterpret_cast<sockaddr*>(&b)), std::nullopt);
    sockaddr_in6 c{};
    c.sin6_family = AF_INET6;
    EXPECT_EQ(FindTcpConnectionOwner(reinterpret_cast<sockaddr*>(&a), reinterpret_cast<sockaddr*>(&c)), std::nullopt);
    EXPECT_EQ(FindTcpConnectionOwner(nullptr, reinterpret_cast<sockaddr*>(&a)), std::nullopt);
}

}  // namespace
}  // namespace corvane
