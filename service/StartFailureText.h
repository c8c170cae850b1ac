#pragma once
// What a console run tells the person at the terminal when the engine did
// not start: the reasons the start logged, in words about things that person
// knows (a port, another running service, a folder) rather than the names
// the engine uses inside (driver instances, IPC channel names). The
// diagnostic log keeps the lines as they were.

#include <string>
#include <vector>

namespace corvane {

// One sentence per reason, in the order logged, each told once. Lines it
// does not know are kept as they are: a reason in inside words still beats
// none.
// `consoleRun`: the reasons of "/run", whose port the command line can move;
// else of the installed service, whose port it cannot.
std::vector<std::string> DescribeStartFailure(const std::vector<std::string>& traceLines, bool consoleRun = true);

}  // namespace corvane
