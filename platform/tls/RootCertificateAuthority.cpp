#include "platform/tls/RootCertificateAuthority.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "platform/base/AtomicFile.h"
#include "platform/base/DiagnosticSink.h"
#include "platform/base/Folders.h"
#include "platform/tls/CertificateTools.h"

namespace corvane::tls {
namespace {

constexpr char kSslSubfolder[] = "SSL";
// Our files are a few kilobytes; anything far larger is not ours.
constexpr size_t kMaxStoredFileBytes = 64 * 1024;
constexpr time_t kSecondsPerDay = 24 * 60 * 60;
// A new root starts a day early so clients with a slow clock accept it.
constexpr time_t kBackdateSeconds = kSecondsPerDay;

time_t Now(const RootCertificateOptions& options) { return options.now ? options.now() : time(nullptr); }

// Never prompt on a terminal for a pass phrase: a protected key is not ours.
int NoPassphrase(char*, int, int, void*) noexcept { return -1; }

Result<std::shared_ptr<RootCertificateAuthority>> MakeRoot(const RootCertificateOptions& options) {
    auto key = detail::GenerateKey();
    if (!key) return Fail(key.error());
    time_t now = Now(options);
    auto cert = detail::NewCertificate(key.value().get(), kRootCertificateName, now - kBackdateSeconds,
                                       now + RootCertificateAuthority::kValidityDays * kSecondsPerDay);
    if (!cert) return Fail(cert.error());
    X509* c = cert.value().get();
    // Self-signed: the issuer name is the subject name.
    if (X509_set_issuer_name(c, X509_get_subject_name(c)) != 1)
        return Fail(TakeOpenSslErrors("cannot set the issuer"));
    for (auto [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                              std::pair{NID_key_usage, "critical,keyCertSign,cRLSign"},
                              std::pair{NID_subject_key_identifier, "hash"},
                              std::pair{NID_authority_key_identifier, "keyid:always"}}) {
        if (auto st = detail::AddExtension(c, c, nid, value); !st) return Fail(st.error());
    }
    if (auto st = detail::SignCertificate(c, key.value().get()); !st) return Fail(st.error());
    return std::make_shared<RootCertificateAuthority>(std::move(cert.value()), std::move(key.value()), true);
}

std::string CommonName(X509* cert) {
    X509_NAME* name = X509_get_subject_name(cert);
    int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0) return {};
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* utf8 = nullptr;
    int len = ASN1_STRING_to_UTF8(&utf8, data);
    if (len < 0) return {};
    std::string out(reinterpret_cast<char*>(utf8), static_cast<size_t>(len));
    OPENSSL_free(utf8);
    return out;
}

// Reads and checks a stored pair; the error says why it cannot be used.
Result<std::shared_ptr<RootCertificateAuthority>> LoadStored(const std::string& keyPath,
                                                             const std::string& certPath,
                                                             const RootCertificateOptions& options) {
    ReadFileOptions readOptions;
    readOptions.maxBytes = kMaxStoredFileBytes;
    readOptions.noFollow = true;
    auto keyText = ReadWholeFile(keyPath, readOptions);
    if (!keyText) return Fail("key unreadable (" + keyText.error() + ")");
    auto certBytes = ReadWholeFile(certPath, readOptions);
    if (!certBytes) return Fail("certificate unreadable (" + certBytes.error() + ")");

    ERR_clear_error();
    BioPtr keyBio(BIO_new_mem_buf(keyText.value().data(), static_cast<int>(keyText.value().size())));
    EvpPkeyPtr key(keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, NoPassphrase, nullptr) : nullptr);
    if (!key) return Fail(TakeOpenSslErrors("key damaged"));

    const auto* p = reinterpret_cast<const unsigned char*>(certBytes.value().data());
    const auto* end = p + certBytes.value().size();
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(certBytes.value().size())));
    if (!cert) return Fail(TakeOpenSslErrors("certificate damaged"));
    if (p != end) return Fail(std::string("certificate file has trailing bytes"));
    ERR_clear_error();

    if (CommonName(cert.get()) != kRootCertificateName) return Fail(std::string("certificate is not the root"));
    if (X509_check_ca(cert.get()) < 1) return Fail(std::string("certificate is not a CA"));
    if (X509_check_private_key(cert.get(), key.get()) != 1) {
        ERR_clear_error();
        return Fail(std::string("key does not match the certificate"));
    }
    if (X509_verify(cert.get(), key.get()) != 1) {
        ERR_clear_error();
        return Fail(std::string("certificate signature is invalid"));
    }
    time_t notBefore = 0, notAfter = 0;
    if (!detail::CertificateValidity(cert.get(), notBefore, notAfter))
        return Fail(std::string("certificate validity unreadable"));
    time_t now = Now(options);
    if (now < notBefore) return Fail(std::string("certificate not yet valid"));
    if (now + RootCertificateAuthority::kRenewBeforeDays * kSecondsPerDay >= notAfter)
        return Fail(std::string("certificate expired or about to expire"));
    return std::make_shared<RootCertificateAuthority>(std::move(cert), std::move(key), false);
}

