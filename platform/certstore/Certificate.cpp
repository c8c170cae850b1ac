#include "platform/certstore/Certificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

namespace corvane {

namespace {

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

constexpr std::string_view kPemBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kPemEnd = "-----END CERTIFICATE-----";
// A root certificate is a few KiB; anything far larger is not one.
constexpr size_t kMaxCertificateBytes = 256 * 1024;

std::optional<std::string> CommonNameOf(X509* cert) {
    X509_NAME* subject = X509_get_subject_name(cert);
    if (subject == nullptr) return std::nullopt;
    int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0) return std::nullopt;
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char* utf8 = nullptr;
    int n = ASN1_STRING_to_UTF8(&utf8, data);
    if (n < 0) return std::nullopt;
    std::string name(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
    OPENSSL_free(utf8);
    return name;
}

Result<Certificate> FromX509(X509* cert) {
    Certificate out;
    int len = i2d_X509(cert, nullptr);
    if (len <= 0) return Fail(std::string("cannot encode the certificate"));
    out.der.resize(static_cast<size_t>(len));
    auto* p = reinterpret_cast<unsigned char*>(out.der.data());
    i2d_X509(cert, &p);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLen = 0;
    if (X509_digest(cert, EVP_sha256(), digest, &digestLen) != 1)
        return Fail(std::string("cannot fingerprint the certificate"));
    static const char hex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < digestLen; ++i) {
        out.fingerprint += hex[digest[i] >> 4];
        out.fingerprint += hex[digest[i] & 15];
    }
    out.commonName = CommonNameOf(cert);
    return out;
}

Result<Certificate> ParsePemBlock(std::string_view block) {
    BioPtr bio(BIO_new_mem_buf(block.data(), static_cast<int>(block.size())), &BIO_free);
    if (!bio) return Fail(std::string("out of memory"));
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free);
    if (!cert) return Fail(std::string("not a PEM certificate"));
    return FromX509(cert.get());
}

}  // namespace

std::string Certificate::ToPem() const {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())), &X509_free);
    if (!cert) return {};
    BioPtr bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || PEM_write_bio_X509(bio.get(), cert.get()) != 1) return {};
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

Result<Certificate> ParseCertificate(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kMaxCertificateBytes) return Fail(std::string("certificate size out of range"));
    size_t begin = bytes.find(kPemBegin);
    if (begin != std::string_view::npos) return ParsePemBlock(bytes.substr(begin));
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())), &X509_free);
    if (!cert) return Fail(std::string("not a DER or PEM certificate"));
    return FromX509(cert.get());
}

Result<std::vector<Certificate>> ParsePemBundle(std::string_view text) {
    std::vector<Certificate> out;
    size_t pos = 0;
    while ((pos = text.find(kPemBegin, pos)) != std::string_view::npos) {
        size_t end = text.find(kPemEnd, pos);
        if (end == std::string_view::npos) return Fail(std::string("unterminated PEM block"));
        end += kPemEnd.size();
        auto cert = ParsePemBlock(text.substr(pos, end - pos));
        if (!cert) return Fail(cert.error());
        out.push_back(std::move(cert).value());
        pos = end;
    }
    if (out.empty()) return Fail(std::string("no certificate in the file"));
    return out;
}

}  // namespace corvane
