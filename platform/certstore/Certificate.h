#pragma once
// One X.509 certificate as the store and its callers see it: bytes, subject
// common name and SHA-256 fingerprint. Parsing is OpenSSL's; nothing else of
// OpenSSL leaks past this header.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Result.h"

namespace corvane {

struct Certificate {
    std::string der;                        // the certificate itself
    std::optional<std::string> commonName;  // nullopt: the subject has no readable CN
    std::string fingerprint;                // SHA-256 of der, lower-case hex

    std::string ToPem() const;
};

// One certificate from DER or PEM bytes (the first PEM block when several).
Result<Certificate> ParseCertificate(std::string_view bytes);

// Every certificate of a PEM bundle, in order. A block that does not parse
// ends the list with an error.
Result<std::vector<Certificate>> ParsePemBundle(std::string_view text);

}  // namespace corvane
