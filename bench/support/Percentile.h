#pragma once
// The p-th share (0 to 1) of a set of timings: the value that many of the
// sorted values lie below; 0 for none.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace corvane::bench {

inline double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

}  // namespace corvane::bench
