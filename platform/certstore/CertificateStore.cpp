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
    if (settings_.updateCommand.empty()) return {};
    RunProgramOptions options;
    options.timeoutMs = settings_.updateTimeoutMs;
    auto rc = RunProgram(settings_.updateCommand, options);
    if (!rc) return Fail(rc.error());
    if (rc.value() != 0) return Fail(settings_.updateCommand[0] + " exited with " + std::to_string(rc.value()));
    return {};
}

FolderStoreSettings RootStoreSettings(RunMode mode) {
    FolderStoreSettings settings;
    if (mode == RunMode::System) {
        settings.folder = kSystemCaFolder;
        settings.updateCommand = {kSystemCaUpdateProgram};
    } else {
        settings.folder = JoinPath(DataFolder(mode), "Cert/Trusted");
    }
    if (std::string folder = Env("CORVANE_CA_STORE_DIR"); !folder.empty()) settings.folder = folder;
    if (const char* program = std::getenv("CORVANE_CA_UPDATE_PROGRAM")) {
        settings.updateCommand.clear();
        if (*program != '\0') settings.updateCommand = {program};
    }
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
