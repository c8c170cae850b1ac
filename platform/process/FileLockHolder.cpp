#include "platform/process/FileLockHolder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/base/AtomicFile.h"

namespace corvane {

namespace {

constexpr size_t kMaxLockTableBytes = 16u << 20;

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

template <class T>
bool Parse(std::string_view text, T& value, int base = 10) {
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace

std::optional<uint32_t> FindFlockHolderIn(const std::string& lockTable, dev_t device, ino_t inode) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:02:131 0 EOF"; lines of waiters carry "->".
    std::string_view rest = lockTable;
    while (!rest.empty()) {
        size_t eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        auto f = Fields(line);
        if (f.size() < 6 || f[1] == "->" || f[1] != "FLOCK") continue;
        std::string_view id = f[5];
        size_t c1 = id.find(':');
        size_t c2 = id.find(':', c1 == std::string_view::npos ? 0 : c1 + 1);
        if (c1 == std::string_view::npos || c2 == std::string_view::npos) continue;
        unsigned int major = 0, minor = 0;
        unsigned long long ino = 0;
        if (!Parse(id.substr(0, c1), major, 16) || !Parse(id.substr(c1 + 1, c2 - c1 - 1), minor, 16) ||
            !Parse(id.substr(c2 + 1), ino))
            continue;
        if (makedev(major, minor) != device || ino != inode) continue;
        int64_t pid = 0;
        if (!Parse(f[4], pid) || pid <= 0) continue;
        return static_cast<uint32_t>(pid);
    }
    return std::nullopt;
}

std::optional<uint32_t> FindFlockHolder(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    ReadFileOptions options;
    options.maxBytes = kMaxLockTableBytes;
    auto table = ReadWholeFile("/proc/locks", options);
    if (!table) return std::nullopt;
    return FindFlockHolderIn(table.value(), st.st_dev, st.st_ino);
}

}  // namespace corvane
