#pragma once
// The driver instance: on this system the kit's "driver" is an nftables table
// named "CorvaneSdk" + the four version numbers of the packaged ruleset
// template ("driver file"), so a new template version gets a new table while
// the old one may still be in place.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::kit {

class RedirectionDriver;

inline constexpr char kDriverInstancePrefix[] = "CorvaneSdk";
// Names are built in a 256-byte buffer; nftables allows no longer table names either.
inline constexpr size_t kMaxDriverInstanceName = 255;
// The template's first line names its version: "# CORVANE-DRIVER-VERSION 1.0.0.0".
inline constexpr char kDriverVersionTag[] = "# CORVANE-DRIVER-VERSION ";
inline constexpr char kDriverFileName[] = "netfilter2.nft";
inline constexpr char kDriverFileExtension[] = ".nft";
inline constexpr size_t kMaxDriverFileBytes = 64 * 1024;

struct DriverVersion {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t build = 0;
    uint16_t revision = 0;
    bool operator==(const DriverVersion&) const = default;
};

// "CorvaneSdk" + the four numbers as unsigned decimals without separators.
std::string MakeDriverInstanceName(const DriverVersion& version);

// The prefix (any letter case) followed only by decimal digits; the bare
// prefix counts. Also the check every table name passes before it reaches an
// nft command: such a name holds letters and digits only.
bool IsDriverInstanceName(std::string_view name);

// Reads "# CORVANE-DRIVER-VERSION a.b.c.d" (each 0..65535) from the first line.
std::optional<DriverVersion> ParseDriverVersion(std::string_view fileText);
std::optional<DriverVersion> ReadFileVersionNumbers(const std::string& path);
bool FileVersionsMatch(const std::string& a, const std::string& b);

// Where the packaged template comes from and where instances are installed.
struct DriverFiles {
    std::string packagedPath;    // <executable folder>/drv2/x64/netfilter2.nft
    std::string installFolder;   // <system data folder>/drivers
};

// Defaults for the running program; empty packagedPath when the executable's
// folder cannot be read.
DriverFiles DefaultDriverFiles();
std::optional<std::string> GetPackagedDriverPath();

// <installFolder>/<name>.nft; none for an empty or invalid name.
std::optional<std::string> InstalledDriverPath(const std::string& installFolder, const std::string& name);

// Packaged template -> its version -> the instance name.
std::optional<std::string> GetCurrentDriverInstanceName(const DriverFiles& files);

// Copies the packaged template to the instance's installed path, checks that
// both carry the same version and registers the instance with the driver.
// False only when the engine cannot go on (no template, version mismatch);
// a refused registration is logged and the kit stays an explicit proxy.
bool PrepareDriverInstance(const std::string& name, const DriverFiles& files, RedirectionDriver& driver);
// The same with the registration step handed in (the kit's own register call).
bool PrepareDriverInstance(const std::string& name, const DriverFiles& files, RedirectionDriver& driver,
                           const std::function<int(const std::string&)>& registerInstance);

}  // namespace corvane::kit
