#include "platform/certstore/CertificateStore.h"

#include <dirent.h>
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/base/AtomicFile.h"
#include "platform/process/RunProgram.h"

namespace corvane {

namespace {

// update-ca-certificates only picks up this extension.
constexpr std::string_view kCertificateExtension = ".crt";
constexpr size_t kMaxStoreFileBytes = 4u << 20;

bool HasCertificateExtension(const std::string& name) {
    return name.size() > kCertificateExtension.size() &&
           name.compare(name.size() - kCertificateExtension.size(), kCertificateExtension.size(),
                        kCertificateExtension) == 0;
}

bool SafeFileStem(const std::string& stem) {
    if (stem.empty() || stem.size() > 200 || stem[0] == '.') return false;
    return std::all_of(stem.begin(), stem.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

// The name update-ca-certificates gives a file's link in the machine's
// certificate folder, as a deselected file name: its removal step looks the
// link up by the name it is given, while adding made the link under this one.
std::string DeselectedName(const std::string& fileName) {
    std::string out;
    for (char c : fileName) {
        if (c == ' ' || c == ',') out += '_';
        else if (c == '(' || c == ')') out += '=';
        else out += c;
    }
    return out;
}

// A line of the selection list cannot carry these.
bool FitsOnALine(const std::string& name) {
    return std::none_of(name.begin(), name.end(), [](char c) { return c == '\n' || c == '\r' || c == '\0'; });
}

constexpr size_t kMaxSelectionFileBytes = 1u << 20;

// update-ca-certificates runs the hooks of the stores it feeds (the Java
// keystore's) and, when one fails, says "E: <hook> exited with code N." on
// its output but still exits with 0. Those lines, with what the hooks said on
// standard error, on one bounded line; empty when no hook failed.
std::string FailedHooks(const std::string& output, const std::string& errors) {
    constexpr size_t kMaxWords = 600;
    std::string failed;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        if (output.compare(at, 3, "E: ") == 0) failed += (failed.empty() ? "" : " ") + output.substr(at, end - at);
        at = end + 1;
    }
    if (failed.empty()) return {};
    failed = ProgramWordsOnOneLine(failed, kMaxWords);
    // The program's own warnings ("W: ...", openssl's "rehash: warning: ...")
    // are no words of the hooks.
    std::string hooksSaid;
    for (at = 0; at < errors.size();) {
        size_t end = errors.find('\n', at);
        if (end == std::string::npos) end = errors.size();
        if (errors.compare(at, 3, "W: ") != 0 && errors.compare(at, 16, "rehash: warning:") != 0)
            hooksSaid += errors.substr(at, end - at) + "\n";
        at = end + 1;
    }
    if (std::string said = ProgramWordsOnOneLine(hooksSaid, kMaxWords); !said.empty()) failed += " (" + said + ")";
    return failed.size() > kMaxWords ? failed.substr(0, kMaxWords) + "..." : failed;
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

}  // namespace

FolderCertificateStore::FolderCertificateStore(FolderStoreSettings settings) : settings_(std::move(settings)) {}

Result<StoreListing> FolderCertificateStore::Enumerate() {
    std::lock_guard lock(mutex_);
    DIR* dir = ::opendir(settings_.folder.c_str());
    if (dir == nullptr) return Fail("cannot open " + settings_.folder + ": " + std::strerror(errno));
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name[0] != '.' && HasCertificateExtension(name)) names.push_back(name);
        errno = 0;
    }
    int readError = errno;
    ::closedir(dir);
    if (readError != 0) return Fail("cannot list " + settings_.folder + ": " + std::strerror(readError));
    std::sort(names.begin(), names.end());

