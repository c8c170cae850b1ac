#pragma once
// Who owns a connection: the facts the engine shows as a transaction's
// application, bitness and account.

#include <cstdint>
#include <string>

namespace corvane {

// Field widths of the record the engine hands on: texts are cut to these.
inline constexpr size_t kMaxProcessUserNameChars = 99;
inline constexpr size_t kMaxProcessFileNameChars = 1023;
inline constexpr char kUnknownProcessUser[] = "unknown";

struct ProcessInfo {
    uint32_t processId = 0;
    std::string userName = kUnknownProcessUser;
    std::string processFileName;   // "unknown (pid: N)" until identified
    uint32_t is64Bit = 0;          // 1 for a 64-bit executable
    uint32_t creationTick = 0;     // tick count when the record was built

    bool operator==(const ProcessInfo&) const = default;
};

// The record as it reads before anything about the process is known.
ProcessInfo DefaultProcessInfo(uint32_t processId, uint32_t nowTick);

}  // namespace corvane
