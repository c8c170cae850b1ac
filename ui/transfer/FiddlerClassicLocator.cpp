#include "ui/transfer/FiddlerClassicLocator.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/registry/Registry.h"

namespace corvane {
namespace {

constexpr size_t kMaxPasswordBuffer = 1 << 20;

void AddLocatedCandidate(FiddlerClassicLocation& location, ImportSourceKind kind, const std::string& path) {
    ImportSource source;
    source.Ordinal = static_cast<uint32_t>(location.Candidates.size() + 1);
    source.Kind = static_cast<uint32_t>(kind);
    source.Explicit = 0;
    source.Path = path;
    location.Candidates.push_back(std::move(source));
}

}  // namespace

bool ExpandEnvironmentText(std::string_view text,
                           const std::function<std::optional<std::string>(const std::string&)>& lookup,
                           std::string& out, size_t maxBytes) {
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find('%', i);
        const size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        const std::string name(text.substr(open + 1, close - open - 1));
        std::optional<std::string> value = name.empty() ? std::nullopt : lookup(name);
        if (value) {
            out += *value;
            i = close + 1;
        } else {
            // Not a reference: the "%" stays and the closing one may open the next.
            out.push_back('%');
            i = open + 1;
        }
        if (out.size() > maxBytes) return false;
    }
    return out.size() <= maxBytes;
}

bool NormalizeLocatedPath(std::string_view path, std::string& out) {
    out.clear();
    if (path.empty() || path.size() > kMaxLocatedPathBytes || path.front() != '/') return false;
    for (char c : path) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) return false;
    }
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "." || segment == "..") return false;
        start = end + 1;
    }
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    out.assign(path);
    return true;
}

bool ReadRegistryPathValue(FiddlerClassicLocatorPlatform& platform, const RegistryPathValue& value, std::string& out) {
    if (value.Status != 1 || (value.Type != kRegistryText && value.Type != kRegistryExpandableText)) return false;
    if (value.Bytes.empty() || value.Bytes.size() > kMaxRegistryPathBytes) return false;
    if (value.Bytes.find('\0') != std::string::npos) return false;
    std::string text = value.Bytes;
    if (value.Type == kRegistryExpandableText) {
        std::string expanded;
        if (!platform.ExpandEnvironment(text, expanded)) return false;
        text = std::move(expanded);
    }
    return NormalizeLocatedPath(text, out);
}

bool ListFiddlerClassicCandidates(FiddlerClassicLocatorPlatform& platform, FiddlerClassicLocation& out) {
    out = FiddlerClassicLocation{};
    try {
        FiddlerClassicLocation location;
        RegistryPathValue value;
        platform.ReadUserPathValue(value);
        location.KeyPresent = value.KeyPresent;
        if (!ReadRegistryPathValue(platform, value, location.Root)) {
            std::string profile, home;
            if (!platform.GetUserProfileFolder(profile) || !NormalizeLocatedPath(profile, home)) return false;
            location.Root = (home == "/" ? "" : home) + "/Documents/Fiddler2";
            if (location.Root.size() > kMaxLocatedPathBytes) return false;
        }
        auto isFolder = [&](const std::string& p) { return platform.QueryPathKind(p) == LocatedPathKind::Folder; };
        auto isFile = [&](const std::string& p) { return platform.QueryPathKind(p) == LocatedPathKind::File; };
        const std::string& root = location.Root;
        if (isFolder(root)) {
            if (isFile(root + "/AutoResponder.xml"))
                AddLocatedCandidate(location, ImportSourceKind::AutoResponderXml, root + "/AutoResponder.xml");
            const std::string captures = root + "/Captures";
            const std::string requests = captures + "/Requests";
            const std::string history = requests + "/ComposerHistory.raz";
            if (isFolder(captures) && isFolder(requests) && isFile(history))
                AddLocatedCandidate(location, ImportSourceKind::ComposerHistoryArchive, history);
            if (isFile(root + "/Composer_Scratch.txt"))
                AddLocatedCandidate(location, ImportSourceKind::ComposerScratch, root + "/Composer_Scratch.txt");
            const std::string scripts = root + "/Scripts";
            location.HasCustomRules = isFolder(scripts) && isFile(scripts + "/CustomRules.js");
        }
        out = std::move(location);
        return true;
    } catch (const std::exception&) {
        out = FiddlerClassicLocation{};
        return false;
    }
}

void LinuxFiddlerClassicLocatorPlatform::ReadUserPathValue(RegistryPathValue& out) {
    out = RegistryPathValue{};
    Registry registry = Registry::ForHive(Hive::CurrentUser);
    if (!registry.KeyExists(kFiddlerClassicKey)) return;
    out.KeyPresent = true;
    std::optional<RegistryValue> value = registry.Get(kFiddlerClassicKey, "UserPath");
    if (!value) return;
    if (value->data.empty() || value->data.size() > kMaxRegistryPathBytes) {
        out.Status = 2;
        return;
    }
    out.Status = 1;
    out.Type = static_cast<uint32_t>(value->type);
    out.Bytes = value->data;
}

bool LinuxFiddlerClassicLocatorPlatform::ExpandEnvironment(std::string_view text, std::string& out) {
    return ExpandEnvironmentText(
        text,
        [](const std::string& name) -> std::optional<std::string> {
            const char* v = std::getenv(name.c_str());
            return v ? std::optional<std::string>(v) : std::nullopt;
        },
        out);
}

bool LinuxFiddlerClassicLocatorPlatform::GetUserProfileFolder(std::string& out) {
    if (const char* home = std::getenv("HOME"); home && *home) {
        out = home;
        return out.size() <= kMaxLocatedPathBytes;
    }
    passwd entry{};
    passwd* found = nullptr;
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    size_t size = hint > 0 ? static_cast<size_t>(hint) : 16384;
    while (size <= kMaxPasswordBuffer) {
        std::vector<char> buffer(size);
        const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE) {
            size *= 2;
            continue;
        }
        if (rc != 0 || !found || !entry.pw_dir || !*entry.pw_dir) return false;
        out = entry.pw_dir;
        return out.size() <= kMaxLocatedPathBytes;
    }
    return false;
}

LocatedPathKind LinuxFiddlerClassicLocatorPlatform::QueryPathKind(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return LocatedPathKind::Missing;
    if (S_ISLNK(st.st_mode)) return LocatedPathKind::Link;
    if (S_ISDIR(st.st_mode)) return LocatedPathKind::Folder;
    if (S_ISREG(st.st_mode)) return LocatedPathKind::File;
    return LocatedPathKind::Other;
}

}  // namespace corvane
