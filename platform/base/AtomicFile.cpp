#include "platform/base/AtomicFile.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/base/UniqueFd.h"

namespace corvane {

namespace {

std::string FolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void IgnoreFileSizeLimitSignal() { ::signal(SIGXFSZ, SIG_IGN); }

Status ReplaceFileAtomically(const std::string& target, std::string_view content, const AtomicWriteOptions& options) {
    return ReplaceFileAtomicallyWith(
        target,
        [&](int fd) -> Status {
            if (!WriteAll(fd, content.data(), content.size())) return Fail(Errno("cannot write temporary file"));
            return {};
        },
        options);
}

Status ReplaceFileAtomicallyWith(const std::string& target, const std::function<Status(int fd)>& write,
                                 const AtomicWriteOptions& options) {
    const std::string folder = FolderOf(target);
    std::string temp = folder + "/QVZXXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    UniqueFd fd(mkostemp(name.data(), O_CLOEXEC));
    if (!fd.valid()) return Fail(Errno("cannot create temporary file in " + folder));
    temp.assign(name.data());

    auto failWith = [&](const std::string& message) -> Status {
        fd.reset();
        ::unlink(temp.c_str());
        return Fail(message);
    };

    if (fchmod(fd.get(), options.mode) != 0) return failWith(Errno("cannot set mode of " + temp));
    if (options.group && fchown(fd.get(), static_cast<uid_t>(-1), *options.group) != 0)
        return failWith(Errno("cannot set group of " + temp));
    if (Status written = write(fd.get()); !written.ok()) return failWith(written.error());
    if (fsync(fd.get()) != 0) return failWith(Errno("cannot flush " + temp));
    if (::close(fd.release()) != 0) return failWith(Errno("cannot close " + temp));
    if (options.beforeRename) options.beforeRename(temp);
    if (::rename(temp.c_str(), target.c_str()) != 0) return failWith(Errno("cannot replace " + target));

    // The rename is durable only once the folder entry is on disk.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) fsync(dir.get());
    return {};
}

Result<UniqueFd> OpenFileForReading(const std::string& path, const ReadFileOptions& options, uint64_t& size) {
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    if (options.noFollow) flags |= O_NOFOLLOW;
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd.valid()) return Fail(Errno("cannot open " + path));
    struct stat st{};
    if (fstat(fd.get(), &st) != 0) return Fail(Errno("cannot inspect " + path));
    if (options.regularOnly && !S_ISREG(st.st_mode)) return Fail("not a regular file: " + path);
    if (static_cast<uint64_t>(st.st_size) > options.maxBytes)
        return Fail("file too large: " + path + " size=" + std::to_string(st.st_size) +
                    " limit=" + std::to_string(options.maxBytes));
    size = static_cast<uint64_t>(st.st_size);
    return fd;
}

Result<std::string> ReadWholeFile(const std::string& path, const ReadFileOptions& options) {
    uint64_t size = 0;
    Result<UniqueFd> opened = OpenFileForReading(path, options, size);
    if (!opened.ok()) return Fail(opened.error());
    UniqueFd fd = std::move(opened).value();
    std::string data;
    data.reserve(static_cast<size_t>(size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof(buf));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(Errno("cannot read " + path));
        }
        if (n == 0) break;
        if (data.size() + static_cast<size_t>(n) > options.maxBytes)
            return Fail("file too large: " + path + " limit=" + std::to_string(options.maxBytes));
        data.append(buf, static_cast<size_t>(n));
    }
    return data;
}

}  // namespace corvane
