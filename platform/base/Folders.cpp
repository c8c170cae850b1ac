#include "platform/base/Folders.h"

#include <errno.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace corvane {

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string HomeFolder() {
    std::string home = Env("HOME");
    if (!home.empty()) return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/tmp";
}

// XDG base folder: the variable when it is an absolute path, else the default under $HOME.
std::string XdgFolder(const char* var, const char* fallbackUnderHome) {
    std::string v = Env(var);
    if (!v.empty() && v[0] == '/') return v;
    return JoinPath(HomeFolder(), fallbackUnderHome);
}

}  // namespace

std::string JoinPath(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    bool aSlash = a.back() == '/';
    bool bSlash = b.front() == '/';
    if (aSlash && bSlash) return a + b.substr(1);
    if (aSlash || bSlash) return a + b;
    return a + "/" + b;
}

RunMode CurrentRunMode() { return Env("CORVANE_MODE") == "system" ? RunMode::System : RunMode::Embedded; }

namespace {
// -1: not set. Read by any thread; set once the service is found.
std::atomic<int> serviceRunMode{-1};

std::string SystemFolder(const char* path) { return JoinPath(Env("CORVANE_SYSTEM_ROOT"), path); }
}  // namespace

RunMode ServiceRunMode() {
    const int mode = serviceRunMode.load();
    return mode < 0 ? CurrentRunMode() : static_cast<RunMode>(mode);
}

void SetServiceRunMode(std::optional<RunMode> mode) { serviceRunMode.store(mode ? static_cast<int>(*mode) : -1); }

std::string DataFolder(RunMode mode) {
    if (auto v = Env("CORVANE_DATA_DIR"); !v.empty()) return v;
    if (mode == RunMode::System) return SystemFolder("/var/lib/corvane");
    return JoinPath(XdgFolder("XDG_DATA_HOME", ".local/share"), "Corvane");
}

std::string LogFolder(RunMode mode) {
    if (auto v = Env("CORVANE_LOG_DIR"); !v.empty()) return v;
    if (mode == RunMode::System) return SystemFolder("/var/log/corvane");
    return JoinPath(XdgFolder("XDG_STATE_HOME", ".local/state"), "Corvane/Logs");
}

std::string RuntimeFolder(RunMode mode) {
    if (auto v = Env("CORVANE_IPC_DIR"); !v.empty()) return v;
    if (mode == RunMode::System) return SystemFolder("/run/corvane");
    std::string runtime = Env("XDG_RUNTIME_DIR");
    if (!runtime.empty() && runtime[0] == '/') return JoinPath(runtime, "corvane");
    return FallbackRuntimeFolder();
}

std::string FallbackRuntimeFolder(const std::string& memoryFolder, const std::string& diskFolder) {
    const std::string name = "corvane-" + std::to_string(getuid());
    // Every captured body passes through the IPC objects: on a disk under
    // heavy writeback the capture waits for it. Only a folder shared the way
    // /dev/shm is (root's, sticky, no link) is taken; the folder of our own
    // inside it gets the same checks as anywhere else when it is prepared.
    struct stat st{};
    struct statfs fs{};
    if (::lstat(memoryFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
        (st.st_mode & S_ISVTX) != 0 && ::statfs(memoryFolder.c_str(), &fs) == 0 &&
        static_cast<unsigned long>(fs.f_type) == TMPFS_MAGIC)
        return JoinPath(memoryFolder, name);
    return JoinPath(diskFolder, name);
}

std::string UserIdRuntimeFolder() {
    const std::string uid = std::to_string(geteuid());
    const std::string runtime = "/run/user/" + uid;
    struct stat st{};
    if (lstat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid())
        return runtime + "/corvane";
    return "/tmp/corvane-" + uid;
}

std::string TempFolder() {
    std::string t = Env("TMPDIR");
    return (!t.empty() && t[0] == '/') ? t : "/tmp";
}

std::string UserConfigFolder() {
    if (auto v = Env("CORVANE_REGISTRY_USER_DIR"); !v.empty()) return v;
    return JoinPath(XdgFolder("XDG_CONFIG_HOME", ".config"), "Corvane");
}

std::string MachineConfigFolder() {
    if (auto v = Env("CORVANE_REGISTRY_MACHINE_DIR"); !v.empty()) return v;
    return "/etc/corvane";
}

Status EnsureFolder(const std::string& path, mode_t mode) {
    if (path.empty()) return Fail(std::string("empty folder path"));
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        size_t next = path.find('/', pos + 1);
        partial = path.substr(0, next);
        pos = next;
        if (partial.empty() || partial == "/") continue;
        if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST)
            return Fail("cannot create folder " + partial + ": " + std::strerror(errno));
    }
    struct stat st{};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail("not a folder: " + path);
    return {};
}

std::string ExecutableName() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return "corvane";
    std::string path(buf, static_cast<size_t>(n));
    // A replaced binary reads as "name (deleted)".
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace corvane
