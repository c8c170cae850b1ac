#pragma once
// Ordinary content for the tests of what is kept decoded: text that
// compresses as real content does, not as a repeated string would.

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::test {

// JSON as a dev server or an API sends it: paths from a few words, hashes and
// numbers from a linear congruential sequence started at `seed`, so it
// compresses about sixfold, as real JSON does.
inline std::string OrdinaryJson(size_t n, uint32_t seed = 12345) {
    static const char* const kWords[] = {"app", "button", "card", "dialog", "form", "grid", "header", "icon"};
    uint32_t x = seed;
    auto next = [&x] { return x = x * 1103515245u + 12345u; };
    std::string s = "{\"updates\":[";
    while (s.size() < n) {
        s += "{\"path\":\"/src/" + std::string(kWords[(next() >> 16) % 8]) + "/" + kWords[(next() >> 16) % 8] +
             ".tsx\",\"hash\":\"" + std::to_string(next()) + "\",\"line\":" + std::to_string((next() >> 16) % 5000) +
             "},";
    }
    s.resize(n);
    return s;
}

}  // namespace corvane::test
