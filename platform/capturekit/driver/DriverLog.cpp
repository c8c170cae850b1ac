#include "platform/capturekit/driver/DriverLog.h"

#include <cstdarg>
#include <cstdio>

#include "platform/base/DiagnosticSink.h"

namespace corvane::kit {

DriverLog DiagnosticDriverLog() {
    return [](const std::string& line) { LogDiagnostic("%s", line.c_str()); };
}

std::string FormatLine(const char* format, ...) {
    char buffer[kMaxDiagnosticMessage + 1];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (n < 0) return {};
    return std::string(buffer, std::min(static_cast<size_t>(n), sizeof(buffer) - 1));
}

}  // namespace corvane::kit
