#include "platform/registry/Registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/base/AtomicFile.h"
#include "platform/base/Folders.h"
#include "platform/base/UniqueFd.h"

namespace corvane {

namespace {

constexpr char kValuesFile[] = "values";
constexpr char kLockFile[] = ".lock";
constexpr char kFileHeader[] = "CorvaneRegistry 1\n";
constexpr size_t kMaxKeyFileBytes = 16u << 20;

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::optional<std::string> Unhex(std::string_view hex) {
    if (hex.size() % 2) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi << 4 | lo));
    }
    return out;
}

bool KnownType(uint32_t t) {
    return t == static_cast<uint32_t>(RegistryType::String) || t == static_cast<uint32_t>(RegistryType::Binary) ||
           t == static_cast<uint32_t>(RegistryType::Dword) || t == static_cast<uint32_t>(RegistryType::Qword);
}

template <class T>
std::string LittleEndian(T v) {
    std::string out(sizeof(T), '\0');
    for (size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
}

template <class T>
T FromLittleEndian(const std::string& data) {
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<unsigned char>(data[i])) << (8 * i);
    return v;
}

}  // namespace

RegistryValue RegistryValue::Dword(uint32_t v) { return {RegistryType::Dword, LittleEndian(v)}; }
RegistryValue RegistryValue::Qword(uint64_t v) { return {RegistryType::Qword, LittleEndian(v)}; }
RegistryValue RegistryValue::String(std::string_view s) { return {RegistryType::String, std::string(s)}; }
RegistryValue RegistryValue::Binary(std::string_view b) { return {RegistryType::Binary, std::string(b)}; }

std::optional<uint32_t> RegistryValue::AsDword() const {
    if (type != RegistryType::Dword || data.size() != 4) return std::nullopt;
    return FromLittleEndian<uint32_t>(data);
}
std::optional<uint64_t> RegistryValue::AsQword() const {
    if (type != RegistryType::Qword || data.size() != 8) return std::nullopt;
    return FromLittleEndian<uint64_t>(data);
}
std::optional<std::string> RegistryValue::AsString() const {
    if (type != RegistryType::String) return std::nullopt;
    return data;
}

Registry::Registry(std::string root) : Registry(std::move(root), Options{}) {}
Registry::Registry(std::string root, Options options) : root_(std::move(root)), options_(std::move(options)) {}

Registry Registry::ForHive(Hive hive) {
    if (hive == Hive::CurrentUser) return Registry(UserConfigFolder());
    // Machine-wide values are read by every user's programs.
    Options machine;
    machine.fileMode = 0644;
    machine.folderMode = 0755;
    return Registry(MachineConfigFolder(), machine);
}

std::optional<std::string> Registry::KeyFolder(std::string_view key) const {
    std::string folder = root_;
    size_t start = 0;
    while (start <= key.size()) {
        size_t end = key.find('\\', start);
        if (end == std::string_view::npos) end = key.size();
        std::string_view segment = key.substr(start, end - start);
        start = end + 1;
        if (segment.empty()) {
            if (end == key.size()) break;
            continue;
        }
        // A key name never leaves the root: no parent steps, separators or NULs.
        if (segment == "." || segment == ".." || segment.find('/') != std::string_view::npos ||
            segment.find('\0') != std::string_view::npos || segment.size() > 255)
            return std::nullopt;
        std::string folded(segment);
        std::transform(folded.begin(), folded.end(), folded.begin(), FoldAscii);
        folder = JoinPath(folder, folded);
    }
    return folder;
}

std::optional<std::string> Registry::ValuesFilePath(std::string_view key) const {
    auto folder = KeyFolder(key);
    if (!folder) return std::nullopt;
    return JoinPath(*folder, kValuesFile);
}

std::vector<Registry::Entry> Registry::ReadEntries(const std::string& folder) const {
    std::vector<Entry> entries;
    ReadFileOptions ro;
    ro.maxBytes = kMaxKeyFileBytes;
    ro.noFollow = true;
    auto text = ReadWholeFile(JoinPath(folder, kValuesFile), ro);
    if (!text.ok()) return entries;
    const std::string& s = text.value();
    if (s.rfind(kFileHeader, 0) != 0) return entries;
    size_t pos = std::strlen(kFileHeader);
    while (pos < s.size()) {
        size_t eol = s.find('\n', pos);
        if (eol == std::string::npos) break;  // a line without its end was never completed
        std::string_view line(s.data() + pos, eol - pos);
        pos = eol + 1;
        size_t sp1 = line.find(' ');
        size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
        if (sp2 == std::string_view::npos) continue;
        uint32_t type = 0;
        for (char c : line.substr(0, sp1)) {
            if (c < '0' || c > '9' || type > 1000) { type = 0; break; }
            type = type * 10 + static_cast<uint32_t>(c - '0');
        }
        auto name = Unhex(line.substr(sp1 + 1, sp2 - sp1 - 1));
        auto data = Unhex(line.substr(sp2 + 1));
        if (!KnownType(type) || !name || !data) continue;
        entries.push_back({*name, {static_cast<RegistryType>(type), *data}});
    }
    return entries;
}

