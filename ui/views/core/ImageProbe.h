#pragma once
// What the image viewer knows about a picture before it decodes anything:
// the picture type of a content type, and the dimensions and frame counts
// read from the picture's own headers (PNG IHDR, JPEG SOF, the GIF screen and
// every image descriptor, BMP and ICO headers, WebP canvas and frame count).
// Captured pictures are hostile: a type whose size cannot be read this way,
// or whose size passes the limits, is not decoded at all.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Result.h"
#include "ui/model/HttpTransaction.h"

namespace corvane {

struct ImageLimits {
    uint32_t MaxSide = 16384;
    uint64_t MaxPixels = uint64_t{64} << 20;          // of one picture or frame
    uint64_t MaxAnimationBytes = uint64_t{256} << 20;  // all frames as 32-bit pixels
    uint64_t MaxBodyBytes = uint64_t{256} << 20;       // the encoded picture
};

enum class ImageProbeError {
    UnknownType,  // not a type whose size we can read first
    Malformed,    // the headers do not give a size
    TooLarge,     // past the limits
};

struct ImageHeaderInfo {
    uint32_t Width = 0;   // the canvas (GIF logical screen, WebP canvas)
    uint32_t Height = 0;
    uint32_t FrameCount = 1;
    uint64_t DecodedBytes = 0;         // all frames as 32-bit pixels
    std::vector<uint32_t> FrameDelays;  // GIF: hundredths of a second per frame
};

// The picture types the viewer decodes, by the content type's extension.
std::string GetImageFormat(std::string_view headerText);
bool IsViewableImageType(std::string_view headerText);
// "jpg" gives "JPEG", "png" "PNG", "gif" "GIF", "bmp" "BMP", "ico" "ICO",
// "webp" "WEBP"; anything else an empty text.
std::string GetImageTypeName(std::string_view format);

Result<ImageHeaderInfo, ImageProbeError> ProbeImage(std::string_view format, std::string_view bytes,
                                                    const ImageLimits& limits = {});

// The message's body in one piece; nothing when it is empty or larger than
// the limit.
std::optional<std::string> JoinImageBody(const TransactionMessage& message, const ImageLimits& limits = {});

// Animation timing. A GIF frame delay is in hundredths of a second, and 0
// counts as 1; WebP frames wait their timestamp minus the previous one, at
// least 10 ms, and 10 ms when the delay is missing.
inline constexpr int kMinFrameIntervalMs = 10;
int GifFrameIntervalMs(uint32_t delayHundredths);
std::vector<int> WebpFrameDelays(const std::vector<int>& timestampsMs);
int WebpFrameIntervalMs(const std::vector<int>& delaysMs, size_t index);

}  // namespace corvane
