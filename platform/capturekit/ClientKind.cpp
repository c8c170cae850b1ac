#include "platform/capturekit/ClientKind.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "platform/base/UniqueFd.h"

namespace corvane::kit {
namespace {

// Command lines and environments past these are cut: the key only has to
// tell runs apart, and a process must not make the kit read without end.
constexpr size_t kMaxCommandLine = 16u << 10;
constexpr size_t kMaxEnvironment = 256u << 10;

bool ReadBounded(const std::string& path, size_t limit, std::string& out) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return false;
    out.clear();
    char buffer[4096];
    while (out.size() < limit) {
        ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, limit - out.size()));
        if (n < 0) return false;
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

std::string ClientKindFrom(std::string_view processName, std::string_view commandLine, std::string_view environment) {
    std::string key(processName);
    key += '\n';
    key += commandLine;
    // Only the trust variables, in a fixed order: the rest of the
    // environment (and any secret in it) is neither kept nor compared.
    for (std::string_view name : kTrustVariables) {
        key += '\n';
        size_t at = 0;
        while (at < environment.size()) {
            size_t end = environment.find('\0', at);
            if (end == std::string_view::npos) end = environment.size();
            std::string_view entry = environment.substr(at, end - at);
            if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=') {
                key += entry;
                break;
            }
            at = end + 1;
        }
    }
    return key;
}

std::string ClientKindOf(uint32_t pid, const std::string& processName, const std::string& procRoot) {
    if (pid == 0) return {};
    const std::string base = procRoot + "/" + std::to_string(pid);
    std::string commandLine, environment;
    if (!ReadBounded(base + "/cmdline", kMaxCommandLine, commandLine) || commandLine.empty()) return {};
    // Another user's environment is not readable: the command line alone then.
    if (!ReadBounded(base + "/environ", kMaxEnvironment, environment)) environment.clear();
    return ClientKindFrom(processName, commandLine, environment);
}

}  // namespace corvane::kit
