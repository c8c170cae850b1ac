#pragma once
// The root certificate the proxy signs its leaf certificates with. Clients
// trust it once (system store, trust hints); every intercepted host then gets
// a leaf issued under it. The key pair is made once per install and kept:
// replacing it would make every client distrust the proxy again.
//
// Files, all under <certificate folder>/SSL/ (the engine's certificate folder
// is <data folder>/Cert):
//   "CORVANE CA for DEBUG ONLY 3.cer"  the certificate, DER, 0644
//   "CORVANE CA for DEBUG ONLY 3.pem"  the same certificate, PEM, 0644
//   "CORVANE CA for DEBUG ONLY 3.key"  the private key, PKCS#8 PEM, 0600

#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/Result.h"
#include "platform/tls/OpenSslHandles.h"

namespace corvane::tls {

inline constexpr char kRootCertificateName[] = "CORVANE CA for DEBUG ONLY";
inline constexpr char kRootCertificateFileName[] = "CORVANE CA for DEBUG ONLY 3.cer";
inline constexpr char kRootCertificatePemFileName[] = "CORVANE CA for DEBUG ONLY 3.pem";
inline constexpr char kRootKeyFileName[] = "CORVANE CA for DEBUG ONLY 3.key";

struct RootCertificateOptions {
    // Seconds since the epoch; empty = the system time. Tests move it.
    std::function<time_t()> now;
};

class RootCertificateAuthority {
public:
    // A new root is valid this long.
    static constexpr int kValidityDays = 3650;
    // A stored root closer than this to its end is replaced, so leaves never
    // get a lifetime of a few days.
    static constexpr int kRenewBeforeDays = 30;

    // <data folder of the current run mode>/Cert.
    static std::string DefaultCertificateFolder();

    // Loads the pair stored under <certificateFolder>/SSL/ or, when it is
    // missing, damaged, mismatched, not ours or (nearly) expired, makes a new
    // one and stores it (the replacement is logged with its reason; the key
    // never is). Rewrites a missing or stale PEM copy. Errors: the folder
    // cannot be made or a file cannot be written, or key generation failed.
    static Result<std::shared_ptr<const RootCertificateAuthority>> LoadOrCreate(
        const std::string& certificateFolder, const RootCertificateOptions& options = {});

    // Builds a root in memory only (tests that need a second, untrusted CA).
    static Result<std::shared_ptr<const RootCertificateAuthority>> CreateInMemory(
        const RootCertificateOptions& options = {});

    const std::string& Der() const { return der_; }
    const std::string& Pem() const { return pem_; }
    // Upper-case hexadecimal SHA-256 of the DER bytes.
    const std::string& Fingerprint() const { return fingerprint_; }
    const std::string& CertificatePath() const { return certificatePath_; }  // empty in memory
    const std::string& PemPath() const { return pemPath_; }
    // True when this call made a new pair rather than reusing the stored one.
    bool Created() const { return created_; }
    time_t NotAfter() const { return notAfter_; }

    // Borrowed; valid while this object lives. For issuing leaves only.
    X509* Certificate() const { return cert_.get(); }
    EVP_PKEY* PrivateKey() const { return key_.get(); }

    RootCertificateAuthority(X509Ptr cert, EvpPkeyPtr key, bool created);

private:
    X509Ptr cert_;
    EvpPkeyPtr key_;
    std::string der_;
    std::string pem_;
    std::string fingerprint_;
    std::string certificatePath_;
    std::string pemPath_;
    bool created_ = false;
    time_t notAfter_ = 0;
};

}  // namespace corvane::tls
