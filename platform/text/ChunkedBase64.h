#pragma once
// Base64 read as it arrives, quad by quad: a piece may end anywhere, and
// padded chunks may follow each other, each encoded on its own (as a
// streaming gRPC-Web server sends its frames in the text form). Blanks and
// line ends between characters are passed over; the URL-safe alphabet is
// read too. Anything else stops it for good.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

class ChunkedBase64Decoder {
public:
    // Appends what `text` completes to `out`; false (and nothing more read,
    // now or later) at the first character that is not Base64 where it
    // stands, with `*used` where the quad it breaks began in `text`.
    bool Feed(std::string_view text, std::string& out, size_t* used = nullptr);
    // The characters of an unpadded last quad, decoded; false when one
    // character alone is left (no byte can be made of it).
    bool Finish(std::string& out);
    bool failed() const { return failed_; }

private:
    uint8_t quad_[4] = {};
    int have_ = 0;
    int pad_ = 0;
    bool failed_ = false;
};

}  // namespace corvane
