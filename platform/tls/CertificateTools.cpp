#include "platform/tls/CertificateTools.h"

#include <openssl/err.h>
#include <openssl/ec.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

namespace corvane::tls::detail {

Result<EvpPkeyPtr> GenerateKey() {
    ERR_clear_error();
    EvpPkeyPtr key(EVP_RSA_gen(kRsaKeyBits));
    if (!key) return Fail(TakeOpenSslErrors("cannot generate a key"));
    return key;
}

Result<EvpPkeyPtr> GenerateEcKey() {
    ERR_clear_error();
    EvpPkeyPtr key(EVP_EC_gen("P-256"));
    if (!key) return Fail(TakeOpenSslErrors("cannot generate an ECDSA key"));
    return key;
}

Result<X509Ptr> NewCertificate(EVP_PKEY* subjectKey, const std::string& subjectCn, time_t notBefore,
                               time_t notAfter) {
    ERR_clear_error();
    X509Ptr cert(X509_new());
    if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1)
        return Fail(TakeOpenSslErrors("cannot create a certificate"));

    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof(serial)) != 1) return Fail(TakeOpenSslErrors("cannot draw a serial"));
    serial[0] &= 0x7f;  // positive
    serial[0] |= 0x40;  // and never shorter than 16 bytes
    BignumPtr bn(BN_bin2bn(serial, sizeof(serial), nullptr));
    if (!bn || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get())))
        return Fail(TakeOpenSslErrors("cannot set the serial"));

    if (!X509_time_adj_ex(X509_getm_notBefore(cert.get()), 0, 0, &notBefore) ||
        !X509_time_adj_ex(X509_getm_notAfter(cert.get()), 0, 0, &notAfter))
        return Fail(TakeOpenSslErrors("cannot set the validity"));

    if (!subjectCn.empty()) {
        X509_NAME* name = X509_get_subject_name(cert.get());
        if (X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(subjectCn.data()),
                                       static_cast<int>(subjectCn.size()), -1, 0) != 1)
            return Fail(TakeOpenSslErrors("cannot set the subject"));
    }
    if (X509_set_pubkey(cert.get(), subjectKey) != 1) return Fail(TakeOpenSslErrors("cannot set the public key"));
    return cert;
}

Status AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    ERR_clear_error();
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509ExtensionPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    if (!ext || X509_add_ext(cert, ext.get(), -1) != 1)
        return Fail(TakeOpenSslErrors(std::string("cannot add extension ") + OBJ_nid2sn(nid)));
    return {};
}

Status SignCertificate(X509* cert, EVP_PKEY* issuerKey) {
    ERR_clear_error();
    if (X509_sign(cert, issuerKey, EVP_sha256()) <= 0) return Fail(TakeOpenSslErrors("cannot sign the certificate"));
    return {};
}

namespace {
bool ToTimeT(const ASN1_TIME* t, time_t& out) {
    struct tm tm{};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return false;
    out = timegm(&tm);
    return true;
}
}  // namespace

bool CertificateValidity(X509* cert, time_t& notBefore, time_t& notAfter) {
    return ToTimeT(X509_get0_notBefore(cert), notBefore) && ToTimeT(X509_get0_notAfter(cert), notAfter);
}

}  // namespace corvane::tls::detail