std::optional<RegistryValue> Registry::Get(std::string_view key, std::string_view name) const {
    auto folder = KeyFolder(key);
    if (!folder) return std::nullopt;
    for (auto& e : ReadEntries(*folder))
        if (EqualsIgnoreCase(e.name, name)) return e.value;
    return std::nullopt;
}

Status Registry::Modify(std::string_view key, const std::function<void(std::vector<Entry>&)>& change) {
    auto folder = KeyFolder(key);
    if (!folder) return Fail("invalid registry key: " + std::string(key));
    if (auto made = EnsureFolder(*folder, options_.folderMode); !made) return made;
    UniqueFd lock(::open(JoinPath(*folder, kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, options_.fileMode));
    if (!lock.valid()) return Fail("cannot lock registry key " + std::string(key) + ": " + std::strerror(errno));
    while (flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return Fail("cannot lock registry key " + std::string(key) + ": " + std::strerror(errno));
    }
    auto entries = ReadEntries(*folder);
    change(entries);
    std::string text = kFileHeader;
    for (auto& e : entries) {
        text += std::to_string(static_cast<uint32_t>(e.value.type));
        text += ' ';
        text += Hex(e.name);
        text += ' ';
        text += Hex(e.value.data);
        text += '\n';
    }
    AtomicWriteOptions wo;
    wo.mode = options_.fileMode;
    wo.beforeRename = options_.beforeReplace;
    return ReplaceFileAtomically(JoinPath(*folder, kValuesFile), text, wo);
}

Status Registry::Set(std::string_view key, std::string_view name, const RegistryValue& value) {
    return Modify(key, [&](std::vector<Entry>& entries) {
        for (auto& e : entries)
            if (EqualsIgnoreCase(e.name, name)) {
                e.value = value;
                return;
            }
        entries.push_back({std::string(name), value});
    });
}

Status Registry::Delete(std::string_view key, std::string_view name) {
    if (!KeyExists(key)) return {};
    return Modify(key, [&](std::vector<Entry>& entries) {
        std::erase_if(entries, [&](const Entry& e) { return EqualsIgnoreCase(e.name, name); });
    });
}

Status Registry::DeleteKey(std::string_view key) {
    auto folder = KeyFolder(key);
    if (!folder || *folder == root_) return Fail("invalid registry key: " + std::string(key));
    std::error_code ec;
    std::filesystem::remove_all(*folder, ec);
    if (ec) return Fail("cannot delete registry key " + std::string(key) + ": " + ec.message());
    return {};
}

Status Registry::KeepOnly(std::string_view key, const std::vector<std::string>& keep) {
    if (!KeyExists(key)) return {};
    Status values = Modify(key, [&](std::vector<Entry>& entries) {
        std::erase_if(entries, [&](const Entry& e) {
            return std::none_of(keep.begin(), keep.end(),
                                [&](const std::string& name) { return EqualsIgnoreCase(e.name, name); });
        });
    });
    Status subKeys;
    for (const std::string& sub : SubKeys(key)) {
        Status gone = DeleteKey(std::string(key) + "\\" + sub);
        if (subKeys.ok() && !gone.ok()) subKeys = gone;
    }
    return values.ok() ? subKeys : values;
}

std::vector<std::string> Registry::ValueNames(std::string_view key) const {
    std::vector<std::string> names;
    if (auto folder = KeyFolder(key))
        for (auto& e : ReadEntries(*folder)) names.push_back(e.name);
    return names;
}

std::vector<std::string> Registry::SubKeys(std::string_view key) const {
    std::vector<std::string> keys;
    auto folder = KeyFolder(key);
    if (!folder) return keys;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(*folder, ec))
        if (entry.is_directory(ec) && !entry.is_symlink(ec)) keys.push_back(entry.path().filename().string());
    std::sort(keys.begin(), keys.end());
    return keys;
}

bool Registry::KeyExists(std::string_view key) const {
    auto folder = KeyFolder(key);
    struct stat st{};
    return folder && ::lstat(folder->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace corvane
