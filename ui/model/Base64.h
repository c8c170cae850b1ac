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

inline constexpr size_t EncodedBase64Size(size_t size) { return (size + 2) / 3 * 4; }
// Room enough for what any text of `textSize` characters decodes to.
inline constexpr size_t DecodedBase64MaxSize(size_t textSize) { return textSize / 4 * 3 + 3; }

// Writes EncodedBase64Size(size) characters to `out`; a run of whole 3-byte
// groups can be encoded piece by piece and gives the same text.
void EncodeBase64To(const uint8_t* data, size_t size, char* out);
std::string EncodeBase64(const uint8_t* data, size_t size);
inline std::string EncodeBase64(std::string_view bytes) {
    return EncodeBase64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Characters outside the alphabet (padding, line breaks) are skipped, as files
// written by other tools may carry them. Fails only when the remaining
// characters cannot form whole bytes (one stray sextet at the end).
std::optional<std::string> DecodeBase64(std::string_view text);
// The same into `out` (DecodedBase64MaxSize(text.size()) bytes of room);
// gives the number of bytes written.
std::optional<size_t> DecodeBase64To(std::string_view text, uint8_t* out);

}  // namespace corvane
