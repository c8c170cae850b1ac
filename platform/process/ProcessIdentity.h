#pragma once
// Identifies a running process from /proc: executable, bitness, account.
// Every failure leaves the defaults in place; nothing here logs.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/process/ProcessInfo.h"

namespace corvane {

// Builds a fresh record for `processId` stamped with `nowTick`.
// - the image path is /proc/PID/exe; unreadable (gone, or another user's
//   process without the right to look) -> every default stays;
// - file name = last component of the image path;
// - 64-bit flag = the image is an ELF file of class 64;
// - user name = account of the effective uid; a uid with no account gives an
//   empty name, an unreadable uid keeps "unknown".
ProcessInfo IdentifyProcess(uint32_t processId, uint32_t nowTick);

// Path of the executable a process runs, without the " (deleted)" tail.
std::optional<std::string> ProcessImagePath(uint32_t processId);

// 1 when the file is an ELF image of class 64, 0 for class 32, nullopt when it
// cannot be read or is no ELF image.
std::optional<uint32_t> ElfClassIs64(int fd);
std::optional<uint32_t> ElfClassIs64(const std::string& path);

// Effective uid of a process (from /proc/PID/status).
std::optional<uid_t> ProcessEffectiveUid(uint32_t processId);

// Account name of a uid; nullopt when no account has that uid.
std::optional<std::string> AccountName(uid_t uid);

}  // namespace corvane
