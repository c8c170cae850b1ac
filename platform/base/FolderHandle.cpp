#include "platform/base/FolderHandle.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

// One plain name: no separator, not "." or "..".
bool PlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

int FolderHandle::Open(const std::string& path, FolderHandle& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    out.fd_ = UniqueFd(fd);
    return 0;
}

int FolderHandle::OpenChild(std::string_view name, FolderHandle& out) const {
    if (!valid() || !PlainName(name)) return EINVAL;
    std::string n(name);
    int fd = ::openat(fd_.get(), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    out.fd_ = UniqueFd(fd);
    return 0;
}

int FolderHandle::MakeChild(std::string_view name, mode_t mode) const {
    if (!valid() || !PlainName(name)) return EINVAL;
    std::string n(name);
    return ::mkdirat(fd_.get(), n.c_str(), mode) == 0 ? 0 : errno;
}

int FolderHandle::CreateFile(std::string_view name, mode_t mode, bool exclusive, UniqueFd& out) const {
    if (!valid() || !PlainName(name)) return EINVAL;
    std::string n(name);
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (exclusive ? O_EXCL : 0);
    int fd = ::openat(fd_.get(), n.c_str(), flags, mode);
    if (fd < 0) return errno;
    UniqueFd file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if (!exclusive && ::ftruncate(fd, 0) != 0) return errno;
    out = std::move(file);
    return 0;
}

int FolderHandle::RemoveFile(std::string_view name) const {
    if (!valid() || !PlainName(name)) return EINVAL;
    std::string n(name);
    if (::unlinkat(fd_.get(), n.c_str(), 0) == 0 || errno == ENOENT) return 0;
    return errno;
}

int FolderHandle::SetOwner(int fd, uid_t uid, gid_t gid) { return ::fchown(fd, uid, gid) == 0 ? 0 : errno; }

}  // namespace corvane
