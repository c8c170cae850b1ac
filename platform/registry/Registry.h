#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Result.h"

namespace corvane {

enum class Hive { CurrentUser, LocalMachine };

// Value types keep the numbers programs and exported settings know them by.
enum class RegistryType : uint32_t { String = 1, Binary = 3, Dword = 4, Qword = 11 };

// One typed value; `data` holds the bytes as they would be stored (numbers
// little-endian, strings without terminator).
struct RegistryValue {
    RegistryType type = RegistryType::Binary;
    std::string data;

    static RegistryValue Dword(uint32_t v);
    static RegistryValue Qword(uint64_t v);
    static RegistryValue String(std::string_view s);
    static RegistryValue Binary(std::string_view bytes);

    // Empty when the value has another type.
    std::optional<uint32_t> AsDword() const;
    std::optional<uint64_t> AsQword() const;
    std::optional<std::string> AsString() const;

    bool operator==(const RegistryValue&) const = default;
};

// Keys ("SOFTWARE\Quorbit\Corvane\Settings") are folders below a root, one
// "values" file each; names compare ignoring ASCII case, as the platform's
// keys and value names do. Every change rewrites the key's file atomically
// under a per-key lock, so a crash mid-write leaves the old values and two
// processes never lose each other's writes.
class Registry {
public:
    struct Options {
        mode_t fileMode = 0600;
        mode_t folderMode = 0700;
        // Test hook: runs once the new file is complete, before it replaces the old one.
        std::function<void(const std::string&)> beforeReplace;
    };

    explicit Registry(std::string root);
    Registry(std::string root, Options options);

    // The hive's store at its usual folder (overridable by environment for tests).
    static Registry ForHive(Hive hive);

    std::optional<RegistryValue> Get(std::string_view key, std::string_view name) const;
    Status Set(std::string_view key, std::string_view name, const RegistryValue& value);
    Status Delete(std::string_view key, std::string_view name);
    Status DeleteKey(std::string_view key);  // the key and every sub-key
    // Empties the key but for the values named in `keep`: its other values go
    // in one replacement under the key's lock, so a value another process
    // writes meanwhile is kept or written after, never lost; then every
    // sub-key goes. The key itself stays (nothing to do when it is absent).
    Status KeepOnly(std::string_view key, const std::vector<std::string>& keep);
    std::vector<std::string> ValueNames(std::string_view key) const;
    std::vector<std::string> SubKeys(std::string_view key) const;
    bool KeyExists(std::string_view key) const;

    const std::string& root() const { return root_; }
    // The file that holds the values of `key`; nullopt for an invalid key.
    std::optional<std::string> ValuesFilePath(std::string_view key) const;

private:
    struct Entry {
        std::string name;
        RegistryValue value;
    };
    std::optional<std::string> KeyFolder(std::string_view key) const;
    std::vector<Entry> ReadEntries(const std::string& folder) const;
    Status Modify(std::string_view key, const std::function<void(std::vector<Entry>&)>& change);

    std::string root_;
    Options options_;
};

}  // namespace corvane
