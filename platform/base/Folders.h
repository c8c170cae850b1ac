#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

#include "platform/base/Result.h"

namespace corvane {

// Embedded: the service runs as the user, as an explicit proxy, with its
// files in the user's folders. System: installed as a systemd unit, root,
// transparent capture, files in the machine's folders.
enum class RunMode { Embedded, System };

// CORVANE_MODE=system selects the system mode (the installed unit sets it);
// anything else is the embedded mode.
RunMode CurrentRunMode();

// The run mode of the capture service this process works with, and so where
// that service's files (its root certificate) are: a desktop program started
// by a user beside the installed service works with the system mode's. The
// desktop program sets it from the IPC place it connected to; until then it
// is CurrentRunMode(), as it is again after SetServiceRunMode(std::nullopt).
RunMode ServiceRunMode();
void SetServiceRunMode(std::optional<RunMode> mode);

// Each folder honours an environment override so tests run in temporary
// folders: CORVANE_DATA_DIR, CORVANE_LOG_DIR, CORVANE_IPC_DIR,
// CORVANE_REGISTRY_USER_DIR, CORVANE_REGISTRY_MACHINE_DIR, TMPDIR.
// CORVANE_SYSTEM_ROOT moves the system mode's folders alone under a root of
// its own (<root>/var/lib/corvane, ...), so a test can hold an installed
// service's folders beside a user's.
std::string DataFolder(RunMode mode);        // settings.xml, certificates
std::string LogFolder(RunMode mode);         // diagnostic logs
std::string RuntimeFolder(RunMode mode);     // IPC objects and sockets
// The embedded mode's IPC folder when the session gives no XDG_RUNTIME_DIR:
// "corvane-<uid>" in `memoryFolder` when that is a memory-backed (tmpfs)
// folder shared as /dev/shm is (a folder, not a link, root's, sticky), else
// in `diskFolder`.
std::string FallbackRuntimeFolder(const std::string& memoryFolder = "/dev/shm",
                                  const std::string& diskFolder = "/tmp");
// The user's runtime folder as the user id alone names it, for what programs
// started with a stripped environment must still find (the MCP socket, the
// desktop program's running mark): "/run/user/<uid>/corvane" when the system
// gives the user that folder, else "/tmp/corvane-<uid>". No variable moves it.
std::string UserIdRuntimeFolder();
std::string TempFolder();
std::string UserConfigFolder();              // HKEY_CURRENT_USER stand-in
std::string MachineConfigFolder();           // HKEY_LOCAL_MACHINE stand-in

// Creates the folder and its missing parents; new folders get `mode`.
Status EnsureFolder(const std::string& path, mode_t mode = 0700);

// File-name part of the running executable ("CorvaneSvc").
std::string ExecutableName();

// Joins two path pieces with exactly one '/'.
std::string JoinPath(const std::string& a, const std::string& b);

}  // namespace corvane
