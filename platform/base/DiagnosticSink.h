#pragma once
// The diagnostic log as every layer sees it: one printf-style call,
// LogDiagnostic, whose line goes to the sink the program installed at start
// (the service's log file; the desktop program's). The layers below the
// programs write their reasons without knowing where the log lives. Without
// a sink a message goes nowhere, as with the log switched off.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane {

// A message is cut to this many characters, as a 2048-byte buffer holds.
inline constexpr size_t kMaxDiagnosticMessage = 2047;

class DiagnosticSink {
public:
    virtual ~DiagnosticSink() = default;
    // Asked on every call before anything is formatted, so a log that is
    // switched off costs no formatting.
    virtual bool IsEnabled() = 0;
    // One message of at most kMaxDiagnosticMessage bytes, without a line end.
    // Never reports an error: a message that cannot be kept is lost.
    virtual void Append(std::string_view text) = 0;
};

// Installs the program's sink and returns the one before; nullptr removes it.
// The sink is borrowed and must outlive every thread that may still log.
DiagnosticSink* InstallDiagnosticSink(DiagnosticSink* sink);
DiagnosticSink* InstalledDiagnosticSink();

// Installs a sink for one scope (a test, a phase of a program) and puts the
// earlier one back at its end.
class ScopedDiagnosticSink {
public:
    explicit ScopedDiagnosticSink(DiagnosticSink& sink) : previous_(InstallDiagnosticSink(&sink)) {}
    ~ScopedDiagnosticSink() { InstallDiagnosticSink(previous_); }
    ScopedDiagnosticSink(const ScopedDiagnosticSink&) = delete;
    ScopedDiagnosticSink& operator=(const ScopedDiagnosticSink&) = delete;

    DiagnosticSink* previous() const { return previous_; }

private:
    DiagnosticSink* previous_;
};

// Formats with printf rules (cut to kMaxDiagnosticMessage) and hands the
// message to the installed sink; never reports an error.
void LogDiagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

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
