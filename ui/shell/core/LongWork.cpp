#include "ui/shell/core/LongWork.h"

#include <algorithm>
#include <utility>

namespace corvane {

std::string GroupedCount(uint64_t count) {
    std::string digits = std::to_string(count);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

void LongWork::Begin(std::string verb, std::string unit, uint64_t total, int64_t nowMs) {
    // The first turn comes a full stretch after the work began.
    if (parts_.empty()) lastTurnMs_ = nowMs;
    parts_.push_back({std::move(verb), std::move(unit), total, 0});
}

void LongWork::End() {
    if (!parts_.empty()) parts_.pop_back();
}

bool LongWork::Step(int64_t nowMs, uint64_t steps) {
    if (parts_.empty()) return false;
    parts_.back().done += steps;
    // A clock that went back owes a turn too, rather than none for as long.
    if (nowMs - lastTurnMs_ < kLongWorkTurnMs && nowMs >= lastTurnMs_) return false;
    lastTurnMs_ = nowMs;
    return true;
}

std::string LongWork::Text() const {
    if (parts_.empty()) return {};
    const Part& part = parts_.back();
    if (part.unit.empty()) return part.verb + "...";
    if (part.total == 0) return part.verb + ": " + GroupedCount(part.done) + " " + part.unit + "...";
    // The step that finds the stop is counted too: never past the total.
    return part.verb + " " + GroupedCount(std::min(part.done, part.total)) + " of " + GroupedCount(part.total) + " " +
           part.unit + "...";
}

}  // namespace corvane
