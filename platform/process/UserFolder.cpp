#include "platform/process/UserFolder.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace corvane {

Result<UserFolder> CheckUserFolder(const std::string& path, uid_t owner) {
    if (path.empty() || path[0] != '/' || path.size() >= PATH_MAX) return Fail("not an absolute folder path: " + path);
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    char resolved[PATH_MAX];
    if (realpath(trimmed.c_str(), resolved) == nullptr) return Fail("the folder does not exist: " + path);
    // Any link on the way (or "." and "..") makes the resolved path differ.
    if (trimmed != resolved) return Fail("the folder path goes through a link: " + path);
    struct stat st{};
    if (lstat(trimmed.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail("not a folder: " + path);
    if (st.st_uid != owner) return Fail("the folder does not belong to the user: " + path);
    return UserFolder{trimmed, owner, st.st_gid};
}

}  // namespace corvane
