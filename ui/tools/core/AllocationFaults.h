#pragma once
// The points where the rule commands and the publisher allocate. A test arms
// one of them to throw std::bad_alloc, as a real allocation would, and proves
// that the failure is reported as a status and leaves no catalog half-changed.
// In the program nothing is ever armed and a point costs one comparison.

#include <cstdint>

namespace corvane {

class AllocationFaults {
public:
    static AllocationFaults& Instance();

    // Throws std::bad_alloc at the armed point.
    void Point();

    // Tests: fail the point reached after `skip` others (0: the next one);
    // Disarm() stops that. Both restart the count of points passed.
    void FailAfter(int64_t skip);
    void Disarm();
    int64_t PointsPassed() const { return passed_; }

private:
    int64_t failAt_ = -1;
    int64_t passed_ = 0;
};

inline void AllocationPoint() { AllocationFaults::Instance().Point(); }

}  // namespace corvane
