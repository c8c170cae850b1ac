#pragma once
// The diagnostic log both programs write through. Off unless the DWORD value
// "EnableDiagnosticLogs" under SOFTWARE\Quorbit\Corvane\Settings is non-zero
// for the current user or the machine; read anew on every call so switching it
// takes effect without a restart.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr char kDiagnosticSettingsKey[] = "SOFTWARE\\Quorbit\\Corvane\\Settings";
inline constexpr char kDiagnosticSwitchValue[] = "EnableDiagnosticLogs";
// A message is cut to this many characters, as a 2048-byte buffer holds.
inline constexpr size_t kMaxDiagnosticMessage = 2047;

bool IsDiagnosticLogEnabled();

// Formats with printf rules and appends one line; never reports an error.
void LogDiagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Appends "HH:MM:SS, <tick>, Thread ID: <tid>, <text>\r\n" to
// <log folder>/<executable name>.log.
void AppendDiagnosticLogLine(std::string_view text);

// The log file this process writes: <log folder>/<executable name>.log.
std::string DiagnosticLogPath();

// Lets a message that could repeat on every packet through at most once per
// interval (30 s unless told otherwise). Tick arithmetic wraps like the tick count.
class LogThrottle {
public:
    static constexpr uint32_t kDefaultIntervalMs = 30000;
    explicit LogThrottle(uint32_t intervalMs = kDefaultIntervalMs) : intervalMs_(intervalMs) {}
    bool ShouldLog(uint32_t nowTick);

private:
    uint32_t intervalMs_;
    std::atomic<bool> logged_{false};
    std::atomic<uint32_t> lastTick_{0};
};

// Lets a message through once per process run.
class LogOnce {
public:
    bool ShouldLog() { return !done_.exchange(true); }

private:
    std::atomic<bool> done_{false};
};

}  // namespace corvane
