#pragma once
// Where the driver's diagnostic lines go: the service's diagnostic log by
// default; tests hand in a sink that keeps the lines.

#include <functional>
#include <string>

namespace corvane::kit {

using DriverLog = std::function<void(const std::string& line)>;

// Writes each line through LogDiagnostic.
DriverLog DiagnosticDriverLog();

// printf-style formatting into a std::string (lines are short; cut at 2047).
std::string FormatLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace corvane::kit
