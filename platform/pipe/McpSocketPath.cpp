#include "platform/pipe/McpSocketPath.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/base/Folders.h"

namespace corvane {

std::string McpSocketFolder() {
    if (const char* v = std::getenv("CORVANE_IPC_DIR"); v && *v) return v;
    return UserIdRuntimeFolder();
}

std::string McpSocketPath() { return JoinPath(McpSocketFolder(), "mcp.sock"); }

Status CheckUserOnlyFolder(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Fail(path + ": " + std::strerror(errno));
    if (S_ISLNK(st.st_mode)) return Fail(path + " is a symbolic link");
    if (!S_ISDIR(st.st_mode)) return Fail(path + " is not a folder");
    if (st.st_uid != ::geteuid()) return Fail(path + " belongs to another user");
    if ((st.st_mode & 07777) != 0700) return Fail(path + " is not private to its user (mode must be 0700)");
    return {};
}

Status PrepareUserOnlyFolder(const std::string& path) {
    if (path.empty()) return Fail(std::string("no folder"));
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return Fail(path + ": " + std::strerror(errno));
        // Parents are made as usual; the last component is made here so its
        // mode is exactly 0700 whatever the umask.
        auto slash = path.find_last_of('/');
        if (slash != std::string::npos && slash > 0) {
            if (Status s = EnsureFolder(path.substr(0, slash), 0700); !s) return s;
        }
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return Fail(path + ": " + std::strerror(errno));
    }
    return CheckUserOnlyFolder(path);
}

}  // namespace corvane
