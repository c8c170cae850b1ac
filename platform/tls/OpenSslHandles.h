#pragma once
// Owning handles for the OpenSSL objects this library creates: each one is a
// unique_ptr whose deleter is the object's own free function, so no early
// return can leak a key, a certificate or a session.

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

namespace corvane::tls {

template <class T, void (*Free)(T*)>
struct OpenSslDeleter {
    void operator()(T* p) const noexcept { Free(p); }
};

template <class T, void (*Free)(T*)>
using OpenSslPtr = std::unique_ptr<T, OpenSslDeleter<T, Free>>;

inline void FreeBio(BIO* bio) { BIO_free_all(bio); }
inline void FreeGeneralNames(GENERAL_NAMES* names) { GENERAL_NAMES_free(names); }

using BioPtr = OpenSslPtr<BIO, FreeBio>;
using BignumPtr = OpenSslPtr<BIGNUM, BN_free>;
using EvpPkeyPtr = OpenSslPtr<EVP_PKEY, EVP_PKEY_free>;
using EvpPkeyCtxPtr = OpenSslPtr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using X509Ptr = OpenSslPtr<X509, X509_free>;
using X509ExtensionPtr = OpenSslPtr<X509_EXTENSION, X509_EXTENSION_free>;
using X509StorePtr = OpenSslPtr<X509_STORE, X509_STORE_free>;
using X509StoreCtxPtr = OpenSslPtr<X509_STORE_CTX, X509_STORE_CTX_free>;
using GeneralNamesPtr = OpenSslPtr<GENERAL_NAMES, FreeGeneralNames>;
using Asn1IntegerPtr = OpenSslPtr<ASN1_INTEGER, ASN1_INTEGER_free>;
using Asn1OctetStringPtr = OpenSslPtr<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;
using SslCtxPtr = OpenSslPtr<SSL_CTX, SSL_CTX_free>;
using SslPtr = OpenSslPtr<SSL, SSL_free>;
using SslSessionPtr = OpenSslPtr<SSL_SESSION, SSL_SESSION_free>;

// Adds a reference and wraps it, for objects shared between owners.
inline EvpPkeyPtr ShareKey(EVP_PKEY* key) {
    if (key) EVP_PKEY_up_ref(key);
    return EvpPkeyPtr(key);
}
inline X509Ptr ShareCertificate(X509* cert) {
    if (cert) X509_up_ref(cert);
    return X509Ptr(cert);
}

// Drains this thread's OpenSSL error queue into one line of text ("what
// failed: reason; reason"), so each failure carries its own causes.
std::string TakeOpenSslErrors(const std::string& what);

// DER encoding of a certificate; empty on failure.
std::string CertificateToDer(X509* cert);
// PEM text of a certificate; empty on failure.
std::string CertificateToPem(X509* cert);
// Upper-case hexadecimal SHA-256 of the bytes.
std::string Sha256Hex(const std::string& bytes);

}  // namespace corvane::tls
