#pragma once
// The diagnostic log both programs write through. Off unless the DWORD value
// "EnableDiagnosticLogs" under SOFTWARE\Quorbit\Corvane\Settings is non-zero
// for the current user or the machine. Switching it takes effect on the next
// call, without a restart: every call looks at the two values files (one stat
// each, no open) and reads them again only when one of them was replaced. LogDiagnostic, LogThrottle and LogOnce come
// from platform/base; a program installs the log file as the sink at start.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/base/DiagnosticSink.h"

namespace corvane {

inline constexpr char kDiagnosticSettingsKey[] = "SOFTWARE\\Quorbit\\Corvane\\Settings";
inline constexpr char kDiagnosticSwitchValue[] = "EnableDiagnosticLogs";

bool IsDiagnosticLogEnabled();
// How many times the switch's values files were read; tests check that
// asking again does not read them again.
uint64_t DiagnosticSwitchReads();

// Appends "HH:MM:SS, <tick>, Thread ID: <tid>, <text>\r\n" to
// <log folder>/<executable name>.log, control characters and bytes that are
// not UTF-8 written as \xNN.
void AppendDiagnosticLogLine(std::string_view text);

// The log file this process writes: <log folder>/<executable name>.log.
std::string DiagnosticLogPath();

// The log file as the program's sink. A file that would pass the size cap
// is renamed to "<file>.1" (replacing an older one) and started anew, so a
// long capture keeps at most twice the cap on disk.
class DiagnosticLogFile final : public DiagnosticSink {
public:
    static constexpr uint64_t kDefaultSizeCap = 64u << 20;

    static DiagnosticLogFile& Instance();

    bool IsEnabled() override { return IsDiagnosticLogEnabled(); }
    // Writes one line (AppendDiagnosticLogLine).
    void Append(std::string_view text) override;

    // Returns the cap before; tests use small ones.
    uint64_t SetSizeCap(uint64_t bytes) { return sizeCap_.exchange(bytes); }
    uint64_t SizeCap() const { return sizeCap_.load(); }

private:
    std::atomic<uint64_t> sizeCap_{kDefaultSizeCap};
    std::mutex rotateMutex_;
};

// Makes the log file the sink of this program; programs call it at start.
void InstallDiagnosticLogFile();

}  // namespace corvane
