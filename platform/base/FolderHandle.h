#pragma once
// An open folder through which children are made, opened and removed by
// name only: no path is walked twice and no symbolic link is followed, so a
// folder tree written for someone else cannot be redirected underneath us.
// Every operation answers 0 or the errno value.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/base/UniqueFd.h"

namespace corvane {

class FolderHandle {
public:
    FolderHandle() = default;
    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }

    // An existing folder; its last component must not be a symbolic link.
    static int Open(const std::string& path, FolderHandle& out);
    // A child folder (never through a link).
    int OpenChild(std::string_view name, FolderHandle& out) const;
    // Makes a child folder; EEXIST when the name is taken.
    int MakeChild(std::string_view name, mode_t mode) const;
    // Opens a regular file for writing: `exclusive` creates it and fails with
    // EEXIST when it exists; otherwise an existing regular file is emptied.
    int CreateFile(std::string_view name, mode_t mode, bool exclusive, UniqueFd& out) const;
    // Removes a file; 0 also when there was none.
    int RemoveFile(std::string_view name) const;
    // Hands an open file or folder to another user.
    static int SetOwner(int fd, uid_t uid, gid_t gid);

private:
    UniqueFd fd_;
};

}  // namespace corvane
