#pragma once
// Shared pieces of the fuzz targets: a check that stops the run with a
// message (libFuzzer and the replay driver both treat the abort as a finding)
// and a cursor that hands out control bytes from the front of an input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define FUZZ_CHECK(cond)                                                                     \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

// Two transcripts that must match; both are printed when they do not.
#define FUZZ_CHECK_SAME(a, b)                                                                          \
    do {                                                                                               \
        const auto& fuzzA_ = (a);                                                                      \
        const auto& fuzzB_ = (b);                                                                      \
        if (!(fuzzA_ == fuzzB_)) {                                                                     \
            std::fprintf(stderr, "first:  %.*s\nsecond: %.*s\n", static_cast<int>(fuzzA_.size()),     \
                         fuzzA_.data(), static_cast<int>(fuzzB_.size()), fuzzB_.data());               \
            FUZZ_CHECK(fuzzA_ == fuzzB_);                                                              \
        }                                                                                              \
    } while (0)

namespace corvane::fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // The next control byte; 0 once the input is used up.
    uint8_t Byte() {
        if (pos_ >= size_) return 0;
        return data_[pos_++];
    }
    uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    // Everything not handed out yet.
    std::string_view Rest() const {
        return {reinterpret_cast<const char*>(data_) + pos_, size_ - pos_};
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

inline const uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The layout most targets read: a control byte, a two-byte cut point and the
// bytes under test; `cut` falls within the bytes (0 to their size).
struct CutInput {
    uint8_t control = 0;
    size_t cut = 0;
    std::string_view bytes;
};
inline CutInput ReadCutInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    CutInput out;
    out.control = in.Byte();
    uint16_t cut = in.U16();
    out.bytes = in.Rest();
    out.cut = out.bytes.empty() ? 0 : cut % (out.bytes.size() + 1);
    return out;
}

}  // namespace corvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
