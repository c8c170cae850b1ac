#pragma once
// The text of a connection's address as the engine shows it and as the TCP
// redirect rules compare it: "a.b.c.d:port", "[v6%scope]:port"; the port
// and the brackets are left out when the port is 0, the scope when it is 0.

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

// `family` is the kit's number (2 IPv4, 23 IPv6); `address` holds a native
// socket address of at least the family's size. Any other family, a short
// buffer or a failed conversion gives "".
std::string FormatRemoteAddress(uint16_t family, const void* address, size_t size);

}  // namespace corvane
