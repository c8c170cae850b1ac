#include "platform/process/TcpConnectionOwner.h"

#include <dirent.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/AtomicFile.h"

namespace corvane {

namespace {

// The tables grow with the machine's connections; a bound keeps a flood of
// sockets from making one look-up allocate without limit.
constexpr size_t kMaxTcpTableBytes = 64u << 20;

struct ProcAddress {
    std::string text;  // as /proc/net/tcp{,6} prints it: hex address ':' hex port
    bool v6 = false;
};

std::string HexWords(const unsigned char* bytes, size_t count) {
    std::string out;
    char buf[9];
    for (size_t i = 0; i < count; i += 4) {
        uint32_t word;
        std::memcpy(&word, bytes + i, 4);
        std::snprintf(buf, sizeof(buf), "%08X", word);
        out += buf;
    }
    return out;
}

std::string WithPort(std::string address, uint16_t portNetworkOrder) {
    char buf[8];
    std::snprintf(buf, sizeof(buf), ":%04X", ntohs(portNetworkOrder));
    return address + buf;
}

// The forms under which the kernel may list this endpoint.
std::vector<ProcAddress> ProcForms(const sockaddr* address) {
    std::vector<ProcAddress> forms;
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&in->sin_addr);
        forms.push_back({WithPort(HexWords(bytes, 4), in->sin_port), false});
        unsigned char mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        std::memcpy(mapped + 12, bytes, 4);
        forms.push_back({WithPort(HexWords(mapped, 16), in->sin_port), true});
    } else if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        forms.push_back({WithPort(HexWords(in6->sin6_addr.s6_addr, 16), in6->sin6_port), true});
    }
    return forms;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

std::optional<uint64_t> FindInTable(const char* table, const std::string& local, const std::string& remote) {
    ReadFileOptions options;
    options.maxBytes = kMaxTcpTableBytes;
    auto text = ReadWholeFile(table, options);
    if (!text) return std::nullopt;
    std::string_view rest = text.value();
    bool header = true;
    while (!rest.empty()) {
        size_t eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        if (header) {
            header = false;
            continue;
        }
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
        auto f = Fields(line);
        if (f.size() < 10) continue;
        if (!EqualsIgnoringCase(f[1], local) || !EqualsIgnoringCase(f[2], remote)) continue;
        uint64_t inode = 0;
        auto [ptr, ec] = std::from_chars(f[9].data(), f[9].data() + f[9].size(), inode);
        (void)ptr;
        // Inode 0 is a socket already orphaned by its process (TIME_WAIT and the like).
        if (ec == std::errc() && inode != 0) return inode;
    }
    return std::nullopt;
}

bool AllDigits(const char* s) {
    if (*s == '\0') return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

}  // namespace

std::optional<uint64_t> FindTcpSocketInode(const sockaddr* local, const sockaddr* remote) {
    if (local == nullptr || remote == nullptr || local->sa_family != remote->sa_family) return std::nullopt;
    auto locals = ProcForms(local);
    auto remotes = ProcForms(remote);
    for (size_t i = 0; i < locals.size() && i < remotes.size(); ++i) {
        const char* table = locals[i].v6 ? "/proc/net/tcp6" : "/proc/net/tcp";
        if (auto inode = FindInTable(table, locals[i].text, remotes[i].text)) return inode;
    }
    return std::nullopt;
}

std::optional<uint32_t> FindSocketInodeOwner(uint64_t inode) {
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    std::vector<uint32_t> pids;
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            if (!AllDigits(entry->d_name)) continue;
            uint32_t pid = 0;
            auto [ptr, ec] = std::from_chars(entry->d_name, entry->d_name + std::strlen(entry->d_name), pid);
            (void)ptr;
            if (ec == std::errc()) pids.push_back(pid);
        }
        ::closedir(proc);
    }
    std::sort(pids.begin(), pids.end());

    char target[64];
    for (uint32_t pid : pids) {
        std::string fdFolder = "/proc/" + std::to_string(pid) + "/fd";
        DIR* fds = ::opendir(fdFolder.c_str());
        if (fds == nullptr) continue;  // gone, or not ours to look into
        bool found = false;
        while (dirent* entry = ::readdir(fds)) {
            if (!AllDigits(entry->d_name)) continue;
            std::string link = fdFolder + "/" + entry->d_name;
            ssize_t n = ::readlink(link.c_str(), target, sizeof(target));
            if (n > 0 && static_cast<size_t>(n) == wanted.size() && wanted.compare(0, wanted.size(), target, n) == 0) {
                found = true;
                break;
            }
        }
        ::closedir(fds);
        if (found) return pid;
    }
    return std::nullopt;
}

std::optional<uint32_t> FindTcpConnectionOwner(const sockaddr* local, const sockaddr* remote) {
    auto inode = FindTcpSocketInode(local, remote);
    if (!inode) return std::nullopt;
    return FindSocketInodeOwner(*inode);
}

}  // namespace corvane
