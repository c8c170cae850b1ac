#pragma once
// Which process owns the client end of a connection the proxy accepted. The
// socket is found by its exact address pair through sock_diag (one kernel
// look-up, however many sockets wait in TIME_WAIT); its owner is looked for
// first among the processes that owned recent connections, so a busy client
// costs one fd-table walk instead of a walk over every process.

#include <sys/socket.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace corvane::kit {

class ClientProcessFinder {
public:
    // `local`/`remote`: the client socket's own view of its two ends.
    std::optional<uint32_t> Find(const sockaddr* local, const sockaddr* remote);

private:
    static constexpr size_t kRecentOwners = 16;
    std::mutex mutex_;
    std::deque<uint32_t> recent_;  // most recent first
};

// The inode of the TCP socket with exactly these ends, by sock_diag.
std::optional<uint64_t> FindSocketInodeByDiag(const sockaddr* local, const sockaddr* remote);
// True when process `pid` has socket `inode` open.
bool ProcessHasSocket(uint32_t pid, uint64_t inode);

}  // namespace corvane::kit