Result<std::string> KeyToPem(EVP_PKEY* key) {
    ERR_clear_error();
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return Fail(TakeOpenSslErrors("cannot encode the key"));
    char* data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    std::string out(data, static_cast<size_t>(len));
    return out;
}

bool FileExists(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

RootCertificateAuthority::RootCertificateAuthority(X509Ptr cert, EvpPkeyPtr key, bool created)
    : cert_(std::move(cert)), key_(std::move(key)), created_(created) {
    der_ = CertificateToDer(cert_.get());
    pem_ = CertificateToPem(cert_.get());
    fingerprint_ = Sha256Hex(der_);
    time_t notBefore = 0;
    detail::CertificateValidity(cert_.get(), notBefore, notAfter_);
}

std::string RootCertificateAuthority::DefaultCertificateFolder() {
    return JoinPath(DataFolder(CurrentRunMode()), "Cert");
}

Result<std::shared_ptr<const RootCertificateAuthority>> RootCertificateAuthority::CreateInMemory(
    const RootCertificateOptions& options) {
    auto root = MakeRoot(options);
    if (!root) return Fail(root.error());
    return std::shared_ptr<const RootCertificateAuthority>(std::move(root.value()));
}

Result<std::shared_ptr<const RootCertificateAuthority>> RootCertificateAuthority::LoadOrCreate(
    const std::string& certificateFolder, const RootCertificateOptions& options) {
    const std::string folder = JoinPath(certificateFolder, kSslSubfolder);
    // Readable by others: the desktop program reads the certificate; the key
    // file keeps its own 0600.
    if (auto st = EnsureFolder(folder, 0755); !st) return Fail(st.error());
    const std::string keyPath = JoinPath(folder, kRootKeyFileName);
    const std::string certPath = JoinPath(folder, kRootCertificateFileName);
    const std::string pemPath = JoinPath(folder, kRootCertificatePemFileName);

    std::shared_ptr<RootCertificateAuthority> root;
    if (FileExists(keyPath) || FileExists(certPath)) {
        auto stored = LoadStored(keyPath, certPath, options);
        if (stored) {
            root = std::move(stored.value());
        } else {
            LogDiagnostic("Root certificate files are unusable and are replaced. folder=%s, reason=%s",
                          folder.c_str(), stored.error().c_str());
        }
    }
    if (!root) {
        auto made = MakeRoot(options);
        if (!made) return Fail(made.error());
        root = std::move(made.value());
        auto keyPem = KeyToPem(root->PrivateKey());
        if (!keyPem) return Fail(keyPem.error());
        // Key first: a crash before the certificate is written leaves a
        // mismatched pair, which the next start replaces.
        AtomicWriteOptions secret;
        secret.mode = 0600;
        if (auto st = ReplaceFileAtomically(keyPath, keyPem.value(), secret); !st)
            return Fail("cannot store the root key: " + st.error());
        AtomicWriteOptions shared;
        shared.mode = 0644;
        if (auto st = ReplaceFileAtomically(certPath, root->Der(), shared); !st)
            return Fail("cannot store the root certificate: " + st.error());
        LogDiagnostic("Root certificate created. fingerprint=%s", root->Fingerprint().c_str());
    }

    ReadFileOptions readOptions;
    readOptions.maxBytes = kMaxStoredFileBytes;
    readOptions.noFollow = true;
    auto existingPem = ReadWholeFile(pemPath, readOptions);
    if (!existingPem || existingPem.value() != root->Pem()) {
        AtomicWriteOptions shared;
        shared.mode = 0644;
        if (auto st = ReplaceFileAtomically(pemPath, root->Pem(), shared); !st)
            return Fail("cannot store the root certificate PEM copy: " + st.error());
    }
    root->certificatePath_ = certPath;
    root->pemPath_ = pemPath;
    return std::shared_ptr<const RootCertificateAuthority>(std::move(root));
}

}  // namespace corvane::tls
