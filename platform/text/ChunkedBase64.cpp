#include "platform/text/ChunkedBase64.h"

namespace corvane {
namespace {

// The value of one Base64 character (both alphabets), -1 for '=', -2 for
// none.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    if (c == '=') return -1;
    return -2;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool ChunkedBase64Decoder::Feed(std::string_view text, std::string& out, size_t* used) {
    size_t i = 0;
    // Where the quad under way began in `text` (0 when in an earlier piece).
    size_t quadStart = 0;
    for (; i < text.size() && !failed_; ++i) {
        const char c = text[i];
        if (IsBlank(c)) continue;
        const int v = Base64Value(c);
        // '=' only ends a quad: at its third place (then a fourth follows) or
        // its fourth; a letter after a '=' of the same quad is no Base64.
        if (v == -2 || (v == -1 && have_ < 2) || (v >= 0 && pad_ > 0)) {
            failed_ = true;
            // The quad it breaks is not read either.
            if (have_ > 0) i = quadStart;
            break;
        }
        if (have_ == 0) quadStart = i;
        if (v == -1) ++pad_;
        quad_[have_++] = static_cast<uint8_t>(v < 0 ? 0 : v);
        if (have_ < 4) continue;
        const uint32_t bits = (uint32_t{quad_[0]} << 18) | (uint32_t{quad_[1]} << 12) | (uint32_t{quad_[2]} << 6) |
                              uint32_t{quad_[3]};
        out.push_back(static_cast<char>(bits >> 16));
        if (pad_ < 2) out.push_back(static_cast<char>((bits >> 8) & 0xff));
        if (pad_ < 1) out.push_back(static_cast<char>(bits & 0xff));
        // A padded quad ends its chunk; the next chunk starts a fresh quad.
        have_ = 0;
        pad_ = 0;
    }
    if (used) *used = i;
    return !failed_;
}

bool ChunkedBase64Decoder::Finish(std::string& out) {
    if (failed_) return false;
    const int have = have_ - pad_;
    have_ = pad_ = 0;
    if (have == 0) return true;
    if (have == 1) return false;
    const uint32_t bits = (uint32_t{quad_[0]} << 18) | (uint32_t{quad_[1]} << 12) | (uint32_t{quad_[2]} << 6);
    out.push_back(static_cast<char>(bits >> 16));
    if (have == 3) out.push_back(static_cast<char>((bits >> 8) & 0xff));
    return true;
}

}  // namespace corvane
