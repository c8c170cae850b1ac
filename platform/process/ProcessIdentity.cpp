#include "platform/process/ProcessIdentity.h"

#include <elf.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <vector>

#include "platform/base/AtomicFile.h"
#include "platform/base/UniqueFd.h"

namespace corvane {

namespace {

std::string ProcPath(uint32_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

std::string FileNamePart(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ProcessInfo DefaultProcessInfo(uint32_t processId, uint32_t nowTick) {
    ProcessInfo info;
    info.processId = processId;
    info.processFileName = "unknown (pid: " + std::to_string(static_cast<int32_t>(processId)) + ")";
    info.creationTick = nowTick;
    return info;
}

std::optional<std::string> ProcessImagePath(uint32_t processId) {
    if (processId == 0) return std::nullopt;
    std::string link = ProcPath(processId, "exe");
    std::vector<char> buf(4096);
    ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::nullopt;
    std::string path(buf.data(), static_cast<size_t>(n));
    // The kernel marks an executable replaced or removed since the start.
    static constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        path.resize(path.size() - kDeleted.size());
    if (path.empty() || path[0] != '/') return std::nullopt;
    return path;
}

std::optional<uint32_t> ElfClassIs64(int fd) {
    unsigned char ident[EI_NIDENT];
    ssize_t n = ::pread(fd, ident, sizeof(ident), 0);
    if (n != static_cast<ssize_t>(sizeof(ident))) return std::nullopt;
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0) return std::nullopt;
    if (ident[EI_CLASS] == ELFCLASS64) return 1u;
    if (ident[EI_CLASS] == ELFCLASS32) return 0u;
    return std::nullopt;
}

std::optional<uint32_t> ElfClassIs64(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return std::nullopt;
    return ElfClassIs64(fd.get());
}

std::optional<uid_t> ProcessEffectiveUid(uint32_t processId) {
    ReadFileOptions options;
    options.maxBytes = 64 * 1024;
    auto status = ReadWholeFile(ProcPath(processId, "status"), options);
    if (!status) return std::nullopt;
    const std::string& text = status.value();
    size_t pos = text.find("\nUid:");
    if (pos == std::string::npos) return std::nullopt;
    // "Uid:\treal\teffective\tsaved\tfs": the account that acts is the effective one.
    const char* p = text.data() + pos + 5;
    const char* end = text.data() + text.size();
    uid_t ids[2] = {0, 0};
    for (uid_t& id : ids) {
        while (p < end && (*p == '\t' || *p == ' ')) ++p;
        auto [next, ec] = std::from_chars(p, end, id);
        if (ec != std::errc()) return std::nullopt;
        p = next;
    }
    return ids[1];
}

std::optional<std::string> AccountName(uid_t uid) {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr || pw.pw_name == nullptr)
        return std::nullopt;
    return std::string(pw.pw_name);
}

ProcessInfo IdentifyProcess(uint32_t processId, uint32_t nowTick) {
    ProcessInfo info = DefaultProcessInfo(processId, nowTick);
    auto image = ProcessImagePath(processId);
    if (!image) return info;

    std::string name = FileNamePart(*image);
    if (!name.empty()) info.processFileName = name.substr(0, kMaxProcessFileNameChars);

    // Read the class through the process's own mapping of its image, which
    // still works when the file has been replaced on disk since it started.
    if (auto is64 = ElfClassIs64(ProcPath(processId, "exe")); is64)
        info.is64Bit = *is64;
    else if (auto byPath = ElfClassIs64(*image); byPath)
        info.is64Bit = *byPath;

    if (auto uid = ProcessEffectiveUid(processId)) {
        auto account = AccountName(*uid);
        info.userName = account ? account->substr(0, kMaxProcessUserNameChars) : std::string();
    }
    return info;
}

}  // namespace corvane
