#include "platform/capturekit/ByteBudget.h"

namespace corvane::kit {

bool ByteBudget::TryTake(uint64_t bytes) {
    uint64_t held = held_.load();
    do {
        const uint64_t limit = limit_.load();
        if (bytes > limit || held > limit - bytes) return false;
    } while (!held_.compare_exchange_weak(held, held + bytes));
    NotePeak(held + bytes);
    return true;
}

void ByteBudget::NotePeak(uint64_t held) {
    uint64_t peak = peak_.load();
    while (held > peak && !peak_.compare_exchange_weak(peak, held)) {
    }
}

ByteBudget::Reservation ByteBudget::TryReserve(uint64_t bytes) {
    if (!TryTake(bytes)) return {};
    return Reservation(this, bytes);
}

bool ByteBudget::Reservation::TryGrow(uint64_t more) {
    if (budget_ == nullptr || !budget_->TryTake(more)) return false;
    bytes_ += more;
    return true;
}

void ByteBudget::Reservation::Grow(uint64_t more) {
    if (budget_ == nullptr) return;
    budget_->NotePeak(budget_->held_.fetch_add(more) + more);
    bytes_ += more;
}

void ByteBudget::Reservation::ShrinkTo(uint64_t bytes) {
    if (budget_ == nullptr || bytes >= bytes_) return;
    budget_->held_.fetch_sub(bytes_ - bytes);
    bytes_ = bytes;
}

void ByteBudget::Reservation::Release() {
    if (budget_ != nullptr) budget_->held_.fetch_sub(bytes_);
    budget_ = nullptr;
    bytes_ = 0;
}

ByteBudget::Reservation& ByteBudget::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        Release();
        budget_ = other.budget_;
        bytes_ = other.bytes_;
        other.budget_ = nullptr;
        other.bytes_ = 0;
    }
    return *this;
}

}  // namespace corvane::kit
