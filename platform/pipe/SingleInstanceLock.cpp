#include "platform/pipe/SingleInstanceLock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>

#include <cstring>

#include "platform/base/Folders.h"
#include "platform/pipe/McpSocketPath.h"

namespace corvane {

std::string SingleInstanceLockPath() { return JoinPath(McpSocketFolder(), "CorvaneSingleInstance.lock"); }

Result<SingleInstanceLock> SingleInstanceLock::Acquire(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (Status folder = PrepareUserOnlyFolder(path.substr(0, slash)); !folder) return Fail(folder.error());
    }
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return Fail(path + ": " + std::strerror(errno));
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        return Fail(e == EWOULDBLOCK ? std::string("Corvane is already running") : path + ": " + std::strerror(e));
    }
    SingleInstanceLock lock;
    lock.fd_ = std::move(fd);
    return lock;
}

bool IsSingleInstanceRunning(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return false;
    // A shared probe never keeps the holder from anything: it is dropped at once.
    return ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

}  // namespace corvane
