#include "platform/capturekit/driver/DriverInstance.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "platform/base/AtomicFile.h"
#include "platform/base/Folders.h"
#include "platform/capturekit/driver/DriverLog.h"
#include "platform/capturekit/driver/RedirectionDriver.h"

namespace corvane::kit {
namespace {

constexpr size_t kPrefixLength = sizeof(kDriverInstancePrefix) - 1;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

#if defined(__aarch64__)
constexpr char kArchFolder[] = "arm64";
#else
constexpr char kArchFolder[] = "x64";
#endif

}  // namespace

std::string MakeDriverInstanceName(const DriverVersion& v) {
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), "%s%u%u%u%u", kDriverInstancePrefix, unsigned{v.major}, unsigned{v.minor},
                  unsigned{v.build}, unsigned{v.revision});
    return buffer;
}

bool IsDriverInstanceName(std::string_view name) {
    if (name.size() < kPrefixLength || name.size() > kMaxDriverInstanceName) return false;
    for (size_t i = 0; i < kPrefixLength; ++i)
        if (LowerAscii(name[i]) != LowerAscii(kDriverInstancePrefix[i])) return false;
    for (size_t i = kPrefixLength; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

std::optional<DriverVersion> ParseDriverVersion(std::string_view text) {
    std::string_view tag = kDriverVersionTag;
    if (text.substr(0, tag.size()) != tag) return std::nullopt;
    std::string_view line = text.substr(tag.size());
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    uint16_t parts[4] = {};
    const char* p = line.data();
    const char* end = line.data() + line.size();
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (p == end || *p != '.') return std::nullopt;
            ++p;
        }
        // from_chars takes no sign and no spaces: "1. 2" or "+1" fail here.
        auto [next, ec] = std::from_chars(p, end, parts[i]);
        if (ec != std::errc() || next == p) return std::nullopt;
        p = next;
    }
    if (p != end) return std::nullopt;
    return DriverVersion{parts[0], parts[1], parts[2], parts[3]};
}

std::optional<DriverVersion> ReadFileVersionNumbers(const std::string& path) {
    ReadFileOptions options;
    options.maxBytes = kMaxDriverFileBytes;
    auto text = ReadWholeFile(path, options);
    if (!text) return std::nullopt;
    return ParseDriverVersion(text.value());
}

bool FileVersionsMatch(const std::string& a, const std::string& b) {
    auto va = ReadFileVersionNumbers(a);
    auto vb = ReadFileVersionNumbers(b);
    return va && vb && *va == *vb;
}

std::optional<std::string> GetPackagedDriverPath() {
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(buffer) - 1) return std::nullopt;
    std::string exe(buffer, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    return JoinPath(JoinPath(JoinPath(exe.substr(0, slash), "drv2"), kArchFolder), kDriverFileName);
}

DriverFiles DefaultDriverFiles() {
    DriverFiles files;
    files.packagedPath = GetPackagedDriverPath().value_or("");
    files.installFolder = JoinPath(DataFolder(RunMode::System), "drivers");
    return files;
}

std::optional<std::string> InstalledDriverPath(const std::string& installFolder, const std::string& name) {
    if (installFolder.empty() || !IsDriverInstanceName(name)) return std::nullopt;
    return JoinPath(installFolder, name + kDriverFileExtension);
}

std::optional<std::string> GetCurrentDriverInstanceName(const DriverFiles& files) {
    if (files.packagedPath.empty()) return std::nullopt;
    auto version = ReadFileVersionNumbers(files.packagedPath);
    if (!version) return std::nullopt;
    return MakeDriverInstanceName(*version);
}

bool PrepareDriverInstance(const std::string& name, const DriverFiles& files, RedirectionDriver& driver) {
    return PrepareDriverInstance(name, files, driver, [&driver](const std::string& n) { return driver.Register(n); });
}

bool PrepareDriverInstance(const std::string& name, const DriverFiles& files, RedirectionDriver& driver,
                           const std::function<int(const std::string&)>& registerInstance) {
    if (name.empty()) return false;
    if (files.packagedPath.empty()) {
        driver.Log(FormatLine("Failed to resolve packaged driver path for %s", name.c_str()));
        return false;
    }
    auto target = InstalledDriverPath(files.installFolder, name);
    if (!target) {
        driver.Log(FormatLine("Failed to resolve system driver path for %s", name.c_str()));
        return false;
    }

    // A failed copy is accepted when the installed file already has the same
    // version: the check below decides, not the copy.
    unsigned long copyError = 0;
    ReadFileOptions readOptions;
    readOptions.maxBytes = kMaxDriverFileBytes;
    auto source = ReadWholeFile(files.packagedPath, readOptions);
    if (!source) {
        copyError = ENOENT;
    } else if (!EnsureFolder(files.installFolder, 0755)) {
        copyError = errno ? static_cast<unsigned long>(errno) : EIO;
    } else {
        AtomicWriteOptions writeOptions;
        writeOptions.mode = 0644;
        if (!ReplaceFileAtomically(*target, source.value(), writeOptions)) copyError = EIO;
    }
    if (!FileVersionsMatch(files.packagedPath, *target)) {
        driver.Log(FormatLine("Driver file verification failed. name=%s copyError=%lu source=%s target=%s",
                              name.c_str(), copyError, files.packagedPath.c_str(), target->c_str()));
        return false;
    }

    int status = registerInstance(name);
    if (status != 0) driver.Log(FormatLine("nf_registerDriver returned %d for %s", status, name.c_str()));
    return true;
}

}  // namespace corvane::kit
