#pragma once
// Where the desktop program serves MCP: "mcp.sock" in a folder only its user
// may enter. The folder follows from the user id alone, because MCP clients
// start the bridge with a stripped environment (no XDG_RUNTIME_DIR); only
// CORVANE_IPC_DIR, for tests, moves it.

#include <string>

#include "platform/base/Result.h"

namespace corvane {

// "/run/user/<uid>/corvane" when the system gives the user that runtime
// folder, else "/tmp/corvane-<uid>"; CORVANE_IPC_DIR overrides both.
std::string McpSocketFolder();
std::string McpSocketPath();

// Creates `path` 0700 when missing, then checks it with lstat: a folder, not
// a link, owned by this user, mode exactly 0700. A folder someone else made
// or loosened is refused, and nothing is put in it.
Status PrepareUserOnlyFolder(const std::string& path);
// The same checks without creating anything.
Status CheckUserOnlyFolder(const std::string& path);

}  // namespace corvane
