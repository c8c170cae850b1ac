#pragma once
// Which process owns the client end of a connection the proxy accepted. The
// socket is found by its exact address pair through sock_diag (one kernel
// look-up, however many sockets wait in TIME_WAIT); its owner is looked for
// first among the processes that owned recent connections, then among all
// processes, the newest first.
//
// Reading a process's fd table costs one readlink per descriptor, and a
// client may hold thousands. So each walk of a recent owner's table keeps
// every socket it saw (inode -> fd): a client that opens many connections at
// once is walked once for all of them, and a known socket costs a single
// readlink that proves the fd still holds it. Walks of one process are done
// one at a time, so lookups that arrive together share the walk; lookups for
// other processes do not wait on it. Smaller tables are walked first, so a
// client with few descriptors is not made to wait behind one with many.

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane::kit {

class ClientProcessFinder {
public:
    // `procRoot`: where the process table is mounted (tests use a fake one).
    explicit ClientProcessFinder(std::string procRoot = "/proc");

    // `local`/`remote`: the client socket's own view of its two ends.
    std::optional<uint32_t> Find(const sockaddr* local, const sockaddr* remote);
    // The process with socket `inode` open.
    std::optional<uint32_t> FindOwnerOfInode(uint64_t inode);

    // fd links read so far, for tests that check the work per look-up.
    uint64_t linksRead() const { return linksRead_.load(std::memory_order_relaxed); }

private:
    static constexpr size_t kRecentOwners = 16;
    // Sockets kept per process; a table past this is still walked, its
    // further sockets just are not remembered.
    static constexpr size_t kMaxSocketsPerOwner = 1u << 16;

    struct Owner {
        uint32_t pid = 0;
        std::mutex walkMutex;  // one walk of this table at a time
        // Guarded by the finder's mutex_.
        std::unordered_map<uint64_t, int> sockets;  // inode -> fd, from the last walk
        size_t descriptors = 0;                     // size of the table at the last walk
        uint64_t walksBegun = 0;                    // numbers the walks
        uint64_t lastWholeWalk = 0;                 // the last ended walk that kept every socket it saw
    };

    // True when `fd` of `pid` is socket `inode`.
    bool FdHoldsSocket(uint32_t pid, int fd, uint64_t inode);
    // Reads the whole table of `owner` into its socket map; true when `inode`
    // is in it. `begunBefore`: the owner's walksBegun when the look-up began;
    // a walk begun after it that has ended already answers the question.
    bool Walk(Owner& owner, uint64_t inode, uint64_t begunBefore);
    // The process holding `inode` among all processes but `walked`; the slow way.
    std::optional<uint32_t> SearchAll(uint64_t inode, const std::vector<uint32_t>& walked);
    void Remember(uint32_t pid);

    std::string procRoot_;
    std::atomic<uint64_t> linksRead_{0};
    std::mutex searchMutex_;  // one search of every process at a time
    std::mutex mutex_;
    std::vector<std::shared_ptr<Owner>> recent_;  // most recent first
};

// The inode of the TCP socket with exactly these ends, by sock_diag.
std::optional<uint64_t> FindSocketInodeByDiag(const sockaddr* local, const sockaddr* remote);

}  // namespace corvane::kit
