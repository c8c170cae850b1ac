#pragma once
// A folder that holds objects only its owner may reach (the IPC objects, the
// MCP socket). Whoever can enter or write such a folder can read what goes
// through it or plant objects under our names, so a folder made beforehand by
// somebody else, or one opened up to others, is refused rather than used.

#include <sys/types.h>

#include <string>

#include "platform/base/Result.h"

namespace corvane {

struct FolderRule {
    uid_t owner = 0;           // the user the folder must belong to
    bool rootMayOwn = false;   // also accept root's (a root service shares it with a group)
    mode_t forbidden = 077;    // mode bits that would let others in
    mode_t required = 0;       // mode bits the folder needs for its use
};

// The rule for this process's own private folder: ours, mode exactly 0700.
FolderRule UserOnlyFolderRule();

// Checks `path` with lstat, without creating anything: a folder, not a link,
// owned as the rule says, without forbidden bits and with the required ones.
// The refusal names the folder, its owner and its mode.
Status CheckOwnedFolder(const std::string& path, const FolderRule& rule);

// Creates `path` with `mode` when missing (parents as usual), the last
// component exactly with `mode` whatever the umask, then checks it.
Status PrepareOwnedFolder(const std::string& path, mode_t mode, const FolderRule& rule);

// "alice (uid 1000)", or "uid 1000" when the user has no name.
std::string DescribeUser(uid_t uid);

}  // namespace corvane
