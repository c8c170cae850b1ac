#pragma once
// The diagnostic log both programs write through. Off unless the DWORD value
// "EnableDiagnosticLogs" under SOFTWARE\Quorbit\Corvane\Settings is non-zero
// for the current user or the machine; read anew on every call so switching it
// takes effect without a restart. LogDiagnostic, LogThrottle and LogOnce come
// from platform/base; a program installs the log file as the sink at start.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/DiagnosticSink.h"

namespace corvane {

inline constexpr char kDiagnosticSettingsKey[] = "SOFTWARE\\Quorbit\\Corvane\\Settings";
inline constexpr char kDiagnosticSwitchValue[] = "EnableDiagnosticLogs";

bool IsDiagnosticLogEnabled();

// Appends "HH:MM:SS, <tick>, Thread ID: <tid>, <text>\r\n" to
// <log folder>/<executable name>.log.
void AppendDiagnosticLogLine(std::string_view text);

// The log file this process writes: <log folder>/<executable name>.log.
std::string DiagnosticLogPath();

// The log file as the program's sink.
class DiagnosticLogFile final : public DiagnosticSink {
public:
    static DiagnosticLogFile& Instance();

    bool IsEnabled() override { return IsDiagnosticLogEnabled(); }
    void Append(std::string_view text) override { AppendDiagnosticLogLine(text); }
};

// Makes the log file the sink of this program; programs call it at start.
void InstallDiagnosticLogFile();

}  // namespace corvane
