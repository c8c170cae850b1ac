#include "platform/capturekit/RemoteAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace corvane {

namespace {
constexpr uint16_t kKitFamilyIPv4 = 2;
constexpr uint16_t kKitFamilyIPv6 = 23;

// What the text is made of, read out of either native record, so that both
// families are written by one piece of code.
struct AddressParts {
    int family = AF_UNSPEC;
    const void* ip = nullptr;
    uint16_t port = 0;   // host order
    uint32_t scope = 0;  // IPv6 only
};
}  // namespace

std::string FormatRemoteAddress(uint16_t family, const void* address, size_t size) {
    if (address == nullptr) return {};
    // Copied out before they are read: the caller's buffer has no alignment
    // promise.
    sockaddr_in in{};
    sockaddr_in6 in6{};
    AddressParts parts;
    if (family == kKitFamilyIPv4 && size >= sizeof(in)) {
        std::memcpy(&in, address, sizeof(in));
        parts = {AF_INET, &in.sin_addr, ntohs(in.sin_port), 0};
    } else if (family == kKitFamilyIPv6 && size >= sizeof(in6)) {
        std::memcpy(&in6, address, sizeof(in6));
        parts = {AF_INET6, &in6.sin6_addr, ntohs(in6.sin6_port), in6.sin6_scope_id};
    } else {
        return {};
    }
    char text[INET6_ADDRSTRLEN];
    if (inet_ntop(parts.family, parts.ip, text, sizeof(text)) == nullptr) return {};
    std::string out = text;
    if (parts.scope != 0) out += "%" + std::to_string(parts.scope);
    if (parts.port == 0) return out;
    // An IPv6 address holds colons of its own, so its port needs brackets.
    if (parts.family == AF_INET6) out = "[" + out + "]";
    return out + ":" + std::to_string(parts.port);
}

}  // namespace corvane
