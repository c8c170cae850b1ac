#include "platform/pipe/McpSocketPath.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/base/Folders.h"
#include "platform/base/OwnedFolder.h"

namespace corvane {

std::string McpSocketFolder() {
    if (const char* v = std::getenv("CORVANE_IPC_DIR"); v && *v) return v;
    return UserIdRuntimeFolder();
}

std::string McpSocketPath() { return JoinPath(McpSocketFolder(), "mcp.sock"); }

Status CheckUserOnlyFolder(const std::string& path) { return CheckOwnedFolder(path, UserOnlyFolderRule()); }

Status PrepareUserOnlyFolder(const std::string& path) {
    return PrepareOwnedFolder(path, 0700, UserOnlyFolderRule());
}

}  // namespace corvane
