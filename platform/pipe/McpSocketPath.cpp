#include "platform/pipe/McpSocketPath.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/base/Folders.h"
#include "platform/base/OwnedFolder.h"

namespace corvane {

namespace {

bool IsUsersFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

std::string McpSocketFolder() {
    if (const char* v = std::getenv("CORVANE_IPC_DIR"); v && *v) return v;
    std::string uid = std::to_string(::geteuid());
    std::string runtime = "/run/user/" + uid;
    if (IsUsersFolder(runtime)) return runtime + "/corvane";
    return "/tmp/corvane-" + uid;
}

std::string McpSocketPath() { return JoinPath(McpSocketFolder(), "mcp.sock"); }

Status CheckUserOnlyFolder(const std::string& path) { return CheckOwnedFolder(path, UserOnlyFolderRule()); }

Status PrepareUserOnlyFolder(const std::string& path) {
    return PrepareOwnedFolder(path, 0700, UserOnlyFolderRule());
}

}  // namespace corvane
