#pragma once
// A user profile in memory for the composer's tests.

#include <map>
#include <optional>
#include <string>

#include "ui/toolkit/ProfileStore.h"

namespace corvane::test {

class MemoryProfile final : public IProfileStore {
public:
    std::optional<int> GetProfileInt(std::string_view section, std::string_view entry) const override {
        auto it = ints.find(Key(section, entry));
        return it == ints.end() ? std::nullopt : std::optional<int>(it->second);
    }
    Status WriteProfileInt(std::string_view section, std::string_view entry, int value) override {
        ints[Key(section, entry)] = value;
        return {};
    }
    std::optional<std::string> GetProfileString(std::string_view section, std::string_view entry) const override {
        auto it = texts.find(Key(section, entry));
        return it == texts.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    Status WriteProfileString(std::string_view section, std::string_view entry, std::string_view value) override {
        texts[Key(section, entry)] = std::string(value);
        return {};
    }
    static std::string Key(std::string_view section, std::string_view entry) {
        return std::string(section) + "|" + std::string(entry);
    }
    std::map<std::string, int> ints;
    std::map<std::string, std::string> texts;
};

}  // namespace corvane::test
