#pragma once
// A profile in memory for the toolkit's tests: integers by "Section\Entry"
// (just "Entry" directly under the program's key), with a count of reads.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ui/toolkit/ProfileStore.h"

namespace corvane::test {

class MemoryProfile : public IProfileStore {
public:
    static std::string Key(std::string_view section, std::string_view entry) {
        return section.empty() ? std::string(entry) : std::string(section) + "\\" + std::string(entry);
    }
    std::optional<int> GetProfileInt(std::string_view section, std::string_view entry) const override {
        ++reads;
        auto it = values.find(Key(section, entry));
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    Status WriteProfileInt(std::string_view section, std::string_view entry, int value) override {
        values[Key(section, entry)] = value;
        return {};
    }

    std::map<std::string, int> values;
    mutable int reads = 0;
};

}  // namespace corvane::test
