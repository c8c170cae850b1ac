#pragma once
// CORVANE_BENCH_SMOKE=1 asks a benchmark for its shortest pass: every step
// of the full run on a load small enough that the sanitizer build of the
// test suite finishes it in seconds, so the suite sees each benchmark start,
// measure and print its figures. A smoke pass's figures are no measurement:
// they only show the road still runs.

#include <cstdlib>
#include <cstring>

namespace corvane::bench {

inline bool SmokeRun() {
    const char* value = std::getenv("CORVANE_BENCH_SMOKE");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

// `full` in a real run, `smoke` in the shortest pass.
template <typename T>
T SmokeOr(T full, T smoke) {
    return SmokeRun() ? smoke : full;
}

}  // namespace corvane::bench
