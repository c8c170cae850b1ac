#include "platform/log/DiagnosticLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iterator>

#include "platform/base/Clock.h"
#include "platform/base/Folders.h"
#include "platform/base/UniqueFd.h"
#include "platform/registry/Registry.h"

namespace corvane {

namespace {

// What tells one version of a values file from the next: every change
// replaces the file, so a new inode, size or change time.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return {};
    return {true,
            st.st_dev,
            st.st_ino,
            st.st_size,
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

constexpr Hive kSwitchHives[] = {Hive::CurrentUser, Hive::LocalMachine};
constexpr size_t kSwitchHiveCount = std::size(kSwitchHives);

struct SwitchSources {
    std::string paths[kSwitchHiveCount];
    FileStamp stamps[kSwitchHiveCount];
    bool operator==(const SwitchSources&) const = default;
};

// Two replacements between calls could, in theory, bring back the cached
// inode with the same size within one timestamp tick; reading again after
// this long bounds how stale that could leave the answer.
constexpr auto kSwitchRereadAfter = std::chrono::seconds(1);

struct SwitchCache {
    std::mutex mutex;
    bool valid = false;
    std::chrono::steady_clock::time_point readAt;
    SwitchSources sources;
    bool on = false;
};

std::atomic<uint64_t> switchReads{0};

bool ReadSwitch() {
    switchReads.fetch_add(1, std::memory_order_relaxed);
    // Either hive switches it on: a 0 for the user does not hide the machine's 1.
    for (Hive hive : kSwitchHives) {
        auto value = Registry::ForHive(hive).Get(kDiagnosticSettingsKey, kDiagnosticSwitchValue);
        if (value) {
            auto dword = value->AsDword();
            if (dword && *dword != 0) return true;
        }
    }
    return false;
}

}  // namespace

bool IsDiagnosticLogEnabled() {
    static SwitchCache cache;
    // Stamps taken before the read: a change racing the read leaves a stamp
    // older than the file, so the next call reads again.
    const auto time = std::chrono::steady_clock::now();
    SwitchSources now;
    for (size_t i = 0; i < kSwitchHiveCount; ++i) {
        now.paths[i] = Registry::ForHive(kSwitchHives[i]).ValuesFilePath(kDiagnosticSettingsKey).value_or("");
        now.stamps[i] = StampOf(now.paths[i]);
    }
    {
        std::lock_guard lock(cache.mutex);
        if (cache.valid && cache.sources == now && time - cache.readAt < kSwitchRereadAfter) return cache.on;
    }
    const bool on = ReadSwitch();
    std::lock_guard lock(cache.mutex);
    cache.valid = true;
    cache.readAt = time;
    cache.sources = std::move(now);
    cache.on = on;
    return on;
}

uint64_t DiagnosticSwitchReads() { return switchReads.load(std::memory_order_relaxed); }

std::string DiagnosticLogPath() { return JoinPath(LogFolder(CurrentRunMode()), ExecutableName() + ".log"); }

namespace {

// Length of the well-formed UTF-8 sequence at the start of `text` that
// encodes a printable character, or 0 for a control character (C0, DEL, C1),
// a stray, overlong or cut byte sequence.
size_t PrintableUtf8Length(std::string_view text) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = b(0);
    if (lead >= 0x20 && lead < 0x7f) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // bounds of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;  // no UTF-16 surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (text.size() < length || b(1) < low || b(1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (b(i) < 0x80 || b(i) > 0xbf) return 0;
    // U+0080..U+009F are control characters too.
    if (lead == 0xc2 && b(1) <= 0x9f) return 0;
    return length;
}

// Bytes from the network reach the log: control characters and anything that
// is not UTF-8 are written as \xNN, so no message can break or forge a line
// or steer the terminal that shows the file.
std::string EscapeForLog(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        if (size_t n = PrintableUtf8Length(text)) {
            out.append(text.substr(0, n));
            text.remove_prefix(n);
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[0]);
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xf];
        text.remove_prefix(1);
    }
    return out;
}

UniqueFd OpenLogFile(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
}

}  // namespace

void AppendDiagnosticLogLine(std::string_view text) { DiagnosticLogFile::Instance().Append(text); }

void DiagnosticLogFile::Append(std::string_view text) {
    if (!IsDiagnosticLogEnabled()) return;
    const std::string folder = LogFolder(CurrentRunMode());
    (void)EnsureFolder(folder, 0700);
    const std::string path = JoinPath(folder, ExecutableName() + ".log");
    UniqueFd fd = OpenLogFile(path);
    if (!fd.valid()) return;

    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char prefix[96];
    int n = std::snprintf(prefix, sizeof(prefix), "%02d:%02d:%02d, %d, Thread ID: %d, ", local.tm_hour, local.tm_min,
                          local.tm_sec, static_cast<int>(GetTickCount()), static_cast<int>(::syscall(SYS_gettid)));
    if (n < 0) return;
    // One write per line so lines of concurrent threads never interleave inside a line.
    std::string line;
    line.reserve(static_cast<size_t>(n) + text.size() + 2);
    line.append(prefix, static_cast<size_t>(n));
    line.append(EscapeForLog(text.substr(0, kMaxDiagnosticMessage)));
    line.append("\r\n");

    struct stat opened {};
    if (::fstat(fd.get(), &opened) == 0 && opened.st_size > 0 &&
        static_cast<uint64_t>(opened.st_size) + line.size() > SizeCap()) {
        std::lock_guard lock(rotateMutex_);
        // Another thread may have started the new file meanwhile: only the
        // file this line was about to go to is renamed, then the line goes to
        // whichever file is current.
        struct stat current {};
        if (::lstat(path.c_str(), &current) == 0 && current.st_ino == opened.st_ino &&
            current.st_dev == opened.st_dev)
            (void)::rename(path.c_str(), (path + ".1").c_str());
        UniqueFd fresh = OpenLogFile(path);
        if (fresh.valid()) fd = std::move(fresh);
    }
    ssize_t ignored = ::write(fd.get(), line.data(), line.size());
    (void)ignored;
}

DiagnosticLogFile& DiagnosticLogFile::Instance() {
    static DiagnosticLogFile instance;
    return instance;
}

void InstallDiagnosticLogFile() { InstallDiagnosticSink(&DiagnosticLogFile::Instance()); }

}  // namespace corvane
