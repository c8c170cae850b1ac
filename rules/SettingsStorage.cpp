#include "rules/SettingsStorage.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/base/AtomicFile.h"
#include "platform/base/UniqueFd.h"
#include "rules/RulesCatalog.h"

namespace corvane {

namespace {

std::optional<gid_t> LookUpGroup(const std::string& name) {
    std::vector<char> buf(16384);
    group entry{};
    group* found = nullptr;
    if (getgrnam_r(name.c_str(), &entry, buf.data(), buf.size(), &found) != 0 || !found) return std::nullopt;
    return found->gr_gid;
}

// True only when the path is known not to exist (a missing folder counts).
bool IsMissing(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) return false;
    return errno == ENOENT || errno == ENOTDIR;
}

}  // namespace

// The system mode's data folder is entered by the desktop programs of the
// group's members (settings.xml and the root certificate; the root's key
// stays its owner's alone). Only the folder's owner gives it the group, and
// only to a folder it opened as a folder, not through a link. The settings
// file kept from an earlier install still names the group of that install
// (a number nobody may hold now, or root's after a removal): it goes to the
// group of now as well, or no member could read the rules until the next
// save, and a window that cannot read them has none to show. A file put in
// place by hand (a restored backup, an edit saved by an editor) may have
// come with another mode, 0600 most often: it gets the mode the service
// saves with, read for the group and nothing for others, for the same reason.
void ShareSettingsWithGroup(const std::string& folder, const std::string& groupName) {
    const std::optional<gid_t> gid = LookUpGroup(groupName);
    if (!gid) return;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()) {
        if (st.st_gid != *gid) (void)::fchown(fd, static_cast<uid_t>(-1), *gid);
        const int file = ::openat(fd, kSettingsFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat kept{};
        if (file >= 0 && ::fstat(file, &kept) == 0 && S_ISREG(kept.st_mode) && kept.st_nlink == 1 &&
            kept.st_uid == ::geteuid()) {
            if (kept.st_gid != *gid) (void)::fchown(file, static_cast<uid_t>(-1), *gid);
            const mode_t shared = SettingsFileAccessFor(RunMode::System).mode;
            if ((kept.st_mode & 07777) != shared) (void)::fchmod(file, shared);
        }
        if (file >= 0) ::close(file);
    }
    ::close(fd);
}

std::string GetSettingsFolder(RunMode mode) {
    std::string folder = DataFolder(mode);
    if (folder.empty()) return {};
    if (!EnsureFolder(folder, mode == RunMode::System ? 0750 : 0700)) return {};
    if (mode == RunMode::System) ShareSettingsWithGroup(folder, kSettingsGroupName);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string GetSettingsFilePath(RunMode mode) {
    std::string folder = GetSettingsFolder(mode);
    return folder.empty() ? std::string() : JoinPath(folder, kSettingsFileName);
}

std::string GetRootCertificateFilePath(RunMode mode) {
    std::string folder = GetSettingsFolder(mode);
    return folder.empty() ? std::string() : JoinPath(JoinPath(folder, "Cert/SSL"), kRootCertificateFileName);
}

bool RootCertificateFileExists(RunMode mode) {
    std::string path = GetRootCertificateFilePath(mode);
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

SettingsFileAccess SettingsFileAccessFor(RunMode mode) {
    SettingsFileAccess access;
    if (mode == RunMode::System) {
        access.mode = 0640;
        access.groupName = kSettingsGroupName;
    }
    return access;
}

std::string SettingsSaveObstacle(RunMode mode) {
    const SettingsFileAccess access = SettingsFileAccessFor(mode);
    if (access.groupName && !LookUpGroup(*access.groupName))
        return "the group " + *access.groupName +
               " it is saved for does not exist (\"CorvaneSvc /install\" makes it)";
    return {};
}

SettingsFileStamp StampSettingsFile(const std::string& path) {
    SettingsFileStamp stamp;
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

std::string SettingsFileProblem(const std::string& path) {
    if (path.empty()) return "no settings folder";
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return errno == ENOENT ? std::string() : std::string(std::strerror(errno));
    struct stat st{};
    if (::fstat(file.get(), &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "it is no regular file";
    if (static_cast<uint64_t>(st.st_size) > kMaxSettingsFileBytes)
        return "it holds " + std::to_string(st.st_size) + " bytes, more than the " +
               std::to_string(kMaxSettingsFileBytes) + " a settings file may hold";
    ReadFileOptions options;
    options.maxBytes = kMaxSettingsFileBytes;
    auto content = ReadWholeFile(path, options);
    if (!content) return content.error();
    if (content.value().empty()) return "it is empty";
    tinyxml2::XMLDocument document;
    if (document.Parse(content.value().data(), content.value().size()) != tinyxml2::XML_SUCCESS)
        return "it is no well-formed XML (line " + std::to_string(document.ErrorLineNum()) + ": " +
               document.ErrorName() + ")";
    RulesCatalog catalog;
    if (!catalog.LoadXmlDocument(document, false))
        return "it holds no rules this program reads (an element or value is missing, unknown or out of range)";
    return {};
}

bool RulesCatalog::LoadFile(const std::string& path, bool strict) {
    try {
        ReadFileOptions options;
        options.maxBytes = kMaxSettingsFileBytes;
        auto content = path.empty() ? Result<std::string>(Fail(std::string("no settings path")))
                                    : ReadWholeFile(path, options);
        if (content) {
            tinyxml2::XMLDocument document;
            if (document.Parse(content.value().data(), content.value().size()) == tinyxml2::XML_SUCCESS)
                return LoadXmlDocument(document, strict);
        }
        if (!path.empty() && IsMissing(path) && !strict) {
            RulesCatalog defaults;
            if (defaults.ResetToDefaults() == RuleEditStatus::Applied) {
                defaults.LoadStatus = RulesLoadStatus::DefaultsCreated;
                Swap(defaults);
                return true;
            }
        }
    } catch (...) {
    }
    LoadStatus = RulesLoadStatus::Failed;
    return false;
}

bool RulesCatalog::SaveFileAtomically(const std::string& path) {
    return SaveFileAtomically(path, SettingsFileAccessFor(CurrentRunMode()));
}

bool RulesCatalog::SaveFileAtomically(const std::string& path, const SettingsFileAccess& access) {
    try {
        if (path.empty()) return false;
        const std::string text = ToXmlText();
        if (text.empty()) return false;
        AtomicWriteOptions options;
        options.mode = access.mode;
        if (access.groupName) {
            options.group = LookUpGroup(*access.groupName);
            // Without the group the file would have to be wider open or
            // unreadable to the desktop program; refuse rather than guess.
            if (!options.group) return false;
        }
        options.beforeRename = access.beforeRename;
        return ReplaceFileAtomically(path, text, options).ok();
    } catch (...) {
        return false;
    }
}

}  // namespace corvane
