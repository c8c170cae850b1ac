#pragma once
// Who holds a whole-file lock: the kernel's lock table (/proc/locks) names
// the process that took a flock on a file. The service learns from it which
// desktop user holds the capture gate, and acts for that user only.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// The process that holds a flock on the file at `path`; nullopt when the file
// is not locked, cannot be inspected or its holder is not visible here.
std::optional<uint32_t> FindFlockHolder(const std::string& path);

// The same from an already parsed lock table (one /proc/locks text) and the
// file's device and inode; exposed so the parser is tested on fixed input.
std::optional<uint32_t> FindFlockHolderIn(const std::string& lockTable, dev_t device, ino_t inode);

}  // namespace corvane
