#pragma once
// gRPC-Web fixtures: length-prefixed frames, the trailer frame, and the text
// form's Base64, one padded chunk per piece as a streaming server writes it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::test {

inline std::string GrpcWebFrame(std::string_view payload, uint8_t flag = 0) {
    std::string frame(1, static_cast<char>(flag));
    const auto n = static_cast<uint32_t>(payload.size());
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((n >> shift) & 0xff));
    return frame + std::string(payload);
}

// The frame that ends a gRPC-Web response: its trailers as header lines.
inline std::string GrpcWebTrailerFrame(std::string_view lines) { return GrpcWebFrame(lines, 0x80); }

// Standard Base64 with "=" padding.
inline std::string Base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t bits = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) bits |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) bits |= static_cast<uint8_t>(bytes[i + 2]);
        out.push_back(kAlphabet[(bits >> 18) & 63]);
        out.push_back(kAlphabet[(bits >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kAlphabet[(bits >> 6) & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? kAlphabet[bits & 63] : '=');
    }
    return out;
}

// A text body: each piece in Base64 on its own, the chunks one after another.
inline std::string GrpcWebTextBody(const std::vector<std::string>& pieces) {
    std::string body;
    for (const std::string& piece : pieces) body += Base64(piece);
    return body;
}

}  // namespace corvane::test
