#pragma once
// Pieces shared by the root and the leaf issuers; internal to this library.

#include <ctime>
#include <string>

#include "platform/base/Result.h"
#include "platform/tls/OpenSslHandles.h"

namespace corvane::tls::detail {

// RSA 2048: every TLS client we may meet accepts it, old RSA-only cipher
// lists included, which matters more for a debugging proxy than the smaller
// signatures of ECDSA.
inline constexpr int kRsaKeyBits = 2048;

Result<EvpPkeyPtr> GenerateKey();
// An ECDSA P-256 key: signing with it costs a small fraction of an RSA 2048
// signature, which is what a server-side handshake spends most of its time on.
Result<EvpPkeyPtr> GenerateEcKey();

// A fresh X509 (version 3) with a random positive 128-bit serial, the given
// validity, the subject's public key and `subjectCn` as the subject CN
// (empty = no subject attributes).
Result<X509Ptr> NewCertificate(EVP_PKEY* subjectKey, const std::string& subjectCn, time_t notBefore,
                               time_t notAfter);

// Adds one v3 extension written in OpenSSL's configuration syntax
// ("critical,CA:TRUE"). `issuer` is the signing certificate (the certificate
// itself for a self-signed one), needed for the authority key id.
Status AddExtension(X509* cert, X509* issuer, int nid, const char* value);

Status SignCertificate(X509* cert, EVP_PKEY* issuerKey);

// notBefore / notAfter as seconds since the epoch; false when unreadable.
bool CertificateValidity(X509* cert, time_t& notBefore, time_t& notAfter);

}  // namespace corvane::tls::detail
