#pragma once
// The named event "Local\CorvaneSingleInstance" that marks a running desktop
// program: an exclusive flock on a file of that name (without "Local\") in the
// folder the user id names (beside the MCP socket), held on an open
// description of its own for the life of the owner and freed by the kernel
// when it dies. The MCP bridge tests the same file to learn whether the
// desktop program runs; MCP clients start it without the desktop session's
// environment, so the place may not depend on it.

#include <string>

#include "platform/base/UniqueFd.h"
#include "platform/ipc/IpcPlace.h"

namespace corvane {

inline constexpr char kSingleInstanceName[] = "Local\\CorvaneSingleInstance";

enum class InstanceClaim {
    Acquired,        // this process is the one instance now
    AlreadyRunning,  // another process holds the mark
    Closing,         // another process holds the mark and is on its way out
    Error,           // the folder or file could not be used
};

class SingleInstanceLock {
public:
    // Where the desktop program keeps its mark: UserIdRuntimeFolder(), or
    // CORVANE_IPC_DIR for tests (as the MCP socket), with the embedded mode's
    // access.
    static IpcPlace DesktopPlace();

    // The mark's file in `place` (the embedded mode's IPC folder by default).
    static std::string PathIn(const IpcPlace& place);

    // Takes the mark without waiting; the folder is created when missing.
    InstanceClaim Acquire(const IpcPlace& place, std::string* error = nullptr);
    InstanceClaim Acquire() { return Acquire(DesktopPlace()); }
    bool IsHeld() const { return fd_.valid(); }
    void Release() { fd_.reset(); }
    // Notes in the mark that its holder is ending, so that a start meanwhile
    // is told to try again rather than that the program runs. Any thread.
    void MarkClosing();

    // Whether any process holds the mark (a holder sees its own as held).
    static bool IsRunning(const IpcPlace& place);

private:
    UniqueFd fd_;
};

}  // namespace corvane
