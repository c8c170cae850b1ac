#pragma once
// The user's registry profile as the desktop program reads it: integer
// values directly under the program's key or in one of its sections. A small
// interface so the theme and layout readers can be handed a profile of a
// test's own.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Result.h"

namespace corvane {

class Registry;

inline constexpr char kProfileKey[] = "Software\\Quorbit\\Corvane";

class IProfileStore {
public:
    virtual ~IProfileStore() = default;
    // An empty section names the program's key itself.
    virtual std::optional<int> GetProfileInt(std::string_view section, std::string_view entry) const = 0;
    virtual Status WriteProfileInt(std::string_view section, std::string_view entry, int value) = 0;
    virtual std::optional<std::string> GetProfileString(std::string_view section, std::string_view entry) const {
        (void)section;
        (void)entry;
        return std::nullopt;
    }
    virtual Status WriteProfileString(std::string_view section, std::string_view entry, std::string_view value) {
        (void)section;
        (void)entry;
        (void)value;
        return Fail(std::string("this profile keeps no texts"));
    }
};

// Integers kept as 32-bit values, texts as strings, under kProfileKey of a registry store.
class RegistryProfileStore final : public IProfileStore {
public:
    explicit RegistryProfileStore(std::shared_ptr<Registry> registry);

    std::optional<int> GetProfileInt(std::string_view section, std::string_view entry) const override;
    Status WriteProfileInt(std::string_view section, std::string_view entry, int value) override;
    std::optional<std::string> GetProfileString(std::string_view section, std::string_view entry) const override;
    Status WriteProfileString(std::string_view section, std::string_view entry, std::string_view value) override;

private:
    std::string KeyOf(std::string_view section) const;

    std::shared_ptr<Registry> registry_;
};

}  // namespace corvane
