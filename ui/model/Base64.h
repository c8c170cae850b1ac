#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks), used by the
// session file, the exports and the PEM copy of the root certificate.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

std::string EncodeBase64(const uint8_t* data, size_t size);
inline std::string EncodeBase64(std::string_view bytes) {
    return EncodeBase64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Characters outside the alphabet (padding, line breaks) are skipped, as files
// written by other tools may carry them. Fails only when the remaining
// characters cannot form whole bytes (one stray sextet at the end).
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace corvane
