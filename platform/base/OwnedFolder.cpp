#include "platform/base/OwnedFolder.h"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/base/Folders.h"

namespace corvane {

namespace {

std::string OctalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

std::string DescribeUser(uid_t uid) {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    std::string id = "uid " + std::to_string(uid);
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
        return std::string(found->pw_name) + " (" + id + ")";
    return id;
}

FolderRule UserOnlyFolderRule() { return FolderRule{::geteuid(), false, 07077, 0700}; }

Status CheckOwnedFolder(const std::string& path, const FolderRule& rule) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Fail(path + ": " + std::strerror(errno));
    if (S_ISLNK(st.st_mode)) return Fail(path + " is a symbolic link");
    if (!S_ISDIR(st.st_mode)) return Fail(path + " is not a folder");
    if (st.st_uid != rule.owner && !(rule.rootMayOwn && st.st_uid == 0))
        return Fail(path + " belongs to " + DescribeUser(st.st_uid) + ", not to " + DescribeUser(rule.owner) +
                    "; it is not used (remove it, or let its owner remove it)");
    if ((st.st_mode & rule.forbidden) != 0)
        return Fail(path + " (owner " + DescribeUser(st.st_uid) + ") has mode " + OctalMode(st.st_mode) +
                    ", open to other users; it is not used");
    if ((st.st_mode & rule.required) != rule.required)
        return Fail(path + " (owner " + DescribeUser(st.st_uid) + ") has mode " + OctalMode(st.st_mode) +
                    "; it needs " + OctalMode(rule.required));
    return {};
}

Status PrepareOwnedFolder(const std::string& path, mode_t mode, const FolderRule& rule) {
    if (path.empty()) return Fail(std::string("no folder"));
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return Fail(path + ": " + std::strerror(errno));
        auto slash = path.find_last_of('/');
        if (slash != std::string::npos && slash > 0) {
            if (Status s = EnsureFolder(path.substr(0, slash), mode); !s) return s;
        }
        // Made here, so its mode is exactly `mode` whatever the umask; a
        // folder that appears meanwhile is checked as any existing one.
        if (::mkdir(path.c_str(), 0700) == 0) {
            if (::chmod(path.c_str(), mode) != 0) return Fail(path + ": " + std::strerror(errno));
        } else if (errno != EEXIST) {
            return Fail(path + ": " + std::strerror(errno));
        }
    }
    return CheckOwnedFolder(path, rule);
}

}  // namespace corvane
