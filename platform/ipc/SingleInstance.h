#pragma once
// The named event "Local\CorvaneSingleInstance" that marks a running desktop
// program: an exclusive flock on a file of that name (without "Local\") in the
// user's runtime folder, held on an open description of its own for the life
// of the owner and freed by the kernel when it dies. The MCP bridge tests the
// same file to learn whether the desktop program runs.

#include <string>

#include "platform/base/UniqueFd.h"
#include "platform/ipc/IpcPlace.h"

namespace corvane {

inline constexpr char kSingleInstanceName[] = "Local\\CorvaneSingleInstance";

enum class InstanceClaim {
    Acquired,        // this process is the one instance now
    AlreadyRunning,  // another process holds the mark
    Error,           // the folder or file could not be used
};

class SingleInstanceLock {
public:
    // The mark's file in `place` (the embedded mode's IPC folder by default).
    static std::string PathIn(const IpcPlace& place);

    // Takes the mark without waiting; the folder is created when missing.
    InstanceClaim Acquire(const IpcPlace& place, std::string* error = nullptr);
    InstanceClaim Acquire() { return Acquire(IpcPlace::ForMode(RunMode::Embedded)); }
    bool IsHeld() const { return fd_.valid(); }
    void Release() { fd_.reset(); }

    // Whether any process holds the mark (a holder sees its own as held).
    static bool IsRunning(const IpcPlace& place);

private:
    UniqueFd fd_;
};

}  // namespace corvane
