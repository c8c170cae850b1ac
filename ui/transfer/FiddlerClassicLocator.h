#pragma once
// Finds the data folder of a Fiddler Classic installation of the current user
// and the files in it that the import reads. The folder is the "UserPath"
// value of the user's registry stand-in, else "Documents/Fiddler2" under the
// home folder. Everything the locator asks of the system goes through
// FiddlerClassicLocatorPlatform, so tests run it against a fake system.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/transfer/ImportPlan.h"

namespace corvane {

// The registry's type codes for the texts the value may hold.
inline constexpr uint32_t kRegistryText = 1;
inline constexpr uint32_t kRegistryExpandableText = 2;

struct RegistryPathValue {
    bool KeyPresent = false;
    int Status = 0;  // 0 value or key absent, 1 read, 2 error
    uint32_t Type = 0;
    std::string Bytes;  // the text, without a terminator
};

enum class LocatedPathKind { Missing, File, Folder, Link, Other };

class FiddlerClassicLocatorPlatform {
public:
    virtual ~FiddlerClassicLocatorPlatform() = default;
    virtual void ReadUserPathValue(RegistryPathValue& out) = 0;
    // Expands "%NAME%" references; false when the result is too long.
    virtual bool ExpandEnvironment(std::string_view text, std::string& out) = 0;
    virtual bool GetUserProfileFolder(std::string& out) = 0;
    // What the path is, without following a final symbolic link.
    virtual LocatedPathKind QueryPathKind(const std::string& path) = 0;
};

// The real system: the current user's registry stand-in, the process
// environment, HOME (else the password database) and lstat.
class LinuxFiddlerClassicLocatorPlatform final : public FiddlerClassicLocatorPlatform {
public:
    void ReadUserPathValue(RegistryPathValue& out) override;
    bool ExpandEnvironment(std::string_view text, std::string& out) override;
    bool GetUserProfileFolder(std::string& out) override;
    LocatedPathKind QueryPathKind(const std::string& path) override;
};

struct FiddlerClassicLocation {
    std::string Root;
    bool KeyPresent = false;
    std::vector<ImportSource> Candidates;
    bool HasCustomRules = false;
};

inline constexpr size_t kMaxLocatedPathBytes = 32767;
inline constexpr size_t kMaxRegistryPathBytes = 65536;
inline constexpr char kFiddlerClassicKey[] = "Software\\Microsoft\\Fiddler2";

// "%NAME%" replaced by `lookup`'s value; an unknown name, a lone "%" and an
// empty "%%" stay as they are. False when the result exceeds `maxBytes`.
bool ExpandEnvironmentText(std::string_view text, const std::function<std::optional<std::string>(const std::string&)>& lookup,
                           std::string& out, size_t maxBytes = kMaxLocatedPathBytes);

// An absolute path of 1 to 32767 bytes without control bytes and without "."
// or ".." segments; trailing slashes are stripped (the root stays "/").
bool NormalizeLocatedPath(std::string_view path, std::string& out);

// The folder a usable UserPath value names: a read text value of 1 to 65536
// bytes without NUL, expanded when expandable, normalised.
bool ReadRegistryPathValue(FiddlerClassicLocatorPlatform& platform, const RegistryPathValue& value, std::string& out);

// True when a root folder was determined (even with no candidates). The
// candidates are numbered 1, 2, ... in probing order; a linked candidate or
// folder is never used.
bool ListFiddlerClassicCandidates(FiddlerClassicLocatorPlatform& platform, FiddlerClassicLocation& out);

}  // namespace corvane