    StoreListing listing;
    for (const auto& name : names) {
        std::string path = JoinPath(settings_.folder, name);
        ReadFileOptions options;
        options.maxBytes = kMaxStoreFileBytes;
        options.noFollow = true;  // a link placed in the folder is not ours to read through
        auto text = ReadWholeFile(path, options);
        if (!text) {
            listing.unreadableFiles.push_back(path);
            continue;
        }
        auto certs = ParsePemBundle(text.value());
        if (!certs) {
            // update-ca-certificates also takes a single DER certificate.
            auto der = ParseCertificate(text.value());
            if (!der) {
                listing.unreadableFiles.push_back(path);
                continue;
            }
            listing.certificates.push_back({path, 0, std::move(der).value()});
            continue;
        }
        size_t index = 0;
        for (auto& cert : certs.value()) listing.certificates.push_back({path, index++, std::move(cert)});
    }
    return listing;
}

Result<bool> FolderCertificateStore::Import(const Certificate& certificate, const std::string& fileStem) {
    if (!SafeFileStem(fileStem)) return Fail("unsafe certificate file name: " + fileStem);
    std::string pem = certificate.ToPem();
    if (pem.empty()) return Fail(std::string("cannot encode the certificate as PEM"));
    std::lock_guard lock(mutex_);
    if (auto made = EnsureFolder(settings_.folder, 0755); !made) return Fail(made.error());
    const std::string path = JoinPath(settings_.folder, fileStem + std::string(kCertificateExtension));
    ReadFileOptions readOptions;
    readOptions.maxBytes = kMaxStoreFileBytes;
    readOptions.noFollow = true;
    if (auto existing = ReadWholeFile(path, readOptions); existing && existing.value() == pem) return false;
    AtomicWriteOptions options;
    options.mode = 0644;  // every TLS client of the machine reads the trust store
    if (auto written = ReplaceFileAtomically(path, pem, options); !written) return Fail(written.error());
    return true;
}

Status FolderCertificateStore::Delete(const StoredCertificate& entry) {
    std::lock_guard lock(mutex_);
    if (entry.file.rfind(settings_.folder, 0) != 0) return Fail("not a file of this store: " + entry.file);
    ReadFileOptions readOptions;
    readOptions.maxBytes = kMaxStoreFileBytes;
    readOptions.noFollow = true;
    auto text = ReadWholeFile(entry.file, readOptions);
    if (!text) return Fail(text.error());
    auto certs = ParsePemBundle(text.value());
    bool single = !certs || certs.value().size() == 1;
    if (single) {
        // The file may have changed since it was listed: delete only what was seen.
        auto now = certs ? Result<Certificate>(certs.value()[0]) : ParseCertificate(text.value());
        if (!now || now.value().fingerprint != entry.certificate.fingerprint)
            return Fail("the certificate file changed: " + entry.file);
        if (::unlink(entry.file.c_str()) != 0 && errno != ENOENT)
            return Fail("cannot delete " + entry.file + ": " + std::strerror(errno));
        removedFiles_.push_back(entry.file.substr(entry.file.rfind('/') + 1));
        return {};
    }
    // A bundle keeps its other certificates.
    std::string rest;
    bool removed = false;
    for (const auto& cert : certs.value()) {
        if (!removed && cert.fingerprint == entry.certificate.fingerprint) {
            removed = true;
            continue;
        }
        rest += cert.ToPem();
    }
    if (!removed) return Fail("the certificate file changed: " + entry.file);
    AtomicWriteOptions options;
    options.mode = 0644;
    return ReplaceFileAtomically(entry.file, rest, options);
}

Status FolderCertificateStore::Commit() {
    std::vector<std::string> removed;
    {
        std::lock_guard lock(mutex_);
        removed.swap(removedFiles_);
    }
    if (settings_.updateCommand.empty()) return {};
    std::string output, errors;
    Result<int> rc = 0;
    if (!removed.empty() && !settings_.selectionFile.empty()) {
        rc = RunUpdateWithdrawing(removed, output, errors);
    } else {
        rc = RunUpdate(settings_.updateCommand, output, errors);
    }
    if (!rc) return Fail(rc.error());
    if (rc.value() != 0) return Fail(settings_.updateCommand[0] + " exited with " + std::to_string(rc.value()));
    // A store fed by a failed hook has not taken the change yet.
    if (std::string failed = FailedHooks(output, errors); !failed.empty())
        return Fail(settings_.updateCommand[0] + " did not update every store: " + failed);
    return {};
}

Result<int> FolderCertificateStore::RunUpdate(const std::vector<std::string>& argv, std::string& output,
                                              std::string& errors) {
    RunProgramOptions options;
    options.timeoutMs = settings_.updateTimeoutMs;
    options.output = &output;
    options.errors = &errors;
    return RunProgram(argv, options);
}

Result<int> FolderCertificateStore::RunUpdateWithdrawing(const std::vector<std::string>& removed, std::string& output,
                                                         std::string& errors) {
    ReadFileOptions readOptions;
    readOptions.maxBytes = kMaxSelectionFileBytes;
    std::string list;
    if (auto current = ReadWholeFile(settings_.selectionFile, readOptions); current) {
        list = std::move(current).value();
    } else if (::access(settings_.selectionFile.c_str(), F_OK) == 0 || errno != ENOENT) {
        // Without the machine's own list the copy would deselect everything else.
        return Fail("cannot read " + settings_.selectionFile + ": " + current.error());
    }
    if (!list.empty() && list.back() != '\n') list += '\n';
    for (const std::string& name : removed)
        if (FitsOnALine(name)) list += "!" + DeselectedName(name) + "\n";

    // A folder only we can reach, so nobody swaps the copy under the program.
    std::string folderTemplate = JoinPath(TempFolder(), "corvane-ca-XXXXXX");
    if (::mkdtemp(folderTemplate.data()) == nullptr)
        return Fail("cannot make a private folder in " + TempFolder() + ": " + std::strerror(errno));
    const std::string folder = folderTemplate;
    const std::string copy = JoinPath(folder, "ca-certificates.conf");
    Result<int> rc = 0;
    AtomicWriteOptions writeOptions;
    writeOptions.mode = 0600;
    if (auto written = ReplaceFileAtomically(copy, list, writeOptions); !written) {
        rc = Fail(written.error());
    } else {
        std::vector<std::string> argv = settings_.updateCommand;
        argv.push_back("--certsconf");
        argv.push_back(copy);
        rc = RunUpdate(argv, output, errors);
    }
    ::unlink(copy.c_str());
    ::rmdir(folder.c_str());
    return rc;
}

FolderStoreSettings RootStoreSettings(RunMode mode) {
    FolderStoreSettings settings;
    if (mode == RunMode::System) {
        settings.folder = kSystemCaFolder;
        settings.updateCommand = {kSystemCaUpdateProgram};
        settings.selectionFile = kSystemCaSelectionFile;
    } else {
        settings.folder = JoinPath(DataFolder(mode), "Cert/Trusted");
    }
    if (std::string folder = Env("CORVANE_CA_STORE_DIR"); !folder.empty()) settings.folder = folder;
    if (const char* program = std::getenv("CORVANE_CA_UPDATE_PROGRAM")) {
        settings.updateCommand.clear();
        if (*program != '\0') settings.updateCommand = {program};
    }
    if (const char* list = std::getenv("CORVANE_CA_SELECTION_FILE")) settings.selectionFile = list;
    return settings;
}

std::unique_ptr<CertificateStore> OpenRootStore(RunMode mode) {
    return std::make_unique<FolderCertificateStore>(RootStoreSettings(mode));
}

Result<bool> RootStoreHolds(RunMode mode, std::string_view certificateBytes) {
    Result<Certificate> wanted = ParseCertificate(certificateBytes);
    if (!wanted.ok()) return Fail(wanted.error());
    Result<StoreListing> listing = OpenRootStore(mode)->Enumerate();
    if (!listing.ok()) return Fail(listing.error());
    for (const StoredCertificate& entry : listing.value().certificates)
        if (entry.certificate.fingerprint == wanted.value().fingerprint) return true;
    return false;
}

}  // namespace corvane
