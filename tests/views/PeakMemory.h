#pragma once
// The process's peak resident memory around a piece of work, for the tests
// that hostile pictures cost little.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace corvane::viewtest {

inline uint64_t StatusKilobytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::string(field).size()));
    return 0;
}

// How far the process's peak resident memory rose while `f` ran; nothing
// when the peak cannot be reset on this system.
inline std::optional<uint64_t> PeakGrowthBytes(const std::function<void()>& f) {
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        if (!reset.flush()) return std::nullopt;
    }
    const uint64_t before = StatusKilobytes("VmRSS:");
    f();
    return (StatusKilobytes("VmHWM:") - std::min(before, StatusKilobytes("VmHWM:"))) * 1024;
}

}  // namespace corvane::viewtest
