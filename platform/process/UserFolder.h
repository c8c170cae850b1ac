#pragma once
// A folder the service may write into on a user's behalf: it exists, is a
// folder, belongs to that user and is reached without any symbolic link, so
// nothing written there lands where the user could not write himself.

#include <sys/types.h>

#include <string>

#include "platform/base/Result.h"

namespace corvane {

struct UserFolder {
    std::string path;  // without trailing slashes
    uid_t uid = 0;
    gid_t gid = 0;     // the folder's group, for the files made in it
};

Result<UserFolder> CheckUserFolder(const std::string& path, uid_t owner);

}  // namespace corvane
