#include "ui/tools/core/AllocationFaults.h"

#include <new>

namespace corvane {

AllocationFaults& AllocationFaults::Instance() {
    static AllocationFaults instance;
    return instance;
}

void AllocationFaults::Point() {
    const int64_t index = passed_++;
    if (index == failAt_) {
        failAt_ = -1;
        throw std::bad_alloc();
    }
}

void AllocationFaults::FailAfter(int64_t skip) {
    failAt_ = skip;
    passed_ = 0;
}

void AllocationFaults::Disarm() {
    failAt_ = -1;
    passed_ = 0;
}

}  // namespace corvane
