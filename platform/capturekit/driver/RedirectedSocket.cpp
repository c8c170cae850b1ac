#include "platform/capturekit/driver/RedirectedSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

namespace corvane::kit {
namespace {

// From the kernel's netfilter headers, which do not mix well with glibc's.
constexpr int kSoOriginalDst = 80;      // SO_ORIGINAL_DST, level SOL_IP
constexpr int kIp6tSoOriginalDst = 80;  // IP6T_SO_ORIGINAL_DST, level SOL_IPV6

bool SameEndpoint(const SocketAddress& a, const SocketAddress& b) {
    if (a.family() != b.family()) return false;
    if (a.family() == AF_INET) {
        auto& x = reinterpret_cast<const sockaddr_in&>(a.storage);
        auto& y = reinterpret_cast<const sockaddr_in&>(b.storage);
        return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    auto& x = reinterpret_cast<const sockaddr_in6&>(a.storage);
    auto& y = reinterpret_cast<const sockaddr_in6&>(b.storage);
    return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof(in6_addr)) == 0;
}

}  // namespace

uint16_t SocketAddress::port() const {
    if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(storage).sin_port);
    if (family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(storage).sin6_port);
    return 0;
}

std::string SocketAddress::ToString() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(storage).sin_addr, text, sizeof(text));
        return std::string(text) + ":" + std::to_string(port());
    }
    if (family() == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(storage).sin6_addr, text, sizeof(text));
        return "[" + std::string(text) + "]:" + std::to_string(port());
    }
    return "?";
}

Result<OriginalDestination> GetOriginalDestination(int fd) {
    SocketAddress local;
    local.length = sizeof(local.storage);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local.storage), &local.length) != 0)
        return Fail(std::string("getsockname: ") + std::strerror(errno));

    OriginalDestination result;
    int rc = -1;
    if (local.family() == AF_INET) {
        result.address.length = sizeof(sockaddr_in);
        rc = ::getsockopt(fd, SOL_IP, kSoOriginalDst, &result.address.storage, &result.address.length);
    } else if (local.family() == AF_INET6) {
        const auto& l6 = reinterpret_cast<const sockaddr_in6&>(local.storage);
        if (IN6_IS_ADDR_V4MAPPED(&l6.sin6_addr)) {
            // An IPv4 client on a dual-stack socket: IPv4's translation table holds it.
            result.address.length = sizeof(sockaddr_in);
            rc = ::getsockopt(fd, SOL_IP, kSoOriginalDst, &result.address.storage, &result.address.length);
        } else {
            result.address.length = sizeof(sockaddr_in6);
            rc = ::getsockopt(fd, SOL_IPV6, kIp6tSoOriginalDst, &result.address.storage, &result.address.length);
        }
    } else {
        return Fail(std::string("not an IP socket"));
    }
    if (rc != 0) return Fail(std::string("original destination: ") + std::strerror(errno));
    result.client.length = sizeof(result.client.storage);
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&result.client.storage), &result.client.length) != 0)
        return Fail(std::string("getpeername: ") + std::strerror(errno));
    if (result.address.family() != AF_INET && result.address.family() != AF_INET6)
        return Fail(std::string("original destination: unexpected address family"));

    if (local.family() == AF_INET6 && result.address.family() == AF_INET) {
        // Compare like with like: the listener's mapped address in IPv4 form.
        const auto& l6 = reinterpret_cast<const sockaddr_in6&>(local.storage);
        SocketAddress v4;
        auto& s4 = reinterpret_cast<sockaddr_in&>(v4.storage);
        s4.sin_family = AF_INET;
        s4.sin_port = l6.sin6_port;
        std::memcpy(&s4.sin_addr, &l6.sin6_addr.s6_addr[12], 4);
        v4.length = sizeof(sockaddr_in);
        result.redirected = !SameEndpoint(v4, result.address);
    } else {
        result.redirected = !SameEndpoint(local, result.address);
    }
    return result;
}

Status MarkKitSocket(int fd, uint32_t mark) {
    if (::setsockopt(fd, SOL_SOCKET, SO_MARK, &mark, sizeof(mark)) != 0)
        return Fail(std::string("SO_MARK: ") + std::strerror(errno));
    return {};
}

}  // namespace corvane::kit
