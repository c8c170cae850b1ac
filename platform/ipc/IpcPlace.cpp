#include "platform/ipc/IpcPlace.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/base/OwnedFolder.h"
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

// Nothing beyond the folder mode, and the owner may always enter and write.
FolderRule RuleFor(const IpcAccess& access) {
    return FolderRule{geteuid(), access.rootMayOwn, static_cast<mode_t>(~access.folderMode & 07777), 0700};
}

bool MayOwn(const IpcAccess& access, uid_t uid) { return uid == geteuid() || (access.rootMayOwn && uid == 0); }

}  // namespace

IpcAccess IpcAccessFor(RunMode mode) {
    if (mode == RunMode::System) return IpcAccess{0750, 0660, "corvane", true};
    return IpcAccess{0700, 0600, "", false};
}

IpcPlace IpcPlace::ForMode(RunMode mode) { return IpcPlace(RuntimeFolder(mode), IpcAccessFor(mode), mode); }

IpcPlace IpcPlace::ForClient() {
    if (const char* dir = std::getenv("CORVANE_IPC_DIR"); dir && *dir)
        return IpcPlace(dir, IpcAccessFor(CurrentRunMode()), CurrentRunMode());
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
    if (Status s = PrepareOwnedFolder(folder_, access_.folderMode, RuleFor(access_)); !s) return s;
    struct stat st{};
    if (lstat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Fail("IPC folder is not a folder: " + folder_);
    // A folder of our own gets what it lacks of the folder mode (the check
    // above refused any bit beyond it) and the group.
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

Status IpcPlace::Check() const {
    if (folder_.empty()) return Fail(std::string("no IPC folder"));
    return CheckOwnedFolder(folder_, RuleFor(access_));
}

Result<UniqueFd> IpcPlace::OpenObject(const std::string& path, IpcObjectOpen how, int accessFlags) const {
    if (path.empty()) return Fail(std::string("no IPC object path"));
    const int flags = accessFlags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    UniqueFd fd;
    bool created = false;
    // A file that vanishes between the exclusive create and the open is
    // looked for again; twice is enough for any honest race.
    for (int attempt = 0; attempt < 3 && !fd.valid(); ++attempt) {
        if (how != IpcObjectOpen::Open) {
            fd.reset(::open(path.c_str(), flags | O_CREAT | O_EXCL, access_.objectMode));
            if (fd.valid()) {
                created = true;
                break;
            }
            if (errno != EEXIST) return Fail("cannot create " + path + ": " + std::strerror(errno));
        }
        fd.reset(::open(path.c_str(), flags));
        if (!fd.valid() && (errno != ENOENT || how == IpcObjectOpen::Open))
            return Fail("cannot open " + path + ": " + std::strerror(errno));
    }
    if (!fd.valid()) return Fail("cannot open " + path + ": it keeps disappearing");
    struct stat st{};
    if (fstat(fd.get(), &st) != 0) return Fail("cannot inspect " + path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Fail("not a regular file: " + path);
    if (st.st_nlink != 1) return Fail(path + " has other names (hard links); it is not used");
    const bool mine = st.st_uid == geteuid();
    if (!MayOwn(access_, st.st_uid) || (how == IpcObjectOpen::Create && !mine))
        return Fail(path + " belongs to " + DescribeUser(st.st_uid) + "; it is not used");
    if (!mine || (!created && how != IpcObjectOpen::Create)) return fd;
    // Ours, new or taken over by the creator: our mode and group.
    gid_t gid = 0;
    if (!access_.group.empty() && LookUpGroup(access_.group, gid) && st.st_gid != gid &&
        fchown(fd.get(), static_cast<uid_t>(-1), gid) != 0)
        return Fail("cannot give " + path + " to group " + access_.group + ": " + std::strerror(errno));
    if ((st.st_mode & 07777) != access_.objectMode && fchmod(fd.get(), access_.objectMode) != 0)
        return Fail("cannot set the mode of " + path + ": " + std::strerror(errno));
    return fd;
}

}  // namespace corvane
