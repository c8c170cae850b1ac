#pragma once
// "The desktop program is running" for this user: an exclusive flock on
// "CorvaneSingleInstance.lock" in the MCP socket folder, held by the running
// program and freed by the kernel when it dies. Others probe it without
// taking it.

#include <string>

#include "platform/base/Result.h"
#include "platform/base/UniqueFd.h"

namespace corvane {

std::string SingleInstanceLockPath();

class SingleInstanceLock {
public:
    // Takes the lock (the folder is made private first); fails when another
    // process holds it.
    static Result<SingleInstanceLock> Acquire(const std::string& path = SingleInstanceLockPath());
    bool held() const { return fd_.valid(); }

private:
    UniqueFd fd_;
};

// True when some process holds the lock; creates nothing.
bool IsSingleInstanceRunning(const std::string& path = SingleInstanceLockPath());

}  // namespace corvane
