#include "ui/transfer/Utf8Strict.h"

#include <cstdint>
#include <cstring>

#include "ui/model/XmlText.h"

namespace corvane {

size_t DecodeUtf8Sequence(std::string_view bytes, char32_t& cp) {
    if (bytes.empty()) return 0;
    const size_t n = ValidUtf8SequenceLength(bytes);
    if (n == 0) return 0;
    const unsigned char lead = static_cast<unsigned char>(bytes[0]);
    cp = n == 1 ? lead : n == 2 ? (lead & 0x1F) : n == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[k]) & 0x3F);
    return n;
}

bool IsValidUtf8Strict(std::string_view bytes) {
    constexpr uint64_t kHighBits = 0x8080808080808080ull;
    for (size_t i = 0; i < bytes.size();) {
        // Documents are mostly ASCII: eight bytes at a time while they are.
        if (bytes.size() - i >= 8) {
            uint64_t word;
            std::memcpy(&word, bytes.data() + i, sizeof word);
            if ((word & kHighBits) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t n = ValidUtf8SequenceLength(bytes.substr(i));
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace corvane
