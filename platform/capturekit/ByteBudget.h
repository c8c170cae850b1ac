#pragma once
// A service-wide allowance of bytes that many connections draw on at once:
// decoded content held in memory, body copies kept in temporary files. Each
// holder takes its share while it holds the bytes and gives it back when they
// go, so many small inputs that grow at the same time (compressed bodies,
// WebSocket messages, long downloads) cannot fill memory or disk together.
// Thread-safe.

#include <atomic>
#include <cstdint>

namespace corvane::kit {

class ByteBudget {
public:
    // A share of the budget, given back when it goes.
    class Reservation {
    public:
        Reservation() = default;
        ~Reservation() { Release(); }
        Reservation(Reservation&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
            other.budget_ = nullptr;
            other.bytes_ = 0;
        }
        Reservation& operator=(Reservation&& other) noexcept;
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;
        explicit operator bool() const { return budget_ != nullptr; }

        uint64_t bytes() const { return bytes_; }
        // Takes `more` as well; false (the share unchanged) when that would
        // pass the limit or the reservation is empty.
        bool TryGrow(uint64_t more);
        // Takes `more` whatever the limit: for bytes that must be kept (a
        // held message the peer is still owed) but still count for others.
        void Grow(uint64_t more);
        // Gives back what is above `bytes`.
        void ShrinkTo(uint64_t bytes);
        void Release();

    private:
        friend class ByteBudget;
        Reservation(ByteBudget* budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        ByteBudget* budget_ = nullptr;
        uint64_t bytes_ = 0;
    };

    explicit ByteBudget(uint64_t limit) : limit_(limit) {}
    ByteBudget(const ByteBudget&) = delete;
    ByteBudget& operator=(const ByteBudget&) = delete;

    // An empty reservation when `bytes` would take the total past the limit.
    // Reserving 0 always succeeds: a share to grow later.
    Reservation TryReserve(uint64_t bytes);
    uint64_t limit() const { return limit_.load(); }
    uint64_t held() const { return held_.load(); }
    // A new limit for what is taken from now on; shares already held stay.
    void SetLimit(uint64_t limit) { limit_.store(limit); }
    // The most held at once since the last ResetPeak: a copy taken and let go
    // within one call still shows here.
    uint64_t peak() const { return peak_.load(); }
    void ResetPeak() { peak_.store(held_.load()); }

private:
    bool TryTake(uint64_t bytes);
    void NotePeak(uint64_t held);

    std::atomic<uint64_t> limit_;
    std::atomic<uint64_t> held_{0};
    std::atomic<uint64_t> peak_{0};
};

}  // namespace corvane::kit
