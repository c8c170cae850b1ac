#pragma once
// What the proxy needs of the redirection for each connection: where a
// redirected client meant to go, and the mark its own upstream sockets carry
// so the redirection leaves them alone.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "platform/base/Result.h"

namespace corvane::kit {

// "CVNE": the mark the kit's upstream sockets carry; the driver's table
// returns packets with it before any redirection.
inline constexpr uint32_t kKitSocketMark = 0x43564e45;

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    uint16_t port() const;          // host byte order
    std::string ToString() const;   // "10.0.0.1:443", "[fd00::1]:443"
};

struct OriginalDestination {
    SocketAddress address;  // where the client connected to
    // The client's own end (its address and port), as its socket shows it:
    // with the original destination, the key by which the process
    // identification finds the client's socket and so its process.
    SocketAddress client;
    // False when the connection was made to the listener itself (an explicit
    // proxy client): the original destination is then the listener's address.
    bool redirected = false;
};

// Reads SO_ORIGINAL_DST (IPv4) or IP6T_SO_ORIGINAL_DST (IPv6) of an accepted
// connection. Fails when the kernel keeps no translation for it.
Result<OriginalDestination> GetOriginalDestination(int acceptedFd);

// Puts the kit's mark on an upstream socket before it connects (needs
// CAP_NET_ADMIN, which the service in system mode has).
Status MarkKitSocket(int fd, uint32_t mark = kKitSocketMark);

}  // namespace corvane::kit
