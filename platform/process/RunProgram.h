#pragma once
// Runs an outside program with a fixed argument vector (posix_spawn, never a
// shell) and waits for it with a bound.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Result.h"

namespace corvane {

struct RunProgramOptions {
    uint32_t timeoutMs = 60000;      // then the program is killed and the run fails
    bool quiet = true;               // standard output and error go to /dev/null
    // When set, receives the program's standard output (at most maxOutputBytes).
    std::string* output = nullptr;
    // When set, receives the program's standard error (at most maxOutputBytes):
    // the words a failing program gives for its failure.
    std::string* errors = nullptr;
    size_t maxOutputBytes = 64 * 1024;
};

// argv[0] is the program: an absolute path, or a name looked up in PATH.
// Returns the exit status (0..255); a program that cannot be started, is
// killed by a signal or outlives the bound is an error.
Result<int> RunProgram(const std::vector<std::string>& argv, const RunProgramOptions& options = {});

// Starts the program (standard streams on /dev/null) and waits at most
// `waitMs` for it: its exit status when it ended by then, nullopt when it is
// still running (it is left to run; its end is collected in the background).
// A program that cannot be started or is killed by a signal is an error.
Result<std::optional<int>> StartProgram(const std::vector<std::string>& argv, uint32_t waitMs);

// What a program said (its standard error, say) as one line fit for a
// reason: runs of blanks and line ends become one space, other control
// characters go, and past `maxChars` the line is cut and ends in "...".
std::string ProgramWordsOnOneLine(const std::string& said, size_t maxChars);

// What became of a started program: its exit status when it ended within the
// settle time, nullopt when it still ran then, or why it could not start or
// ended by a signal.
using ProgramSettled = std::function<void(const Result<std::optional<int>>& outcome)>;
// StartProgram without keeping the caller waiting: `settled` is called once,
// on a thread of its own (on the caller's when the program cannot start).
// A program still running at `settleMs` is left to run and its end collected.
void StartProgramThen(const std::vector<std::string>& argv, uint32_t settleMs, ProgramSettled settled);

}  // namespace corvane
