#include "platform/capturekit/RemoteAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace corvane {

namespace {
constexpr uint16_t kKitFamilyIPv4 = 2;
constexpr uint16_t kKitFamilyIPv6 = 23;
}  // namespace

std::string FormatRemoteAddress(uint16_t family, const void* address, size_t size) {
    if (address == nullptr) return {};
    char text[128];
    if (family == kKitFamilyIPv4) {
        if (size < sizeof(sockaddr_in)) return {};
        sockaddr_in in{};
        std::memcpy(&in, address, sizeof(in));
        if (inet_ntop(AF_INET, &in.sin_addr, text, sizeof(text)) == nullptr) return {};
        std::string out = text;
        if (in.sin_port != 0) out += ":" + std::to_string(ntohs(in.sin_port));
        return out;
    }
    if (family == kKitFamilyIPv6) {
        if (size < sizeof(sockaddr_in6)) return {};
        sockaddr_in6 in6{};
        std::memcpy(&in6, address, sizeof(in6));
        if (inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof(text)) == nullptr) return {};
        std::string out = text;
        if (in6.sin6_scope_id != 0) out += "%" + std::to_string(in6.sin6_scope_id);
        if (in6.sin6_port != 0) out = "[" + out + "]:" + std::to_string(ntohs(in6.sin6_port));
        return out;
    }
    return {};
}

}  // namespace corvane
