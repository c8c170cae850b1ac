#pragma once
// Finds the process that owns one end of a TCP connection: the socket's
// inode from /proc/net/tcp or /proc/net/tcp6, then the process whose fd table
// holds that socket.

#include <sys/socket.h>

#include <cstdint>
#include <optional>

namespace corvane {

// `local` and `remote` are the owning socket's own view (its getsockname and
// getpeername). An IPv4 pair also finds a dual-stack IPv6 socket that carries
// it as ::ffff:a.b.c.d. nullopt when no socket or no visible owner matches.
std::optional<uint32_t> FindTcpConnectionOwner(const sockaddr* local, const sockaddr* remote);

// The socket inode alone (exposed for tests and for callers that already
// know the candidate process).
std::optional<uint64_t> FindTcpSocketInode(const sockaddr* local, const sockaddr* remote);

// The first process (lowest id) with an fd open on socket `inode`.
std::optional<uint32_t> FindSocketInodeOwner(uint64_t inode);

}  // namespace corvane
