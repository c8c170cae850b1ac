#include "platform/ipc/IpcPlace.h"

#include <errno.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/ipc/ReadyMarker.h"

namespace corvane {

namespace {

constexpr std::string_view kGlobalPrefix = "Global\\";

bool LookUpGroup(const std::string& name, gid_t& gid) {
    std::vector<char> buf(16384);
    group gr{};
    group* found = nullptr;
    if (getgrnam_r(name.c_str(), &gr, buf.data(), buf.size(), &found) != 0 || !found) return false;
    gid = found->gr_gid;
    return true;
}

}  // namespace

IpcAccess IpcAccessFor(RunMode mode) {
    if (mode == RunMode::System) return IpcAccess{0750, 0660, "corvane"};
    return IpcAccess{0700, 0600, ""};
}

IpcPlace IpcPlace::ForMode(RunMode mode) { return IpcPlace(RuntimeFolder(mode), IpcAccessFor(mode)); }

IpcPlace IpcPlace::ForClient() {
    if (const char* dir = std::getenv("CORVANE_IPC_DIR"); dir && *dir)
        return IpcPlace(dir, IpcAccessFor(CurrentRunMode()));
    IpcPlace system = ForMode(RunMode::System);
    if (ReadyMarker::IsLive(system, "Global\\CorvaneIpcSettings_sig")) return system;
    return ForMode(RunMode::Embedded);
}

std::string IpcPlace::PathOf(std::string_view objectName) const {
    if (objectName.substr(0, kGlobalPrefix.size()) == kGlobalPrefix) objectName.remove_prefix(kGlobalPrefix.size());
    if (objectName.empty() || objectName == "." || objectName == ".." ||
        objectName.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return {};
    return JoinPath(folder_, std::string(objectName));
}

Status IpcPlace::Prepare() const {
    if (folder_.empty()) return Fail(std::string("no IPC folder"));
    if (Status s = EnsureFolder(folder_, access_.folderMode); !s) return s;
    struct stat st{};
    if (lstat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Fail("IPC folder is not a folder: " + folder_);
    // Only a folder of our own is narrowed; someone else's is used as it is.
    if (st.st_uid == geteuid()) {
        if ((st.st_mode & 07777) != access_.folderMode && chmod(folder_.c_str(), access_.folderMode) != 0)
            return Fail("cannot set the mode of " + folder_ + ": " + std::strerror(errno));
        gid_t gid = 0;
        if (!access_.group.empty() && LookUpGroup(access_.group, gid) && st.st_gid != gid &&
            chown(folder_.c_str(), static_cast<uid_t>(-1), gid) != 0)
            return Fail("cannot give " + folder_ + " to group " + access_.group + ": " + std::strerror(errno));
    }
    return {};
}

Status IpcPlace::ApplyObjectAccess(int fd) const {
    struct stat st{};
    if (fstat(fd, &st) != 0) return Fail(std::string("fstat failed: ") + std::strerror(errno));
    if (st.st_uid != geteuid()) return {};
    gid_t gid = 0;
    if (!access_.group.empty() && LookUpGroup(access_.group, gid) && st.st_gid != gid &&
        fchown(fd, static_cast<uid_t>(-1), gid) != 0)
        return Fail("cannot give an IPC object to group " + access_.group + ": " + std::strerror(errno));
    if ((st.st_mode & 07777) != access_.objectMode && fchmod(fd, access_.objectMode) != 0)
        return Fail(std::string("cannot set the mode of an IPC object: ") + std::strerror(errno));
    return {};
}

}  // namespace corvane
